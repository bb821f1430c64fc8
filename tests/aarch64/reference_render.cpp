// Reference signals through the effect. Built for x86_64 it renders them through the loop's portable path and writes
// inputs and outputs as the reference; cross-built for aarch64 (where the portable path is the only one) it renders the
// same inputs through the built module's main and compares the outputs with the reference bit for bit.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/audio_loop.h"
#include "plugin/compressor_effect.h"
#include "tests/support/program_signal.h"
#include "tests/support/recording_host.h"
#include "tools/host/plugin_host.h"
#include "tools/render/demo_signal.h"

namespace {

// Rate in Hz at which the signals are computed and at which renderCase starts an instance. A
// sample-rate move changes only what the effect is told, never the signal.
constexpr float kRate = 44100.0f;

// The effect with the loop's portable path in both callbacks, whatever this processor offers.
class PortableLoopEffect final : public CompressorEffect {
public:
    using CompressorEffect::CompressorEffect;
    // Both overrides run the same loop template and differ only in the output policy: this one
    // replaces the buffer contents, the one below adds to them.
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override {
        runAudioLoopPortable<ReplaceOutput>(*this, engine(), inputs, outputs, sampleFrames);
    }
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override {
        runAudioLoopPortable<AccumulateOutput>(*this, engine(), inputs, outputs, sampleFrames);
    }

private:
    // The effect owns its engine as a plain object; it only shows it const.
    CompressorEngine& engine() { return const_cast<CompressorEngine&>(*getEngine()); }
};

enum class Signal { Demo, Sweep, Program, Wild };

// A change made during a render. It waits for the first block that starts at or after its frame:
// with kMixedBlocks, a move at 22050 takes effect at 24266, because the block before it starts at
// 20170 and is 4096 long.
struct Move {
    int frame;
    VstInt32 index;  // -1: the sample rate
    float value;
};

struct Case {
    const char* name;
    Signal signal;
    int frames;
    // Keep these sorted by frame: renderCase walks forward and stops at the first entry still
    // ahead, so an earlier frame listed later would be applied late. Entries with equal frames
    // apply in list order.
    std::vector<Move> moves;
    // Must not be empty, since renderCase takes an index modulo its size, and needs positive
    // lengths to advance. No length may exceed the 4096 that renderCase announces to the effect.
    std::vector<int> blocks;  // taken in turn
    // Negative means never. It is tested at block starts only: 132300 with kMixedBlocks falls
    // inside the block starting at 132179, so process takes over at 132435.
    int accumulateFrom;       // process (adding to 0.125) from this frame on; processReplacing before
};

// The level rises from -70 dBFS past full scale and falls back, so the envelope crosses both corners of the knee
// slowly, at every threshold the cases set.
const int kSweepFrames = 4 * 44100;
// One round covers 4905 frames, an odd number, so block starts keep shifting against the signal
// and the moves instead of falling on a regular grid.
const std::vector<int> kMixedBlocks = {1, 37, 512, 4096, 3, 256};

// The order and frame counts here are the layout of the reference files, which carry no header or
// case names. After changing the table or a signal, write the reference again before comparing.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"demo signal, 60 % compression", Signal::Demo, 8 * 44100, {{0, 0, 0.6f}}, {512}, -1},
        {"level sweep, compression 0", Signal::Sweep, kSweepFrames, {{0, 0, 0.0f}}, kMixedBlocks, -1},
        {"level sweep, compression 0.25", Signal::Sweep, kSweepFrames, {{0, 0, 0.25f}}, kMixedBlocks, -1},
        {"level sweep, compression 0.5, +10 dB in",
         Signal::Sweep,
         kSweepFrames,
         {{0, 0, 0.5f}, {0, 1, 0.75f}},
         {512},
         -1},
        {"level sweep, compression 0.8782 (threshold near -42.15 dB)",
         Signal::Sweep,
         kSweepFrames,
         {{0, 0, 0.8782f}},
         kMixedBlocks,
         -1},
        {"level sweep, compression 1, -6 dB out", Signal::Sweep, kSweepFrames, {{0, 0, 1.0f}, {0, 2, 0.35f}}, {64}, -1},
        {"program with moves, rate changes, bypass and process",
         Signal::Program,
         4 * 44100,
         {{0, 0, 0.3f},
          {22050, 0, 0.5f},
          {44100, 1, 0.8f},
          {66150, 0, 1.0f},
          {66150, 2, 0.3f},
          {88200, 3, 0.0f},
          {99225, 3, 1.0f},
          {110250, 0, 0.25f},
          {121275, -1, 48000.0f},
          {132300, 1, 0.5f},
          {143325, -1, 96000.0f},
          {154350, 2, 0.62f},
          {165375, -1, 22050.0f}},
         kMixedBlocks,
         3 * 44100},
        {"values outside 0..1, non-finite and subnormal input",
         Signal::Wild,
         44100,
         {{0, 0, 1.5f}, {11025, 0, -0.25f}, {22050, 0, 0.7f}, {22050, 1, 1.2f}, {33075, 1, -0.1f}},
         kMixedBlocks,
         -1},
    };
    return table;
}

// Returns interleaved stereo, left at 2 * n and right at 2 * n + 1, which is also the layout of
// the rendered output and of the files.
std::vector<float> makeSignal(Signal signal, int frames) {
    std::vector<float> x(2 * static_cast<std::size_t>(frames), 0.0f);
    const double pi = 3.14159265358979;
    if (signal == Signal::Demo) {
        std::vector<float> demo = render::makeDemoSignal();
        // Cuts or zero-pads the demo to the case's length, so that the offsets computed from the
        // frame counts stay right.
        demo.resize(x.size(), 0.0f);
        return demo;
    }
    if (signal == Signal::Sweep) {
        for (int n = 0; n < frames; ++n) {
            const double t = n / static_cast<double>(kRate);
            const double half = frames / 2.0 / kRate;
            // A triangle in decibels: for the 4 second sweep, half is 2 s, giving -70 dB at 0 s,
            // -32 dB at 1 s, +6 dB (a level near 2.0) at 2 s, and -70 dB again at the end.
            const double db = -70.0 + 76.0 * (t < half ? t / half : 2.0 - t / half);
            const double level = std::pow(10.0, db / 20.0);
            x[2 * n] = static_cast<float>(level * std::sin(2 * pi * 440 * t));
            x[2 * n + 1] =
                static_cast<float>(level * (0.7 * std::sin(2 * pi * 1100 * t) + 0.3 * std::sin(2 * pi * 2900 * t)));
        }
        return x;
    }
    const testing_support::Stereo program = testing_support::programSignal(static_cast<std::size_t>(frames), kRate);
    for (int n = 0; n < frames; ++n)
        for (int ch = 0; ch < 2; ++ch) x[2 * n + ch] = program.channel[ch][n];
    if (signal == Signal::Wild) {
        // Spikes the engine resets on, and subnormal and huge finite stretches.
        const float spikes[] = {INFINITY, -INFINITY, NAN, 1e30f, -3e38f};
        // Puts the spikes at frames 5000, 12000, 19000, 26000 and 33000, alternating left and
        // right, so the NaN lands in the left channel at 19000. The case must be longer than 40500
        // frames for these writes and the stretch below to fit.
        for (int i = 0; i < 5; ++i) x[2 * (5000 + 7000 * i) + (i % 2)] = spikes[i];
        // Values run from 0 to about 6e-41, below the smallest normal float (about 1.2e-38), so a
        // path that flushes subnormals can be told from one that keeps them if the difference
        // reaches the output.
        for (int n = 40000; n < 40500; ++n) x[2 * n] = x[2 * n + 1] = 1e-41f * static_cast<float>(n % 7);
    }
    return x;
}

// One case through one fresh instance: blocks in turn, the moves applied before the block they fall in.
std::vector<float> renderCase(AEffect* effect, const Case& c, const float* input) {
    host::dispatch(effect, effOpen);
    host::dispatch(effect, effSetSampleRate, 0, 0, nullptr, kRate);
    host::dispatch(effect, effSetBlockSize, 0, 4096);
    host::dispatch(effect, effMainsChanged, 0, 1);
    std::vector<float> output(2 * static_cast<std::size_t>(c.frames));
    std::vector<float> in[2], out[2];
    std::size_t nextMove = 0, block = 0;
    for (int frame = 0; frame < c.frames;) {
        // The last block is cut to what remains: 176400 frames of kMixedBlocks are 35 full rounds
        // plus 4725 frames, so the final 256 becomes 76.
        const int frames = std::min(c.blocks[block++ % c.blocks.size()], c.frames - frame);
        for (; nextMove < c.moves.size() && c.moves[nextMove].frame <= frame; ++nextMove) {
            const Move& m = c.moves[nextMove];
            // The rate changes while the effect stays switched on, so the case also covers how
            // running state carries over.
            if (m.index < 0)
                host::dispatch(effect, effSetSampleRate, 0, 0, nullptr, m.value);
            else
                effect->setParameter(effect, m.index, m.value);
        }
        const bool accumulate = c.accumulateFrom >= 0 && frame >= c.accumulateFrom;
        for (int ch = 0; ch < 2; ++ch) {
            in[ch].resize(frames);
            // The 0.125 gives process something to add to; an output that overwrote the buffer
            // instead would miss that offset.
            out[ch].assign(frames, accumulate ? 0.125f : 0.0f);
            for (int n = 0; n < frames; ++n) in[ch][n] = input[2 * (frame + n) + ch];
        }
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        if (accumulate)
            effect->process(effect, inputs, outputs, frames);
        else
            effect->processReplacing(effect, inputs, outputs, frames);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < frames; ++n) output[2 * (frame + n) + ch] = out[ch][n];
        frame += frames;
    }
    host::dispatch(effect, effMainsChanged, 0, 0);
    // The effect must not be used after this call, and the caller's host object has to live until
    // here.
    host::closeEffect(effect);
    return output;
}

// Samples of both channels over all cases, 2910600 for the present table. It sizes the buffers
// that readFloats fills.
std::size_t totalSamples() {
    std::size_t total = 0;
    for (const Case& c : cases()) total += 2 * static_cast<std::size_t>(c.frames);
    return total;
}

bool writeFloats(const std::string& path, const std::vector<float>& values) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool written = std::fwrite(values.data(), sizeof(float), values.size(), file) == values.size();
    // fclose comes first so that the file is closed even after a short write; its result counts
    // because buffered data may fail to reach the disk only then.
    return std::fclose(file) == 0 && written;
}

// The caller sizes the vector beforehand, and the file must hold exactly that many floats: a short
// file fails the read, a longer one fails the end check.
bool readFloats(const std::string& path, std::vector<float>& values) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    const bool read = std::fread(values.data(), sizeof(float), values.size(), file) == values.size();
    const bool atEnd = std::fgetc(file) == EOF;
    std::fclose(file);
    return read && atEnd;
}

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// NaN payloads are not part of the output's meaning (x86 and ARM make different default NaNs): any NaN matches
// any NaN; everything else matches only bit for bit.
bool sameSample(float a, float b) { return (std::isnan(a) && std::isnan(b)) || bitsOf(a) == bitsOf(b); }

// Distance in representable floats, for the report.
long long floatSteps(float a, float b) {
    // Maps floats to integers in numeric order, so neighbours differ by 1 across zero too. Both
    // zeros map to 0, so -0.0 against 0.0 is reported as a difference of 0 steps. The 64-bit type
    // holds the span between large values of opposite sign.
    auto ordered = [](float v) {
        const std::int64_t bits = static_cast<std::int32_t>(bitsOf(v));
        return bits < 0 ? -(bits & 0x7FFFFFFF) : bits;
    };
    return static_cast<long long>(ordered(a) - ordered(b));
}

int writeReference(const std::string& dir) {
    std::vector<float> inputs, outputs;
    for (const Case& c : cases()) {
        const std::vector<float> input = makeSignal(c.signal, c.frames);
        host::Host hostSide;
        // renderCase closes the effect, which deletes it.
        PortableLoopEffect* effect = testing_support::construct<PortableLoopEffect>(hostSide).release();
        const std::vector<float> output = renderCase(effect->getAeffect(), c, input.data());
        inputs.insert(inputs.end(), input.begin(), input.end());
        outputs.insert(outputs.end(), output.begin(), output.end());
        std::printf("%-58s %8d frames\n", c.name, c.frames);
    }
    if (!writeFloats(dir + "/render-input.f32", inputs) || !writeFloats(dir + "/render-output.f32", outputs)) {
        std::fprintf(stderr, "cannot write the reference into %s\n", dir.c_str());
        return 1;
    }
    std::printf("wrote %zu samples of portable-path reference into %s\n", outputs.size(), dir.c_str());
    return 0;
}

int compareWithReference(const std::string& modulePath, const std::string& dir) {
    // Inputs are read back rather than computed again, since sin and pow may round differently in
    // another platform's math library and would blur the comparison.
    std::vector<float> inputs(totalSamples()), expected(totalSamples());
    if (!readFloats(dir + "/render-input.f32", inputs) || !readFloats(dir + "/render-output.f32", expected)) {
        std::fprintf(stderr, "no reference of %zu samples in %s\n", inputs.size(), dir.c_str());
        return 1;
    }
    host::Module module;
    if (!module.load(modulePath)) {
        std::fprintf(stderr, "cannot load %s: %s\n", modulePath.c_str(), module.error().c_str());
        return 1;
    }
    int failed = 0;
    std::size_t at = 0;
    for (const Case& c : cases()) {
        host::Host hostSide;
        AEffect* effect = module.instantiate(hostSide);
        if (!effect) {
            std::fprintf(stderr, "%s: the module's main gave no effect\n", modulePath.c_str());
            return 1;
        }
        const std::vector<float> output = renderCase(effect, c, inputs.data() + at);
        // Here first equal to output.size() means no difference yet. Samples are interleaved, so
        // index 10001 is reported as frame 5000, channel 1.
        std::size_t same = 0, first = output.size();
        for (std::size_t i = 0; i < output.size(); ++i) {
            if (sameSample(output[i], expected[at + i]))
                ++same;
            else if (first == output.size())
                first = i;
        }
        std::printf("%-58s %zu of %zu samples identical", c.name, same, output.size());
        if (first != output.size()) {
            ++failed;
            std::printf("; first difference at frame %zu, channel %zu: %.9g here, %.9g in the reference (%lld steps)",
                        first / 2, first % 2, output[first], expected[at + first],
                        floatSteps(output[first], expected[at + first]));
        }
        std::printf("\n");
        // Moves on by samples, not frames, keeping inputs and expected aligned with the next case.
        at += output.size();
    }
    std::printf(failed ? "%d cases differ from the x86_64 portable path\n"
                       : "every case equals the x86_64 portable path bit for bit\n",
                failed);
    return failed ? 1 : 0;
}

}  // namespace

// Exits with 0 on success, 1 when files, module or comparison fail, and 2 on wrong usage.
int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 3) return writeReference(argv[2]);
    if (command == "compare" && argc == 4) return compareWithReference(argv[2], argv[3]);
    std::fprintf(stderr,
                 "usage: tamberlow-reference-render write <dir>                 (portable path, the reference)\n"
                 "       tamberlow-reference-render compare <module> <dir>      (the module's main, compared)\n");
    return 2;
}
