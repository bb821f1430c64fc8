// The frame loops behind runAudioLoop, both channels' samples of a frame together: the portable one and the SSE2 one.
// Included by audio_loop.cpp, by audio_loop_fused.cpp (which compiles the SSE2 loop for fused multiply-adds) and
// by the tests; everything here has internal linkage or is forced inline, so the compilations share no definition.
#pragma once

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dsp/audio_loop.h"
#include "dsp/compiler.h"
#include "dsp/compressor_engine.h"
#include "dsp/engine_block.h"
#include "dsp/shared_words.h"
#include "dsp/stereo_block.h"

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define TAMBERLOW_HAS_MXCSR 1
#endif

// The portable frame loop, out of line in the plain object: the fallback of both SIMD loops where a block's rates
// do not allow them.
template <class Output>
void processPortableFrames(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                           std::int32_t sampleFrames);
// A block's count toward the peak period, and its publish; out of line in the plain object, as it uses the
// standard library's atomics (which an unoptimised processor-specific compilation would emit copies of).
void finishPeakPeriod(AudioLoopFields& f, std::int32_t sampleFrames);

namespace {

// Flush-to-zero for the block, the caller's mode restored after: in digital silence the envelope
// holds a square of the guard offset, about 1e-40, and subnormal arithmetic is slow on x86. What it
// changes lies below 1e-35 in the envelope, hundreds of dB under any threshold. (Denormals-are-zero
// is left alone: not every SSE processor has it.)
class FlushSubnormalResults {
public:
#ifdef TAMBERLOW_HAS_MXCSR
    // Writing the register costs as much as reading it: only where the caller has not set the mode already. Where
    // the block needs no flushing, neither.
    explicit TAMBERLOW_ALWAYS_INLINE FlushSubnormalResults(bool needed) : saved(needed ? _mm_getcsr() : kFlushToZero) {
        if (!(saved & kFlushToZero)) _mm_setcsr(saved | kFlushToZero);
    }
    TAMBERLOW_ALWAYS_INLINE ~FlushSubnormalResults() {
        if (!(saved & kFlushToZero)) _mm_setcsr(saved);
    }

private:
    static constexpr unsigned int kFlushToZero = 0x8000u;
    unsigned int saved;
#else
    explicit FlushSubnormalResults(bool) {}
#endif
};

// Whether a frame's inputs lie within 2^-40 and the trims within 2^-4..2^4 (+-24 dB, past the parameters' range),
// as a frame from rest needs them (CompressorEngine::atRest).
TAMBERLOW_ALWAYS_INLINE bool quietFrame(const AudioLoopFields& f, float* const* inputs) {
#ifdef TAMBERLOW_STEREO_SSE2
    const __m128 magnitude = _mm_castsi128_ps(_mm_setr_epi32(0x7FFFFFFF, 0x7FFFFFFF, -1, -1));
    const __m128 values = _mm_and_ps(
        _mm_setr_ps(inputs[0][0], inputs[1][0], loadRelaxed(f.inputGainLinear), loadRelaxed(f.outputGainLinear)),
        magnitude);
    const __m128 low = _mm_setr_ps(0.0f, 0.0f, 0x1p-4f, 0x1p-4f),
                 high = _mm_setr_ps(0x1p-40f, 0x1p-40f, 0x1p4f, 0x1p4f);
    return _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(values, low), _mm_cmple_ps(values, high))) == 15;
#else
    (void)f;
    (void)inputs;
    return false;
#endif
}

// One block of either callback: the frames by `stereo`, or by the portable loop where it declines the block, under
// flush-to-zero unless the engine needs none for it; then the peak period. A replacing 1-frame block from rest in
// digital silence is run by `atRest` instead, which needs no flushing either (where it declines, the block runs as
// any other). Program material is asked first: its blocks take no test more than before.
template <class Output, class Stereo, class AtRestFrame>
TAMBERLOW_ALWAYS_INLINE void runBlock(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs,
                                      float* const* outputs, std::int32_t sampleFrames, Stereo stereo,
                                      AtRestFrame atRest) {
    if (sampleFrames > 0) {
        // Adding to the host's samples could cancel to a subnormal sum, so that callback always flushes.
        const bool clear = Output::kReplaces && engine.keepsClearOfSubnormals(sampleFrames);
        const bool ranFromRest = !clear && Output::kReplaces && sampleFrames == 1 &&
                                 engine.atRest(loadRelaxed(f.fCompression)) && quietFrame(f, inputs) &&
                                 atRest(f, engine, inputs, outputs);
        if (!ranFromRest) {
            const FlushSubnormalResults flush(!clear);
            if (!stereo(f, engine, inputs, outputs, sampleFrames))
                processPortableFrames<Output>(f, engine, inputs, outputs, sampleFrames);
        }
    }
    finishPeakPeriod(f, sampleFrames);
}

// The parameters are read for every frame, once for both channels' samples of it.
struct FrameParameters {
    float inputGain, amount;
    bool on;
};
TAMBERLOW_ALWAYS_INLINE FrameParameters readParameters(const AudioLoopFields& f) {
    return FrameParameters{loadRelaxed(f.inputGainLinear), loadRelaxed(f.fCompression),
                           isOnForAudio(loadRelaxed(f.fOnOff))};
}

// Metering only: magnitudes above full scale count as full scale; NaN stays NaN (and so never raises a
// peak). Written as a minimum so that it compiles to two instructions without a branch.
inline float meterMagnitude(float value) { return std::min(std::fabs(value), 1.0f); }

TAMBERLOW_ALWAYS_INLINE void raisePeak(std::atomic<float>& peak, float magnitude) {
    // NaN compares as not greater and leaves the peak alone.
    if (magnitude > loadRelaxed(peak)) storeRelaxed(peak, magnitude);
}

// A channel's output sample and its two meter magnitudes.
template <class Output>
TAMBERLOW_ALWAYS_INLINE void deliver(AudioLoopFields& f, float* out, float y, float inputMagnitude,
                                     float outputMagnitude) {
    Output::store(out, y);
    raisePeak(f.runningInputPeak, inputMagnitude);
    raisePeak(f.runningOutputPeak, outputMagnitude);
}

// Channel by channel within each frame, in plain C++: what builds without SSE2 run.
template <class Output>
void processPortable(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                     std::int32_t sampleFrames) {
    const float* in0 = inputs[0];
    const float* in1 = inputs[1];
    float* out0 = outputs[0];
    float* out1 = outputs[1];
    std::uint32_t seed0 = f.noiseSeed;
    std::uint32_t seed1 = noiseSteps(static_cast<std::uint32_t>(sampleFrames)).apply(seed0);
    CompressorEngine::Block block(engine);
    for (std::int32_t n = 0; n < sampleFrames; ++n) {
        seed0 = nextNoiseSeed(seed0);
        seed1 = nextNoiseSeed(seed1);
        const FrameParameters p = readParameters(f);
        const float xo0 = in0[n] + guardOffset(seed0);
        const float xo1 = in1[n] + guardOffset(seed1);
        const float gi0 = xo0 * p.inputGain;
        const float gi1 = xo1 * p.inputGain;
        const float e0 = block.process<0>(gi0, p.amount);
        const float e1 = block.process<1>(gi1, p.amount);
        if (p.on) {
            const float outputGain = loadRelaxed(f.outputGainLinear);
            const float y0 = e0 * outputGain;
            const float y1 = e1 * outputGain;
            deliver<Output>(f, out0 + n, y0, meterMagnitude(gi0), meterMagnitude(y0));
            deliver<Output>(f, out1 + n, y1, meterMagnitude(gi1), meterMagnitude(y1));
        } else {
            deliver<Output>(f, out0 + n, xo0, meterMagnitude(xo0), meterMagnitude(xo0));
            deliver<Output>(f, out1 + n, xo1, meterMagnitude(xo1), meterMagnitude(xo1));
        }
    }
    block.finish();
    f.noiseSeed = seed1;
}

#ifdef TAMBERLOW_STEREO_SSE2
// raisePeak for a frame's four meter magnitudes in sample order: input 0, output 0, input 1, output 1 from lanes
// 0, 2, 1, 3 (kInterleaved false) or from lanes 0 to 3 (true). `peaks` holds the running peaks as the frame read
// them, in the magnitudes' lanes, and `rises` the lanes of the magnitudes above them (not 0).
template <bool kInterleaved>
TAMBERLOW_ALWAYS_INLINE void raisePeaks(AudioLoopFields& f, __m128 magnitude, __m128 peaks, int rises) {
    if constexpr (kInterleaved) {
        // raisePeak's rule, the magnitude where it is above the peak, is max(magnitude, peak) (a NaN magnitude keeps
        // the peak): both peaks raised by channel 0's pair, then by channel 1's, each stored where it rose. Two
        // branches where the frame's sample by sample would take four, in a frame that often raises its peaks
        // (after publishPeaks clears them, every sample of a rising wave does).
        const __m128 raised = _mm_max_ps(_mm_movehl_ps(magnitude, magnitude), _mm_max_ps(magnitude, peaks));
        if (rises & 5) storeRelaxed(f.runningInputPeak, _mm_cvtss_f32(raised));
        if (rises & 10) storeRelaxed(f.runningOutputPeak, _mm_cvtss_f32(_mm_shuffle_ps(raised, raised, 1)));
    } else {
        (void)peaks;
        (void)rises;
        alignas(16) float m[4];
        _mm_store_ps(m, magnitude);
        raisePeak(f.runningInputPeak, m[0]);
        raisePeak(f.runningOutputPeak, m[2]);
        raisePeak(f.runningInputPeak, m[1]);
        raisePeak(f.runningOutputPeak, m[3]);
    }
}

// Neighbouring shared words by one load: on x86 every naturally aligned 32-bit word of a load is read whole, as the
// atomic's own load reads it. In an asm statement, so that the compiler neither merges nor hoists the read of words
// another thread writes; of a type that may alias the words, so that the compiler keeps it after their stores.
template <int kWords>
struct TAMBERLOW_MAY_ALIAS SharedWords {
    std::uint32_t word[kWords];
};
static_assert(offsetof(AudioLoopFields, fOnOff) == offsetof(AudioLoopFields, fCompression) + 4 &&
                  offsetof(AudioLoopFields, inputGainLinear) == offsetof(AudioLoopFields, fCompression) + 8 &&
                  offsetof(AudioLoopFields, outputGainLinear) == offsetof(AudioLoopFields, fCompression) + 12,
              "the four parameter words lie side by side");
static_assert(offsetof(AudioLoopFields, runningOutputPeak) == offsetof(AudioLoopFields, runningInputPeak) + 4,
              "the running peaks lie side by side");

// fCompression, fOnOff, inputGainLinear and outputGainLinear in lanes 0 to 3.
TAMBERLOW_ALWAYS_INLINE __m128i loadParameterWords(const AudioLoopFields& f) {
    const auto& words = *reinterpret_cast<const SharedWords<4>*>(&f.fCompression);
#if defined(__GNUC__) || defined(__clang__)
    __m128i v;
#ifdef __AVX__
    __asm__ volatile("vmovdqu %1, %0" : "=x"(v) : "m"(words));
#else
    __asm__ volatile("movdqu %1, %0" : "=x"(v) : "m"(words));
#endif
    return v;
#else
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(&words));
#endif
}

// The running input and output peaks in lanes 0 and 2, and 1 and 3.
TAMBERLOW_ALWAYS_INLINE __m128 loadRunningPeaks(const AudioLoopFields& f) {
    const auto& words = *reinterpret_cast<const SharedWords<2>*>(&f.runningInputPeak);
#if defined(__GNUC__) || defined(__clang__)
    __m128 v;
#ifdef __AVX__
    __asm__ volatile("vmovddup %1, %0" : "=x"(v) : "m"(words));
    return v;
#else
    __asm__ volatile("movsd %1, %0" : "=x"(v) : "m"(words));
    return _mm_movelh_ps(v, v);
#endif
#else
    return _mm_castpd_ps(_mm_load1_pd(reinterpret_cast<const double*>(&words)));
#endif
}

// How the stereo loop reads the shared words for every frame. Word by word (kTogether false): the parameters for
// each frame, the output trim where it is used, and the running peaks, each by its own load. Together (true): the
// four parameter words by one load, the run of frames going on while they are the words it began with, so that the
// trims and the on/off reading are made once for the run; and both running peaks by one load. The second takes two
// registers more across the frames, which the plain SSE2 loop, short of registers in the knee, does not spare.
template <bool kTogether>
class SharedReads;

template <>
class SharedReads<false> {
public:
    explicit TAMBERLOW_ALWAYS_INLINE SharedReads(const AudioLoopFields& f) : p(readParameters(f)) {}
    TAMBERLOW_ALWAYS_INLINE float amount() const { return p.amount; }
    TAMBERLOW_ALWAYS_INLINE bool on() const { return p.on; }
    TAMBERLOW_ALWAYS_INLINE __m128 inputGain() const { return _mm_set1_ps(p.inputGain); }
    static TAMBERLOW_ALWAYS_INLINE __m128 outputGain(const AudioLoopFields& f) {
        return _mm_set1_ps(loadRelaxed(f.outputGainLinear));
    }
    // The next frame's parameters; false where the bounds are no longer the amount's.
    template <class Block>
    TAMBERLOW_ALWAYS_INLINE bool next(const AudioLoopFields& f, const Block& block) {
        p = readParameters(f);
        return block.boundsMatch(p.amount);
    }
    // The four meter magnitudes' lanes, and the running peaks the lanes compare with.
    static constexpr bool kInterleaved = false;
    // Before each frame (see SharedReads<true>).
    TAMBERLOW_ALWAYS_INLINE void forFrame() {}
    static TAMBERLOW_ALWAYS_INLINE __m128 meters(__m128 input, __m128 output) { return _mm_movelh_ps(input, output); }
    static TAMBERLOW_ALWAYS_INLINE __m128 runningPeaks(const AudioLoopFields& f) {
        return _mm_shuffle_ps(_mm_set_ss(loadRelaxed(f.runningInputPeak)), _mm_set_ss(loadRelaxed(f.runningOutputPeak)),
                              0);
    }

private:
    FrameParameters p;
};

template <>
class SharedReads<true> {
public:
    explicit TAMBERLOW_ALWAYS_INLINE SharedReads(const AudioLoopFields& f) : words(loadParameterWords(f)) {
        const __m128 w = _mm_castsi128_ps(words);
        const std::uint32_t onOffBits = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(words, 0x55)));
        float onOff;
        std::memcpy(&onOff, &onOffBits, sizeof onOff);
        amountValue = _mm_cvtss_f32(w);
        onValue = isOnForAudio(onOff);
        inputTrim = _mm_shuffle_ps(w, w, 0xAA);
        outputTrim = _mm_shuffle_ps(w, w, 0xFF);
    }
    TAMBERLOW_ALWAYS_INLINE float amount() const { return amountValue; }
    TAMBERLOW_ALWAYS_INLINE bool on() const { return onValue; }
    TAMBERLOW_ALWAYS_INLINE __m128 inputGain() const { return inputTrim; }
    TAMBERLOW_ALWAYS_INLINE __m128 outputGain(const AudioLoopFields&) const { return outputTrim; }
    // The next frame's parameters are the run's while all four words are; then the bounds are the amount's still.
    template <class Block>
    TAMBERLOW_ALWAYS_INLINE bool next(const AudioLoopFields& f, const Block&) const {
        return _mm_movemask_epi8(_mm_cmpeq_epi32(loadParameterWords(f), words)) == 0xFFFF;
    }
    static constexpr bool kInterleaved = true;
    // The run's words, trims and on/off reading as memory operands of each frame's instructions (an empty asm
    // statement that may change them): the registers they would hold across the frames are the knee's, which
    // otherwise spills a term of its polynomial on the chain from one envelope to the next.
    TAMBERLOW_ALWAYS_INLINE void forFrame() {
#if defined(__GNUC__) || defined(__clang__)
        __asm__("" : "+m"(*this));
#endif
    }
    static TAMBERLOW_ALWAYS_INLINE __m128 meters(__m128 input, __m128 output) { return _mm_unpacklo_ps(input, output); }
    static TAMBERLOW_ALWAYS_INLINE __m128 runningPeaks(const AudioLoopFields& f) { return loadRunningPeaks(f); }

private:
    __m128i words;
    __m128 inputTrim, outputTrim;
    float amountValue;
    bool onValue;
};

// Makes `pointer` opaque to the compiler for the frame: the fields' addresses are then offsets of its one register,
// where the compiler would otherwise hold each field's address in a register of its own, out of the loop, and
// spill the block's own pointers for them.
template <class T>
TAMBERLOW_ALWAYS_INLINE void keepAsOneRegister(T*& pointer) {
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(pointer));
#else
    (void)pointer;
#endif
}

// The guard offsets of both channels, made a run of frames ahead in four interleaved streams: stream k
// holds the seeds of frames k, k + 4, k + 8, ..., both channels' in its even 32-bit lanes (where the
// unsigned multiply takes its operands), and steps four advances at a time. The same sequence as
// nextNoiseSeed's, with four multiplies in flight instead of one chain. With AVX2 two 256-bit registers hold the
// four streams, frames 0 and 2 and frames 1 and 3, which halves the steps' and the offsets' instructions.
class GuardOffsetStreams {
public:
    static constexpr std::int32_t kStreams = 4;

    TAMBERLOW_ALWAYS_INLINE GuardOffsetStreams(std::uint32_t first, std::uint32_t second) {
        const __m128i start = evenLanes(first, second);
#ifdef __AVX2__
        frames02 = _mm256_setr_m128i(advance<1>(start), advance<3>(start));
        frames13 = _mm256_setr_m128i(advance<2>(start), advance<4>(start));
#else
        frame0 = advance<1>(start);
        frame1 = advance<2>(start);
        frame2 = advance<3>(start);
        frame3 = advance<4>(start);
#endif
    }

    // Both channels' offsets of the next `frames` frames (up to kStreams - 1 more are written), in pairs
    // from `pairs` on, 16-byte aligned. The streams are left at the last frames written, so that a block's last
    // run takes no step it does not use; a run after another first steps past them.
    TAMBERLOW_ALWAYS_INLINE void write(float* pairs, std::int32_t frames, bool afterAnother) {
        if (afterAnother) step();
        for (std::int32_t k = 0;;) {
#ifdef __AVX2__
            // The four streams in two registers, frames 0 and 2 and frames 1 and 3: one shuffle puts the four
            // frames' pairs in order.
            const __m256i seeds = _mm256_castps_si256(_mm256_shuffle_ps(
                _mm256_castsi256_ps(frames02), _mm256_castsi256_ps(frames13), _MM_SHUFFLE(2, 0, 2, 0)));
            _mm256_storeu_si256(
                reinterpret_cast<__m256i*>(pairs),
                _mm256_or_si256(_mm256_and_si256(seeds, _mm256_set1_epi32(static_cast<int>(kGuardKeptBits))),
                                _mm256_set1_epi32(static_cast<int>(kGuardExponentBits))));
#else
            _mm_store_si128(reinterpret_cast<__m128i*>(pairs), offsets(frame0, frame1));
            _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 4), offsets(frame2, frame3));
#endif
            k += kStreams;
            if (k >= frames) break;
            pairs += 2 * kStreams;
            step();
        }
    }

private:
    static TAMBERLOW_ALWAYS_INLINE __m128i evenLanes(std::uint32_t lane0, std::uint32_t lane2) {
        return _mm_setr_epi32(static_cast<int>(lane0), 0, static_cast<int>(lane2), 0);
    }
    TAMBERLOW_ALWAYS_INLINE void step() {
#ifdef __AVX2__
        constexpr NoiseSteps steps = noiseSteps(kStreams);
        const __m256i multiplier = _mm256_set1_epi64x(static_cast<long long>(steps.multiplier));
        const __m256i increment = _mm256_set1_epi64x(static_cast<long long>(steps.increment));
        frames02 = _mm256_add_epi32(_mm256_mul_epu32(frames02, multiplier), increment);
        frames13 = _mm256_add_epi32(_mm256_mul_epu32(frames13, multiplier), increment);
#else
        frame0 = advance<kStreams>(frame0);
        frame1 = advance<kStreams>(frame1);
        frame2 = advance<kStreams>(frame2);
        frame3 = advance<kStreams>(frame3);
#endif
    }
    // Both lanes' seeds kSteps advances on.
    template <std::uint32_t kSteps>
    static TAMBERLOW_ALWAYS_INLINE __m128i advance(__m128i seeds) {
        constexpr NoiseSteps steps = noiseSteps(kSteps);
        return _mm_add_epi32(_mm_mul_epu32(seeds, evenLanes(steps.multiplier, steps.multiplier)),
                             evenLanes(steps.increment, steps.increment));
    }
#ifdef __AVX2__
    __m256i frames02, frames13;
#else
    // guardOffset of two frames' seeds: both channels' offsets of the first frame, then of the second.
    static TAMBERLOW_ALWAYS_INLINE __m128i offsets(__m128i first, __m128i second) {
        const __m128i seeds = _mm_castps_si128(
            _mm_shuffle_ps(_mm_castsi128_ps(first), _mm_castsi128_ps(second), _MM_SHUFFLE(2, 0, 2, 0)));
        return _mm_or_si128(_mm_and_si128(seeds, _mm_set1_epi32(static_cast<int>(kGuardKeptBits))),
                            _mm_set1_epi32(static_cast<int>(kGuardExponentBits)));
    }
    __m128i frame0, frame1, frame2, frame3;
#endif
};

// Both channels in the lanes of one register, with processPortable's operations in its order. False,
// with nothing done, when the block's rates do not allow it.
template <class Output, class Isa>
TAMBERLOW_ALWAYS_INLINE bool processStereo(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs,
                                           float* const* outputs, std::int32_t sampleFrames) {
    CompressorEngine::StereoBlock<Isa> block(engine);
    if (!block.ratesOrdered()) return false;
    AudioLoopFields* fields = &f;
    const float* in0 = inputs[0];
    const float* in1 = inputs[1];
    float* out0 = outputs[0];
    float* out1 = outputs[1];
    const NoiseSteps blockSteps = noiseSteps(static_cast<std::uint32_t>(sampleFrames));
    const std::uint32_t second = blockSteps.apply(f.noiseSeed);
    GuardOffsetStreams offsetStreams(f.noiseSeed, second);
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    const __m128 fullScale = _mm_set1_ps(1.0f);
    // The guard offsets are made a run of frames ahead, in pairs, which keeps the seeds and their
    // constants out of the registers the recursions need.
    constexpr std::int32_t kRun = 64;
    using Reads = SharedReads<Isa::kReadsWordsTogether>;
    static_assert(kRun % GuardOffsetStreams::kStreams == 0, "runs end where the streams do");
    alignas(16) float offsetPairs[2 * kRun];
    std::int32_t n = 0;
    std::int32_t runStart = 0, runEnd = 0;
    while (n < sampleFrames) {
        if (n == runEnd) {
            runStart = n;
            runEnd = n + (sampleFrames - n < kRun ? sampleFrames - n : kRun);
            offsetStreams.write(offsetPairs, runEnd - n, n != 0);
        }
        const float* offsets = offsetPairs + 2 * (n - runStart);
        // Out-of-line work between runs of frames: new bounds for a new amount, and the lane-by-lane
        // gains of the frame before.
        Reads p(f);
        if (!block.boundsMatch(p.amount())) block.renewBounds(p.amount());
        bool settled;
        for (;;) {
            AudioLoopFields* frameFields = fields;
            if constexpr (Isa::kReadsWordsTogether) {
                // A copy for the frame, so that the register the loop keeps across the frames stays as it is.
                keepAsOneRegister(frameFields);
            } else {
                keepAsOneRegister(fields);
                frameFields = fields;
            }
            p.forFrame();
            double pair;
            std::memcpy(&pair, offsets, sizeof pair);
            offsets += 2;
            const __m128 xo = _mm_add_ps(_mm_unpacklo_ps(_mm_load_ss(in0 + n), _mm_load_ss(in1 + n)),
                                         _mm_castpd_ps(_mm_set_sd(pair)));
            const __m128 gi = _mm_mul_ps(xo, p.inputGain());
            __m128 e;
            settled = block.process(gi, e);
            __m128 y = xo, inputMeter = xo;
            if (TAMBERLOW_LIKELY(p.on())) {
                y = _mm_mul_ps(e, p.outputGain(*frameFields));
                inputMeter = gi;
            }
            Output::store(out0 + n, _mm_cvtss_f32(y));
            Output::store(out1 + n, _mm_cvtss_f32(_mm_shuffle_ps(y, y, 1)));
            // meterMagnitude for the four meter values at once (the minimum keeps a NaN NaN), held
            // against the running peaks read for the frame; only a magnitude above them takes raisePeaks,
            // which raises them as processPortable's order does.
            const __m128 magnitude = _mm_min_ps(fullScale, _mm_and_ps(p.meters(inputMeter, y), absMask));
            const __m128 peaks = p.runningPeaks(*frameFields);
            const int rises = _mm_movemask_ps(_mm_cmpgt_ps(magnitude, peaks));
            if (rises != 0) raisePeaks<Reads::kInterleaved>(*frameFields, magnitude, peaks, rises);
            ++n;
            if (!settled || n == runEnd || !p.next(*frameFields, block)) break;
        }
        if (!settled) block.settle();
    }
    block.finish();
    f.noiseSeed = blockSteps.apply(second);
    return true;
}
#endif

}  // namespace

#ifdef TAMBERLOW_STEREO_FUSED
// runAudioLoop with the fused block, from audio_loop_fused.cpp.
template <class Output>
void runAudioLoopFused(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                       std::int32_t sampleFrames);
#endif
