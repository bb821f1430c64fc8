// CompressorEngine: coefficients, impulse responses, the reduction rule's corners and state handling.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "dsp/compressor_engine.h"

namespace {

// An engine made ready at a rate, as its owner does right after constructing it.
struct EngineAt : CompressorEngine {
    explicit EngineAt(std::int32_t rate) { setSampleRate(rate); }
};

// The tolerance scales with the expected value, so 0.4241487 allows about 4.2e-7 either way and an
// expected 0 would demand equality.
void expectRelative(float expected, float actual, double tolerance = 1e-6) {
    EXPECT_NEAR(actual, expected, std::fabs(expected) * tolerance) << "expected " << expected;
}

// The expected values are floats, so the exact comparisons hold the engine to the rounded
// coefficient and not just to a close double.
struct CoefficientRow {
    std::int32_t rate;
    float attack, release, hpCoeff, hpGain, lpCoeff, lpGain;
};

// The rows follow from the formulas. At 44100 Hz attack is 1 / (44100 * 0.0025) = 0.00907 and
// release a tenth of that; the high-pass coefficient is exp(-2 pi * 340 / 44100) = 0.9527 with
// gain (1 + 0.9527) / 2, and the low-pass coefficient exp(-2 pi * 4000 / 44100) = 0.5656 with gain
// 1 - 0.5656.
TEST(CompressorEngine, CoefficientsMatchTheTableExactly) {
    const CoefficientRow rows[] = {
        {44100, 0.0090702949f, 0.00090702949f, 0.95271277f, 0.97635639f, 0.56558007f, 0.43441996f},
        {48000, 0.0083333338f, 0.00083333330f, 0.95646995f, 0.97823501f, 0.59238482f, 0.40761515f},
        {96000, 0.0041666669f, 0.00041666665f, 0.97799283f, 0.98899639f, 0.76966542f, 0.23033459f},
    };
    for (const CoefficientRow& r : rows) {
        SCOPED_TRACE(r.rate);
        const EngineAt e(r.rate);
        EXPECT_EQ(e.getSampleRate(), r.rate);
        EXPECT_FLOAT_EQ(e.getAttackRate(), r.attack);
        // Stricter than the 4 ULPs EXPECT_FLOAT_EQ allows: a reordered calculation that moves the
        // last bit fails here.
        EXPECT_EQ(e.getAttackRate(), r.attack);
        EXPECT_EQ(e.getReleaseRate(), r.release);
        EXPECT_EQ(e.getHighPassCoeff(), r.hpCoeff);
        EXPECT_EQ(e.getHighPassGain(), r.hpGain);
        EXPECT_EQ(e.getLowPassCoeff(), r.lpCoeff);
        EXPECT_EQ(e.getLowPassGain(), r.lpGain);
    }
}

TEST(CompressorEngine, RateOfZeroOrBelowKeepsTheRateAndCoefficients) {
    // The smallest int32 is included because it has no positive counterpart to negate it to.
    for (std::int32_t bad : {0, -1, -48000, std::numeric_limits<std::int32_t>::min()}) {
        EngineAt e(48000);
        e.setSampleRate(bad);
        EXPECT_EQ(e.getSampleRate(), 48000);
        EXPECT_EQ(e.getReleaseRate(), 0.00083333330f);
        EXPECT_EQ(e.getLowPassCoeff(), 0.59238482f);
    }
}

// Amount 0 puts the threshold at 0 dB, which these levels stay under, so the outputs are those of
// the two filters alone.
TEST(CompressorEngine, ImpulseResponses) {
    struct Case {
        std::int32_t rate;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {44100, {0.4241487f, 0.2198332f, 0.1052249f, 0.04130831f}},
        {48000, {0.3987434f, 0.2188522f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        EngineAt e(c.rate);
        for (std::size_t n = 0; n < c.expected.size(); ++n) {
            // At 44100 Hz the first output is 0.97636 * 0.43442 = 0.42415. For the second, the
            // high-pass gives (0.95271 - 1) * 0.97636 = -0.04617, the low-pass state becomes
            // -0.04617 + 0.56558 * 0.97636 = 0.50604, and times 0.43442 that is 0.21983.
            expectRelative(c.expected[n], e.processSample(n == 0 ? 1.0f : 0.0f, 0.0f, 0));
            // Any reduction here would scale the next output and hide the filter response.
            EXPECT_EQ(e.channelState(0).gain, 1.0f);
        }
    }
    EngineAt e(44100);
    EXPECT_EQ(e.processSample(1.0f, 0.0f, 0), e.getHighPassGain() * e.getLowPassGain());
}

// The high-pass takes the difference of successive states, which goes to 0 once a constant input
// has settled; one second is far longer than either filter needs.
TEST(CompressorEngine, ConstantInputDecaysTowardZero) {
    EngineAt e(44100);
    float out = 0.0f;
    for (int n = 0; n < 44100; ++n) out = e.processSample(0.5f, 0.0f, 1);
    EXPECT_LT(std::fabs(out), 1e-6f);
}

TEST(CompressorEngine, ChannelsAreIndependent) {
    EngineAt e(44100);
    for (int n = 0; n < 100; ++n) e.processSample(0.9f * std::sin(0.1f * n), 1.0f, 0);
    // These are copies, since channelState refers to the live state that later calls change.
    const CompressorEngine::ChannelState before0 = e.channelState(0);
    const CompressorEngine::ChannelState before1 = e.channelState(1);
    for (int n = 0; n < 100; ++n) e.processSample(0.7f, 1.0f, 1);
    EXPECT_EQ(std::memcmp(&before0, &e.channelState(0), sizeof before0), 0);
    for (int n = 0; n < 100; ++n) e.processSample(0.3f, 1.0f, 0);
    // Channel 1 must have moved from its starting state, or the comparisons that find a channel
    // unchanged would prove little.
    EXPECT_NE(std::memcmp(&before1, &e.channelState(1), sizeof before1), 0);
    const CompressorEngine::ChannelState after1 = e.channelState(1);
    // A different amount on channel 0 must not reach channel 1 either.
    e.processSample(0.2f, 0.5f, 0);
    EXPECT_EQ(std::memcmp(&after1, &e.channelState(1), sizeof after1), 0);
}

// Amount 1 sets the threshold to -48 dB, yet an envelope of 0 has a level of minus infinity, which
// is below it and so gives unity gain.
TEST(CompressorEngine, SilenceFromConstructionKeepsUnityGain) {
    EngineAt e(44100);
    for (int n = 0; n < 1000; ++n) EXPECT_EQ(e.processSample(0.0f, 1.0f, 0), 0.0f);
    EXPECT_EQ(e.channelState(0).envelope, 0.0f);
    EXPECT_EQ(e.channelState(0).levelDb(), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(e.channelState(0).gain, 1.0f);
}

// Gain falls from 1 to 0.01 across a 13 dB knee and is constant outside it, where it must match
// exactly. Halfway, 6.5 dB above the threshold, the reduction is 20 dB and the gain 0.1.
TEST(CompressorEngine, ReductionRuleCorners) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float level, threshold, gain;
    };
    const Case cases[] = {
        {-inf, 0.0f, 1.0f},       // silence
        {-24.0f, -24.0f, 1.0f},   // exactly at the threshold
        {-24.5f, -24.0f, 1.0f},   // below
        {-11.0f, -24.0f, 0.01f},  // exactly threshold + 13 dB rounds to -40 dB
        {-10.9f, -24.0f, 0.01f},  // above the knee
        {100.0f, -48.0f, 0.01f}, {13.0f, 0.0f, 0.01f}, {0.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.level << " dB against " << c.threshold);
        EXPECT_EQ(CompressorEngine::gainForLevel(c.level, c.threshold), c.gain);
    }
    // Inside the knee: (L - T) * (-40/13) dB.
    expectRelative(std::pow(10.0f, 6.5f * (-40.0f / 13.0f) / 20.0f), CompressorEngine::gainForLevel(-17.5f, -24.0f));
}

TEST(CompressorEngine, ThresholdZeroStillReducesLevelsAboveFullScale) {
    EngineAt e(44100);
    // Alternating signs put the input at half the sample rate, where the low-pass leaves about 2.2
    // of the 8, or 6.9 dB. The envelope follows the already reduced output, so it settles lower
    // than that but still above 0 dB.
    for (int n = 0; n < 4410; ++n) e.processSample(n % 2 ? 8.0f : -8.0f, 0.0f, 0);
    EXPECT_GT(e.channelState(0).levelDb(), 0.0f);
    EXPECT_LT(e.channelState(0).gain, 1.0f);
}

TEST(CompressorEngine, SquaredOutputEqualToTheEnvelopeTakesTheReleaseRateAndKeepsIt) {
    EngineAt e(44100);
    const float x = 0.25f;
    // Grouped as the engine multiplies, because another order could round differently and leave a
    // small difference from the envelope.
    const float lp = (x * e.getHighPassGain()) * e.getLowPassGain();
    // With the fresh gain of 1 the output is lp itself, so the envelope's step is a rate times
    // exactly 0.
    e.channelState(0).envelope = lp * lp;
    e.processSample(x, 0.0f, 0);
    EXPECT_EQ(e.channelState(0).envelope, lp * lp);
}

TEST(CompressorEngine, GainTakesEffectFromTheNextSample) {
    EngineAt reduced(44100);
    EngineAt unity(44100);
    // A loud first sample at the lowest threshold pushes the level over it at once.
    EXPECT_EQ(reduced.processSample(1.0f, 1.0f, 0), unity.processSample(1.0f, 0.0f, 0));
    // The first output, 0.424, squared and times the attack rate gives about 0.0016, or -28 dB.
    // That is above the -35 dB end of the knee, so the stored gain is already the full reduction.
    const float nextGain = reduced.channelState(0).gain;
    EXPECT_LT(nextGain, 1.0f);
    const float a = reduced.processSample(0.5f, 1.0f, 0);
    const float b = unity.processSample(0.5f, 0.0f, 0);
    // The filters run ahead of the gain, so both engines hold the same filter states and differ
    // only by the gain factor. The unity engine's gain is still 1, which makes the division exact.
    EXPECT_EQ(a, nextGain * (b / unity.channelState(0).gain));
}

TEST(CompressorEngine, RateChangeKeepsStateAndContinuesWithNewCoefficients) {
    EngineAt e(44100);
    for (int n = 0; n < 50; ++n) e.processSample(0.8f * std::sin(0.05f * n), 0.7f, 0);
    const CompressorEngine::ChannelState before = e.channelState(0);
    e.setSampleRate(96000);
    // The rate change alone must leave every byte of the state; only the coefficients differ from
    // here on.
    EXPECT_EQ(std::memcmp(&before, &e.channelState(0), sizeof before), 0);
    const float x = 0.1f;
    // Replays one step by hand from the old state and the new coefficients, in the engine's order
    // of operations so that the result can be compared exactly. The gain is the one stored by the
    // last sample before the change.
    const float w = x + e.getHighPassCoeff() * before.highPassState;
    const float hp = (w - before.highPassState) * e.getHighPassGain();
    const float v = hp + e.getLowPassCoeff() * before.lowPassState;
    EXPECT_EQ(e.processSample(x, 0.7f, 0), before.gain * (v * e.getLowPassGain()));
}

TEST(CompressorEngine, NonFiniteInputResetsOnlyThatChannelAndProcessingResumes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf, -inf}) {
        EngineAt e(44100);
        EngineAt fresh(44100);
        // Gives channel 1 a state of its own, so that a reset spreading to it would show.
        e.processSample(0.3f, 0.5f, 1);
        const CompressorEngine::ChannelState other = e.channelState(1);
        e.processSample(bad, 0.5f, 0);
        EXPECT_EQ(e.channelState(0).highPassState, 0.0f);
        EXPECT_EQ(e.channelState(0).lowPassState, 0.0f);
        EXPECT_EQ(e.channelState(0).envelope, 0.0f);
        EXPECT_EQ(e.channelState(0).gain, 1.0f);
        EXPECT_EQ(std::memcmp(&other, &e.channelState(1), sizeof other), 0);
        for (int n = 0; n < 100; ++n) {
            const float x = 0.5f * std::sin(0.3f * n);
            // Equality with an engine that never saw the bad sample shows that nothing of it
            // remains; left in the recursive filter states, a NaN would feed every later output.
            ASSERT_EQ(e.processSample(x, 0.5f, 0), fresh.processSample(x, 0.5f, 0));
        }
    }
}

TEST(CompressorEngine, RatesBelow40HzKeepTheEnvelopeNonNegative) {
    // There the release step exceeds 1: a falling level would overshoot below zero, and the
    // logarithm of a negative envelope is NaN.
    for (std::int32_t rate = 1; rate < 40; ++rate) {
        EngineAt e(rate);
        // The release step is 40 / rate, about 1.026 at 39 Hz. At 20 Hz it is 2, and an envelope
        // of 1 falling toward 0 would land on 1 - 2 = -1.
        ASSERT_GT(e.getReleaseRate(), 1.0f);
        for (int n = 0; n < 4000; ++n) {
            // Loud and quiet stretches, so the envelope rises and falls.
            const float x = (n / 50) % 2 ? 0.01f * std::sin(0.7f * n) : 0.9f * std::sin(0.3f * n);
            const float y = e.processSample(x, 0.5f, 0);
            ASSERT_TRUE(std::isfinite(y)) << rate << " Hz, sample " << n;
            // A NaN envelope fails this comparison too.
            ASSERT_GE(e.channelState(0).envelope, 0.0f) << rate << " Hz, sample " << n;
        }
    }
}

TEST(CompressorEngine, ThresholdStopsAtAFloorBelowEveryLevel) {
    const float big = std::numeric_limits<float>::max();
    // Up to an amount of 10 the threshold is amount x -48 dB; beyond, it stays at -480 dB.
    struct Case {
        float amount, threshold;
    };
    // 7.2e36 * -48 is beyond the float range and would be minus infinity without the floor. The
    // floor bounds only the low side, so a hugely negative amount still gives plus infinity.
    for (const Case c : {Case{1.0f, -48.0f}, Case{9.99f, 9.99f * -48.0f}, Case{10.0f, -480.0f}, Case{7.2e36f, -480.0f},
                         Case{big, -480.0f}, Case{-big, std::numeric_limits<float>::infinity()}}) {
        EXPECT_EQ(CompressorEngine::thresholdForAmount(c.amount), c.threshold) << c.amount;
        // The knee table derives its own bounds from the amount, and they must agree with the
        // decibel rule's threshold.
        EXPECT_EQ(KneeTable::boundsForAmount(c.amount).thresholdDb, c.threshold) << c.amount;
    }
    // The smallest float envelope's level lies above the floor and its knee.
    EXPECT_LT(CompressorEngine::kThresholdFloorDb + CompressorEngine::kKneeWidthDb,
              10.0f * std::log10(std::numeric_limits<float>::denorm_min()));
    for (float amount : {7.2e36f, big}) {
        EngineAt e(44100);
        // Silence from construction: a level of minus infinity, below the floor, so unity gain.
        for (int n = 0; n < 10; ++n) ASSERT_EQ(e.processSample(0.0f, amount, 0), 0.0f);
        EXPECT_EQ(e.channelState(0).gain, 1.0f);
        // Anything louder is fully reduced, and silence after it comes out finite.
        e.processSample(1e-10f, amount, 0);
        // The sample leaves the envelope near -228 dB, far above the floor's knee, which ends at
        // -467 dB.
        EXPECT_EQ(e.channelState(0).gain, 0.01f);
        for (int n = 0; n < 1000; ++n) ASSERT_TRUE(std::isfinite(e.processSample(0.0f, amount, 0)));
    }
}

TEST(CompressorEngine, HugeFiniteInputThatOverflowsTheEnvelopeRecovers) {
    EngineAt e(44100);
    // The filtered sample, about 1.3e38, still fits a float but its square does not. The outputs
    // of these two calls are left unchecked; the test is that ordinary input afterwards gives
    // finite output.
    e.processSample(3e38f, 0.0f, 0);
    e.processSample(-3e38f, 0.0f, 0);
    for (int n = 0; n < 10; ++n) EXPECT_TRUE(std::isfinite(e.processSample(0.1f, 0.0f, 0)));
}

}  // namespace
