// CompressorEngine: two channels of 340 Hz high-pass, 4 kHz low-pass and a feedback RMS compressor, by the sample or by
// the block.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
#define TAMBERLOW_ALWAYS_INLINE inline __attribute__((always_inline))
// Code layout only: the expected branch falls through.
#define TAMBERLOW_LIKELY(condition) __builtin_expect(!!(condition), 1)
#else
#define TAMBERLOW_ALWAYS_INLINE inline
#define TAMBERLOW_LIKELY(condition) (condition)
#endif

// SSE2 is part of every x86 build (the 32-bit one is compiled for it); elsewhere the block path runs
// channel by channel in plain C++.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <immintrin.h>
#define TAMBERLOW_STEREO_SSE2 1
#endif

class CompressorEngine {
public:
    static constexpr int kNumChannels = 2;
    // -40/13 dB of reduction per dB of level above the threshold, held as a float.
    static constexpr float kReductionSlope = -40.0f / 13.0f;
    static constexpr float kKneeWidthDb = 13.0f;
    static constexpr float kMaxReductionDb = -40.0f;
    static constexpr float kThresholdRangeDb = -48.0f;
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

    CompressorEngine();

    // A rate of 0 or below keeps the stored rate; the coefficients are recomputed either way.
    void setSampleRate(std::int32_t rate);

    float processSample(float input, float amount, std::int32_t channel);

    // Read access for tests and the effect; the audio thread owns the states.
    std::int32_t getSampleRate() const { return sampleRate.load(std::memory_order_relaxed); }
    float getAttackRate() const { return attackRate.load(std::memory_order_relaxed); }
    float getReleaseRate() const { return releaseRate.load(std::memory_order_relaxed); }
    float getHighPassCoeff() const { return highPassCoeff.load(std::memory_order_relaxed); }
    float getHighPassGain() const { return highPassGain.load(std::memory_order_relaxed); }
    float getLowPassCoeff() const { return lowPassCoeff.load(std::memory_order_relaxed); }
    float getLowPassGain() const { return lowPassGain.load(std::memory_order_relaxed); }

    struct ChannelState {
        float highPassState = 0.0f;
        float lowPassState = 0.0f;
        float envelope = 0.0f;
        float levelDb = 0.0f;
        float gain = 1.0f;
    };
    const ChannelState& channelState(std::int32_t channel) const { return channels[channel]; }
    ChannelState& channelState(std::int32_t channel) { return channels[channel]; }

    // The next gain for a detected level and threshold, by the reduction rule with its strict corners.
    static float gainForLevel(float levelDb, float thresholdDb);

    // The processing loop's way in: one block at a time, the coefficients read once and the states
    // in locals until finish(). The steps are processSample's, but the reduction rule is decided on
    // the envelope's bit pattern (no logarithm outside a hair's breadth of the two corners) and the
    // knee's power of ten is a tabled power of the envelope. Block takes the channels one sample at
    // a time; StereoBlock (SSE2) takes both at once, channel 0 in lane 0 and channel 1 in lane 1,
    // with the same float operations in the same order, so the two give the same bits. Fused, it
    // forms three steps with fused multiply-adds (one rounding where there were two).
    class Block;
#ifdef TAMBERLOW_STEREO_SSE2
    template <bool Fused>
    class StereoBlock;
#endif

    // Whether the loop takes the fused StereoBlock: the processor's answer at construction. Tests and
    // benchmarks may turn it off, never on where it is missing.
    bool usesFusedMultiplyAdd() const { return fusedMultiplyAdd; }
    void allowFusedMultiplyAdd(bool allowed) { fusedMultiplyAdd = allowed && processorHasFusedMultiplyAdd(); }
    static bool processorHasFusedMultiplyAdd();

    // Bit patterns of non-negative envelopes that decide the reduction rule for one amount. They sit a
    // relative 1e-4 (0.0004 dB) inside the corners; envelopes between them and the corners, and
    // envelopes that are negative or not finite, take the exact decibel path.
    struct ReductionBounds {
        std::uint32_t amountBits;  // the amount these were made for
        float thresholdDb;
        std::uint32_t belowBits;     // under this: below the threshold, gain 1
        std::uint32_t kneeLowBits;   // from this ...
        std::uint32_t kneeHighBits;  // ... to this: inside the knee
        std::uint32_t aboveBits;     // over this (and finite): above threshold + 13 dB, gain 0.01
    };
    static ReductionBounds boundsForAmount(float amount);

    // In the knee 10^(0.05 k (10 log10 e - T)) = 10^(-0.05 k T) * e^(0.5 k), with k and 0.05 the
    // float constants of the reduction rule. e^(0.5 k) is split by the envelope's exponent and the
    // top kSegmentBits of its mantissa m: a tabled power of two, and m^(0.5 k) as the Taylor series
    // to second order about the segment's centre c, in u = m - c (exact, as c has 10 bits); with
    // |u| <= 2^-9 the series is good to 2e-8.
    static constexpr double kKneeExponent = 10.0 * static_cast<double>(0.05f) * static_cast<double>(kReductionSlope);
    static constexpr int kSegmentBits = 8;

private:
    // Written by the thread that sets the rate while the audio thread reads them: whole words, relaxed.
    std::atomic<std::int32_t> sampleRate{0};
    std::atomic<float> attackRate{0.0f};
    std::atomic<float> releaseRate{0.0f};
    std::atomic<float> highPassCoeff{0.0f};
    std::atomic<float> highPassGain{0.0f};
    std::atomic<float> lowPassCoeff{0.0f};
    std::atomic<float> lowPassGain{0.0f};

    ChannelState channels[kNumChannels];

    // The audio thread's alone: the bounds of the amount last used and the knee's exponent factors
    // for its threshold, kept across blocks. Renewed out of line, so that a block's locals never have
    // their address taken.
    ReductionBounds bounds;
    bool fusedMultiplyAdd;
    float exponentScale[256];  // 10^(-0.05 k T) * 2^((biased exponent - 127) * 0.5 k)
    void renewBounds(float amount);

    // The segments of the mantissa, shared by every threshold, four floats each for one 16-byte load:
    // the centre c, then c^p, p c^(p-1) and p (p-1) / 2 c^(p-2) with p = 0.5 k. Loaded unaligned: the
    // engine is heap memory, and 32-bit Windows heaps promise only 8-byte alignment.
    float segments[4 << kSegmentBits];
    // Where a bit pattern's segment starts in `segments`: the mantissa's top bits, times four.
    static constexpr std::uint32_t segmentOffset(std::uint32_t bits) {
        return (bits >> (23 - kSegmentBits - 2)) & (((1u << kSegmentBits) - 1u) << 2);
    }

    // Below 40 Hz the release step exceeds 1 and overshoots a falling level to below zero, where the
    // envelope's logarithm would be NaN. Where the step is at most 1 the envelope is never negative,
    // so this changes no bit there; a NaN passes, for the reset that follows.
    static TAMBERLOW_ALWAYS_INLINE float nonNegativeEnvelope(float envelope) {
        return envelope < 0.0f ? 0.0f : envelope;
    }

    // The gain for an envelope bit pattern inside the knee; the block paths' one formula for it.
    TAMBERLOW_ALWAYS_INLINE float kneeGain(std::uint32_t bits) const;
    // The next gain by the bounds, or by the decibel rule next to the corners; for one lane of a block.
    float laneGain(float envelope) const;
};

inline float CompressorEngine::gainForLevel(float levelDb, float thresholdDb) {
    // Below the threshold and above the knee the power of ten is a constant: 10^0 and 10^(-40 * 0.05f).
    if (thresholdDb + kKneeWidthDb < levelDb) return 0.01f;
    if (levelDb < thresholdDb) return 1.0f;
    const float reductionDb = (levelDb - thresholdDb) * kReductionSlope;
    return static_cast<float>(std::pow(10.0, static_cast<double>(reductionDb * 0.05f)));
}

inline float CompressorEngine::processSample(float input, float amount, std::int32_t channel) {
    constexpr auto relaxed = std::memory_order_relaxed;
    ChannelState& s = channels[channel];
    const float threshold = thresholdForAmount(amount);

    const float w = input + highPassCoeff.load(relaxed) * s.highPassState;
    const float hp = (w - s.highPassState) * highPassGain.load(relaxed);
    s.highPassState = w;

    const float v = hp + lowPassCoeff.load(relaxed) * s.lowPassState;
    const float lp = v * lowPassGain.load(relaxed);
    s.lowPassState = v;

    const float out = s.gain * lp;

    const float d = out * out - s.envelope;
    const float rate = d > 0.0f ? attackRate.load(relaxed) : releaseRate.load(relaxed);
    s.envelope = nonNegativeEnvelope(s.envelope + d * rate);

    s.levelDb = 10.0f * std::log10(s.envelope);
    s.gain = gainForLevel(s.levelDb, threshold);

    // A non-finite sample would otherwise stay in the recursions for the life of the instance.
    // x - x is 0 for every finite x and NaN otherwise, so one comparison checks all three states.
    if (!((s.highPassState - s.highPassState) + (s.lowPassState - s.lowPassState) + (s.envelope - s.envelope) == 0.0f))
        s = ChannelState{};
    return out;
}

TAMBERLOW_ALWAYS_INLINE float CompressorEngine::kneeGain(std::uint32_t bits) const {
    const std::uint32_t mantissaBits = (bits & 0x007FFFFFu) | 0x3F800000u;
    float mantissa;
    std::memcpy(&mantissa, &mantissaBits, sizeof mantissa);
    const float* segment = segments + segmentOffset(bits);
    const float scale = exponentScale[bits >> 23];
    // The terms take the exponent's factor while u is formed, and the two halves are independent,
    // so that the chain from the envelope to the gain stays short.
    const float u = mantissa - segment[0];
    const float linear = segment[1] * scale + segment[2] * scale * u;
    const float square = segment[3] * scale * (u * u);
    return linear + square;
}

class CompressorEngine::Block {
public:
    explicit Block(CompressorEngine& owner)
        : engine(owner),
          highPassCoeff(owner.highPassCoeff.load(std::memory_order_relaxed)),
          highPassGain(owner.highPassGain.load(std::memory_order_relaxed)),
          lowPassCoeff(owner.lowPassCoeff.load(std::memory_order_relaxed)),
          lowPassGain(owner.lowPassGain.load(std::memory_order_relaxed)),
          attackRate(owner.attackRate.load(std::memory_order_relaxed)),
          releaseRate(owner.releaseRate.load(std::memory_order_relaxed)),
          lanes{laneOf(owner.channels[0]), laneOf(owner.channels[1])} {}

    // One sample of one channel; `frame` is its index in the block. The channel is a template
    // argument so that both channels' states stay in registers.
    template <int Channel>
    TAMBERLOW_ALWAYS_INLINE float process(float input, float amount, std::int32_t frame);

    // Stores the states back after `frames` samples of each channel.
    void finish(std::int32_t frames) {
        if (frames <= 0) return;
        store(lanes[0], resetFrame[0], frames, engine.channels[0]);
        store(lanes[1], resetFrame[1], frames, engine.channels[1]);
    }

private:
    struct Lane {
        float highPass, lowPass, envelope, gain;
    };
    static Lane laneOf(const ChannelState& s) { return Lane{s.highPassState, s.lowPassState, s.envelope, s.gain}; }
    static void store(const Lane& lane, std::int32_t resetFrame, std::int32_t frames, ChannelState& s) {
        s.highPassState = lane.highPass;
        s.lowPassState = lane.lowPass;
        s.envelope = lane.envelope;
        s.gain = lane.gain;
        // The level is a function of the envelope alone, so only the last one is needed; a reset on the
        // last sample leaves it at its construction value.
        s.levelDb = resetFrame == frames - 1 ? 0.0f : 10.0f * std::log10(lane.envelope);
    }

    CompressorEngine& engine;
    const float highPassCoeff, highPassGain, lowPassCoeff, lowPassGain, attackRate, releaseRate;
    Lane lanes[kNumChannels];
    std::int32_t resetFrame[kNumChannels] = {-1, -1};
};

template <int Channel>
TAMBERLOW_ALWAYS_INLINE float CompressorEngine::Block::process(float input, float amount, std::int32_t frame) {
    std::uint32_t amountBits;
    std::memcpy(&amountBits, &amount, sizeof amountBits);
    if (amountBits != engine.bounds.amountBits) engine.renewBounds(amount);
    Lane& s = lanes[Channel];

    const float w = input + highPassCoeff * s.highPass;
    const float hp = (w - s.highPass) * highPassGain;
    s.highPass = w;

    const float v = hp + lowPassCoeff * s.lowPass;
    const float lp = v * lowPassGain;
    s.lowPass = v;

    const float out = s.gain * lp;

    const float d = out * out - s.envelope;
    const float rate = d > 0.0f ? attackRate : releaseRate;
    s.envelope = s.envelope + d * rate;

    // Non-negative floats order as their bit patterns; negative ones, infinities and NaNs all lie at
    // or above 0x7F800000 and fall through to the exact path.
    std::uint32_t e;
    std::memcpy(&e, &s.envelope, sizeof e);
    const ReductionBounds& b = engine.bounds;
    if (e < b.belowBits) {
        s.gain = 1.0f;
    } else if (e >= b.kneeLowBits && e <= b.kneeHighBits) {
        s.gain = engine.kneeGain(e);
    } else if (e > b.aboveBits && e < 0x7F800000u) {
        s.gain = 0.01f;
    } else if (s.highPass - s.highPass == 0.0f && s.lowPass - s.lowPass == 0.0f && s.envelope - s.envelope == 0.0f) {
        // A negative envelope comes only this way, so it is kept non-negative here, before anything
        // reads it, and the common paths carry no extra step.
        s.envelope = nonNegativeEnvelope(s.envelope);
        s.gain = engine.laneGain(s.envelope);
    } else {
        // As in processSample. A filter state cannot turn non-finite without the envelope doing so in
        // the same step (the coefficients and the gain are positive), so only this branch needs the test.
        s = Lane{0.0f, 0.0f, 0.0f, 1.0f};
        resetFrame[Channel] = frame;
    }
    return out;
}

#ifdef TAMBERLOW_STEREO_SSE2
// The 32-bit words in lanes 0 and 1: one move on x86-64.
TAMBERLOW_ALWAYS_INLINE void lanesOf(__m128i v, std::uint32_t& lane0, std::uint32_t& lane1) {
#if defined(__x86_64__) || defined(_M_X64)
    const std::uint64_t both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
    lane0 = static_cast<std::uint32_t>(both);
    lane1 = static_cast<std::uint32_t>(both >> 32);
#else
    lane0 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
    lane1 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 0x55)));
#endif
}

template <bool Fused>
class CompressorEngine::StereoBlock {
public:
    // Inline, like everything else here: a block whose address escapes keeps its states in memory.
    explicit StereoBlock(CompressorEngine& owner);

    // Whether the rates are ordered as every positive sample rate orders them, attack above release
    // above 0; only then does the larger of the two envelope steps stand for the rate rule. (A rate
    // change caught half way could break it; such a block takes Block.)
    bool ratesOrdered() const { return ordered; }

    // The bounds are the amount's; else renewBounds(amount) before the next frame.
    TAMBERLOW_ALWAYS_INLINE bool boundsMatch(float amount) const {
        std::uint32_t bits;
        std::memcpy(&bits, &amount, sizeof bits);
        return bits == engine.bounds.amountBits;
    }
    void renewBounds(float amount) {
        engine.renewBounds(amount);
        belowKey = orderKey(engine.bounds.belowBits);
    }

    // One frame: both channels' samples in lanes 0 and 1, lanes 2 and 3 zero; `out` gets the outputs
    // alike. False when the next gains are not yet decided (the channels disagree, or one is next to
    // a corner or not finite): then settle(frame) must follow before the next frame. Neither this
    // nor boundsMatch calls out of line, so that a loop of them keeps the states in registers.
    TAMBERLOW_ALWAYS_INLINE bool process(__m128 input, __m128& out);
    // Lane by lane: the envelope kept non-negative, the next gains by the bounds or the decibel rule,
    // and processSample's reset of a channel whose state is no longer finite.
    TAMBERLOW_ALWAYS_INLINE void settle(std::int32_t frame);

    // Stores the states back after `frames` frames.
    void finish(std::int32_t frames);

private:
    TAMBERLOW_ALWAYS_INLINE __m128 kneeGains(__m128i bits) const;
    static __m128i orderKey(std::uint32_t bits) { return _mm_set1_epi32(static_cast<int>(bits ^ 0x80000000u)); }

    CompressorEngine& engine;
    __m128 highPassCoeff, highPassGain, lowPassCoeff, lowPassGain, attackRate, releaseRate;
    __m128 highPass, lowPass, envelope, gain;
    __m128i belowKey;  // the bound with its sign bit flipped, so that a signed compare orders as unsigned
    std::int32_t resetFrame[kNumChannels] = {-1, -1};
    bool ordered;
};

template <bool Fused>
TAMBERLOW_ALWAYS_INLINE CompressorEngine::StereoBlock<Fused>::StereoBlock(CompressorEngine& owner) : engine(owner) {
    constexpr auto relaxed = std::memory_order_relaxed;
    const float attack = owner.attackRate.load(relaxed);
    const float release = owner.releaseRate.load(relaxed);
    ordered = attack > release && release > 0.0f;
    attackRate = _mm_set1_ps(attack);
    releaseRate = _mm_set1_ps(release);
    highPassCoeff = _mm_set1_ps(owner.highPassCoeff.load(relaxed));
    highPassGain = _mm_set1_ps(owner.highPassGain.load(relaxed));
    lowPassCoeff = _mm_set1_ps(owner.lowPassCoeff.load(relaxed));
    lowPassGain = _mm_set1_ps(owner.lowPassGain.load(relaxed));
    const ChannelState& c0 = owner.channels[0];
    const ChannelState& c1 = owner.channels[1];
    highPass = _mm_setr_ps(c0.highPassState, c1.highPassState, 0.0f, 0.0f);
    lowPass = _mm_setr_ps(c0.lowPassState, c1.lowPassState, 0.0f, 0.0f);
    envelope = _mm_setr_ps(c0.envelope, c1.envelope, 0.0f, 0.0f);
    gain = _mm_setr_ps(c0.gain, c1.gain, 0.0f, 0.0f);
    belowKey = orderKey(owner.bounds.belowBits);
}

template <bool Fused>
TAMBERLOW_ALWAYS_INLINE void CompressorEngine::StereoBlock<Fused>::finish(std::int32_t frames) {
    if (frames <= 0) return;
    alignas(16) float hp[4], lp[4], env[4], g[4];
    _mm_store_ps(hp, highPass);
    _mm_store_ps(lp, lowPass);
    _mm_store_ps(env, envelope);
    _mm_store_ps(g, gain);
    for (int ch = 0; ch < kNumChannels; ++ch) {
        ChannelState& s = engine.channels[ch];
        s.highPassState = hp[ch];
        s.lowPassState = lp[ch];
        s.envelope = env[ch];
        s.gain = g[ch];
        // As Block stores it: the level of the last envelope, or 0 after a reset on the last frame.
        s.levelDb = resetFrame[ch] == frames - 1 ? 0.0f : 10.0f * std::log10(env[ch]);
    }
}

template <bool Fused>
TAMBERLOW_ALWAYS_INLINE bool CompressorEngine::StereoBlock<Fused>::process(__m128 input, __m128& out) {
    const __m128 w = _mm_add_ps(input, _mm_mul_ps(highPassCoeff, highPass));
    const __m128 hp = _mm_mul_ps(_mm_sub_ps(w, highPass), highPassGain);
    highPass = w;

    const __m128 v = _mm_add_ps(hp, _mm_mul_ps(lowPassCoeff, lowPass));
    const __m128 lp = _mm_mul_ps(v, lowPassGain);
    lowPass = v;

    out = _mm_mul_ps(gain, lp);

    // d > 0 takes the attack rate: with attack > release > 0 that is the larger product (or sum),
    // rounding included, and d <= 0 (or NaN) makes the release one the larger (or both NaN).
    if constexpr (Fused) {
        const __m128 d = _mm_fmsub_ps(out, out, envelope);
        envelope = _mm_max_ps(_mm_fmadd_ps(d, attackRate, envelope), _mm_fmadd_ps(d, releaseRate, envelope));
    } else {
        const __m128 d = _mm_sub_ps(_mm_mul_ps(out, out), envelope);
        envelope = _mm_add_ps(envelope, _mm_max_ps(_mm_mul_ps(d, attackRate), _mm_mul_ps(d, releaseRate)));
    }

    const __m128i bits = _mm_castps_si128(envelope);
    const __m128i key = _mm_xor_si128(bits, _mm_set1_epi32(static_cast<int>(0x80000000u)));
    // Lanes 2 and 3 hold a zero envelope, below every threshold but an unbounded one.
    if (TAMBERLOW_LIKELY(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(key, belowKey))) == 15)) {
        gain = _mm_setr_ps(1.0f, 1.0f, 0.0f, 0.0f);
        return true;
    }
    const ReductionBounds& b = engine.bounds;
    const __m128i outsideKnee =
        _mm_or_si128(_mm_cmplt_epi32(key, orderKey(b.kneeLowBits)), _mm_cmpgt_epi32(key, orderKey(b.kneeHighBits)));
    const int knee = ~_mm_movemask_ps(_mm_castsi128_ps(outsideKnee)) & 3;
    if (knee == 3) {
        gain = kneeGains(bits);
        return true;
    }
    const __m128i below = _mm_cmplt_epi32(key, belowKey);
    const __m128i above =
        _mm_and_si128(_mm_cmpgt_epi32(key, orderKey(b.aboveBits)), _mm_cmplt_epi32(key, orderKey(0x7F800000u)));
    const int belowOrAbove = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(below, above))) & 3;
    // A lane in none of the three (next to a corner, negative or not finite) needs settle().
    if ((knee | belowOrAbove) != 3) return false;
    // The channels in different regions: each lane's gain by its own.
    const __m128 constant = _mm_or_ps(_mm_and_ps(_mm_castsi128_ps(below), _mm_setr_ps(1.0f, 1.0f, 0.0f, 0.0f)),
                                      _mm_and_ps(_mm_castsi128_ps(above), _mm_setr_ps(0.01f, 0.01f, 0.0f, 0.0f)));
    gain = knee == 0 ? constant : _mm_or_ps(_mm_andnot_ps(_mm_castsi128_ps(outsideKnee), kneeGains(bits)), constant);
    return true;
}

template <bool Fused>
TAMBERLOW_ALWAYS_INLINE void CompressorEngine::StereoBlock<Fused>::settle(std::int32_t frame) {
    // nonNegativeEnvelope, as in Block: a negative envelope never passes process's tests, so it is
    // settled here before the next frame reads it. The maximum answers its second operand for a NaN.
    envelope = _mm_max_ps(_mm_setzero_ps(), envelope);
    alignas(16) float e[4];
    _mm_store_ps(e, envelope);
    gain = _mm_setr_ps(engine.laneGain(e[0]), engine.laneGain(e[1]), 0.0f, 0.0f);
    // As in processSample: x - x is 0 for every finite x and NaN otherwise.
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_sub_ps(highPass, highPass), _mm_sub_ps(lowPass, lowPass)),
                                  _mm_sub_ps(envelope, envelope));
    const __m128 bad = _mm_cmpneq_ps(sum, _mm_setzero_ps());
    const int lanes = _mm_movemask_ps(bad) & 3;
    if (lanes == 0) return;
    highPass = _mm_andnot_ps(bad, highPass);
    lowPass = _mm_andnot_ps(bad, lowPass);
    envelope = _mm_andnot_ps(bad, envelope);
    gain = _mm_or_ps(_mm_and_ps(bad, _mm_set1_ps(1.0f)), _mm_andnot_ps(bad, gain));
    if (lanes & 1) resetFrame[0] = frame;
    if (lanes & 2) resetFrame[1] = frame;
}

template <bool Fused>
TAMBERLOW_ALWAYS_INLINE __m128 CompressorEngine::StereoBlock<Fused>::kneeGains(__m128i bits) const {
    // kneeGain for both lanes, operation for operation; lanes 2 and 3 come out 0. (A lane outside the
    // knee gets some finite or infinite value that the caller does not use.)
    const __m128 mantissa =
        _mm_or_ps(_mm_and_ps(envelope, _mm_castsi128_ps(_mm_set1_epi32(0x007FFFFF))), _mm_set1_ps(1.0f));
    std::uint32_t b0, b1;
    lanesOf(bits, b0, b1);
    const __m128 s0 = _mm_loadu_ps(engine.segments + segmentOffset(b0));
    const __m128 s1 = _mm_loadu_ps(engine.segments + segmentOffset(b1));
    const __m128 centreTerm0 = _mm_unpacklo_ps(s0, s1);  // centre0 centre1 term0_0 term0_1
    const __m128 term1Term2 = _mm_unpackhi_ps(s0, s1);   // term1_0 term1_1 term2_0 term2_1
    const __m128 scale =
        _mm_unpacklo_ps(_mm_load_ss(&engine.exponentScale[b0 >> 23]), _mm_load_ss(&engine.exponentScale[b1 >> 23]));
    const __m128 u = _mm_sub_ps(mantissa, centreTerm0);
    const __m128 term0 = _mm_mul_ps(_mm_movehl_ps(centreTerm0, centreTerm0), scale);
    const __m128 term1 = _mm_mul_ps(term1Term2, scale);
    const __m128 term2 = _mm_mul_ps(_mm_movehl_ps(term1Term2, term1Term2), scale);
    if constexpr (Fused) return _mm_fmadd_ps(term2, _mm_mul_ps(u, u), _mm_fmadd_ps(term1, u, term0));
    return _mm_add_ps(_mm_add_ps(term0, _mm_mul_ps(term1, u)), _mm_mul_ps(term2, _mm_mul_ps(u, u)));
}

#endif
