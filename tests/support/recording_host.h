// The one recording host of every suite: the plain host's answers and a log of what the plug-in asked.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "tools/host/plugin_host.h"
#include "vst2/aeffect.h"
#include "vst2/audioeffect.h"

namespace testing_support {

struct HostCall {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
};

// Answers as host::Host does and logs every call, from whichever thread the plug-in makes it.
class RecordingHost : public host::Host {
public:
    // Runs after a call is answered and logged, on the calling thread, as a real host may act in the
    // middle of the plug-in's request (close the editor, say).
    std::function<void(AEffect*, VstInt32 opcode)> act;

    VstIntPtr onCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override;

    std::vector<HostCall> calls() const;
    std::vector<HostCall> callsWith(VstInt32 opcode) const;
    void clearCalls();

private:
    mutable std::mutex mutex;
    std::vector<HostCall> log;
};

// A plug-in class built into the test program, made as its main makes it: with the host library's
// callback, so that everything it asks reaches hostSide, its constructor's requests included.
template <class Effect>
std::unique_ptr<Effect> construct(host::Host& hostSide) {
    struct Entry {
        static AEffect* make(audioMasterCallback callback) { return (new Effect(callback))->getAeffect(); }
    };
    AEffect* record = host::instantiate(hostSide, &Entry::make);
    return std::unique_ptr<Effect>(static_cast<Effect*>(static_cast<AudioEffect*>(record->object)));
}

}  // namespace testing_support
