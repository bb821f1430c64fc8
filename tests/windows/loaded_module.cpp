// Module loading for the cross-built test host and its Linux twin, and the recording host callback.
#include "tests/windows/loaded_module.h"

#include <cstring>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace winhost {

namespace {

// main calls back before the record exists; those calls go to the host being instantiated.
RecordingHost* hostBeingInstantiated = nullptr;

VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
    // instantiate fills in user only after main returns. A callback made inside main, with a null
    // effect or a null user, therefore goes to the host now being instantiated.
    RecordingHost* target =
        (effect && effect->user) ? static_cast<RecordingHost*>(effect->user) : hostBeingInstantiated;
    // Outside instantiate that pointer is null again, so a callback without a record or user gets
    // 0 and is not logged.
    return target ? target->answer(opcode, index, value, ptr, opt) : 0;
}

}  // namespace

VstIntPtr RecordingHost::answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // Logged before the switch, so calls answered with 0 appear in the record too. ptr is left out
    // because it may not outlive the call.
    calls.push_back(HostCall{opcode, index, value, opt});
    switch (opcode) {
        case audioMasterVersion: return versionAnswer;
        case audioMasterGetSampleRate: return 44100;
        case audioMasterGetBlockSize: return 512;
        case audioMasterGetVendorString:
        case audioMasterGetProductString:
            if (!ptr) return 0;
            // Copies 19 characters and the terminator, so the caller's buffer needs at least 20
            // bytes.
            std::strcpy(static_cast<char*>(ptr), "Tamberlow test host");
            return 1;
        case audioMasterBeginEdit:
        case audioMasterEndEdit:
        case audioMasterAutomate: return 1;
        default: return 0;
    }
}

LoadedModule::~LoadedModule() {
    // Effects must be closed before this runs, since their code lives in the module.
    if (!module) return;
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

bool LoadedModule::load(const std::string& path) {
#if defined(_WIN32)
    HMODULE loaded = LoadLibraryA(path.c_str());
    if (!loaded) {
        lastError = "LoadLibrary(" + path + ") failed with error " + std::to_string(GetLastError());
        return false;
    }
    void* symbol = reinterpret_cast<void*>(GetProcAddress(loaded, "main"));
    // Stored before the check for main, so the destructor also unloads a module that lacks the
    // export.
    module = loaded;
#else
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // dlerror clears its message when read, so it is called once and the result kept.
        const char* message = dlerror();
        lastError = message ? message : "cannot load " + path;
        return false;
    }
    void* symbol = dlsym(module, "main");
#endif
    if (!symbol) {
        lastError = path + " does not export main";
        return false;
    }
    entry = reinterpret_cast<AEffect*(VSTCALLBACK*)(audioMasterCallback)>(symbol);
    return true;
}

AEffect* LoadedModule::instantiate(RecordingHost& host) {
    if (!entry) return nullptr;
    hostBeingInstantiated = &host;
    AEffect* effect = entry(hostCallback);
    hostBeingInstantiated = nullptr;
    if (effect) effect->user = &host;
    return effect;
}

VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::string dispatchText(AEffect* effect, VstInt32 opcode, VstInt32 index) {
    // Zeroed, so an opcode that writes nothing gives an empty string. A longer answer than 255
    // characters does not fit.
    char text[256] = {};
    dispatch(effect, opcode, index, 0, text);
    return text;
}

}  // namespace winhost
