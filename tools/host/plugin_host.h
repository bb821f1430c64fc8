// A small VST 2 host: loads a module through its exported main and answers what the plug-in asks of the host.
#pragma once

#include <string>

#include "vst2/aeffect.h"

namespace host {

// The host side of one or more instances: answers the plug-in's requests as a plain host does.
class Host {
public:
    Host() = default;
    virtual ~Host() = default;
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    VstIntPtr versionAnswer = 2400;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 512;

    // Called for every request from the plug-in, on whichever thread made it.
    virtual VstIntPtr onCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                 float opt);
};

// Calls a plug-in's entry with this library's host callback, which takes every request of the new
// instance to hostSide, those main makes before the record exists included. Module::instantiate runs
// the module's main so; a program with a plug-in class built in can run its own entry the same way.
AEffect* instantiate(Host& hostSide, AEffect* (*entry)(audioMasterCallback));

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
