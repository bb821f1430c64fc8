// The bundle's DSP module loaded as an LV2 host loads it, against the VST 2 module: the same audio bit for bit for
// the same settings and block partition, the peak ports on the loop's 40 ms period, and what it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "tests/conformance/conformance_support.h"
#include "tests/lv2/lv2_test_host.h"

namespace {

using conformance::Instance;
using conformance::processBlock;
using conformance::programSignal;
using conformance::Stereo;
using namespace lv2_ports;

// A setting in the panel's units, made before the run of block `block`.
struct Setting {
    std::size_t block;
    Port port;
    float value;
};

// What a VST 2 host sets for the same panel value: tamberlow-render's conversions of its options.
float vstValue(Port port, float value) {
    switch (port) {
        case kCompressionPort: return static_cast<float>(static_cast<double>(value) / 100.0);
        case kInputGainPort:
        case kOutputGainPort: return static_cast<float>(static_cast<double>(value) / 40.0 + 0.5);
        default: return value > 0.0f ? 1.0f : 0.0f;
    }
}

struct SameAudioCase {
    const char* name;
    double rate;
    std::size_t frames;
    bool silence;
    std::vector<std::uint32_t> blocks;  // taken in turn until the signal ends
    std::vector<Setting> settings;
};

std::ostream& operator<<(std::ostream& out, const SameAudioCase& c) { return out << c.name; }

class SameAudio : public ::testing::TestWithParam<SameAudioCase> {};

TEST_P(SameAudio, AsTheVst2ModuleBitForBit) {
    const SameAudioCase& c = GetParam();
    const Stereo input = c.silence ? Stereo(c.frames) : programSignal(c.frames, static_cast<float>(c.rate), 7);
    Instance vst;
    ASSERT_TRUE(vst);
    vst.setSampleRate(static_cast<float>(c.rate));
    lv2_test::Plugin lv2(c.rate);
    ASSERT_TRUE(lv2);

    Stereo vstOut(c.frames), lv2Out(c.frames);
    std::size_t offset = 0;
    for (std::size_t block = 0; offset < c.frames; ++block) {
        for (const Setting& s : c.settings) {
            if (s.block != block) continue;
            vst.setParameter(static_cast<VstInt32>(s.port - kFirstParameter), vstValue(s.port, s.value));
            lv2.setPort(s.port, s.value);
        }
        const auto frames =
            static_cast<std::uint32_t>(std::min<std::size_t>(c.blocks[block % c.blocks.size()], c.frames - offset));
        processBlock(vst, input, vstOut, offset, static_cast<VstInt32>(frames));
        lv2.run(input.channel[0].data() + offset, input.channel[1].data() + offset, lv2Out.channel[0].data() + offset,
                lv2Out.channel[1].data() + offset, frames);
        offset += frames;
    }
    EXPECT_TRUE(conformance::bitIdentical(vstOut, lv2Out))
        << "largest difference " << conformance::largestDifference(vstOut, lv2Out).largest;
}

INSTANTIATE_TEST_SUITE_P(
    Lv2Dsp, SameAudio,
    ::testing::Values(
        SameAudioCase{"program_512", 44100.0, 44100, false, {512}, {}},
        SameAudioCase{"frame_by_frame_48k", 48000.0, 6000, false, {1}, {{0, kCompressionPort, 60.0f}}},
        // Uneven blocks, empty runs among them, and every control moved between runs, the toggle included.
        SameAudioCase{"uneven_blocks_and_settings",
                      44100.0,
                      88200,
                      false,
                      {7, 0, 1, 300, 4096, 63, 2048, 1764},
                      {{0, kCompressionPort, 60.0f},
                       {0, kInputGainPort, 3.0f},
                       {0, kOutputGainPort, -1.5f},
                       {5, kCompressionPort, 100.0f},
                       {9, kOnOffPort, 0.0f},
                       {14, kInputGainPort, -20.0f},
                       {17, kOnOffPort, 1.0f},
                       {20, kOutputGainPort, 20.0f},
                       {26, kCompressionPort, 25.0f}}},
        // Digital silence: the output is the guard offsets alone, which follow the block partition.
        SameAudioCase{"silence_off_96k", 96000.0, 20000, true, {333, 1}, {{0, kOnOffPort, 0.0f}}},
        SameAudioCase{"silence_on_22k", 22050.0, 20000, true, {1000}, {{0, kCompressionPort, 100.0f}}}),
    [](const ::testing::TestParamInfo<SameAudioCase>& param) { return param.param.name; });

// A host may hand one buffer for an input and its output; the result is the same.
TEST(Lv2Dsp, InPlaceBuffersGiveTheSameAudio) {
    const Stereo input = programSignal(10000, 44100.0f, 3);
    lv2_test::Plugin separate(44100.0), inPlace(44100.0);
    ASSERT_TRUE(separate && inPlace);
    separate.setPort(kCompressionPort, 70.0f);
    inPlace.setPort(kCompressionPort, 70.0f);
    Stereo out(input.frames());
    Stereo shared = input;
    for (std::size_t offset = 0; offset < input.frames(); offset += 500) {
        separate.run(input.channel[0].data() + offset, input.channel[1].data() + offset, out.channel[0].data() + offset,
                     out.channel[1].data() + offset, 500);
        float* left = shared.channel[0].data() + offset;
        float* right = shared.channel[1].data() + offset;
        inPlace.run(left, right, left, right, 500);
    }
    EXPECT_TRUE(conformance::bitIdentical(out, shared));
}

// A control value that is not a number keeps the one before, as the VST 2 module refuses such a parameter.
TEST(Lv2Dsp, ControlsThatAreNotNumbersKeepTheLastValue) {
    const Stereo input = programSignal(8192, 44100.0f, 5);
    lv2_test::Plugin steady(44100.0), poked(44100.0);
    ASSERT_TRUE(steady && poked);
    for (lv2_test::Plugin* p : {&steady, &poked}) {
        p->setPort(kCompressionPort, 50.0f);
        p->setPort(kInputGainPort, 6.0f);
    }
    Stereo a(input.frames()), b(input.frames());
    for (std::size_t offset = 0; offset < input.frames(); offset += 1024) {
        const float poison[] = {NAN, INFINITY, -INFINITY};
        const std::size_t block = offset / 1024;
        if (block > 0) poked.setPort(block % 2 ? kCompressionPort : kInputGainPort, poison[block % 3]);
        for (auto [p, out] : {std::pair{&steady, &a}, std::pair{&poked, &b}})
            p->run(input.channel[0].data() + offset, input.channel[1].data() + offset, out->channel[0].data() + offset,
                   out->channel[1].data() + offset, 1024);
    }
    EXPECT_TRUE(conformance::bitIdentical(a, b));
}

// After every run the peak ports hold what the loop published last: at the end of the first run that brings
// the count to 40 ms of samples, the largest meter magnitudes since the previous publication.
TEST(Lv2Dsp, PeakPortsCarryThePeaksOfEach40msPeriod) {
    struct Case {
        double rate;
        std::uint32_t block;
        std::uint32_t period;
    };
    for (const Case c : {Case{44100.0, 512, 1764}, Case{48000.0, 100, 1920}, Case{44100.0, 4000, 1764}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
        // A tone whose level steps every 1000 frames, far above the guard offsets, some of it above full scale.
        const std::size_t frames = 30000;
        std::vector<float> left(frames), right(frames), outLeft(frames), outRight(frames);
        for (std::size_t n = 0; n < frames; ++n) {
            const float level = 0.1f + 0.15f * static_cast<float>(n / 1000 % 9);
            left[n] = level * std::sin(0.05f * static_cast<float>(n));
            right[n] = 0.5f * left[n];
        }
        lv2_test::Plugin plugin(c.rate);
        ASSERT_TRUE(plugin);
        plugin.setPort(kOutputGainPort, 12.0f);
        float runningIn = 0.0f, runningOut = 0.0f, publishedIn = 0.0f, publishedOut = 0.0f;
        std::uint32_t counted = 0;
        for (std::size_t offset = 0; offset + c.block <= frames; offset += c.block) {
            plugin.run(&left[offset], &right[offset], &outLeft[offset], &outRight[offset], c.block);
            for (std::size_t n = offset; n < offset + c.block; ++n) {
                runningIn = std::max({runningIn, std::min(std::fabs(left[n]), 1.0f), std::fabs(right[n])});
                runningOut = std::max(
                    {runningOut, std::min(std::fabs(outLeft[n]), 1.0f), std::min(std::fabs(outRight[n]), 1.0f)});
            }
            counted += c.block;
            if (counted >= c.period) {
                publishedIn = runningIn, publishedOut = runningOut;
                runningIn = runningOut = 0.0f;
                counted = 0;
            }
            ASSERT_EQ(plugin.port(kInputPeakPort), publishedIn) << "after the run at " << offset;
            ASSERT_EQ(plugin.port(kOutputPeakPort), publishedOut) << "after the run at " << offset;
        }
        EXPECT_EQ(publishedOut, 1.0f) << "the output went above full scale: the port shows full scale";
    }
}

TEST(Lv2Dsp, DescriptorAndTheRatesItRefuses) {
    const LV2_Descriptor* d = lv2_test::dspDescriptor();
    ASSERT_NE(d, nullptr) << dlerror();
    EXPECT_STREQ(d->URI, kPluginUri);
    void* module = lv2_test::loadModule("tamberlow.so");
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"));
    EXPECT_EQ(entry(1), nullptr);
    const LV2_Feature* const none[] = {nullptr};
    for (double rate : {0.0, -44100.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e300}) {
        LV2_Handle h = d->instantiate(d, rate, lv2_test::bundlePath().c_str(), none);
        EXPECT_EQ(h, nullptr) << "rate " << rate;
        if (h) d->cleanup(h);
    }
}

}  // namespace
