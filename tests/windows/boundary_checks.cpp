// The module through its boundary, the same on Linux and under Wine: entry, record, identity, parameter
// texts, and a rendered passage compared with the Linux module's output.
#include "tests/windows/boundary_checks.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/windows/check_table.h"
#include "tests/windows/loaded_module.h"
#include "tests/windows/test_files.h"

namespace winhost {

namespace {

// Loads the module and drives it from outside as a host would: create an instance, call through
// its record and dispatcher, close it. runBoundaryChecks loads the module and runs the groups in
// turn; the record and identity groups share one instance, while the others create their own
// because they depend on fresh settings or change them. The render group either writes its input
// and output as reference files or reads that input back and compares its own output with the
// stored one, so one run has to write the reference before another can compare. A failed check is
// counted and the run goes on, except where later lines need the value.
void checkEntry(LoadedModule& module) {
    wincheck::beginGroup("entry");
    RecordingHost refusing;
    refusing.versionAnswer = 0;
    // CHECK expands its condition once, so this is one creation attempt and the next line can
    // demand exactly one host call. CHECK_EQ would expand it twice and leave two calls in the
    // record.
    CHECK(module.instantiate(refusing) == nullptr);
    CHECK_EQ(refusing.calls.size(), 1u);
    // A failed check does not stop the function, so the index needs its own guard against an empty
    // list.
    if (!refusing.calls.empty()) CHECK_EQ(refusing.calls[0].opcode, audioMasterVersion);

    // Only 0 refuses the module; 1 and -1 have to be accepted just like 2300 and 2400.
    for (VstIntPtr answer : {1, 2300, 2400, -1}) {
        RecordingHost host;
        host.versionAnswer = answer;
        AEffect* effect = module.instantiate(host);
        if (!CHECK(effect != nullptr)) continue;
        CHECK(!host.calls.empty() && host.calls[0].opcode == audioMasterVersion);
        dispatch(effect, effClose);
    }
}

// Compares fields straight from the record and calls nothing in the module, so the instance is
// still untouched when checkIdentity gets it.
void checkRecord(AEffect* effect) {
    wincheck::beginGroup("record");
    CHECK_EQ(effect->magic, kEffectMagic);
    CHECK_EQ(effect->numPrograms, 1);
    CHECK_EQ(effect->numParams, 4);
    CHECK_EQ(effect->numInputs, 2);
    CHECK_EQ(effect->numOutputs, 2);
    // Equality rather than a bit test: the sum is 1 + 4 + 16, and an extra flag fails as surely as
    // a missing one.
    CHECK_EQ(effect->flags, effFlagsHasEditor | effFlagsHasVu | effFlagsCanReplacing);  // 21
    CHECK_EQ(effect->uniqueID, vstFourCC('T', 'M', 'B', 'W'));
    CHECK_EQ(effect->version, 1);
    CHECK_EQ(effect->ioRatio, 1.0f);
    CHECK_EQ(effect->initialDelay, 0);
    CHECK_EQ(effect->resvd1, 0);
    CHECK_EQ(effect->resvd2, 0);
    CHECK(effect->object != nullptr);
    CHECK(effect->dispatcher != nullptr && effect->process != nullptr && effect->processReplacing != nullptr);
    CHECK(effect->setParameter != nullptr && effect->getParameter != nullptr);
    CHECK(effect->processDoubleReplacing == nullptr);
    // Sized from the field itself, so the comparison covers the whole reserved block whatever its
    // length in the header.
    const char zeros[sizeof effect->future] = {};
    CHECK(std::memcmp(effect->future, zeros, sizeof zeros) == 0);
}

void checkIdentity(AEffect* effect) {
    wincheck::beginGroup("identity");
    struct Text {
        VstInt32 opcode;
        const char* expected;
    };
    for (const Text t : {Text{effGetEffectName, "Tamberlow"}, Text{effGetProductString, "Tamberlow"},
                         Text{effGetVendorString, "Orvane Ltd."}}) {
        // Zeroed anew for each opcode, so text left by the previous one cannot pass for an answer.
        char text[256] = {};
        CHECK_EQ(dispatch(effect, t.opcode, 0, 0, text), 1);
        CHECK_STREQ(text, t.expected);
    }
    struct Answer {
        VstInt32 opcode;
        VstIntPtr expected;
    };
    for (const Answer a : {Answer{effGetVendorVersion, 1100}, Answer{effGetPlugCategory, 1},
                           Answer{effGetVstVersion, 2300}, Answer{effGetProgram, 0}, Answer{effGetVu, 0}}) {
        CHECK_EQ(dispatch(effect, a.opcode), a.expected);
    }
}

// Runs on its own instance in a fixed order: the fresh values first, since the later steps
// overwrite them, then stored values and their texts, then indices outside the table, then the
// program name.
void checkParameters(LoadedModule& module) {
    wincheck::beginGroup("parameters");
    RecordingHost host;
    AEffect* effect = module.instantiate(host);
    if (!CHECK(effect != nullptr)) return;

    struct Fresh {
        VstInt32 index;
        float value;
        const char* name;
        const char* label;
        const char* display;
    };
    for (const Fresh f : {Fresh{0, 0.0f, "Compression", "%", "0"}, Fresh{1, 0.5f, "Input Gain", "dB", "0.0"},
                          Fresh{2, 0.5f, "Output Gain", "dB", "0.0"}, Fresh{3, 1.0f, "Off/On", "", "On"}}) {
        CHECK_EQ(effect->getParameter(effect, f.index), f.value);
        CHECK_EQ(dispatchText(effect, effGetParamName, f.index), std::string(f.name));
        CHECK_EQ(dispatchText(effect, effGetParamLabel, f.index), std::string(f.label));
        CHECK_EQ(dispatchText(effect, effGetParamDisplay, f.index), std::string(f.display));
    }

    // The texts where a C runtime's formatting could differ from the Linux one: 0.53125 gives exactly
    // 1.25 dB, a tie that msvcrt's printf would round up.
    struct Display {
        VstInt32 index;
        float value;
        const char* text;
    };
    // The texts show how values map. Compression is value * 100 cut to a whole number: 0.29f lies
    // just below 0.29, so it gives 28.99... and shows 28. Gains are value * 40 - 20 dB: 0.75 gives
    // 10.0, and the float just below 0.5 gives a tiny negative number that keeps its sign as -0.0.
    // The switch turns on at 0.5. The last row shows that a value far above 1 is stored and
    // displayed without clamping.
    for (const Display d : {Display{0, 0.29f, "28"}, Display{0, 0.57f, "56"}, Display{0, 1.0f, "100"},
                            Display{1, 0.0f, "-20.0"}, Display{1, 1.0f, "20.0"}, Display{2, 0.75f, "10.0"},
                            Display{1, 0.53125f, "1.2"}, Display{2, std::nextafter(0.5f, 0.0f), "-0.0"},
                            Display{3, 0.5f, "On"}, Display{3, 0.49f, "Off"}, Display{0, 1e30f, "1.0e+32"}}) {
        effect->setParameter(effect, d.index, d.value);
        // Exact comparison is right here: the float has to come back unchanged, not rounded to
        // what its text shows.
        CHECK_EQ(effect->getParameter(effect, d.index), d.value);
        CHECK_EQ(dispatchText(effect, effGetParamDisplay, d.index), std::string(d.text));
    }

    // Outside the table nothing is stored and nothing is written.
    for (VstInt32 index : {4, -1}) {
        // Valid indices are 0 to 3, so 4 and -1 are the nearest ones outside. Reading them has to
        // give 0.0f even straight after 0.9f was set.
        effect->setParameter(effect, index, 0.9f);
        CHECK_EQ(effect->getParameter(effect, index), 0.0f);
        for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
            char text[16];
            // Even an empty string would put a zero byte in text[0], so an x still standing there
            // shows that the call wrote no text.
            std::memset(text, 'x', sizeof text);
            dispatch(effect, opcode, index, 0, text);
            CHECK(text[0] == 'x' && text[15] == 'x');
        }
    }

    CHECK_EQ(dispatchText(effect, effGetProgramName), std::string("Devo Ru Za"));
    // A writable array, because the dispatcher's pointer argument is not const and a string
    // literal could not be passed.
    char init[] = "Init";
    dispatch(effect, effSetProgramName, 0, 0, init);
    // The two name queries differ: the current name comes back with the program number counted
    // from 1 behind it, the indexed one as it was set.
    CHECK_EQ(dispatchText(effect, effGetProgramName), std::string("Init 1"));
    char listed[64] = {};
    CHECK_EQ(dispatch(effect, effGetProgramNameIndexed, 0, 0, listed), 1);
    CHECK_STREQ(listed, "Init");
    // There is one program, so index 1 is already out of range and has to answer 0.
    CHECK_EQ(dispatch(effect, effGetProgramNameIndexed, 1, 0, listed), 0);
    dispatch(effect, effClose);
}

// Creates a new instance for each rate, so no filter state from one case reaches the impulse of
// the next.
void checkSampleRate(LoadedModule& module) {
    wincheck::beginGroup("sample rate");
    // With program 0's settings the first samples of an impulse are the two filters' gains at the rate.
    struct Case {
        float rate;
        float first, second;
    };
    for (const Case c : {Case{44100.0f, 0.4241487f, 0.2198332f}, Case{48000.0f, 0.3987434f, 0.2188522f}}) {
        RecordingHost host;
        AEffect* effect = module.instantiate(host);
        if (!CHECK(effect != nullptr)) continue;
        // The 44100 case sends no rate at all, which also checks that 44100 is what a new instance
        // assumes.
        if (c.rate != 44100.0f) dispatch(effect, effSetSampleRate, 0, 0, nullptr, c.rate);
        // The braces set only the first sample of each channel; the other three are zero, which
        // makes the input an impulse.
        float in[2][4] = {{1.0f}, {1.0f}};
        float out[2][4] = {};
        float* inputs[2] = {in[0], in[1]};
        float* outputs[2] = {out[0], out[1]};
        effect->processReplacing(effect, inputs, outputs, 4);
        for (int ch = 0; ch < 2; ++ch) {
            // The tolerance is relative: for 0.4241487 it allows a difference of about 4.2e-7.
            CHECK_NEAR(out[ch][0], c.first, c.first * 1e-6);
            CHECK_NEAR(out[ch][1], c.second, c.second * 1e-6);
        }
        dispatch(effect, effClose);
    }
}

// Four seconds at 44100 Hz: 176400 frames, or 352800 floats once two channels are interleaved.
constexpr int kRenderFrames = 4 * 44100;

// A program-like stereo input with a loud stretch and a silent one, interleaved.
std::vector<float> makeInput() {
    std::vector<float> input(2 * kRenderFrames);
    const double pi = 3.14159265358979;
    for (int n = 0; n < kRenderFrames; ++n) {
        const double t = n / 44100.0;
        // Moves between 0.05 and 0.95 about every 1.43 seconds, so the level keeps changing
        // outside the silent stretch.
        double swell = 0.5 + 0.45 * std::sin(2 * pi * 0.7 * t);
        if (t >= 1.2 && t < 1.5) swell = 0.0;   // digital silence: the envelope decays towards subnormals
        if (t >= 2.2 && t < 2.6) swell *= 1.9;  // past full scale, deep into the compression
        // Left and right use different frequencies, so swapped or mixed channels would show up in
        // the comparison.
        input[2 * n] =
            static_cast<float>(swell * (0.6 * std::sin(2 * pi * 220 * t) + 0.3 * std::sin(2 * pi * 1250 * t)));
        input[2 * n + 1] =
            static_cast<float>(swell * (0.5 * std::sin(2 * pi * 330 * t + 1) + 0.35 * std::sin(2 * pi * 2900 * t)));
    }
    return input;
}

// Runs the input through one instance in blocks of changing sizes, with parameter moves, a rate change
// and a stretch of accumulating process calls along the way.
std::vector<float> render(AEffect* effect, const std::vector<float>& input) {
    struct Move {
        int frame;
        VstInt32 index;  // -1: sample rate
        float value;
    };
    // Must stay sorted by frame, as the loop below only walks forward. Entries with the same
    // frame, such as the two at 66150, are applied before the same block.
    const Move moves[] = {{22050, 0, 0.5f},  {44100, 1, 0.8f},  {66150, 0, 1.0f},   {66150, 2, 0.3f},
                          {88200, 3, 0.0f},  {99225, 3, 1.0f},  {110250, 0, 0.25f}, {132300, -1, 48000.0f},
                          {143325, 1, 0.5f}, {154350, 2, 0.62f}};
    // One round of six sizes covers 6006 frames. The single-frame block and the odd sizes check
    // that results do not depend on convenient block lengths. Changing this list shifts the frames
    // where moves take effect, so the reference output would have to be written again.
    const int blockSizes[] = {512, 64, 1000, 1, 333, 4096};
    std::vector<float> output(input.size());
    std::vector<float> in[2], out[2];
    int frame = 0, block = 0;
    std::size_t nextMove = 0;
    while (frame < kRenderFrames) {
        int frames = blockSizes[block++ % 6];
        // Cuts the last block to what is left: it starts at frame 176084, so 316 frames are
        // processed instead of 4096.
        if (frames > kRenderFrames - frame) frames = kRenderFrames - frame;
        // Moves take effect at block starts only. The one for frame 22050 falls inside the block
        // from 19928 to 24024 and is therefore applied at 24024.
        for (; nextMove < sizeof moves / sizeof moves[0] && moves[nextMove].frame <= frame; ++nextMove) {
            const Move& m = moves[nextMove];
            if (m.index < 0)
                dispatch(effect, effSetSampleRate, 0, 0, nullptr, m.value);
            else
                effect->setParameter(effect, m.index, m.value);
        }
        // Also decided once per block: the first block starting at or after frame 154350 begins at
        // 156156, and from there on process is called.
        const bool accumulating = frame >= 3 * 44100 + 22050;
        for (int ch = 0; ch < 2; ++ch) {
            in[ch].resize(frames);
            // process adds to what the buffer holds, so a nonzero start value tells adding from
            // overwriting: an overwritten buffer would miss the 0.125.
            out[ch].assign(frames, accumulating ? 0.125f : 0.0f);
            for (int n = 0; n < frames; ++n) in[ch][n] = input[2 * (frame + n) + ch];
        }
        // Taken after the resizing above, which may move the vectors' storage.
        float* inputs[2] = {in[0].data(), in[1].data()};
        float* outputs[2] = {out[0].data(), out[1].data()};
        if (accumulating)
            effect->process(effect, inputs, outputs, frames);
        else
            effect->processReplacing(effect, inputs, outputs, frames);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < frames; ++n) output[2 * (frame + n) + ch] = out[ch][n];
        frame += frames;
    }
    return output;
}

void checkRender(LoadedModule& module, const std::string& referenceDir, bool writeReference) {
    wincheck::beginGroup("render");
    const std::string inputPath = referenceDir + "/render-input.f32";
    const std::string outputPath = referenceDir + "/render-output.f32";
    std::vector<float> input(2 * kRenderFrames);
    if (writeReference) {
        // The input is stored along with the output and read back when comparing, so both runs
        // process the same samples even if their math libraries round a sine differently.
        input = makeInput();
        CHECK(writeFloats(inputPath, input));
    } else if (!CHECK(readFloats(inputPath, input))) {
        return;
    }
    RecordingHost host;
    AEffect* effect = module.instantiate(host);
    if (!CHECK(effect != nullptr)) return;
    const std::vector<float> output = render(effect, input);
    dispatch(effect, effClose);

    bool finite = true;
    // Needed besides the comparison: a NaN fails every greater-than test, so it would never raise
    // largest below.
    for (float y : output) finite = finite && std::isfinite(y);
    CHECK(finite);
    if (writeReference) {
        CHECK(writeFloats(outputPath, output));
        std::printf("wrote %d stereo frames of reference output to %s\n", kRenderFrames, outputPath.c_str());
        return;
    }
    std::vector<float> reference(output.size());
    if (!CHECK(readFloats(outputPath, reference))) return;
    double largest = 0.0;
    // first starts at output.size() to mean no difference yet; when all samples match, the report
    // therefore gives 176400, one past the last frame.
    std::size_t identical = 0, worst = 0, first = output.size();
    for (std::size_t i = 0; i < output.size(); ++i) {
        const double difference = std::fabs(static_cast<double>(output[i]) - static_cast<double>(reference[i]));
        if (output[i] == reference[i])
            ++identical;
        else if (first == output.size())
            first = i;
        if (difference > largest) {
            largest = difference;
            worst = i;
        }
    }
    // Indices count interleaved samples, so half the index is the frame and the remainder the
    // channel: index 7 is frame 3, channel 1.
    std::printf(
        "render: %zu of %zu samples identical to the Linux module's, first difference at frame %zu, "
        "largest %.3g (frame %zu, channel %zu)\n",
        identical, output.size(), first / 2, largest, worst / 2, worst % 2);
    // The limit is absolute. The number of identical samples is only reported and does not decide
    // the outcome.
    CHECK(largest <= 1e-6);
}

}  // namespace

int runBoundaryChecks(const std::string& modulePath, const std::string& referenceDir, bool writeReference) {
    LoadedModule module;
    wincheck::beginGroup("load");
    // Nothing else can run without the module, but the failed check is already counted, so summary
    // returns 1.
    if (!CHECK(module.load(modulePath))) {
        std::printf("%s\n", module.error().c_str());
        return wincheck::summary();
    }
    checkEntry(module);
    RecordingHost host;
    AEffect* effect = module.instantiate(host);
    if (CHECK(effect != nullptr)) {
        checkRecord(effect);
        checkIdentity(effect);
        dispatch(effect, effClose);
    }
    checkParameters(module);
    checkSampleRate(module);
    checkRender(module, referenceDir, writeReference);
    return wincheck::summary();
}

}  // namespace winhost
