// The processing loop: guard offsets, on/off, trims, accumulation, meter limiting and peak publication.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/audio_loop.h"

namespace {

// Drives the stereo processing loop with small synthetic blocks and compares exact float bits,
// seeds and peak counters, so a change in rounding or in the order of operations shows up. A
// fixture holds the loop's fields and a compressor engine, which carry over from one block to the
// next, while its buffers are refilled for each block. Many tests switch the effect off, because
// the output is then the input plus a tiny guard offset and can be predicted without the
// compressor. Peaks gather in running values and reach the getters once a sample counter completes
// its period or publishPeaks is called.
std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The effect's loop fields as a fresh instance has them at 44100 Hz.
struct Loop {
    AudioLoopFields f;
    CompressorEngine engine;
    std::vector<float> in[2], out[2];

    Loop() {
        f.fOnOff = 1.0f;
        f.peakHoldSamples = peakHoldSamplesForRate(44100.0f);
        engine.setSampleRate(44100);
    }

    template <class Output = ReplaceOutput>
    void run(std::int32_t frames, float left, float right, float outputStart = 0.0f) {
        for (int ch = 0; ch < 2; ++ch) {
            // A block of zero or negative length still gets one sample per channel, so the
            // pointers stay valid and a test can check that the sample was left alone.
            in[ch].assign(static_cast<std::size_t>(frames > 0 ? frames : 1), ch == 0 ? left : right);
            out[ch].assign(in[ch].size(), outputStart);
        }
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        runAudioLoop<Output>(f, engine, inputs, outputs, frames);
    }
};

TEST(AudioLoop, GuardOffsetsAndSeedsFromConstruction) {
    Loop loop;
    loop.f.fOnOff = 0.0f;
    loop.run(1, 0.0f, 0.0f);
    // With the effect off and silent input, the output is the guard offset itself: 0x1E200000 is
    // 1.25 * 2^-67, and the second channel gets a different, negative one.
    EXPECT_EQ(bitsOf(loop.out[0][0]), 0x1E200000u);
    EXPECT_EQ(loop.out[0][0], 8.4703295e-21f);
    EXPECT_EQ(bitsOf(loop.out[1][0]), 0x9E560000u);
    EXPECT_EQ(loop.out[1][0], -1.1329066e-20f);
    EXPECT_EQ(loop.f.noiseSeed, 3142998793u);

    loop.run(1, 0.0f, 0.0f);
    EXPECT_EQ(loop.out[0][0], 1.1170247e-20f);
    EXPECT_EQ(loop.out[1][0], -8.7879668e-21f);
    EXPECT_EQ(nextNoiseSeed(3142998793u), 1632836810u);
    EXPECT_EQ(nextNoiseSeed(1632836810u), 3542523793u);
}

// The generator's map for n advances, formed by squaring, is n single steps.
TEST(AudioLoop, NoiseStepsAreThatManySingleSteps) {
    // Zero steps must be the identity; the others include powers of two, their neighbours and a
    // large count with mixed bits, so both the squaring and the combining are exercised.
    for (std::uint32_t steps : {0u, 1u, 2u, 3u, 4u, 5u, 63u, 64u, 511u, 512u, 100003u}) {
        std::uint32_t seed = 0xDEADBEEFu;
        for (std::uint32_t n = 0; n < steps; ++n) seed = nextNoiseSeed(seed);
        EXPECT_EQ(noiseSteps(steps).apply(0xDEADBEEFu), seed) << steps << " steps";
    }
}

TEST(AudioLoop, GuardOffsetMagnitudeStaysInItsRange) {
    std::uint32_t seed = 1;
    for (int n = 0; n < 100000; ++n) {
        seed = nextNoiseSeed(seed);
        const float m = std::fabs(guardOffset(seed));
        // The bounds are 2^-67 and just under 2^-66: far above the denormal range, yet too small
        // to change a sample of ordinary level.
        ASSERT_GE(m, 6.7762636e-21f);
        ASSERT_LE(m, 1.3499588e-20f);
    }
}

// The loop's reading of the switch is !(value < 0.5f), for every kind of float.
TEST(AudioLoop, OnAtHalfAndAboveAndForNaN) {
    // The counter is 64 bits wide because a 32-bit one would wrap and never pass 0xFFFFFFFF. The
    // odd stride keeps the low mantissa bits varying.
    for (std::uint64_t pattern = 0; pattern <= 0xFFFFFFFFu; pattern += 4093) {
        const auto bits = static_cast<std::uint32_t>(pattern);
        // The fixed patterns are 0.5, the float just below it, quiet and signalling NaNs, both
        // infinities and negative zero.
        for (std::uint32_t b : {bits, bits ^ 0x80000000u, 0x3F000000u, 0x3EFFFFFFu, 0x7FC00000u, 0xFFC00000u,
                                0x7F800000u, 0xFF800000u, 0x80000000u, 0x7F800001u, 0xFF800001u}) {
            float value;
            std::memcpy(&value, &b, sizeof value);
            ASSERT_EQ(isOnForAudio(value), !(value < 0.5f)) << std::hex << b;
        }
    }
}

TEST(AudioLoop, OnOffThresholdAndTheExactOffPath) {
    struct Case {
        float onOff;
        bool on;
    };
    for (const Case c : {Case{0.0f, false}, Case{0.4999f, false}, Case{0.5f, true}, Case{1.0f, true}}) {
        SCOPED_TRACE(c.onOff);
        Loop loop;
        loop.f.fOnOff = c.onOff;
        loop.f.inputGainLinear = 10.0f;
        loop.run(64, 0.5f, -0.5f);
        if (c.on) {
            EXPECT_NE(loop.out[0][10], 0.5f);
        } else {
            for (int n = 0; n < 64; ++n) {
                // Exact equality holds because an offset near 1e-20 vanishes when added to 0.5. It
                // also shows that the input gain of 10 does not reach the output while off.
                ASSERT_EQ(loop.out[0][n], 0.5f);
                ASSERT_EQ(loop.out[1][n], -0.5f);
            }
        }
    }
}

TEST(AudioLoop, OffRunsTheEngineOnTheTrimmedInput) {
    Loop off, on;
    off.f.fOnOff = 0.0f;
    off.f.inputGainLinear = on.f.inputGainLinear = 3.0f;
    off.run(256, 0.4f, 0.2f);
    on.run(256, 0.4f, 0.2f);
    // The engine must keep running while off, so that its state is the one it would have had if
    // left on.
    EXPECT_EQ(
        std::memcmp(&off.engine.channelState(0), &on.engine.channelState(0), sizeof(CompressorEngine::ChannelState)),
        0);
}

TEST(AudioLoop, ProcessAddsTheEffectsContributionAndMetersOnlyIt) {
    Loop loop;
    loop.f.fOnOff = 0.0f;
    loop.run<AccumulateOutput>(1, 0.5f, 0.5f, 0.25f);
    EXPECT_EQ(loop.out[0][0], 0.75f);
    EXPECT_EQ(loop.out[1][0], 0.75f);
    // One sample is far short of the 1764-sample period, so the peak has to be published by hand.
    // It reads 0.5, not the 0.75 left in the buffer.
    loop.f.publishPeaks();
    EXPECT_EQ(loop.f.getOutputPeak(), 0.5f);
}

TEST(AudioLoop, ReplaceAndAccumulateWriteTheSameContribution) {
    Loop a, b;
    a.run<ReplaceOutput>(300, 0.7f, -0.3f);
    b.run<AccumulateOutput>(300, 0.7f, -0.3f, 0.0f);
    EXPECT_EQ(a.out[0], b.out[0]);
    EXPECT_EQ(a.out[1], b.out[1]);
}

TEST(AudioLoop, MeterValuesAreLimitedButOutputIsNot) {
    {
        Loop on;
        on.f.inputGainLinear = 10.0f;
        on.run(1, 0.5f, 0.0f);
        // While on, the input meter sees the trimmed sample, 0.5 * 10 = 5, limited to 1. While off
        // it sees the untrimmed 0.5.
        EXPECT_EQ(on.f.runningInputPeak.load(), 1.0f);
    }
    {
        Loop off;
        off.f.fOnOff = 0.0f;
        off.f.inputGainLinear = 10.0f;
        off.run(1, 0.5f, 0.0f);
        EXPECT_EQ(off.f.runningInputPeak.load(), 0.5f);
    }
    {
        Loop off;
        off.f.fOnOff = 0.0f;
        off.run(1, -1.5f, 0.0f);
        EXPECT_EQ(off.out[0][0], -1.5f);
        EXPECT_EQ(off.f.runningOutputPeak.load(), 1.0f);
    }
}

TEST(AudioLoop, APeakOnTheSecondChannelAloneRaisesTheSharedPeaks) {
    Loop loop;
    loop.f.fOnOff = 0.0f;
    loop.run(4, 0.0f, -0.625f);
    EXPECT_EQ(loop.f.runningInputPeak.load(), 0.625f);
    EXPECT_EQ(loop.f.runningOutputPeak.load(), 0.625f);
}

TEST(AudioLoop, PublishTimingByBlockSize) {
    struct Case {
        std::int32_t block;
        int blocksUntilPublish;
    };
    // The period at 44100 Hz is 1764 samples, and reaching it exactly is enough. Three blocks of
    // 512 give 1536, so the fourth publishes.
    for (const Case c : {Case{512, 4}, Case{2048, 1}, Case{1764, 1}, Case{1763, 2}}) {
        SCOPED_TRACE(c.block);
        Loop loop;
        loop.f.fOnOff = 0.0f;
        EXPECT_EQ(loop.f.getInputPeak(), 0.0f);
        for (int b = 1; b < c.blocksUntilPublish; ++b) {
            loop.run(c.block, 0.25f, 0.0f);
            EXPECT_EQ(loop.f.getInputPeak(), 0.0f);
            EXPECT_EQ(loop.f.peakHoldCounter.load(), b * c.block);
        }
        loop.run(c.block, 0.25f, 0.0f);
        EXPECT_EQ(loop.f.getInputPeak(), 0.25f);
        EXPECT_EQ(loop.f.getOutputPeak(), 0.25f);
        EXPECT_EQ(loop.f.runningInputPeak.load(), 0.0f);
        // The counter restarts from zero and drops the excess: 2048 samples do not carry 284 into
        // the next period.
        EXPECT_EQ(loop.f.peakHoldCounter.load(), 0);
    }
}

TEST(AudioLoop, PublishPeaksRestartsThePeriod) {
    Loop loop;
    loop.f.fOnOff = 0.0f;
    loop.run(512, 0.1f, 0.0f);
    loop.run(512, 0.1f, 0.0f);
    loop.f.publishPeaks();
    EXPECT_EQ(loop.f.getInputPeak(), 0.1f);
    EXPECT_EQ(loop.f.peakHoldCounter.load(), 0);
    // Had the counter kept the earlier 1024 samples, the second of these blocks would have reached
    // 2048 and published 0.2.
    for (int b = 0; b < 3; ++b) loop.run(512, 0.2f, 0.0f);
    EXPECT_EQ(loop.f.getInputPeak(), 0.1f);  // 1536 < 1764: no publish yet
    loop.run(512, 0.2f, 0.0f);
    EXPECT_EQ(loop.f.getInputPeak(), 0.2f);
}

TEST(AudioLoop, EmptyAndNegativeBlocksTouchNoSampleButStillCount) {
    Loop loop;
    loop.run(0, 0.5f, 0.5f);
    EXPECT_EQ(loop.f.noiseSeed, 1u);
    EXPECT_EQ(loop.out[0][0], 0.0f);
    EXPECT_EQ(loop.f.peakHoldCounter.load(), 0);
    loop.run(-5, 0.5f, 0.5f);
    EXPECT_EQ(loop.f.noiseSeed, 1u);
    // The frame count is added as it is, negative or not.
    EXPECT_EQ(loop.f.peakHoldCounter.load(), -5);
    // A period of 0 publishes at the end of every block, empty ones included.
    loop.f.peakHoldCounter = 0;
    // Set directly, since an empty block has no samples to raise the peak with.
    loop.f.runningInputPeak = 0.3f;
    loop.f.peakHoldSamples = 0;
    loop.run(0, 0.0f, 0.0f);
    EXPECT_EQ(loop.f.getInputPeak(), 0.3f);
}

TEST(AudioLoop, InPlaceBuffersMatchSeparateOnes) {
    std::vector<float> signal[2], separate[2], inPlace[2];
    for (int ch = 0; ch < 2; ++ch) {
        for (int n = 0; n < 700; ++n) signal[ch].push_back(0.6f * std::sin(0.02f * n * (ch + 1)));
        separate[ch].assign(700, 0.0f);
        inPlace[ch] = signal[ch];
    }
    // Both loops start from the same seed and engine state, so the results can differ only through
    // the shared buffers, for instance if an output were written before its input was read.
    Loop a, b;
    float* si[2] = {signal[0].data(), signal[1].data()};
    float* so[2] = {separate[0].data(), separate[1].data()};
    runAudioLoop<ReplaceOutput>(a.f, a.engine, si, so, 700);
    float* io[2] = {inPlace[0].data(), inPlace[1].data()};
    runAudioLoop<ReplaceOutput>(b.f, b.engine, io, io, 700);
    EXPECT_EQ(inPlace[0], separate[0]);
    EXPECT_EQ(inPlace[1], separate[1]);
}

TEST(AudioLoop, PeakPeriodRule) {
    struct Case {
        float rate;
        std::int32_t samples;
    };
    // The period is a twenty-fifth of the rate, cut toward zero: 44100.9 still gives 1764. Results
    // beyond the 32-bit range stop at its ends.
    const Case cases[] = {{22050.0f, 882},     {44100.0f, 1764},         {48000.0f, 1920}, {88200.0f, 3528},
                          {96000.0f, 3840},    {44100.9f, 1764},         {0.0f, 0},        {-44100.0f, -1764},
                          {1e30f, 2147483647}, {-1e30f, -2147483647 - 1}};
    for (const Case& c : cases) EXPECT_EQ(peakHoldSamplesForRate(c.rate), c.samples) << c.rate;
    // These rates are all exact as floats, and a stride of 7 passes through every remainder of 25,
    // so rounding up anywhere would show: 22 gives 0 and 29 gives 1.
    for (std::int32_t rate = 1; rate < 400000; rate += 7) ASSERT_EQ(peakHoldSamplesForRate(float(rate)), rate / 25);
}

}  // namespace
