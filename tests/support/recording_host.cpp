// The recording host's log.
#include "tests/support/recording_host.h"

namespace testing_support {

VstIntPtr RecordingHost::onCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                    float opt) {
    {
        // The lock covers only the append and ends before the base class answers and act runs,
        // because std::mutex is not recursive: act may call calls() or cause another callback on
        // this thread.
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back(HostCall{opcode, index, value, opt});
    }
    const VstIntPtr answer = Host::onCallback(effect, opcode, index, value, ptr, opt);
    // The answer is already fixed here, so act cannot change what the plug-in gets back.
    if (act) act(effect, opcode);
    return answer;
}

std::vector<HostCall> RecordingHost::calls() const {
    std::lock_guard<std::mutex> lock(mutex);
    return log;
}

// Matches are copied in the order they were logged.
std::vector<HostCall> RecordingHost::callsWith(VstInt32 opcode) const {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<HostCall> matching;
    for (const HostCall& c : log)
        if (c.opcode == opcode) matching.push_back(c);
    return matching;
}

void RecordingHost::clearCalls() {
    std::lock_guard<std::mutex> lock(mutex);
    log.clear();
}

}  // namespace testing_support
