// Shared pieces of the conformance suite: the module loaded once, instances that close themselves, block renders
// and comparisons.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/program_signal.h"
#include "tests/support/recording_host.h"
#include "tools/host/plugin_host.h"
#include "vst2/aeffect.h"

namespace conformance {

using testing_support::HostCall;
using testing_support::programSignal;
using testing_support::Random;
using testing_support::RecordingHost;
using testing_support::Stereo;

// The built module, loaded once per test program and kept until exit, as a host keeps a plug-in.
host::Module& module();

// One effect with its own host; closes itself unless the test already did.
class Instance {
public:
    Instance();
    explicit Instance(std::unique_ptr<RecordingHost> customHost);
    ~Instance();
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    AEffect* effect() const { return fx; }
    RecordingHost& host() const { return *hostSide; }
    explicit operator bool() const { return fx != nullptr; }

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) const;
    void setParameter(VstInt32 index, float value) const { fx->setParameter(fx, index, value); }
    float getParameter(VstInt32 index) const { return fx->getParameter(fx, index); }
    void setSampleRate(float rate) const { dispatch(effSetSampleRate, 0, 0, nullptr, rate); }
    bool hasEditor() const { return fx && (fx->flags & effFlagsHasEditor) != 0; }
    // effClose now; the destructor then has nothing left to do.
    void close();

private:
    std::unique_ptr<RecordingHost> hostSide;
    AEffect* fx = nullptr;
};

enum class Callback { Replacing, Accumulating };

// How the host cuts the signal: block sizes taken in turn, repeated until the signal ends.
struct BlockPlan {
    std::vector<VstInt32> sizes;
    Callback callback = Callback::Replacing;
    bool inPlace = false;  // input arrays are the output arrays (processReplacing only)
};

// Runs the whole signal through the effect by the plan and returns what the effect wrote.
// Blocks of 0 frames pass null channel pointers: nothing may be read or written.
Stereo render(const Instance& fx, const Stereo& input, const BlockPlan& plan);

// One block of frames, starting at frame offset of input, written at the same offset of output.
void processBlock(const Instance& fx, const Stereo& input, Stereo& output, std::size_t offset, VstInt32 frames,
                  Callback callback = Callback::Replacing);

bool allFinite(const Stereo& s, std::size_t from = 0, std::size_t to = SIZE_MAX);
float peakMagnitude(const Stereo& s, std::size_t from = 0, std::size_t to = SIZE_MAX);
// Largest absolute difference, and where; NaN anywhere counts as infinitely different.
struct Difference {
    double largest = 0.0;
    int channel = 0;
    std::size_t frame = 0;
};
Difference largestDifference(const Stereo& a, const Stereo& b, std::size_t from = 0, std::size_t to = SIZE_MAX);
// Bit patterns equal everywhere.
bool bitIdentical(const Stereo& a, const Stereo& b);

}  // namespace conformance
