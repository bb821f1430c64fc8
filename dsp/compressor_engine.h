// CompressorEngine: two channels of 340 Hz high-pass, 4 kHz low-pass and a feedback RMS compressor, by the sample or by
// the block.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

#include "dsp/compiler.h"
#include "dsp/knee_table.h"
#include "dsp/shared_words.h"

class CompressorEngine {
public:
    static constexpr int kNumChannels = 2;
    // The threshold is amount x -48 dB; above it the gain falls by 40 dB over the next 13 dB of level, by the slope
    // -40/13 held as a float, and then stays 40 dB down. The gain is 10^(reduction x 0.05).
    static constexpr float kThresholdRangeDb = -48.0f;
    static constexpr float kKneeWidthDb = 13.0f;
    static constexpr float kMaxReductionDb = -40.0f;
    static constexpr float kReductionSlope = kMaxReductionDb / kKneeWidthDb;
    static constexpr float kGainExponentPerDb = 0.05f;
    // The gain at full reduction, 10^(-40 x 0.05f): the exponent is -2 exactly in single precision. The knee's top
    // reaches it too: 13 dB of the slope rounds to -40 dB.
    static constexpr float kFullReductionGain = 0.01f;
    static_assert(kMaxReductionDb * kGainExponentPerDb == -2.0f && kKneeWidthDb * kReductionSlope == kMaxReductionDb);
    // The lowest threshold, reached at an amount of 10: below the level of every non-zero float
    // envelope (-448.5 dB) even with the knee's 13 dB added, so everything but an envelope of exactly 0
    // is fully reduced, as ever larger amounts would have it, while the threshold stays finite (at
    // minus infinity, silence would give a NaN gain).
    static constexpr float kThresholdFloorDb = -480.0f;

    // amount x -48 dB, no lower than the floor; a NaN amount stays NaN.
    static float thresholdForAmount(float amount) {
        const float threshold = amount * kThresholdRangeDb;
        return threshold < kThresholdFloorDb ? kThresholdFloorDb : threshold;
    }
    // The next gain for a detected level and threshold, by the reduction rule with its strict corners.
    static float gainForLevel(float levelDb, float thresholdDb);

    CompressorEngine();

    // A rate of 0 or below keeps the stored rate; the coefficients are recomputed either way.
    void setSampleRate(std::int32_t rate);

    float processSample(float input, float amount, std::int32_t channel);

    // One channel's states; the level is derived from the envelope where it is read.
    struct ChannelState {
        float highPassState = 0.0f;
        float lowPassState = 0.0f;
        float envelope = 0.0f;
        float gain = 1.0f;
        float levelDb() const { return levelForEnvelope(envelope); }
    };
    // An envelope's level in dB; minus infinity at 0.
    static float levelForEnvelope(float envelope) { return 10.0f * std::log10(envelope); }
    const ChannelState& channelState(std::int32_t channel) const { return channels[channel]; }
    ChannelState& channelState(std::int32_t channel) { return channels[channel]; }

    // Read access for tests and the effect; the audio thread owns the states.
    std::int32_t getSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
    float getAttackRate() const { return attackRate.load(std::memory_order_relaxed); }
    float getReleaseRate() const { return releaseRate.load(std::memory_order_relaxed); }
    float getHighPassCoeff() const { return highPassCoeff.load(std::memory_order_relaxed); }
    float getHighPassGain() const { return highPassGain.load(std::memory_order_relaxed); }
    float getLowPassCoeff() const { return lowPassCoeff.load(std::memory_order_relaxed); }
    float getLowPassGain() const { return lowPassGain.load(std::memory_order_relaxed); }

    // The processing loop's way in, one block at a time: the coefficients read once, the states in locals until
    // finish(), and the reduction rule decided on the envelope's bit pattern by the knee table (no logarithm
    // outside a hair's breadth of the two corners). Block (engine_block.h) takes one channel's sample at a time in
    // plain C++; StereoBlock (stereo_block.h, SSE2) both channels of a frame at once, with the same float
    // operations in the same order, so the two give the same bits. Its instruction set Isa may form the step its
    // own way within the reference's bounds: with fused multiply-adds and AVX2 (audio_loop_fused.cpp) it carries
    // the squared gain, so that the envelope step takes no product of the gain, and forms the knee by permutes.
    class Block;
    template <class Isa>
    class StereoBlock;

    // What the fused StereoBlock carries from a block to the next besides the states: the squared gain its
    // envelope step takes, as a power and a factor (see audio_loop_fused.cpp), per channel, with the gain they
    // were made with. A channel whose gain is another by then (another path ran) starts from gain^2 and 1.
    struct SquaredGains {
        float gain[kNumChannels] = {1.0f, 1.0f};
        float power[kNumChannels] = {1.0f, 1.0f};
        float scale[kNumChannels] = {1.0f, 1.0f};
        bool unity = true;  // both powers and factors 1
    };

    // Whether a block of `frames` frames gives the same bits without flush-to-zero as with it, so that the loop may
    // leave the processor's mode alone (reading and writing it costs as much as a 1-frame block's whole step). So
    // it is while both envelopes start at 2^-40 or more: the release takes at most a quarter of an envelope per
    // frame, so over the block it stays above 2^-67, where every subnormal result there can be (a square, or an
    // envelope step, that small) vanishes in the sum with the envelope, as its flushed zero does. The filters must
    // carry more than the guard offset's level too, only because subnormal results are slow where not flushed.
    static constexpr std::int32_t kShortBlockFrames = 64;
    TAMBERLOW_ALWAYS_INLINE bool keepsClearOfSubnormals(std::int32_t frames) const {
        constexpr float kEnvelopeFloor = 0x1p-40f;
        constexpr float kFilterFloor = 0x1p-50f;
        if (frames > kShortBlockFrames || !(loadRelaxed(releaseRate) <= 0.25f)) return false;
#ifdef TAMBERLOW_STEREO_SSE2
        // Each channel's states by one 16-byte load, as the blocks store them: single floats' loads would wait for
        // the store to retire instead of taking its data. (No lambda here: the loop's processor-specific
        // compilation would emit a copy of it.)
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 floors = _mm_setr_ps(0.0f, kFilterFloor, kEnvelopeFloor, 0.0f);
        const __m128 first = _mm_and_ps(_mm_loadu_ps(&channels[0].highPassState), magnitude);
        const __m128 second = _mm_and_ps(_mm_loadu_ps(&channels[1].highPassState), magnitude);
        return (_mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(first, floors), _mm_cmpge_ps(second, floors))) & 6) == 6;
#else
        return channels[0].envelope >= kEnvelopeFloor && std::fabs(channels[0].lowPassState) >= kFilterFloor &&
               channels[1].envelope >= kEnvelopeFloor && std::fabs(channels[1].lowPassState) >= kFilterFloor;
#endif
    }

    // Whether both channels rest in digital silence as flush-to-zero leaves them: envelopes 0 and gains 1 (the fused
    // block's squares too), the filters between 2^-80 and 2^-40 and the filter coefficients at least 2^-8. From there
    // a frame of inputs within 2^-40 and trims within 2^-4..2^4 makes no subnormal result in its filters, output or
    // meters: each sum has an operand of 2^-k or more (the guard offset, or a coefficient times a state), so it is
    // 0 or at least 2^-(k+24), and the smallest product, the output, stays above 2^-125. Only the envelope step can
    // underflow, which the loop's frame from rest flushes by hand (AtRest). The knee must be made for the amount
    // already: its renewal is left to blocks under flush-to-zero.
    TAMBERLOW_ALWAYS_INLINE bool atRest(float amount) const {
#ifdef TAMBERLOW_STEREO_SSE2
        constexpr float kLow = 0x1p-80f, kHigh = 0x1p-40f;
        const __m128 states0 = _mm_loadu_ps(&channels[0].highPassState);
        const __m128 states1 = _mm_loadu_ps(&channels[1].highPassState);
        // The envelopes first, by their bits together: in a quiet passage they have not come to rest, and that is the
        // whole test there.
        if (!(_mm_movemask_ps(_mm_cmpeq_ps(_mm_or_ps(states0, states1), _mm_setzero_ps())) & 4)) return false;
        const __m128 magnitude = _mm_castsi128_ps(_mm_setr_epi32(0x7FFFFFFF, 0x7FFFFFFF, -1, -1));
        const __m128 low = _mm_setr_ps(kLow, kLow, 0.0f, 1.0f), high = _mm_setr_ps(kHigh, kHigh, 0.0f, 1.0f);
        const __m128 first = _mm_and_ps(states0, magnitude), second = _mm_and_ps(states1, magnitude);
        const __m128 inside = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(first, low), _mm_cmple_ps(first, high)),
                                         _mm_and_ps(_mm_cmpge_ps(second, low), _mm_cmple_ps(second, high)));
        if (_mm_movemask_ps(inside) != 15 || !squaredGains.unity || !knee.madeFor(amount)) return false;
        const __m128 coefficients = _mm_setr_ps(loadRelaxed(highPassCoeff), loadRelaxed(highPassGain),
                                                loadRelaxed(lowPassCoeff), loadRelaxed(lowPassGain));
        return _mm_movemask_ps(_mm_cmpge_ps(coefficients, _mm_set1_ps(0x1p-8f))) == 15;
#else
        (void)amount;
        return false;
#endif
    }

    // Whether the loop takes the fused StereoBlock (fused multiply-adds and AVX2): the processor's answer at
    // construction. Tests and benchmarks may turn it off, never on where it is missing.
    bool usesFusedMultiplyAdd() const { return fusedMultiplyAdd; }
    void allowFusedMultiplyAdd(bool allowed) { fusedMultiplyAdd = allowed && processorHasFusedMultiplyAdd(); }
    static bool processorHasFusedMultiplyAdd();

private:
    // The six rate-dependent coefficients as a step reads them; V is a float, or a register of lanes.
    template <class V>
    struct Coefficients {
        V highPassCoeff, highPassGain, lowPassCoeff, lowPassGain, attackRate, releaseRate;
    };
    TAMBERLOW_ALWAYS_INLINE Coefficients<float> coefficients() const {
        return {loadRelaxed(highPassCoeff), loadRelaxed(highPassGain), loadRelaxed(lowPassCoeff),
                loadRelaxed(lowPassGain),   loadRelaxed(attackRate),   loadRelaxed(releaseRate)};
    }

    // The step's filters: the high-pass, then the low-pass.
    template <class V>
    static TAMBERLOW_ALWAYS_INLINE V filter(V input, const Coefficients<V>& c, V& highPass, V& lowPass) {
        const V w = input + c.highPassCoeff * highPass;
        const V hp = (w - highPass) * c.highPassGain;
        highPass = w;
        const V v = hp + c.lowPassCoeff * lowPass;
        lowPass = v;
        return v * c.lowPassGain;
    }
    // The step up to its output: the filters and the gain the channel's previous step chose.
    template <class V>
    static TAMBERLOW_ALWAYS_INLINE V filterAndGain(V input, const Coefficients<V>& c, V& highPass, V& lowPass, V gain) {
        return gain * filter(input, c, highPass, lowPass);
    }
    // The envelope's step toward out^2: the attack rate if it rises, the release rate otherwise (also for NaN).
    static TAMBERLOW_ALWAYS_INLINE float envelopeStep(float out, float envelope, const Coefficients<float>& c) {
        const float d = out * out - envelope;
        return envelope + d * (d > 0.0f ? c.attackRate : c.releaseRate);
    }
    // Below 40 Hz the release step exceeds 1 and overshoots a falling level to below zero, where the
    // envelope's logarithm would be NaN. Where the step is at most 1 the envelope is never negative,
    // so this changes no bit there; a NaN passes, for the reset that follows.
    static TAMBERLOW_ALWAYS_INLINE float nonNegativeEnvelope(float envelope) {
        return envelope < 0.0f ? 0.0f : envelope;
    }
    // A non-finite sample would otherwise stay in the recursions for the life of the instance. x - x is 0 for
    // every finite x and NaN otherwise, so one comparison checks all three states.
    static TAMBERLOW_ALWAYS_INLINE bool isFinite(const ChannelState& s) {
        return (s.highPassState - s.highPassState) + (s.lowPassState - s.lowPassState) + (s.envelope - s.envelope) ==
               0.0f;
    }

    // The blocks' reduction rule: true, with the next gain, where the knee table's regions decide it.
    TAMBERLOW_ALWAYS_INLINE bool regionGain(std::uint32_t envelopeBits, float& gain) const;
    // Where they do not (next to a corner, or an envelope negative or not finite): processSample's non-negative
    // envelope and reset, and the gain by the regions or by the decibel rule, out of line.
    TAMBERLOW_ALWAYS_INLINE void settle(ChannelState& s) const {
        // A filter state cannot turn non-finite without the envelope doing so in the same step (the coefficients
        // and the gain are positive), so only this path needs the test.
        if (!isFinite(s)) {
            s = ChannelState{};
        } else {
            s.envelope = nonNegativeEnvelope(s.envelope);
            s.gain = blockGain(s.envelope);
        }
    }
    float blockGain(float envelope) const;

    // Written by the thread that sets the rate while the audio thread reads them: whole words, relaxed.
    std::atomic<std::int32_t> sampleRate{0};
    std::atomic<float> attackRate{0.0f};
    std::atomic<float> releaseRate{0.0f};
    std::atomic<float> highPassCoeff{0.0f};
    std::atomic<float> highPassGain{0.0f};
    std::atomic<float> lowPassCoeff{0.0f};
    std::atomic<float> lowPassGain{0.0f};

    ChannelState channels[kNumChannels];
    SquaredGains squaredGains;
    KneeTable knee;  // the audio thread's alone
    bool fusedMultiplyAdd;
};

inline float CompressorEngine::gainForLevel(float levelDb, float thresholdDb) {
    // Below the threshold and above the knee the power of ten is a constant: 10^0 and 10^(-40 * 0.05f).
    if (thresholdDb + kKneeWidthDb < levelDb) return kFullReductionGain;
    if (levelDb < thresholdDb) return 1.0f;
    const float reductionDb = (levelDb - thresholdDb) * kReductionSlope;
    return static_cast<float>(std::pow(10.0, static_cast<double>(reductionDb * kGainExponentPerDb)));
}

inline float CompressorEngine::processSample(float input, float amount, std::int32_t channel) {
    ChannelState& s = channels[channel];
    const Coefficients<float> c = coefficients();
    const float out = filterAndGain(input, c, s.highPassState, s.lowPassState, s.gain);
    s.envelope = nonNegativeEnvelope(envelopeStep(out, s.envelope, c));
    s.gain = gainForLevel(s.levelDb(), thresholdForAmount(amount));
    if (!isFinite(s)) s = ChannelState{};
    return out;
}

TAMBERLOW_ALWAYS_INLINE bool CompressorEngine::regionGain(std::uint32_t envelopeBits, float& gain) const {
    const ReductionBounds& b = knee.bounds();
    // Laid out first: quiet passages and silence are below.
    if (TAMBERLOW_LIKELY(envelopeBits < b.belowBits)) {
        gain = 1.0f;
    } else if (envelopeBits >= b.kneeLowBits && envelopeBits <= b.kneeHighBits) {
        gain = knee.kneeGain(envelopeBits);
    } else if (envelopeBits > b.aboveBits && envelopeBits < 0x7F800000u) {
        gain = kFullReductionGain;
    } else {
        return false;
    }
    return true;
}
