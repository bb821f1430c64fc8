// Loads the module by path (LoadLibrary on Windows, dlopen on Linux) and answers its host callback.
#pragma once

#include <string>
#include <vector>

#include "vst2/aeffect.h"

namespace winhost {

struct HostCall {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
};

// The host side of the instances made through it: a log of every callback and fixed answers.
struct RecordingHost {
    VstIntPtr versionAnswer = 2400;
    std::vector<HostCall> calls;

    VstIntPtr answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);
};

class LoadedModule {
public:
    LoadedModule() = default;
    ~LoadedModule();
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    // Loads the file and looks up the export "main"; false with error() set otherwise.
    bool load(const std::string& path);
    const std::string& error() const { return lastError; }
    void* handle() const { return module; }

    // Calls main with a callback that reaches host; the record's user field then points at host.
    AEffect* instantiate(RecordingHost& host);

private:
    void* module = nullptr;
    AEffect*(VSTCALLBACK* entry)(audioMasterCallback) = nullptr;
    std::string lastError;
};

VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f);
std::string dispatchText(AEffect* effect, VstInt32 opcode, VstInt32 index = 0);

}  // namespace winhost
