// Lifecycle as hosts drive it: many create/open/close cycles, several live instances, suspend, resume, rate and
// block-size changes.
#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "tests/conformance/conformance_support.h"

namespace conformance {
namespace {

constexpr int kCycles = 1000;

// Any of the calls a host makes around processing, in whatever order it likes.
void hostHousekeeping(const Instance& fx, Random& random) {
    switch (random.below(5)) {
        case 0: fx.dispatch(effMainsChanged, 0, 1); break;
        case 1: fx.dispatch(effMainsChanged, 0, 0); break;
        case 2: fx.dispatch(effSetBlockSize, 0, static_cast<VstIntPtr>(random.below(8193))); break;
        case 3: fx.dispatch(effOpen); break;
        default: fx.setSampleRate(random.below(2) ? 44100.0f : 96000.0f); break;
    }
}

TEST(Lifecycle, ThousandCyclesWithSeveralInstancesAlive) {
    Random random(9);
    std::vector<std::unique_ptr<Instance>> alive;
    const Stereo input = programSignal(64, 44100.0f);
    Stereo output(64);
    int created = 0;
    std::size_t mostAlive = 0;
    while (created < kCycles) {
        // Up to six at once, closed in an order unrelated to the order they were made in.
        if (alive.size() < 6 && (alive.empty() || random.below(3) != 0)) {
            auto fx = std::make_unique<Instance>();
            ASSERT_TRUE(*fx) << "instance " << created;
            ASSERT_EQ(fx->effect()->magic, kEffectMagic);
            ++created;
            fx->dispatch(effOpen);
            const int calls = static_cast<int>(random.below(4));
            for (int i = 0; i < calls; ++i) hostHousekeeping(*fx, random);
            alive.push_back(std::move(fx));
            mostAlive = std::max(mostAlive, alive.size());
        } else {
            alive.erase(alive.begin() + random.below(static_cast<std::uint32_t>(alive.size())));
        }
        for (auto& fx : alive) {
            if (random.below(2)) hostHousekeeping(*fx, random);
            processBlock(*fx, input, output, 0, 1 + static_cast<VstInt32>(random.below(64)));
            ASSERT_TRUE(allFinite(output));
        }
    }
    alive.clear();
    EXPECT_EQ(created, kCycles);
    EXPECT_EQ(mostAlive, 6u);
}

// Instances in one module share only the out-of-memory flag: interleaving their blocks changes nothing,
// and neither a parameter nor a sample rate set on one reaches another.
TEST(Lifecycle, InstancesInOneModuleAreIndependent) {
    const Stereo input = programSignal(44100, 44100.0f, 3);
    const float compression[4] = {0.0f, 0.3f, 0.7f, 1.0f};
    const float rates[4] = {44100.0f, 96000.0f, 44100.0f, 48000.0f};
    const BlockPlan plan{{512}};
    std::vector<Stereo> alone;
    for (std::size_t i = 0; i < 4; ++i) {
        Instance fx;
        fx.setSampleRate(rates[i]);
        fx.setParameter(0, compression[i]);
        alone.push_back(render(fx, input, plan));
    }
    std::vector<std::unique_ptr<Instance>> together;
    std::vector<Stereo> outputs(4, Stereo(input.frames()));
    for (std::size_t i = 0; i < 4; ++i) {
        together.push_back(std::make_unique<Instance>());
        together.back()->setSampleRate(rates[i]);
        together.back()->setParameter(0, compression[i]);
    }
    for (std::size_t offset = 0; offset < input.frames(); offset += 512) {
        const auto frames = static_cast<VstInt32>(std::min<std::size_t>(512, input.frames() - offset));
        for (std::size_t i = 0; i < together.size(); ++i) processBlock(*together[i], input, outputs[i], offset, frames);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_TRUE(bitIdentical(outputs[i], alone[i])) << "instance " << i;
        EXPECT_EQ(together[i]->getParameter(0), compression[i]) << "instance " << i;
    }
    EXPECT_FALSE(bitIdentical(outputs[0], outputs[1])) << "the settings must be heard";
}

// Open, close, suspend and resume do nothing, and the block size the host announces does not
// change what a block of any length gives: the output is bit-identical to a host that never said.
TEST(Lifecycle, SuspendResumeOpenAndBlockSizeInAnyOrderChangeNothing) {
    const Stereo input = programSignal(3 * 44100, 44100.0f, 5);
    Instance quiet;
    quiet.setParameter(0, 0.6f);
    const Stereo expected = render(quiet, input, BlockPlan{{300}});

    Instance busy;
    Random random(21);
    // Suspended before it was ever resumed, twice, then resumed twice.
    busy.dispatch(effMainsChanged, 0, 0);
    busy.dispatch(effMainsChanged, 0, 0);
    busy.dispatch(effSetBlockSize, 0, 0);
    busy.dispatch(effMainsChanged, 0, 1);
    busy.dispatch(effMainsChanged, 0, 1);
    busy.setParameter(0, 0.6f);
    Stereo output(input.frames());
    for (std::size_t offset = 0; offset < input.frames(); offset += 300) {
        const VstIntPtr mains[] = {0, 1, 1, 0};
        for (int i = static_cast<int>(random.below(4)); i > 0; --i) {
            busy.dispatch(effMainsChanged, 0, mains[random.below(4)]);
            busy.dispatch(effSetBlockSize, 0, static_cast<VstIntPtr>(random.below(9000)) - 100);
            if (random.below(4) == 0) busy.dispatch(effOpen);
        }
        processBlock(busy, input, output, offset, 300);
    }
    EXPECT_TRUE(bitIdentical(output, expected));
}

// Rates arrive before, between and after processing. A rate without a usable value (0, negative,
// not a number) and a repeat of the current rate must leave the sound exactly as it was.
TEST(Lifecycle, SampleRateBeforeBetweenAndAfterProcessing) {
    // The filters run at the host's rate: with program 0's settings an impulse's first two samples are
    // those of the rate's coefficients (the first is highPassGain x lowPassGain), at 44100 Hz before
    // any rate arrives and at 48000 Hz once the host sets it.
    struct Impulse {
        float rate;
        float first, second;
    };
    for (const Impulse c : {Impulse{44100.0f, 0.4241487f, 0.2198332f}, Impulse{48000.0f, 0.3987434f, 0.2188522f}}) {
        Instance fx;
        if (c.rate != 44100.0f) fx.setSampleRate(c.rate);
        Stereo impulse(4);
        impulse.channel[0][0] = impulse.channel[1][0] = 1.0f;
        const Stereo out = render(fx, impulse, BlockPlan{{4}});
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(out.channel[ch][0], c.first, c.first * 1e-6) << c.rate;
            EXPECT_NEAR(out.channel[ch][1], c.second, c.second * 1e-6) << c.rate;
        }
    }

    const Stereo input = programSignal(2 * 48000, 48000.0f, 7);
    Instance once;
    once.setSampleRate(48000.0f);
    const Stereo expected = render(once, input, BlockPlan{{480}});

    Instance changing;
    // Several rates before the first block: only the last may count.
    for (float rate : {8000.0f, 384000.0f, 22050.0f, 48000.0f}) changing.setSampleRate(rate);
    Stereo output(input.frames());
    const float between[] = {48000.0f, 0.0f, -48000.0f, NAN, -0.0f, 48000.0f};
    int turn = 0;
    for (std::size_t offset = 0; offset < input.frames(); offset += 480) {
        changing.setSampleRate(between[turn++ % 6]);
        changing.dispatch(effSetBlockSizeAndSampleRate, 0, 480, nullptr, 48000.0f);
        processBlock(changing, input, output, offset, 480);
    }
    EXPECT_TRUE(bitIdentical(output, expected));

    // After processing: a new rate, a new block size, and the sound continues finite at the new rate.
    changing.setSampleRate(192000.0f);
    changing.dispatch(effSetBlockSize, 0, 64);
    Stereo more = render(changing, programSignal(19200, 192000.0f), BlockPlan{{64}});
    EXPECT_TRUE(allFinite(more));
    EXPECT_GT(peakMagnitude(more), 0.01f);
}

std::size_t heapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

// Hosts load a module to scan it, unload it, and load it again. Each unload must give back what
// the load took, the C++ runtime's own reserves included. A copy of the file makes each load a
// real one (the suite's own handle keeps the original loaded). Under a sanitizer the heap figures
// are the sanitizer's; LeakSanitizer reports a leak at exit instead.
TEST(Lifecycle, LoadingAndUnloadingTheModuleLeavesNothingBehind) {
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path() / ("tamberlow-load-" + std::to_string(getpid()) + ".so");
    std::filesystem::copy_file(TAMBERLOW_MODULE_PATH, copy, std::filesystem::copy_options::overwrite_existing);
    auto cycle = [&] {
        host::Module loaded;
        ASSERT_TRUE(loaded.load(copy.string())) << loaded.error();
        host::Host hostSide;
        AEffect* effect = loaded.instantiate(hostSide);
        ASSERT_NE(effect, nullptr);
        std::vector<float> buffer(64, 0.25f);
        float* channels[2] = {buffer.data(), buffer.data()};
        effect->processReplacing(effect, channels, channels, 64);
        host::closeEffect(effect);
    };
    cycle();  // whatever this program's own first use costs
    const std::size_t before = heapInUse();
    constexpr int kLoads = 20;
    for (int i = 0; i < kLoads; ++i) cycle();
    const std::size_t after = heapInUse();
    std::filesystem::remove(copy);
    RecordProperty("heap_growth_bytes", std::to_string(static_cast<long long>(after) - static_cast<long long>(before)));
    if (sanitized()) return;
    EXPECT_LT(after, before + 16 * 1024) << "after " << kLoads << " loads the heap grew by " << (after - before)
                                         << " bytes";
}

}  // namespace
}  // namespace conformance
