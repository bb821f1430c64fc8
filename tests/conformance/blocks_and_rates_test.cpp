// Every block size a host may send, mixed in one run, at every common sample rate: finite, and the same however the
// signal is cut.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "tests/conformance/conformance_support.h"

namespace conformance {
namespace {

const std::vector<VstInt32> kMixedBlocks = {0, 1, 2, 3, 7, 64, 511, 512, 513, 4096, 8192, 0, 513, 1, 4096, 7};

// The guard offset goes to each sample by its place in the block (channel 0 takes a block's first
// values, channel 1 the next), so cutting the signal differently moves offsets of about 1e-20
// between samples. Filtered and compressed they stay near that size, and vanish in rounding
// wherever the signal is louder than about 1e-12: any real difference is many orders larger.
constexpr double kGuardTolerance = 1e-15;

class BlocksAndRates : public ::testing::TestWithParam<float> {};

TEST_P(BlocksAndRates, MixedBlocksMatchOneLongBlock) {
    const float rate = GetParam();
    const Stereo input = programSignal(static_cast<std::size_t>(rate * 1.5f), rate, 11);
    const auto whole = static_cast<VstInt32>(input.frames());

    auto renderAt = [&](const BlockPlan& plan) {
        Instance fx;
        fx.setSampleRate(rate);
        fx.setParameter(0, 0.8f);  // deep into the knee for the loud parts
        fx.setParameter(1, 0.75f);
        return render(fx, input, plan);
    };
    const Stereo reference = renderAt(BlockPlan{{whole}});
    ASSERT_TRUE(allFinite(reference));
    ASSERT_GT(peakMagnitude(reference), 0.05f);

    const struct {
        const char* name;
        BlockPlan plan;
    } cases[] = {
        {"processReplacing", {kMixedBlocks, Callback::Replacing, false}},
        {"processReplacing in place", {kMixedBlocks, Callback::Replacing, true}},
        {"process into silence", {kMixedBlocks, Callback::Accumulating, false}},
        {"single frames", {{1}, Callback::Replacing, true}},
    };
    for (const auto& c : cases) {
        const Stereo output = renderAt(c.plan);
        EXPECT_TRUE(allFinite(output)) << c.name;
        const Difference d = largestDifference(output, reference);
        EXPECT_LE(d.largest, kGuardTolerance)
            << c.name << " at " << rate << " Hz: channel " << d.channel << " frame " << d.frame;
        char figure[32];
        std::snprintf(figure, sizeof figure, "%.3g", d.largest);
        RecordProperty(c.name, figure);
    }
}

// process adds to what the host already has in the output; the sum is the host's, the
// contribution is exactly what processReplacing writes.
TEST_P(BlocksAndRates, ProcessAddsWhatProcessReplacingWrites) {
    const float rate = GetParam();
    const Stereo input = programSignal(static_cast<std::size_t>(rate / 2), rate, 13);
    Instance replacing, accumulating;
    for (Instance* fx : {&replacing, &accumulating}) fx->setSampleRate(rate);
    Stereo written(input.frames()), added(input.frames(), 0.25f);
    std::size_t offset = 0;
    for (std::size_t i = 0; offset < input.frames(); ++i) {
        const auto frames = static_cast<VstInt32>(
            std::min<std::size_t>(kMixedBlocks[i % kMixedBlocks.size()], input.frames() - offset));
        processBlock(replacing, input, written, offset, frames, Callback::Replacing);
        processBlock(accumulating, input, added, offset, frames, Callback::Accumulating);
        offset += static_cast<std::size_t>(frames);
    }
    for (int ch = 0; ch < 2; ++ch)
        for (std::size_t n = 0; n < input.frames(); ++n)
            ASSERT_EQ(added.channel[ch][n], 0.25f + written.channel[ch][n]) << "channel " << ch << " frame " << n;
}

INSTANTIATE_TEST_SUITE_P(Rates, BlocksAndRates,
                         ::testing::Values(8000.0f, 22050.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f,
                                           384000.0f),
                         [](const ::testing::TestParamInfo<float>& param) {
                             return std::to_string(static_cast<int>(param.param)) + "Hz";
                         });

}  // namespace
}  // namespace conformance
