// Numerical stability: long digital silence, a full-scale Nyquist square driven 20 dB hot, and recovery from samples
// that are not finite.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/conformance/conformance_support.h"

namespace conformance {
namespace {

constexpr VstInt32 kBlock = 512;

// Sixty seconds of zeros: the output stays finite and at the guard offset's scale, and the
// instance then sounds as a fresh one does.
TEST(Stability, SixtySecondsOfSilence) {
    constexpr float rate = 44100.0f;
    for (float onOff : {1.0f, 0.0f}) {
        Instance fx, fresh;
        for (Instance* i : {&fx, &fresh}) i->setParameter(3, onOff);
        const Stereo silence(static_cast<std::size_t>(rate));  // one second, sixty times
        float loudest = 0.0f;
        for (int second = 0; second < 60; ++second) {
            const Stereo out = render(fx, silence, BlockPlan{{kBlock}});
            ASSERT_TRUE(allFinite(out)) << "second " << second;
            loudest = std::max(loudest, peakMagnitude(out));
        }
        // The offset is below 1.35e-20; the filters' gain is at most 2.
        EXPECT_LT(loudest, 3e-20f) << "on/off " << onOff;
        const Stereo music = programSignal(static_cast<std::size_t>(rate), rate, 17);
        const Difference d =
            largestDifference(render(fx, music, BlockPlan{{kBlock}}), render(fresh, music, BlockPlan{{kBlock}}));
        EXPECT_LE(d.largest, 1e-15) << "on/off " << onOff << ", channel " << d.channel << " frame " << d.frame;
    }
}

// +1, -1, +1, ... at full scale, 20 dB hotter through the input trim: the high-pass passes the
// Nyquist frequency whole, and the sum of the two filters' absolute impulse responses is at most 2,
// so no sample may exceed 2 x 10 with the gain at most 1.
TEST(Stability, NyquistSquareAtFullScaleWithInputTrimStaysBounded) {
    for (float rate : {8000.0f, 44100.0f, 384000.0f}) {
        for (float compression : {0.0f, 0.5f, 1.0f}) {
            Instance fx;
            fx.setSampleRate(rate);
            fx.setParameter(0, compression);
            fx.setParameter(1, 1.0f);  // +20 dB
            Stereo square(static_cast<std::size_t>(rate * 2));
            for (std::size_t n = 0; n < square.frames(); ++n)
                square.channel[0][n] = square.channel[1][n] = (n % 2) ? -1.0f : 1.0f;
            const Stereo out = render(fx, square, BlockPlan{{kBlock}});
            ASSERT_TRUE(allFinite(out)) << rate << " Hz, compression " << compression;
            EXPECT_LE(peakMagnitude(out), 20.0f) << rate << " Hz, compression " << compression;
            char figure[48];
            std::snprintf(figure, sizeof figure, "%.4g", peakMagnitude(out, out.frames() / 2));
            RecordProperty("steady peak " + std::to_string(static_cast<int>(rate)) + " Hz compression " +
                               std::to_string(compression),
                           figure);
        }
    }
}

// Rates far below audio ones: under 40 Hz the release rate exceeds 1, so a falling level would take
// the envelope below zero, where its logarithm is NaN. Every whole rate up to 40 Hz
// and a few odd ones (fractions, one that truncates to 0, rates where only the attack step exceeds 1),
// on program material pushed into the knee: nothing but finite samples may come out.
TEST(Stability, RatesFromOneTo40HzGiveFiniteOutput) {
    std::vector<float> rates;
    for (int rate = 1; rate <= 40; ++rate) rates.push_back(static_cast<float>(rate));
    for (float odd : {0.5f, 1.5f, 2.75f, 12.34f, 39.99f, 40.5f, 250.0f, 399.0f}) rates.push_back(odd);
    // The material of a 44.1 kHz session, as a host that misreports its rate would send it.
    const Stereo music = programSignal(102400, 44100.0f, 31);
    for (float rate : rates) {
        for (float compression : {0.0f, 0.8f}) {
            Instance fx;
            fx.setSampleRate(rate);
            fx.setParameter(0, compression);
            fx.setParameter(1, 0.75f);
            const Stereo out = render(fx, music, BlockPlan{{512, 1, 37, 4096}});
            std::size_t bad = 0;
            for (int ch = 0; ch < 2; ++ch)
                for (float y : out.channel[ch]) bad += std::isfinite(y) ? 0 : 1;
            EXPECT_EQ(bad, 0u) << rate << " Hz, compression " << compression << ": samples not finite";
        }
    }
}

struct Poison {
    const char* name;
    float value;
};

// A host's bad sample (a NaN, an infinity, or a finite value whose square overflows) on one or both
// channels: every sample of the next block is finite again, the other channel never notices, and a
// second later the sound is that of an instance that never saw the bad sample.
TEST(Stability, NonFiniteInputRecoversWithinOneBlock) {
    const Poison poisons[] = {
        {"NaN", NAN}, {"+inf", INFINITY}, {"-inf", -INFINITY}, {"FLT_MAX", FLT_MAX}, {"-FLT_MAX", -FLT_MAX}};
    constexpr float rate = 44100.0f;
    const Stereo music = programSignal(static_cast<std::size_t>(rate * 2), rate, 19);
    auto configure = [](Instance& fx, float onOff) {
        fx.setParameter(0, 0.7f);
        fx.setParameter(1, 0.6f);
        fx.setParameter(3, onOff);
    };
    for (float onOff : {1.0f, 0.0f}) {
        Instance clean;
        configure(clean, onOff);
        const Stereo expected = render(clean, music, BlockPlan{{kBlock}});
        for (const Poison& p : poisons) {
            for (int target : {0, 1, 2}) {  // channel 0, channel 1, both
                for (VstInt32 where : {0, kBlock - 1}) {
                    SCOPED_TRACE(std::string(p.name) + " on channel " + std::to_string(target) + " at frame " +
                                 std::to_string(where) + (onOff > 0.5f ? ", on" : ", off"));
                    Instance hurt;
                    configure(hurt, onOff);
                    Stereo bad = music;
                    const std::size_t at = 20 * kBlock + static_cast<std::size_t>(where);  // inside block 20
                    if (target != 1) bad.channel[0][at] = p.value;
                    if (target != 0) bad.channel[1][at] = p.value;
                    const Stereo got = render(hurt, bad, BlockPlan{{kBlock}});

                    const std::size_t nextBlock = 21 * kBlock;
                    EXPECT_TRUE(allFinite(got, nextBlock));
                    if (target != 2) {
                        const int untouched = 1 - target;
                        EXPECT_EQ(0, std::memcmp(got.channel[untouched].data(), expected.channel[untouched].data(),
                                                 got.frames() * sizeof(float)))
                            << "channel " << untouched << " heard the other channel's bad sample";
                    }
                    const Difference d = largestDifference(got, expected, at + static_cast<std::size_t>(rate));
                    EXPECT_LE(d.largest, 1e-5) << "a second later, channel " << d.channel << " frame " << d.frame;
                }
            }
        }
    }
}

}  // namespace
}  // namespace conformance
