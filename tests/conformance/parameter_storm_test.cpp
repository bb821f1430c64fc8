// Parameter storms: every parameter swept and pushed far out of range while audio runs, and changed from several
// threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "tests/conformance/conformance_support.h"

namespace conformance {
namespace {

constexpr VstInt32 kBlock = 64;
const float kValid[4] = {0.4f, 0.55f, 0.45f, 1.0f};  // compression, input, output, on
const float kDefaults[4] = {0.0f, 0.5f, 0.5f, 1.0f};

const float kWild[] = {-1.0f,    1.5f,         1e30f, -1e30f, NAN,     INFINITY, -INFINITY, FLT_MAX,
                       -FLT_MAX, FLT_TRUE_MIN, -0.0f, 2.0f,   0.4999f, 0.5f,     1e-30f};

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The display text fits the documented 8 characters and terminator, whatever the value.
void expectDisplayFits(const Instance& fx, VstInt32 index, float value) {
    char text[64];
    std::memset(text, '#', sizeof text);
    fx.dispatch(effGetParamDisplay, index, 0, text);
    const void* end = std::memchr(text, 0, kVstMaxParamStrLen + 1);
    EXPECT_NE(end, nullptr) << "display of parameter " << index << " at " << value << " is not terminated in time";
    for (std::size_t i = kVstMaxParamStrLen + 1; i < sizeof text; ++i)
        ASSERT_EQ(text[i], '#') << "display of parameter " << index << " at " << value << " wrote byte " << i;
}

// Swept across 0..1 and then far outside it while blocks run: finite values are stored unchanged,
// values that are not finite are refused (stored, they would turn every later sample into NaN),
// the texts stay in bounds, and once valid values return the sound is that of a calm instance.
TEST(ParameterStorm, SweepAndWildValuesWhileAudioRuns) {
    constexpr float rate = 44100.0f;
    const Stereo music = programSignal(static_cast<std::size_t>(rate * 2), rate, 23);
    Stereo scratch(kBlock);
    Instance fx;
    std::size_t offset = 0;
    auto block = [&] {
        processBlock(fx, music, scratch, 0, kBlock);
        offset += kBlock;
    };
    // Refused from the start: a fresh instance keeps its defaults and its sound.
    for (float bad : {NAN, INFINITY, -INFINITY})
        for (VstInt32 index = 0; index < 4; ++index) fx.setParameter(index, bad);
    for (VstInt32 index = 0; index < 4; ++index) EXPECT_EQ(fx.getParameter(index), kDefaults[index]) << index;
    block();
    ASSERT_TRUE(allFinite(scratch));

    for (VstInt32 index = 0; index < 4; ++index) {
        for (int step = 0; step <= 64; ++step) {
            fx.setParameter(index, static_cast<float>(step) / 64.0f);
            block();
            ASSERT_TRUE(allFinite(scratch)) << "parameter " << index << " at " << step << "/64";
        }
        for (float value : kWild) {
            const float before = fx.getParameter(index);
            fx.setParameter(index, value);
            const float after = fx.getParameter(index);
            if (std::isfinite(value))
                EXPECT_TRUE(sameBits(after, value)) << "parameter " << index << " set " << value << " reads " << after;
            else
                EXPECT_TRUE(sameBits(after, before)) << "parameter " << index << " took " << value;
            expectDisplayFits(fx, index, value);
            block();  // a finite value far outside 0..1 must not crash the block
        }
    }
    // Indices a host should never send change nothing.
    float values[4];
    for (VstInt32 i = 0; i < 4; ++i) values[i] = fx.getParameter(i);
    for (VstInt32 index : {-1, 4, 7, 1 << 30, std::numeric_limits<VstInt32>::min()}) {
        fx.setParameter(index, 0.25f);
        EXPECT_EQ(fx.getParameter(index), 0.0f);
        char text[16];
        std::memset(text, '#', sizeof text);
        fx.dispatch(effGetParamDisplay, index, 0, text);
        fx.dispatch(effGetParamName, index, 0, text);
        fx.dispatch(effGetParamLabel, index, 0, text);
        EXPECT_EQ(std::string(text, sizeof text), std::string(sizeof text, '#')) << "texts of index " << index;
    }
    for (VstInt32 i = 0; i < 4; ++i) EXPECT_TRUE(sameBits(fx.getParameter(i), values[i])) << "parameter " << i;

    // Calm again: the same valid values as an instance that never saw the storm.
    Instance calm;
    for (VstInt32 i = 0; i < 4; ++i) {
        fx.setParameter(i, kValid[i]);
        calm.setParameter(i, kValid[i]);
    }
    const Stereo got = render(fx, music, BlockPlan{{kBlock}});
    const Stereo expected = render(calm, music, BlockPlan{{kBlock}});
    EXPECT_TRUE(allFinite(got));
    const Difference d = largestDifference(got, expected, static_cast<std::size_t>(rate));
    EXPECT_LE(d.largest, 1e-5) << "a second after the storm, channel " << d.channel << " frame " << d.frame;
}

// Finite values far outside 0..1 are stored and read back as set; whatever they are, on one parameter
// or on all at once, silence and full-scale program material come out finite.
TEST(ParameterStorm, FiniteValuesOutOfRangeKeepTheOutputFinite) {
    const float values[] = {1.5f, 20.0f, 100.0f, 1e30f, FLT_MAX, -FLT_MAX};
    constexpr std::size_t kFrames = 16 * 512;
    Stereo fullScale = programSignal(kFrames, 44100.0f, 59);
    for (auto& channel : fullScale.channel)
        for (float& x : channel) x = std::fmax(-1.0f, std::fmin(1.0f, x));
    const Stereo silence(kFrames);
    auto notFinite = [&](const std::vector<VstInt32>& indices, float value, const Stereo& input) {
        Instance fx;
        for (VstInt32 index : indices) {
            fx.setParameter(index, value);
            EXPECT_EQ(fx.getParameter(index), value) << "parameter " << index;
        }
        const Stereo out = render(fx, input, BlockPlan{{512}});
        std::size_t bad = 0;
        for (const auto& channel : out.channel)
            for (float y : channel) bad += std::isfinite(y) ? 0 : 1;
        return bad;
    };
    const Stereo* const inputs[] = {&silence, &fullScale};
    for (float value : values) {
        for (const Stereo* input : inputs) {
            SCOPED_TRACE(testing::Message()
                         << value << (input == &silence ? " on silence" : " on full-scale material"));
            for (VstInt32 index = 0; index < 4; ++index)
                EXPECT_EQ(notFinite({index}, value, *input), 0u) << "samples not finite with parameter " << index;
            EXPECT_EQ(notFinite({0, 1, 2}, value, *input), 0u) << "samples not finite with compression and both trims";
        }
    }
}

// One thread processes, two others set and read parameters, and a fourth acts as the host's
// user-interface thread. Run under ThreadSanitizer this must report nothing.
TEST(ParameterStorm, SetAndGetFromTwoThreadsWhileOneProcesses) {
    Instance fx;
    std::atomic<bool> done{false};
    std::atomic<long> parameterCalls{0};
    const Stereo music = programSignal(4096, 44100.0f, 29);

    std::thread audio([&] {
        Stereo out(music.frames());
        // On a loaded machine the other threads may not have started before 3000 blocks are done:
        // keep processing until they have made calls of their own, so the storm meets the audio.
        for (int i = 0; i < 3000 || parameterCalls.load(std::memory_order_relaxed) < 1000; ++i) {
            processBlock(fx, music, out, static_cast<std::size_t>(i % 64) * kBlock, kBlock,
                         (i % 3) ? Callback::Replacing : Callback::Accumulating);
        }
        done.store(true);
    });
    auto storm = [&](std::uint64_t seed) {
        Random random(seed);
        while (!done.load()) {
            const auto index = static_cast<VstInt32>(random.below(6)) - 1;
            const float value =
                random.below(8) == 0 ? kWild[random.below(sizeof kWild / sizeof *kWild)] : random.uniform(0.0f, 1.0f);
            fx.setParameter(index, value);
            (void)fx.getParameter(static_cast<VstInt32>(random.below(4)));
            parameterCalls.fetch_add(1, std::memory_order_relaxed);
        }
    };
    std::thread first(storm, 1), second(storm, 2);
    std::thread ui([&] {
        Random random(3);
        char text[64];
        while (!done.load()) {
            fx.dispatch(effEditIdle);
            fx.dispatch(effGetParamDisplay, static_cast<VstInt32>(random.below(4)), 0, text);
            fx.dispatch(effGetProgramName, 0, 0, text);
            if (random.below(50) == 0) fx.setSampleRate(random.below(2) ? 44100.0f : 48000.0f);
        }
    });
    audio.join();
    first.join();
    second.join();
    ui.join();
    EXPECT_GT(parameterCalls.load(), 0);

    for (VstInt32 i = 0; i < 4; ++i) fx.setParameter(i, kValid[i]);
    fx.setSampleRate(44100.0f);
    const Stereo out = render(fx, music, BlockPlan{{kBlock}});
    EXPECT_TRUE(allFinite(out, kBlock));
}

}  // namespace
}  // namespace conformance
