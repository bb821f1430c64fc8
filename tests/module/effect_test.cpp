// The effect's own fields at construction and across sample-rate changes, which no host can read directly.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "plugin/compressor_effect.h"
#include "tests/support/recording_host.h"

namespace {

using testing_support::construct;

// Builds effects with a test host and compares their fields, parameters and engine rate with exact
// expected values. setSampleRate feeds the peak hold length, the hold counter and the engine's
// integer rate; setParameter feeds the stored value, the linear gain of a trim and the program
// record. Table cases each construct a new effect, so a value left by one cannot pass for the
// result of the next. On a new effect the hold is 44100 x 0.04 = 1764 samples, and both trims rest
// at 0.5, which is 0 dB and so a linear gain of 1.
TEST(CompressorEffect, FreshInstance) {
    host::Host h;
    auto e = construct<CompressorEffect>(h);
    EXPECT_EQ(e->getSampleRate(), 44100.0f);
    EXPECT_EQ(e->peakHoldSamples.load(), 1764);
    EXPECT_EQ(e->peakHoldCounter.load(), 0);
    EXPECT_EQ(e->getEngine()->getSampleRate(), 44100);
    EXPECT_EQ(e->runningInputPeak.load(), 0.0f);
    EXPECT_EQ(e->runningOutputPeak.load(), 0.0f);
    EXPECT_EQ(e->getInputPeak(), 0.0f);
    EXPECT_EQ(e->getOutputPeak(), 0.0f);
    EXPECT_EQ(e->getProgram(), 0);
    EXPECT_EQ(e->getParameter(kCompression), 0.0f);
    EXPECT_EQ(e->getParameter(kInputGain), 0.5f);
    EXPECT_EQ(e->getParameter(kOutputGain), 0.5f);
    EXPECT_EQ(e->getParameter(kOnOff), 1.0f);
    EXPECT_EQ(e->inputGainLinear.load(), 1.0f);
    EXPECT_EQ(e->outputGainLinear.load(), 1.0f);
    EXPECT_EQ(e->noiseSeed, 1u);
    // The flag is shared by the whole module and stays set once raised, so this also depends on no
    // earlier construction in the process having failed to allocate its editor.
    EXPECT_FALSE(outOfMemory.load());
}

TEST(CompressorEffect, SampleRateChanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float rate;
        std::int32_t holdSamples;
        std::int32_t engineRate;
    };
    // The hold is 40 ms of samples: 48000 x 0.04 = 1920. The engine takes the rate without its
    // fraction, so 44100.9 gives 44100. Zero and negative rates are still stored and carried into
    // the hold length, but leave the engine at 44100.
    const Case cases[] = {
        {48000.0f, 1920, 48000},   {44100.9f, 1764, 44100},         {96000.0f, 3840, 96000}, {0.0f, 0, 44100},
        {-44100.0f, -1764, 44100}, {1e30f, 2147483647, 2147483647},  // saturates instead of overflowing the integers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        host::Host h;
        auto e = construct<CompressorEffect>(h);
        // Non-zero starting values make the difference visible: a rate change restarts the hold
        // counter but keeps the running peak.
        e->peakHoldCounter = 100;
        e->runningInputPeak = 0.5f;
        e->setSampleRate(c.rate);
        EXPECT_EQ(e->getSampleRate(), c.rate);
        EXPECT_EQ(e->peakHoldSamples.load(), c.holdSamples);
        EXPECT_EQ(e->peakHoldCounter.load(), 0);
        EXPECT_EQ(e->getEngine()->getSampleRate(), c.engineRate);
        EXPECT_EQ(e->runningInputPeak.load(), 0.5f);
    }
    host::Host h;
    auto e = construct<CompressorEffect>(h);
    e->setSampleRate(48000.0f);
    // The counter is set after the first rate change, which would have cleared it, so finding 100
    // later shows that the NaN call did not even restart the hold.
    e->peakHoldCounter = 100;
    e->setSampleRate(nan);  // not a number: nothing changes
    EXPECT_EQ(e->getSampleRate(), 48000.0f);
    EXPECT_EQ(e->peakHoldSamples.load(), 1920);
    EXPECT_EQ(e->peakHoldCounter.load(), 100);
    EXPECT_EQ(e->getEngine()->getSampleRate(), 48000);
}

TEST(CompressorEffect, LinearGainsOfTheTrims) {
    struct Case {
        float value;
        float linear;
    };
    // A trim spans -20 to +20 dB: 0.25 is (0.25 - 0.5) x 40 = -10 dB, or 10^(-10/20) = 0.316. The
    // comparison is exact, so 0 expects the float just below 0.1 that the arithmetic really
    // yields.
    const Case cases[] = {{0.0f, 0.099999994f}, {0.25f, 0.31622776f}, {0.5f, 1.0f}, {0.75f, 3.1622777f}, {1.0f, 10.0f}};
    for (const Case& c : cases) {
        host::Host h;
        auto e = construct<CompressorEffect>(h);
        e->setParameter(kInputGain, c.value);
        e->setParameter(kOutputGain, c.value);
        EXPECT_EQ(e->inputGainLinear.load(), c.linear) << c.value;
        EXPECT_EQ(e->outputGainLinear.load(), c.linear) << c.value;
    }
    host::Host h;
    auto e = construct<CompressorEffect>(h);
    e->setParameter(kInputGain, 1.5f);  // out of range is stored, not clamped: +40 dB
    EXPECT_EQ(e->getParameter(kInputGain), 1.5f);
    EXPECT_NEAR(e->inputGainLinear.load(), 100.0f, 1e-4f);
}

// Far out of range the power of ten would overflow a float from about 19.8 on, and every output
// sample with it. Gains up to +200 dB (1e10) are the formula's; above they stop there, and far below
// they are 0. The values themselves are stored as sent.
TEST(CompressorEffect, TrimGainsStopAtAFiniteLimit) {
    // Repeats the effect's arithmetic with the same roundings, decibels narrowed to float and
    // 0.05f widened to double, because the results are compared for equality. Computing in double
    // throughout would change the last digits.
    auto formula = [](float value) {
        const float db = static_cast<float>((static_cast<double>(value) - 0.5) * 40.0);
        return static_cast<float>(std::pow(10.0, static_cast<double>(db) * static_cast<double>(0.05f)));
    };
    struct Case {
        float value;
        float linear;
    };
    // At -30 the trim is -1220 dB, or 10^-61, which is too small for a float and becomes 0.
    const Case cases[] = {
        {1.5f, formula(1.5f)},                   // +40 dB, about 100
        {5.0f, formula(5.0f)},                   // +180 dB
        {5.49f, formula(5.49f)}, {5.5f, 1e10f},  // +200 dB, where the formula gives a hair more
        {19.8f, 1e10f},          {20.0f, 1e10f},
        {1e30f, 1e10f},          {std::numeric_limits<float>::max(), 1e10f},
        {-30.0f, 0.0f},          {-std::numeric_limits<float>::max(), 0.0f},
    };
    for (const Case& c : cases) {
        host::Host h;
        auto e = construct<CompressorEffect>(h);
        e->setParameter(kInputGain, c.value);
        e->setParameter(kOutputGain, c.value);
        EXPECT_EQ(e->getParameter(kInputGain), c.value);
        EXPECT_EQ(e->getParameter(kOutputGain), c.value);
        EXPECT_EQ(e->inputGainLinear.load(), c.linear) << c.value;
        EXPECT_EQ(e->outputGainLinear.load(), c.linear) << c.value;
    }
    // Checks the helper itself, so that the table's switch from formula to limit between 5.49 and
    // 5.5 rests on real values. At 5.5 the float 0.05f is slightly above 0.05, which lifts the
    // result past 1e10.
    EXPECT_NEAR(formula(1.5f), 100.0f, 1e-4f);
    EXPECT_LT(formula(5.49f), 1e10f);
    EXPECT_GT(formula(5.5f), 1e10f);
}

TEST(CompressorEffect, ParameterChangesReachTheProgramRecord) {
    host::Host h;
    auto e = construct<CompressorEffect>(h);
    e->setParameter(kCompression, 0.7f);
    EXPECT_EQ(e->getPrograms()[0].fCompression.load(), 0.7f);
    // Selecting the program loads its record back into the parameters. Had the change not reached
    // the record, this would bring back the initial 0 instead of 0.7.
    e->setProgram(0);
    EXPECT_EQ(e->getParameter(kCompression), 0.7f);
}

}  // namespace
