// Module loading through dlopen (LoadLibrary on Windows) and main, and the host callback that routes to a Host object.
#include "tools/host/plugin_host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <climits>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

// main calls back before the record exists; those calls go to the host being instantiated.
thread_local Host* hostBeingInstantiated = nullptr;

VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
    Host* target = (effect && effect->user) ? static_cast<Host*>(effect->user) : hostBeingInstantiated;
    return target ? target->onCallback(effect, opcode, index, value, ptr, opt) : 0;
}

}  // namespace

VstIntPtr Host::onCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void* ptr, float) {
    switch (opcode) {
        case audioMasterVersion: return versionAnswer;
        case audioMasterGetSampleRate: return static_cast<VstIntPtr>(sampleRate);
        case audioMasterGetBlockSize: return blockSize;
        case audioMasterGetVendorString:
            if (ptr) std::strcpy(static_cast<char*>(ptr), "Tamberlow test host");
            return ptr ? 1 : 0;
        case audioMasterGetProductString:
            if (ptr) std::strcpy(static_cast<char*>(ptr), "plugin_host");
            return ptr ? 1 : 0;
        case audioMasterBeginEdit:
        case audioMasterEndEdit:
        case audioMasterAutomate: return 1;
        default: return 0;
    }
}

AEffect* instantiate(Host& hostSide, AEffect* (*entry)(audioMasterCallback)) {
    hostBeingInstantiated = &hostSide;
    AEffect* effect = entry(hostCallback);
    hostBeingInstantiated = nullptr;
    if (effect) effect->user = &hostSide;
    return effect;
}

#if defined(_WIN32)
// The Windows side benchmark's loader: the module's resources and window class come from its own handle.
Module::~Module() {
    if (handle) FreeLibrary(static_cast<HMODULE>(handle));
}

bool Module::load(const std::string& path) {
    HMODULE loaded = LoadLibraryA(path.c_str());
    if (!loaded) {
        lastError = "LoadLibrary(" + path + ") failed with error " + std::to_string(GetLastError());
        return false;
    }
    // Through void*, as GetProcAddress's own type says nothing of the entry's.
    void* symbol = reinterpret_cast<void*>(GetProcAddress(loaded, "VSTPluginMain"));
    if (!symbol) symbol = reinterpret_cast<void*>(GetProcAddress(loaded, "main"));
    if (!symbol) {
        lastError = path + " exports neither VSTPluginMain nor main";
        FreeLibrary(loaded);
        return false;
    }
    handle = loaded;
    entry = reinterpret_cast<decltype(entry)>(symbol);
    return true;
}
#else
Module::~Module() {
    if (handle) dlclose(handle);
}

bool Module::load(const std::string& path) {
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* message = dlerror();
        lastError = message ? message : "cannot load " + path;
        return false;
    }
    void* symbol = dlsym(handle, "VSTPluginMain");
    if (!symbol) symbol = dlsym(handle, "main");
    if (!symbol) {
        lastError = path + " exports neither VSTPluginMain nor main";
        dlclose(handle);
        handle = nullptr;
        return false;
    }
    entry = reinterpret_cast<AEffect* (*)(audioMasterCallback)>(symbol);
    return true;
}
#endif

AEffect* Module::instantiate(Host& hostSide) { return entry ? host::instantiate(hostSide, entry) : nullptr; }

VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

std::string dispatchText(AEffect* effect, VstInt32 opcode, VstInt32 index) {
    char buffer[256] = {};
    dispatch(effect, opcode, index, 0, buffer);
    buffer[sizeof buffer - 1] = 0;
    return buffer;
}

void closeEffect(AEffect* effect) { dispatch(effect, effClose); }

#if !defined(_WIN32)
std::string defaultModulePath(const char* argv0) {
    char self[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir;
    if (length > 0) {
        dir.assign(self, static_cast<std::size_t>(length));
    } else if (argv0) {
        dir = argv0;
    }
    const std::size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    // In the build tree the module sits beside the tool.
    const std::string beside = dir + "/Tamberlow.so";
#ifdef TAMBERLOW_MODULE_FROM_TOOL
    // Installed, it is where the install put it, relative to the tool's folder.
    if (access(beside.c_str(), F_OK) != 0) {
        const std::string installed = dir + "/" TAMBERLOW_MODULE_FROM_TOOL "/Tamberlow.so";
        char resolved[PATH_MAX] = {};
        if (realpath(installed.c_str(), resolved)) return resolved;  // without the "..", for messages
    }
#endif
    return beside;
}
#endif

}  // namespace host
