// A loaded Tamberlow module and a recording host, shared by the boundary tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "tools/host/plugin_host.h"

namespace testing_support {

inline host::Module& tamberlowModule() {
    static host::Module module;
    if (!module.loaded()) { EXPECT_TRUE(module.load(TAMBERLOW_MODULE_PATH)) << module.error(); }
    return module;
}

// One instance per test, closed through effClose as a host does.
class ModuleTest : public ::testing::Test {
protected:
    host::Host hostSide;
    AEffect* effect = nullptr;

    void SetUp() override {
        effect = tamberlowModule().instantiate(hostSide);
        ASSERT_NE(effect, nullptr);
    }
    void TearDown() override {
        if (effect) host::closeEffect(effect);
    }

    AEffect* newInstance(host::Host& h) { return tamberlowModule().instantiate(h); }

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
    void replacing(AEffect* e) { e->processReplacing(e, inputs, outputs, frames()); }
    void accumulating(AEffect* e) { e->process(e, inputs, outputs, frames()); }
};

// A program-like test signal: a few partials with a slow swell, different on each channel.
inline void fillProgram(StereoBuffers& b, std::size_t offset = 0) {
    for (std::size_t n = 0; n < b.in[0].size(); ++n) {
        const double t = static_cast<double>(n + offset) / 44100.0;
        const double swell = 0.5 + 0.45 * std::sin(2 * 3.14159265 * 0.7 * t);
        b.in[0][n] = static_cast<float>(
            swell * (0.6 * std::sin(2 * 3.14159265 * 220 * t) + 0.3 * std::sin(2 * 3.14159265 * 1250 * t)));
        b.in[1][n] = static_cast<float>(
            swell * (0.5 * std::sin(2 * 3.14159265 * 330 * t + 1) + 0.35 * std::sin(2 * 3.14159265 * 2900 * t)));
    }
}

}  // namespace testing_support
