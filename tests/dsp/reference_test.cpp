// The optimised block loop against a plain double-precision evaluation of the same steps, and its
// reduction-rule decisions against the decibel rule around both corners.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "dsp/audio_loop.h"
#include "tests/dsp/loop_paths.h"
#include "tests/support/program_signal.h"

namespace {

const double kPi = std::acos(-1.0);
// The reduction rule's constants are floats: k = -40/13 and the 0.05 of 10^(R * 0.05).
constexpr double kSlope = CompressorEngine::kReductionSlope;
constexpr double kTwentieth = 0.05f;

// processReplacing's steps from the formulas, every value in double and nothing rounded to float
// but the guard offset, which is a float by definition.
class DoubleReference {
public:
    DoubleReference(double inputGain, double amount) : inputGain(inputGain), threshold(amount * -48.0) {}

    // One block as processReplacing orders it: the first channel's samples, then the second's.
    void runBlock(const float* in0, const float* in1, double* out0, double* out1, int frames) {
        for (int n = 0; n < frames; ++n) out0[n] = step(0, in0[n]);
        for (int n = 0; n < frames; ++n) out1[n] = step(1, in1[n]);
    }

private:
    double step(int ch, float x) {
        seed = nextNoiseSeed(seed);
        const double xo = static_cast<double>(x) + static_cast<double>(guardOffset(seed));
        const double gi = xo * inputGain;
        State& s = state[ch];
        const double w = gi + hpCoeff * s.highPass;
        const double hp = (w - s.highPass) * hpGain;
        s.highPass = w;
        const double v = hp + lpCoeff * s.lowPass;
        const double lp = v * lpGain;
        s.lowPass = v;
        const double out = s.gain * lp;
        const double d = out * out - s.envelope;
        s.envelope += d * (d > 0.0 ? attack : release);
        const double level = 10.0 * std::log10(s.envelope);
        double reduction;
        if (threshold + 13.0 < level)
            reduction = -40.0;
        else if (level < threshold)
            reduction = 0.0;
        else
            reduction = (level - threshold) * kSlope;
        s.gain = std::pow(10.0, reduction * kTwentieth);
        return out;  // on, output trim 0 dB
    }

    struct State {
        double highPass = 0.0, lowPass = 0.0, envelope = 0.0, gain = 1.0;
    };
    const double inputGain, threshold;
    const double attack = 1.0 / (kRate * 0.0025), release = 1.0 / (kRate * 0.025);
    const double hpCoeff = std::exp(-2.0 * kPi * 340.0 / kRate), hpGain = (1.0 + hpCoeff) * 0.5;
    const double lpCoeff = std::exp(-2.0 * kPi * 4000.0 / kRate), lpGain = 1.0 - lpCoeff;
    State state[2];
    std::uint32_t seed = 1;
};

// Deterministic noise in -1..1.
struct Noise {
    std::uint32_t state = 12345;
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

struct Signal {
    std::string name;
    std::vector<float> channel[2];
};

// The suites' program signal.
Signal program(double seconds) {
    testing_support::Stereo stereo = testing_support::programSignal(static_cast<std::size_t>(seconds * kRate), kRate);
    return Signal{"program", {std::move(stereo.channel[0]), std::move(stereo.channel[1])}};
}

// A logarithmic sine sweep from 20 Hz to 20 kHz, the second channel 6 dB lower and inverted.
Signal sweep(double seconds) {
    Signal s{"sweep", {}};
    const int frames = static_cast<int>(seconds * kRate);
    const double k = std::log(1000.0) / seconds;
    for (int n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / kRate;
        const double x = 0.8 * std::sin(2 * kPi * 20.0 * (std::exp(k * t) - 1.0) / k);
        s.channel[0].push_back(static_cast<float>(x));
        s.channel[1].push_back(static_cast<float>(-0.5 * x));
    }
    return s;
}

// Bursts of white noise at levels from -60 to 0 dB, with digital silence between them.
Signal noiseBursts(double seconds) {
    Signal s{"noise bursts", {}};
    Noise noise;
    const int frames = static_cast<int>(seconds * kRate);
    for (int n = 0; n < frames; ++n) {
        const int burst = n / (kRate / 5);
        const bool sounding = (n % (kRate / 5)) < kRate / 10;
        const double level = std::pow(10.0, -(burst % 7) / 2.0);  // 0 to -60 dB in 10 dB steps
        for (int ch = 0; ch < 2; ++ch)
            s.channel[ch].push_back(sounding ? static_cast<float>(level * noise.next()) : 0.0f);
    }
    return s;
}

// Runs a signal through a loop in blocks of changing size, so that block boundaries fall everywhere
// (a single frame among them); `beforeBlock(b)` may change the parameters before block b.
template <class BeforeBlock>
void runInBlocks(LoopFunction loop, Instance& fx, const Signal& signal, std::vector<float>* out,
                 BeforeBlock beforeBlock) {
    const std::int32_t blockSizes[] = {512, 37, 1, 256, 1024, 3};
    const std::size_t frames = signal.channel[0].size();
    std::size_t at = 0;
    for (int b = 0; at < frames; ++b) {
        const std::int32_t block = static_cast<std::int32_t>(std::min<std::size_t>(blockSizes[b % 6], frames - at));
        beforeBlock(b, at, block);
        float* inputs[2] = {const_cast<float*>(signal.channel[0].data()) + at,
                            const_cast<float*>(signal.channel[1].data()) + at};
        float* outputs[2] = {out[0].data() + at, out[1].data() + at};
        loop(fx.f, fx.engine, inputs, outputs, block);
        at += static_cast<std::size_t>(block);
    }
}

class LoopAgainstDoubleReference : public testing::TestWithParam<PathCase> {};

TEST_P(LoopAgainstDoubleReference, WithinOneHundredThousandthOfFullScale) {
    if (!pathAvailable(GetParam())) GTEST_SKIP() << kNoFusedPath;
    const float inputGain = 3.1622777f;  // +10 dB
    for (const Signal& signal : {program(4.0), sweep(4.0), noiseBursts(4.0)}) {
        for (float amount : {0.0f, 0.5f, 1.0f}) {
            SCOPED_TRACE(signal.name + ", compression " + std::to_string(amount));
            Instance fx(GetParam().fused);
            ASSERT_EQ(fx.engine.usesFusedMultiplyAdd(), GetParam().fused);
            fx.f.fCompression = amount;
            fx.f.inputGainLinear = inputGain;
            DoubleReference reference(inputGain, amount);
            const std::size_t frames = signal.channel[0].size();
            std::vector<float> out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
            std::vector<double> expected[2] = {std::vector<double>(frames), std::vector<double>(frames)};
            runInBlocks(GetParam().loop, fx, signal, out, [&](int, std::size_t at, std::int32_t block) {
                reference.runBlock(signal.channel[0].data() + at, signal.channel[1].data() + at,
                                   expected[0].data() + at, expected[1].data() + at, block);
            });
            double largest = 0.0, loudest = 0.0;
            std::size_t worstAt = 0;
            for (int ch = 0; ch < 2; ++ch)
                for (std::size_t n = 0; n < frames; ++n) {
                    const double difference = std::fabs(out[ch][n] - expected[ch][n]);
                    loudest = std::max(loudest, std::fabs(expected[ch][n]));
                    if (!(difference <= largest)) {
                        largest = difference;
                        worstAt = n;
                    }
                }
            EXPECT_LE(largest, 1e-5) << "at frame " << worstAt;
            EXPECT_GT(loudest, 0.01);  // not a comparison of silences
            char figure[32];
            std::snprintf(figure, sizeof figure, "%.3g", largest);
            RecordProperty(signal.name + " " + std::to_string(amount), figure);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LoopAgainstDoubleReference, testing::ValuesIn(kPaths), pathName);

// The plain SSE2 path does the portable path's float operations in its order: the same bits come out,
// through parameter changes between blocks, the off path, both output policies and non-finite input.
TEST(StereoPath, GivesThePortablePathsBitsUnderChangingSettings) {
    Signal poisoned = program(2.0);
    poisoned.name = "program with bad samples";
    poisoned.channel[0][30000] = std::numeric_limits<float>::quiet_NaN();
    poisoned.channel[1][50000] = std::numeric_limits<float>::infinity();
    poisoned.channel[0][70000] = std::numeric_limits<float>::max();
    poisoned.channel[1][70000] = -std::numeric_limits<float>::infinity();
    for (const Signal& signal : {poisoned, sweep(2.0), noiseBursts(2.0)}) {
        for (bool accumulate : {false, true}) {
            SCOPED_TRACE(signal.name + (accumulate ? ", accumulating" : ", replacing"));
            Instance stereo, portable, fused(true);
            const std::size_t frames = signal.channel[0].size();
            std::vector<float> a[2], b[2], c[2];
            for (int ch = 0; ch < 2; ++ch)
                a[ch] = b[ch] = c[ch] = std::vector<float>(frames, accumulate ? 0.25f : 0.0f);
            auto settings = [](Instance& fx) {
                return [&fx](int block, std::size_t, std::int32_t) {
                    fx.f.fCompression = static_cast<float>(block % 9) * 0.15f;
                    fx.f.fOnOff = block % 7 == 3 ? 0.0f : 1.0f;
                    fx.f.inputGainLinear = block % 5 == 0 ? 10.0f : 3.1622777f;
                    fx.f.outputGainLinear = block % 3 == 0 ? 0.5f : 1.0f;
                };
            };
            runInBlocks(accumulate ? runAudioLoop<AccumulateOutput> : runAudioLoop<ReplaceOutput>, stereo, signal, a,
                        settings(stereo));
            runInBlocks(accumulate ? runAudioLoopPortable<AccumulateOutput> : runAudioLoopPortable<ReplaceOutput>,
                        portable, signal, b, settings(portable));
            for (int ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(0, std::memcmp(a[ch].data(), b[ch].data(), frames * sizeof(float))) << "channel " << ch;
                EXPECT_EQ(0, std::memcmp(&stereo.engine.channelState(ch), &portable.engine.channelState(ch),
                                         sizeof(CompressorEngine::ChannelState)));
            }
            EXPECT_EQ(stereo.f.noiseSeed, portable.f.noiseSeed);
            EXPECT_EQ(stereo.f.getInputPeak(), portable.f.getInputPeak());
            EXPECT_EQ(stereo.f.getOutputPeak(), portable.f.getOutputPeak());
            EXPECT_EQ(stereo.f.runningInputPeak.load(), portable.f.runningInputPeak.load());
            EXPECT_EQ(stereo.f.runningOutputPeak.load(), portable.f.runningOutputPeak.load());

            // Fused, the same within the reference's bound, and not finite exactly where the others are not.
            if (!fused.engine.usesFusedMultiplyAdd()) continue;
            runInBlocks(accumulate ? runAudioLoop<AccumulateOutput> : runAudioLoop<ReplaceOutput>, fused, signal, c,
                        settings(fused));
            for (int ch = 0; ch < 2; ++ch)
                for (std::size_t n = 0; n < frames; ++n) {
                    ASSERT_EQ(std::isfinite(c[ch][n]), std::isfinite(b[ch][n])) << "channel " << ch << " frame " << n;
                    if (std::isfinite(b[ch][n])) {
                        ASSERT_NEAR(c[ch][n], b[ch][n], 1e-5) << "channel " << ch << " frame " << n;
                    }
                }
            EXPECT_EQ(fused.f.noiseSeed, portable.f.noiseSeed);
        }
    }
}

class LoopStaysFinite : public testing::TestWithParam<PathCase> {};

std::size_t notFinite(const std::vector<float>* out) {
    std::size_t bad = 0;
    for (int ch = 0; ch < 2; ++ch)
        for (float y : out[ch]) bad += std::isfinite(y) ? 0 : 1;
    return bad;
}

// Under 40 Hz the release step exceeds 1 and would take the envelope below zero, where its logarithm
// is NaN: on every path the envelope stays non-negative and the output finite.
TEST_P(LoopStaysFinite, AtRatesBelow40Hz) {
    if (!pathAvailable(GetParam())) GTEST_SKIP() << kNoFusedPath;
    const Signal signal = program(1.0);
    const std::size_t frames = signal.channel[0].size();
    for (std::int32_t rate : {1, 2, 3, 5, 9, 17, 25, 33, 38, 39}) {
        for (float amount : {0.0f, 0.8f}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, compression " << amount);
            Instance fx(GetParam().fused);
            fx.engine.setSampleRate(rate);
            fx.f.fCompression = amount;
            fx.f.inputGainLinear = 3.1622777f;
            std::vector<float> out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
            bool negative = false;
            runInBlocks(GetParam().loop, fx, signal, out, [&](int, std::size_t, std::int32_t) {
                for (int ch = 0; ch < 2; ++ch) negative = negative || !(fx.engine.channelState(ch).envelope >= 0.0f);
            });
            for (int ch = 0; ch < 2; ++ch) negative = negative || !(fx.engine.channelState(ch).envelope >= 0.0f);
            EXPECT_FALSE(negative);
            EXPECT_EQ(notFinite(out), 0u) << "samples not finite";
        }
    }
}

// Amounts from about 7.2e36 on would make the threshold minus infinity, and silence (an envelope of
// exactly 0, minus infinity dB) a NaN gain: the threshold stops at its floor.
TEST_P(LoopStaysFinite, WithAmountsFarAboveOne) {
    if (!pathAvailable(GetParam())) GTEST_SKIP() << kNoFusedPath;
    Signal silence{"silence", {std::vector<float>(20000), std::vector<float>(20000)}};
    for (const Signal& signal : {silence, program(1.0)}) {
        for (float amount : {10.0f, 1e30f, 7.2e36f, std::numeric_limits<float>::max()}) {
            SCOPED_TRACE(testing::Message() << signal.name << ", compression " << amount);
            Instance fx(GetParam().fused);
            fx.f.fCompression = amount;
            const std::size_t frames = signal.channel[0].size();
            std::vector<float> out[2] = {std::vector<float>(frames), std::vector<float>(frames)};
            runInBlocks(GetParam().loop, fx, signal, out, [](int, std::size_t, std::int32_t) {});
            EXPECT_EQ(notFinite(out), 0u) << "samples not finite";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LoopStaysFinite, testing::ValuesIn(kPaths), pathName);

class LoopReductionRule : public testing::TestWithParam<PathCase> {};

// One frame of digital silence on a path from these envelopes (the other states as at construction): the output is
// the guard offset's scale, so each envelope only decays by one release step. Returns the first channel's after it.
float decayOneFrame(const PathCase& path, Instance& fx, float first, float second) {
    for (int ch = 0; ch < 2; ++ch) {
        fx.engine.channelState(ch) = CompressorEngine::ChannelState{};
        fx.engine.channelState(ch).envelope = ch == 0 ? first : second;
    }
    float zero[2] = {0.0f, 0.0f}, out[2];
    float* inputs[2] = {&zero[0], &zero[1]};
    float* outputs[2] = {&out[0], &out[1]};
    path.loop(fx.f, fx.engine, inputs, outputs, 1);
    const float release = fx.engine.getReleaseRate();
    return path.fused ? std::fma(0.0f - first, release, first) : first + (0.0f - first) * release;
}

// The reduction rule's gain for an envelope, in double.
double exactGain(float envelope, float thresholdDb) {
    return std::pow(10.0, (10.0 * std::log10(static_cast<double>(envelope)) - thresholdDb) * kSlope * kTwentieth);
}

// The loop decides the reduction rule on the envelope's bit pattern; around both corners and through
// the knee it must give what the decibel rule gives for the same envelope: exactly in the constant
// regions and at the corners, and inside the knee within float rounding of the formula's value.
TEST_P(LoopReductionRule, AgreesWithTheDecibelRuleAroundBothCorners) {
    if (!pathAvailable(GetParam())) GTEST_SKIP() << kNoFusedPath;
    for (float amount : {0.0f, 0.37f, 0.5f, 1.0f, 1.5f}) {
        const float threshold = amount * CompressorEngine::kThresholdRangeDb;
        Instance fx(GetParam().fused);
        fx.f.fCompression = amount;
        for (float cornerDb : {threshold, threshold + CompressorEngine::kKneeWidthDb}) {
            const float corner = static_cast<float>(std::pow(10.0, cornerDb / 10.0));
            std::uint32_t centre;
            std::memcpy(&centre, &corner, sizeof centre);
            // Envelopes up to 20000 float steps (about 0.01 dB) either side of the corner, plus some
            // spread through the knee.
            std::vector<std::uint32_t> patterns;
            for (std::int32_t k = -20000; k <= 20000; k += 7)
                patterns.push_back(centre + static_cast<std::uint32_t>(k));
            for (int k = 0; k < 200; ++k) patterns.push_back(centre + static_cast<std::uint32_t>(k) * 4000u);
            // Channel 1 beside channel 0 takes the both-channels branches; below the threshold, the
            // channel-by-channel one.
            for (bool together : {true, false}) {
                SCOPED_TRACE(testing::Message() << "amount " << amount << ", corner " << cornerDb << " dB"
                                                << (together ? ", channels together" : ", channel 1 silent"));
                for (std::uint32_t bits : patterns) {
                    float start;
                    std::memcpy(&start, &bits, sizeof start);
                    const float envelope = decayOneFrame(GetParam(), fx, start, together ? start : 0.0f);
                    const float level = 10.0f * std::log10(envelope);
                    const float expected = CompressorEngine::gainForLevel(level, threshold);
                    for (int ch = 0; ch < (together ? 2 : 1); ++ch) {
                        const CompressorEngine::ChannelState& s = fx.engine.channelState(ch);
                        ASSERT_EQ(s.envelope, envelope) << "channel " << ch;
                        ASSERT_EQ(s.levelDb(), level);
                        if (expected == 1.0f || expected == 0.01f) {
                            ASSERT_EQ(s.gain, expected) << "envelope " << envelope << ", level " << level;
                        } else if (s.gain != expected) {
                            // Next to a corner the loop takes the decibel path itself; elsewhere its
                            // tabled power is held to the double value of the formula, since the float
                            // decibel path is off by up to 1.3e-6 near a low threshold (L - T cancels).
                            const double exact = exactGain(envelope, threshold);
                            ASSERT_NEAR(s.gain, exact, exact * 4e-7) << "envelope " << envelope << ", level " << level;
                        }
                    }
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, LoopReductionRule, testing::ValuesIn(kPaths), pathName);

// Through the whole knee the tabled gains stay within their bounds of the double value of the formula: the fused
// path's, the square root of its tabled square, within 2e-7 relative; the plain paths', within 2.5e-7.
TEST_P(LoopReductionRule, KneeGainsStayWithinTheirBound) {
    if (!pathAvailable(GetParam())) GTEST_SKIP() << kNoFusedPath;
    const double bound = GetParam().fused ? 2e-7 : 2.5e-7;
    double worst = 0.0;
    for (float amount : {0.0f, 0.13f, 0.5f, 0.77f, 1.0f}) {
        const float threshold = amount * CompressorEngine::kThresholdRangeDb;
        Instance fx(GetParam().fused);
        fx.f.fCompression = amount;
        const ReductionBounds b = KneeTable::boundsForAmount(amount);
        // One release step takes an envelope about 7600 patterns down: starts from 16384 above the knee's low bound.
        for (std::uint32_t bits = b.kneeLowBits + 16384; bits < b.kneeHighBits; bits += 1031) {
            float start;
            std::memcpy(&start, &bits, sizeof start);
            const float envelope = decayOneFrame(GetParam(), fx, start, start);
            const double exact = exactGain(envelope, threshold);
            for (int ch = 0; ch < 2; ++ch) {
                ASSERT_EQ(fx.engine.channelState(ch).envelope, envelope);
                worst = std::max(worst, std::fabs(fx.engine.channelState(ch).gain / exact - 1.0));
            }
        }
    }
    EXPECT_LE(worst, bound);
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.3g", worst);
    RecordProperty("largest relative error", figure);
}

}  // namespace
