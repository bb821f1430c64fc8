// The conformance suite's shared host side: module loading, instances, renders and comparisons.
#include "tests/conformance/conformance_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace conformance {

// Drives the built module as a host would and measures what comes out. All instances share the one
// module loaded on the first call here; each then pairs an effect with its own RecordingHost.
// render cuts a signal into blocks and hands each to processBlock, which makes the actual
// callback. A failed load is recorded as a test failure, yet the module object is still returned
// and loading is not tried again.
host::Module& module() {
    static host::Module* loaded = [] {
        auto* m = new host::Module;  // kept to the end: instances may outlive any one test's scope
        if (!m->load(TAMBERLOW_MODULE_PATH)) {
            ADD_FAILURE() << "cannot load " << TAMBERLOW_MODULE_PATH << ": " << m->error();
        }
        return m;
    }();
    return *loaded;
}

Instance::Instance() : Instance(std::make_unique<RecordingHost>()) {}

// The effect is given a reference to the host, so hostSide must be set first and outlive fx; the
// destructor closes the effect before the members go.
Instance::Instance(std::unique_ptr<RecordingHost> customHost) : hostSide(std::move(customHost)) {
    fx = module().instantiate(*hostSide);
}

Instance::~Instance() { close(); }

void Instance::close() {
    if (fx) host::closeEffect(fx);
    // Clearing the pointer makes a second close, such as the destructor's, do nothing.
    fx = nullptr;
}

VstIntPtr Instance::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) const {
    return host::dispatch(fx, opcode, index, value, ptr, opt);
}

void processBlock(const Instance& fx, const Stereo& input, Stereo& output, std::size_t offset, VstInt32 frames,
                  Callback callback) {
    float* in[2] = {nullptr, nullptr};
    float* out[2] = {nullptr, nullptr};
    if (frames > 0) {
        for (int ch = 0; ch < 2; ++ch) {
            // The callback takes non-const pointers even for input, hence the cast.
            in[ch] = const_cast<float*>(input.channel[ch].data()) + offset;
            out[ch] = output.channel[ch].data() + offset;
        }
    }
    AEffect* e = fx.effect();
    if (callback == Callback::Replacing)
        e->processReplacing(e, in, out, frames);
    else
        e->process(e, in, out, frames);
}

// The plan needs at least one positive size, or the loop could not advance. The last block is cut
// to fit: 1000 frames in blocks of 512 run as 512 and 488.
Stereo render(const Instance& fx, const Stereo& input, const BlockPlan& plan) {
    const std::size_t total = input.frames();
    Stereo output(total);
    if (plan.inPlace) output = input;
    // In place, source is output itself, already holding a copy, so the caller's input stays
    // unchanged.
    const Stereo& source = plan.inPlace ? output : input;
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < total; ++i) {
        const VstInt32 planned = plan.sizes[i % plan.sizes.size()];
        const auto frames =
            static_cast<VstInt32>(std::min<std::size_t>(static_cast<std::size_t>(planned), total - offset));
        processBlock(fx, source, output, offset, frames, plan.callback);
        offset += static_cast<std::size_t>(frames);
    }
    return output;
}

bool allFinite(const Stereo& s, std::size_t from, std::size_t to) {
    to = std::min(to, s.frames());
    for (int ch = 0; ch < 2; ++ch)
        for (std::size_t n = from; n < to; ++n)
            if (!std::isfinite(s.channel[ch][n])) return false;
    return true;
}

// NaN is skipped, because std::max keeps peak when the comparison is false; use allFinite to
// detect it.
float peakMagnitude(const Stereo& s, std::size_t from, std::size_t to) {
    to = std::min(to, s.frames());
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (std::size_t n = from; n < to; ++n) peak = std::max(peak, std::fabs(s.channel[ch][n]));
    return peak;
}

Difference largestDifference(const Stereo& a, const Stereo& b, std::size_t from, std::size_t to) {
    Difference d;
    // Only the frames both signals have are compared; a difference in length goes unnoticed here.
    to = std::min({to, a.frames(), b.frames()});
    for (int ch = 0; ch < 2; ++ch) {
        for (std::size_t n = from; n < to; ++n) {
            double diff = std::fabs(static_cast<double>(a.channel[ch][n]) - static_cast<double>(b.channel[ch][n]));
            // A NaN would fail the comparison below and be lost. Two equal infinities also end up
            // here, as their difference is NaN.
            if (std::isnan(diff)) diff = INFINITY;
            if (diff > d.largest) d = Difference{diff, ch, n};
        }
    }
    return d;
}

// Stricter than ==: 0.0 and -0.0 differ, while NaNs with the same bits match.
bool bitIdentical(const Stereo& a, const Stereo& b) {
    if (a.frames() != b.frames()) return false;
    for (int ch = 0; ch < 2; ++ch)
        if (std::memcmp(a.channel[ch].data(), b.channel[ch].data(), a.frames() * sizeof(float)) != 0) return false;
    return true;
}

}  // namespace conformance
