// A small VST 2 host: loads a module through its exported main and records what the plug-in asks of the host.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "vst2/aeffect.h"

namespace host {

struct HostCall {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
};

// The host side of one or more instances: answers the callback and keeps a log of every call.
class Host {
public:
    Host() = default;
    virtual ~Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    VstIntPtr versionAnswer = 2400;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 512;
    // Off for long renders and benchmarks, where a plug-in asking for the time every block would grow the log.
    bool recordCalls = true;

    // Called for every request from the plug-in, on whichever thread made it.
    virtual VstIntPtr onCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt);

    std::vector<HostCall> calls() const;
    std::vector<HostCall> callsWith(VstInt32 opcode) const;
    void clearCalls();

private:
    mutable std::mutex mutex;
    std::vector<HostCall> log;
};

// A loaded module; unloading it while instances live is the caller's mistake.
class Module {
public:
    Module() = default;
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    bool load(const std::string& path);
    const std::string& error() const { return lastError; }
    bool loaded() const { return handle != nullptr; }

    // Calls main with this host's callback; null when the plug-in refuses.
    AEffect* instantiate(Host& host);

private:
    void* handle = nullptr;
    AEffect* (*entry)(audioMasterCallback) = nullptr;
    std::string lastError;
};

// Dispatcher shorthands.
VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f);
// A text opcode into a generous, zeroed buffer.
std::string dispatchText(AEffect* effect, VstInt32 opcode, VstInt32 index = 0);
// effClose; the record is gone afterwards.
void closeEffect(AEffect* effect);

// The module beside this executable (the build tree), else where the install put it relative to the executable.
std::string defaultModulePath(const char* argv0);

}  // namespace host
