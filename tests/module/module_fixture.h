// The boundary tests' fixture: one instance per test of the module the conformance suite loads, with the
// recording host, and stereo buffers to process.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/conformance/conformance_support.h"

namespace testing_support {

// One instance per test, closed through effClose as a host does.
class ModuleTest : public ::testing::Test {
protected:
    RecordingHost hostSide;
    AEffect* effect = nullptr;

    void SetUp() override {
        effect = conformance::module().instantiate(hostSide);
        ASSERT_NE(effect, nullptr);
    }
    void TearDown() override {
        if (effect) host::closeEffect(effect);
    }

    AEffect* newInstance(host::Host& h) { return conformance::module().instantiate(h); }

    void setParameter(VstInt32 index, float value) { effect->setParameter(effect, index, value); }
    float getParameter(VstInt32 index) { return effect->getParameter(effect, index); }
};

// Stereo buffers a test fills and hands to process or processReplacing.
struct StereoBuffers {
    std::vector<float> in[2], out[2];
    float* inputs[2];
    float* outputs[2];

    explicit StereoBuffers(std::size_t frames, float outputStart = 0.0f) {
        for (int ch = 0; ch < 2; ++ch) {
            in[ch].assign(frames, 0.0f);
            out[ch].assign(frames, outputStart);
            inputs[ch] = in[ch].data();
            outputs[ch] = out[ch].data();
        }
    }
    VstInt32 frames() const { return static_cast<VstInt32>(in[0].size()); }
    // The input: the program signal's first frames.
    void fillProgram() {
        const Stereo program = programSignal(in[0].size(), 44100.0f);
        for (int ch = 0; ch < 2; ++ch)
            std::copy(program.channel[ch].begin(), program.channel[ch].end(), in[ch].begin());
    }
    void replacing(AEffect* e) { e->processReplacing(e, inputs, outputs, frames()); }
    void accumulating(AEffect* e) { e->process(e, inputs, outputs, frames()); }
};

}  // namespace testing_support
