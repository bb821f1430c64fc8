// The engine's edge cases and the loop's rules on the paths the module runs (fused, plain SSE2 and portable), not
// only on processSample: the one-sample delay of the gain, out^2 equal to the envelope, a rate change between
// blocks, the exact corners; the trims and meters on and off, the order of the guard offsets, and a parameter
// change heard from the next sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dsp/audio_loop.h"
#include "dsp/frame_loops.h"
#include "tests/dsp/loop_paths.h"
#include "tests/support/program_signal.h"

namespace {

using testing_support::Stereo;

std::uint32_t bitsOfFloat(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

using testing_support::tones;

// One block of `frames` frames from `at`, in place in `out`, by a given loop.
void run(Instance& fx, const Stereo& in, Stereo& out, std::size_t at, std::size_t frames, LoopFunction loop) {
    float* inputs[2] = {const_cast<float*>(in.channel[0].data()) + at, const_cast<float*>(in.channel[1].data()) + at};
    float* outputs[2] = {out.channel[0].data() + at, out.channel[1].data() + at};
    loop(fx.f, fx.engine, inputs, outputs, static_cast<std::int32_t>(frames));
}

class BlockPaths : public testing::TestWithParam<PathCase> {
protected:
    void SetUp() override {
        if (!pathAvailable(GetParam())) GTEST_SKIP() << kNoFusedPath;
    }
    // One block of `frames` frames from `at`, in place in `out`.
    void run(Instance& fx, const Stereo& in, Stereo& out, std::size_t at, std::size_t frames) const {
        ::run(fx, in, out, at, frames, GetParam().loop);
    }
    Instance instance() const { return Instance(GetParam().fused); }
};

TEST_P(BlockPaths, TheGainTakesEffectFromTheChannelsNextSample) {
    // A loud first frame at the lowest threshold takes the level above the knee at once; at the highest threshold
    // the gain stays 1.
    Instance reduced(GetParam().fused), unity(GetParam().fused);
    reduced.f.fCompression = 1.0f;
    Stereo in(3), a(3), b(3);
    in.channel[0] = {1.0f, 0.5f, 0.5f};
    in.channel[1] = {-1.0f, 0.25f, 0.25f};
    run(reduced, in, a, 0, 3);
    run(unity, in, b, 0, 3);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(a.channel[ch][0], b.channel[ch][0]);
        EXPECT_EQ(a.channel[ch][1], CompressorEngine::kFullReductionGain * b.channel[ch][1]);
    }
}

TEST_P(BlockPaths, ASquaredOutputEqualToTheEnvelopeKeepsTheEnvelope) {
    Instance fx = instance();
    const float x[2] = {0.25f, -0.5f};
    float square[2];
    Stereo in(1), out(1);
    for (int ch = 0; ch < 2; ++ch) {
        // From zero filter states the output is x through both filters' gains.
        const float lp = (x[ch] * fx.engine.getHighPassGain()) * fx.engine.getLowPassGain();
        square[ch] = lp * lp;
        fx.engine.channelState(ch).envelope = square[ch];
        in.channel[ch][0] = x[ch];
    }
    run(fx, in, out, 0, 1);
    for (int ch = 0; ch < 2; ++ch) EXPECT_EQ(fx.engine.channelState(ch).envelope, square[ch]) << "channel " << ch;
}

TEST_P(BlockPaths, ARateChangeBetweenBlocksKeepsTheStatesAndTakesTheNewCoefficients) {
    Instance fx = instance();
    fx.f.fCompression = 0.7f;
    const Stereo in = tones(51);
    Stereo out(51);
    run(fx, in, out, 0, 50);
    CompressorEngine::ChannelState before[2] = {fx.engine.channelState(0), fx.engine.channelState(1)};
    fx.engine.setSampleRate(96000);
    for (int ch = 0; ch < 2; ++ch) {
        SCOPED_TRACE(ch);
        ASSERT_EQ(std::memcmp(&before[ch], &fx.engine.channelState(ch), sizeof before[ch]), 0);
    }
    run(fx, in, out, 50, 1);
    for (int ch = 0; ch < 2; ++ch) {
        const CompressorEngine::ChannelState& s = before[ch];
        const float w = in.channel[ch][50] + fx.engine.getHighPassCoeff() * s.highPassState;
        const float hp = (w - s.highPassState) * fx.engine.getHighPassGain();
        const float v = hp + fx.engine.getLowPassCoeff() * s.lowPassState;
        EXPECT_EQ(out.channel[ch][50], s.gain * (v * fx.engine.getLowPassGain())) << "channel " << ch;
    }
}

// The blocks decide the rule on the envelope's bit pattern and come to the corners by the decibel rule: a level
// exactly at the threshold gives a gain of exactly 1, one exactly at threshold + 13 dB exactly the full
// reduction, never the knee's tabled approximation of them.
TEST_P(BlockPaths, LevelsExactlyAtTheCornersGiveTheCornersGains) {
    for (float amount : {0.5f, 1.0f}) {
        const float threshold = CompressorEngine::thresholdForAmount(amount);
        struct Corner {
            float levelDb, gain;
        };
        for (const Corner corner : {Corner{threshold, 1.0f}, Corner{threshold + CompressorEngine::kKneeWidthDb,
                                                                    CompressorEngine::kFullReductionGain}}) {
            SCOPED_TRACE(testing::Message() << "amount " << amount << ", level " << corner.levelDb << " dB");
            Instance fx = instance();
            fx.f.fCompression = amount;
            // One frame of silence takes one release step: find an envelope that lands exactly on the corner.
            const float release = fx.engine.getReleaseRate();
            const std::uint32_t centre = bitsOfFloat(std::pow(10.0f, corner.levelDb / 10.0f) / (1.0f - release));
            float start = 0.0f, landing = 0.0f;
            for (std::int32_t k = -256; k <= 256 && landing == 0.0f; ++k) {
                const std::uint32_t bits = centre + static_cast<std::uint32_t>(k);
                std::memcpy(&start, &bits, sizeof start);
                const float after =
                    GetParam().fused ? std::fma(0.0f - start, release, start) : start + (0.0f - start) * release;
                if (CompressorEngine::levelForEnvelope(after) == corner.levelDb) landing = after;
            }
            ASSERT_NE(landing, 0.0f) << "no envelope lands on the corner";
            for (int ch = 0; ch < 2; ++ch) fx.engine.channelState(ch).envelope = start;
            Stereo silence(1), out(1);
            run(fx, silence, out, 0, 1);
            for (int ch = 0; ch < 2; ++ch) {
                SCOPED_TRACE(ch);
                ASSERT_EQ(fx.engine.channelState(ch).envelope, landing);
                EXPECT_EQ(fx.engine.channelState(ch).gain, corner.gain);
            }
        }
    }
}

TEST_P(BlockPaths, OffPassesTheInputThroughWithNeitherTrim) {
    Instance fx = instance();
    fx.f.fOnOff = 0.0f;
    fx.f.inputGainLinear = 10.0f;
    fx.f.outputGainLinear = 0.5f;
    const Stereo in = tones(300);
    Stereo out(300);
    run(fx, in, out, 0, 300);
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_EQ(out.channel[ch], in.channel[ch]) << "channel " << ch;
        for (float x : in.channel[ch]) peak = std::max(peak, std::fabs(x));
    }
    // Both meters read the untrimmed input.
    EXPECT_EQ(fx.f.runningInputPeak.load(), peak);
    EXPECT_EQ(fx.f.runningOutputPeak.load(), peak);
}

// Both linear trims of a case.
struct Trims {
    float input, output;
};

TEST_P(BlockPaths, OnTheMetersReadTheSignalsAfterTheirTrims) {
    // Trims down keep every meter value below full scale; trims up take some above it, where they are limited.
    for (const Trims trims : {Trims{0.5f, 0.25f}, Trims{4.0f, 3.0f}}) {
        SCOPED_TRACE(testing::Message() << "trims " << trims.input << ", " << trims.output);
        Instance fx = instance();
        fx.f.fCompression = 0.3f;
        fx.f.inputGainLinear = trims.input;
        fx.f.outputGainLinear = trims.output;
        const Stereo in = tones(400);
        Stereo out(400);
        run(fx, in, out, 0, 400);
        float inputPeak = 0.0f, outputPeak = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t n = 0; n < 400; ++n) {
                inputPeak = std::max(inputPeak, std::min(std::fabs(in.channel[ch][n] * trims.input), 1.0f));
                outputPeak = std::max(outputPeak, std::min(std::fabs(out.channel[ch][n]), 1.0f));
            }
        EXPECT_EQ(fx.f.runningInputPeak.load(), inputPeak);
        EXPECT_EQ(fx.f.runningOutputPeak.load(), outputPeak);
        EXPECT_GT(outputPeak, 0.01f);
    }
}

// The first channel takes the block's first sampleFrames offsets and the second the next sampleFrames, in one
// block as in many.
TEST_P(BlockPaths, GuardOffsetsComeChannelBlockByChannelBlock) {
    for (std::size_t frames : {std::size_t{1}, std::size_t{5}, std::size_t{64}, std::size_t{130}}) {
        SCOPED_TRACE(frames);
        Instance fx = instance();
        fx.f.fOnOff = 0.0f;
        Stereo silence(frames), out(frames);
        run(fx, silence, out, 0, frames);
        std::uint32_t seed = 1;
        for (int ch = 0; ch < 2; ++ch)
            for (std::size_t n = 0; n < frames; ++n) {
                seed = nextNoiseSeed(seed);
                ASSERT_EQ(bitsOfFloat(out.channel[ch][n]), bitsOfFloat(guardOffset(seed)))
                    << "channel " << ch << ", frame " << n;
            }
        EXPECT_EQ(fx.f.noiseSeed, seed);
    }
}

// What a block leaves for the next (the states and, on the fused path, the squared gains its envelope step takes)
// is all there is: the same signal in one block or in blocks of any sizes gives the same bits. (The guard offsets
// follow the blocks, but leave these tones as they are.)
TEST_P(BlockPaths, WhereBlocksEndChangesNoBit) {
    struct Setting {
        float amount, inputGain;
    };
    const Stereo in = tones(3 * kRate);
    const std::size_t frames = in.frames();
    for (const Setting setting : {Setting{0.5f, 1.0f}, Setting{1.0f, 3.1622777f}}) {
        SCOPED_TRACE(testing::Message() << "compression " << setting.amount << ", input gain " << setting.inputGain);
        Instance whole = instance(), pieces = instance();
        for (Instance* fx : {&whole, &pieces}) {
            fx->f.fCompression = setting.amount;
            fx->f.inputGainLinear = setting.inputGain;
        }
        Stereo a(frames), b(frames);
        run(whole, in, a, 0, frames);
        const std::size_t sizes[] = {1, 2, 3, 4, 5, 7, 31, 64, 65, 127, 512, 1000};
        for (std::size_t at = 0, k = 0; at < frames; ++k) {
            const std::size_t size = std::min(sizes[k % std::size(sizes)], frames - at);
            run(pieces, in, b, at, size);
            at += size;
        }
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            ASSERT_EQ(0, std::memcmp(a.channel[ch].data(), b.channel[ch].data(), frames * sizeof(float)));
            EXPECT_EQ(0, std::memcmp(&whole.engine.channelState(ch), &pieces.engine.channelState(ch),
                                     sizeof(CompressorEngine::ChannelState)));
        }
    }
}

#ifdef TAMBERLOW_HAS_MXCSR
// The processor's flush-to-zero bit in its mode register.
constexpr unsigned int kFlushToZero = 0x8000u;

// Trims at 0 dB and at the ends of the range a frame from rest takes (2^-4 and 2^4).
constexpr Trims kTrimEdges[] = {{1.0f, 1.0f}, {0x1p-4f, 0x1p-4f}, {0x1p4f, 0x1p-4f}};

// The adding callback of a path: it always flushes.
LoopFunction addingLoop(const PathCase& path) {
    return path.loop == runAudioLoopPortable<ReplaceOutput> ? runAudioLoopPortable<AccumulateOutput>
                                                            : runAudioLoop<AccumulateOutput>;
}

// The bits of a block's output with a zero of either sign as +0: what adding to a zeroed output changes.
std::vector<std::uint32_t> outputBits(const std::vector<float>& samples) {
    std::vector<std::uint32_t> bits;
    for (const float y : samples) bits.push_back(bitsOfFloat(y + 0.0f));
    return bits;
}

// The loop leaves the processor's mode alone for short blocks whose envelopes are far above the subnormal range, and
// for single frames from rest in digital silence. Held to the adding callback (which always flushes, here into a
// zeroed output) and to the host's flush-to-zero on and off: the same bits everywhere, also where the signal ends in
// digital silence, stays near the envelope's floor, is silence throughout or silence with whispers (single samples
// from the guard offset's level to the largest a frame from rest takes, and just above), at the lowest threshold,
// where an envelope left subnormal instead of flushed would take the full reduction, and with the trims at the ends
// of the range a frame from rest takes.
TEST_P(BlockPaths, TheHostsFlushModeChangesNoBit) {
    const LoopFunction adding = addingLoop(GetParam());
    const std::size_t frames = 2 * kRate;
    Stereo program = testing_support::programSignal(frames, static_cast<float>(kRate));
    Stereo endsInSilence = program;
    Stereo nearTheFloor(frames), whispers(frames);
    testing_support::Random random(16);
    for (int ch = 0; ch < 2; ++ch) {
        std::fill(endsInSilence.channel[ch].begin() + frames / 4, endsInSilence.channel[ch].end(), 0.0f);
        for (std::size_t n = 0; n < frames; ++n)  // about 2^-20, a decaying envelope near 2^-40
            nearTheFloor.channel[ch][n] = static_cast<float>(1e-6 * std::sin(0.01 * static_cast<double>(n) + ch));
        for (std::size_t n = random.below(40); n < frames; n += 1 + random.below(80)) {
            const float whisper = std::ldexp(random.uniform(1.0f, 2.0f), -67 + static_cast<int>(random.below(28)));
            const float edge = random.below(8) == 0 ? std::nextafter(0x1p-40f, 1.0f) : 0x1p-40f;
            const float sample = random.below(16) == 0 ? edge : whisper;
            whispers.channel[ch][n] = random.below(2) == 0 ? sample : -sample;
        }
    }
    const struct {
        const char* name;
        const Stereo& in;
    } materials[] = {{"program", program},
                     {"program, then silence", endsInSilence},
                     {"near the floor", nearTheFloor},
                     {"silence", Stereo(frames)},
                     {"whispers in silence", whispers}};
    const std::vector<std::size_t> mixed = {1, 2, 7, 31, 64, 65, 512, 1}, single = {1};
    for (const auto& material : materials) {
        for (const float amount : {0.5f, 10.0f}) {
            for (const Trims& trim : kTrimEdges) {
                for (const std::vector<std::size_t>* sizes : {&mixed, &single}) {
                    SCOPED_TRACE(testing::Message()
                                 << material.name << ", compression " << amount << ", trims " << trim.input << " and "
                                 << trim.output << ", blocks of " << (sizes == &single ? "1" : "mixed sizes"));
                    Instance flushed = instance(), left = instance(), added = instance();
                    for (Instance* fx : {&flushed, &left, &added}) {
                        fx->f.fCompression = amount;
                        fx->f.inputGainLinear = trim.input;
                        fx->f.outputGainLinear = trim.output;
                    }
                    Stereo a(frames), b(frames), c(frames);
                    const unsigned int mode = _mm_getcsr();
                    for (std::size_t at = 0, k = 0; at < frames; ++k) {
                        const std::size_t size = std::min((*sizes)[k % sizes->size()], frames - at);
                        _mm_setcsr(mode | kFlushToZero);
                        run(flushed, material.in, a, at, size);
                        _mm_setcsr(mode & ~kFlushToZero);
                        run(left, material.in, b, at, size);
                        ::run(added, material.in, c, at, size, adding);
                        at += size;
                    }
                    _mm_setcsr(mode);
                    for (int ch = 0; ch < 2; ++ch) {
                        SCOPED_TRACE(ch);
                        ASSERT_EQ(0, std::memcmp(a.channel[ch].data(), b.channel[ch].data(), frames * sizeof(float)));
                        ASSERT_EQ(outputBits(a.channel[ch]), outputBits(c.channel[ch]));
                        for (const Instance* fx : {&left, &added})
                            EXPECT_EQ(0, std::memcmp(&flushed.engine.channelState(ch), &fx->engine.channelState(ch),
                                                     sizeof(CompressorEngine::ChannelState)));
                    }
                    for (const Instance* fx : {&left, &added}) {
                        EXPECT_EQ(flushed.f.getInputPeak(), fx->f.getInputPeak());
                        EXPECT_EQ(flushed.f.getOutputPeak(), fx->f.getOutputPeak());
                    }
                }
            }
        }
    }
}

// A single frame from rest at the edges of what it takes: filter states at 2^-80 and 2^-40 of either sign, inputs
// at 0, at 2^-40 and cancelling the guard offset to exactly 0, trims at 2^-4 and 2^4, at both thresholds. Its bits
// must be the adding callback's, which flushes.
TEST_P(BlockPaths, AFrameFromRestAtItsEdgesGivesTheFlushedBits) {
    const struct {
        float highPass, lowPass;
    } states[] = {{0x1p-80f, 0x1p-80f}, {-0x1p-80f, 0x1p-80f}, {0x1p-40f, -0x1p-40f}, {0x1p-80f, 0x1p-40f}};
    const std::uint32_t seed = 1;
    const float offsets[2] = {guardOffset(nextNoiseSeed(seed)), guardOffset(nextNoiseSeed(nextNoiseSeed(seed)))};
    const struct {
        const char* name;
        float channel[2];
    } inputs[] = {{"zero", {0.0f, 0.0f}},
                  {"the offsets cancelled", {-offsets[0], -offsets[1]}},
                  {"2^-40", {0x1p-40f, -0x1p-40f}}};
    for (const auto& state : states) {
        for (const Trims& trim : kTrimEdges) {
            for (const auto& input : inputs) {
                for (const float amount : {0.5f, 10.0f}) {
                    SCOPED_TRACE(testing::Message() << std::hexfloat << "states " << state.highPass << ", "
                                                    << state.lowPass << ", trims " << trim.input << ", " << trim.output
                                                    << ", inputs " << input.name << ", compression " << amount);
                    Stereo in(2), a(2), b(2);
                    for (int ch = 0; ch < 2; ++ch) in.channel[ch][1] = input.channel[ch];
                    Instance replaced = instance(), added = instance();
                    for (Instance* fx : {&replaced, &added}) {
                        fx->f.fCompression = amount;
                        fx->f.inputGainLinear = trim.input;
                        fx->f.outputGainLinear = trim.output;
                        Stereo warmUp(1), out(1);
                        run(*fx, warmUp, out, 0, 1);  // makes the knee for the amount
                        fx->f.noiseSeed = seed;
                        for (int ch = 0; ch < 2; ++ch)
                            fx->engine.channelState(ch) = {state.highPass, state.lowPass, 0.0f, 1.0f};
                    }
                    run(replaced, in, a, 1, 1);
                    ::run(added, in, b, 1, 1, addingLoop(GetParam()));
                    for (int ch = 0; ch < 2; ++ch) {
                        SCOPED_TRACE(ch);
                        EXPECT_EQ(bitsOfFloat(a.channel[ch][1] + 0.0f), bitsOfFloat(b.channel[ch][1]));
                        EXPECT_EQ(0, std::memcmp(&replaced.engine.channelState(ch), &added.engine.channelState(ch),
                                                 sizeof(CompressorEngine::ChannelState)));
                    }
                    EXPECT_EQ(replaced.f.runningInputPeak.load(), added.f.runningInputPeak.load());
                    EXPECT_EQ(replaced.f.runningOutputPeak.load(), added.f.runningOutputPeak.load());
                }
            }
        }
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Paths, BlockPaths, testing::ValuesIn(kPaths), pathName);

#if defined(TAMBERLOW_HAS_MXCSR) && defined(TAMBERLOW_STEREO_SSE2)
// The envelope steps from 0 of lanes of outputs, by the SSE2 block's step (under whatever mode the caller set) or
// by AtRest's. Out of line, so that the caller's mode switch cannot move across them.
template <class Isa>
TAMBERLOW_NOINLINE void stepsFromRest(const std::vector<float>& outs, float attack, float release,
                                      std::vector<std::uint32_t>& bits) {
    bits.resize(outs.size());
    for (std::size_t n = 0; n < outs.size(); n += 4) {
        const __m128 e = Isa::envelope(Sse2::unit(), _mm_loadu_ps(&outs[n]), _mm_loadu_ps(&outs[n]), _mm_setzero_ps(),
                                       _mm_set1_ps(attack), _mm_set1_ps(release));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(&bits[n]), _mm_castps_si128(e));
    }
}

// Whether flush-to-zero takes a packed product that is below 2^-126 only before rounding (it rounds to 2^-126) as
// tiny. x86 processors judge after rounding and keep 2^-126, as AtRest does; QEMU's emulation of packed multiplies
// judges before and flushes it.
TAMBERLOW_NOINLINE __m128 packedProduct(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
bool flushesTinyBeforeRounding() {
    volatile float x = 0x1.111112p-8f, y = 0x1.dffffep-119f;  // x y = 2^-126 x (1 - 1.1e-8); read at run time
    const __m128 a = _mm_set1_ps(x), b = _mm_set1_ps(y);
    const unsigned int mode = _mm_getcsr();
    _mm_setcsr(mode | kFlushToZero);
    const __m128 product = packedProduct(a, b);  // out of line, so that it stays between the mode switches
    _mm_setcsr(mode);
    return _mm_cvtss_f32(product) == 0.0f;
}

// A frame from rest flushes its envelope step by hand: every output, of either sign, over the two octaves where
// attack x out^2 crosses the subnormal range, must give flush-to-zero's bits, at rates from 400 Hz (an attack rate
// of 1, where out^2's own flush decides) up. (The fused step from 0, one rounding of out^2 x attack + 0, rounds as
// the product does.)
TEST(AtRestFrames, FlushTheEnvelopeStepAsTheProcessorDoes) {
    if (flushesTinyBeforeRounding())
        GTEST_SKIP() << "this floating-point unit flushes products tiny before rounding, unlike x86 processors";
    for (const std::int32_t rate : {400, 8000, 44100, 48000, 96000, 192000}) {
        SCOPED_TRACE(rate);
        CompressorEngine engine;
        engine.setSampleRate(rate);
        const float attack = engine.getAttackRate(), release = engine.getReleaseRate();
        // out^2 x attack is 2^-126 at out = 2^-63 / sqrt(attack): the octaves below and above it.
        const int octave = static_cast<int>(std::floor(-63.0 - 0.5 * std::log2(static_cast<double>(attack))));
        const std::uint32_t first = bitsOfFloat(std::ldexp(1.0f, octave - 1)),
                            last = bitsOfFloat(std::ldexp(1.0f, octave + 1));
        constexpr std::uint32_t kChunk = 1u << 20;
        std::vector<float> outs;
        std::vector<std::uint32_t> flushed, byHand;
        std::size_t nonZero = 0;
        for (std::uint32_t start = first; start < last; start += kChunk) {
            outs.clear();
            for (std::uint32_t b = start; b < start + kChunk && b < last; ++b) {
                float out;
                std::memcpy(&out, &b, sizeof out);
                outs.push_back((b & 1u) ? -out : out);
            }
            while (outs.size() % 4 != 0) outs.push_back(0.0f);
            const unsigned int mode = _mm_getcsr();
            _mm_setcsr(mode | kFlushToZero);
            stepsFromRest<Sse2>(outs, attack, release, flushed);
            _mm_setcsr(mode & ~kFlushToZero);
            stepsFromRest<AtRest<Sse2>>(outs, attack, release, byHand);
            _mm_setcsr(mode);
            for (std::size_t n = 0; n < outs.size(); ++n) {
                nonZero += flushed[n] != 0;
                if (flushed[n] != byHand[n])
                    FAIL() << std::hexfloat << outs[n] << ": " << flushed[n] << " flushed, " << byHand[n] << " by hand";
            }
        }
        EXPECT_GT(nonZero, 0u);  // the octaves do reach above the subnormal range
    }
}
#endif

// The fused path carries the squared gain its envelope step takes from one block to the next; where the gain it
// finds is not the one it left (another path, or the owner, set it), it starts from that gain's square.
TEST(FusedPath, StartsFromTheGainItFinds) {
    if (!CompressorEngine::processorHasFusedMultiplyAdd()) GTEST_SKIP() << kNoFusedPath;
    const Stereo in = tones(2001);
    Instance fused(true), portable;
    fused.f.fCompression = 1.0f;
    fused.f.inputGainLinear = 3.1622777f;
    Stereo out(2001);
    run(fused, in, out, 0, 2000, runAudioLoop<ReplaceOutput>);
    ASSERT_LT(fused.engine.channelState(0).gain, 0.1f);  // well reduced, so that its square is far from 1
    portable.f.fCompression = fused.f.fCompression.load();
    portable.f.inputGainLinear = fused.f.inputGainLinear.load();
    for (int ch = 0; ch < 2; ++ch) {
        fused.engine.channelState(ch).gain = 1.0f;
        portable.engine.channelState(ch) = fused.engine.channelState(ch);
    }
    Stereo other(2001);
    run(fused, in, out, 2000, 1, runAudioLoop<ReplaceOutput>);
    run(portable, in, other, 2000, 1, runAudioLoopPortable<ReplaceOutput>);
    for (int ch = 0; ch < 2; ++ch) {
        const float expected = portable.engine.channelState(ch).envelope;
        EXPECT_NEAR(fused.engine.channelState(ch).envelope, expected, expected * 1e-5) << "channel " << ch;
    }
}

// Writes as ReplaceOutput does and, at the store that completes frame `after`, sets a parameter field: another
// thread's change, at a known point of the block.
struct ChangingOutput {
    static inline std::atomic<float>* field = nullptr;
    static inline float value = 0.0f;
    static inline int storesLeft = 0;
    static void store(float* out, float y) {
        *out = y;
        if (storesLeft > 0 && --storesLeft == 0) field->store(value, std::memory_order_relaxed);
    }
};

using FrameLoop = bool (*)(AudioLoopFields&, CompressorEngine&, float* const*, float* const*, std::int32_t);
template <class Output>
bool portableLoop(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                  std::int32_t frames) {
    processPortable<Output>(f, engine, inputs, outputs, frames);
    return true;
}
struct FrameLoops {
    const char* name;
    FrameLoop changing, plain;
};
void PrintTo(const FrameLoops& c, std::ostream* os) { *os << c.name; }
const FrameLoops kFrameLoops[] = {
#ifdef TAMBERLOW_STEREO_SSE2
    {"sse2", processStereo<ChangingOutput, Sse2>, processStereo<ReplaceOutput, Sse2>},
#endif
    {"portable", portableLoop<ChangingOutput>, portableLoop<ReplaceOutput>},
};

class ParameterReads : public testing::TestWithParam<FrameLoops> {};

// The loop reads the parameters for every frame: a change made while frame k is delivered is heard from frame
// k + 1, just as if the block had ended after frame k and the change come between two blocks.
TEST_P(ParameterReads, AChangeDuringABlockIsHeardFromTheNextFrame) {
    struct Change {
        const char* name;
        std::atomic<float> AudioLoopFields::*field;
        float from, to;
    };
    const Change changes[] = {
        {"compression", &AudioLoopFields::fCompression, 0.2f, 0.9f},
        {"input gain", &AudioLoopFields::inputGainLinear, 1.0f, 8.0f},
        {"output gain", &AudioLoopFields::outputGainLinear, 1.0f, 0.3f},
        {"off", &AudioLoopFields::fOnOff, 1.0f, 0.0f},
        {"on", &AudioLoopFields::fOnOff, 0.0f, 1.0f},
    };
    constexpr std::size_t kFrames = 300, kChangeAfter = 100;
    const Stereo in = tones(kFrames);
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        Instance during, between;
        Stereo heard(kFrames), expected(kFrames);
        for (Instance* fx : {&during, &between}) (fx->f.*c.field).store(c.from);
        float* inputs[2] = {const_cast<float*>(in.channel[0].data()), const_cast<float*>(in.channel[1].data())};

        ChangingOutput::field = &(during.f.*c.field);
        ChangingOutput::value = c.to;
        ChangingOutput::storesLeft = 2 * static_cast<int>(kChangeAfter + 1);
        float* heardOut[2] = {heard.channel[0].data(), heard.channel[1].data()};
        ASSERT_TRUE(GetParam().changing(during.f, during.engine, inputs, heardOut, kFrames));

        float* expectedOut[2] = {expected.channel[0].data(), expected.channel[1].data()};
        ASSERT_TRUE(GetParam().plain(between.f, between.engine, inputs, expectedOut, kChangeAfter + 1));
        (between.f.*c.field).store(c.to);
        float* restIn[2] = {inputs[0] + kChangeAfter + 1, inputs[1] + kChangeAfter + 1};
        float* restOut[2] = {expectedOut[0] + kChangeAfter + 1, expectedOut[1] + kChangeAfter + 1};
        ASSERT_TRUE(GetParam().plain(between.f, between.engine, restIn, restOut, kFrames - kChangeAfter - 1));

        for (int ch = 0; ch < 2; ++ch) {
            ASSERT_EQ(heard.channel[ch], expected.channel[ch]) << "channel " << ch;
            EXPECT_NE(heard.channel[ch][kChangeAfter + 1], 0.0f);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Loops, ParameterReads, testing::ValuesIn(kFrameLoops),
                         [](const testing::TestParamInfo<FrameLoops>& param) { return std::string(param.param.name); });

}  // namespace
