// CompressorEngine: two channels of 340 Hz high-pass, 4 kHz low-pass and a feedback RMS compressor, one sample at a time.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__GNUC__) || defined(__clang__)
#define TAMBERLOW_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define TAMBERLOW_ALWAYS_INLINE inline
#endif

// How the block path forms a * b + c: two roundings, or one where the processor fuses them. The
// loop picks one at run time; both stay within the engine's precision rule.
struct PlainArithmetic {
    static TAMBERLOW_ALWAYS_INLINE float mulAdd(float a, float b, float c) { return a * b + c; }
    static TAMBERLOW_ALWAYS_INLINE double mulAdd(double a, double b, double c) { return a * b + c; }
};
struct FusedArithmetic {
    static TAMBERLOW_ALWAYS_INLINE float mulAdd(float a, float b, float c) { return std::fma(a, b, c); }
    static TAMBERLOW_ALWAYS_INLINE double mulAdd(double a, double b, double c) { return std::fma(a, b, c); }
};

class CompressorEngine {
public:
    static constexpr int kNumChannels = 2;
    // -40/13 dB of reduction per dB of level above the threshold, held as a float.
    static constexpr float kReductionSlope = -40.0f / 13.0f;
    static constexpr float kKneeWidthDb = 13.0f;
    static constexpr float kMaxReductionDb = -40.0f;
    static constexpr float kThresholdRangeDb = -48.0f;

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

    // The processing loop's way in: both channels sample by sample through one block, with the
    // coefficients read once and the states in locals until finish(). Same steps as processSample,
    // but the reduction rule is decided on the envelope's bit pattern (no logarithm outside a hair's
    // breadth of the two corners) and the knee's power of ten is a tabled power of the envelope.
    template <class Arithmetic>
    class Block;

    // Whether the loop's block path uses fused multiply-adds: the processor's answer at construction.
    // Tests and benchmarks may turn it off to run the plain path (never on where it is missing).
    bool hasFusedMultiplyAdd() const { return fusedMultiplyAdd; }
    void useFusedMultiplyAdd(bool wanted) { fusedMultiplyAdd = wanted && processorHasFusedMultiplyAdd(); }
    static bool processorHasFusedMultiplyAdd();

    // Bit patterns of non-negative envelopes that decide the reduction rule for one amount. They sit a
    // relative 1e-4 (0.0004 dB) inside the corners; envelopes between them and the corners, and
    // envelopes that are negative or not finite, take the exact decibel path.
    struct ReductionBounds {
        std::uint32_t amountBits;  // the amount these were made for
        float thresholdDb;
        std::uint32_t belowBits;      // under this: below the threshold, gain 1
        std::uint32_t kneeLowBits;    // from this ...
        std::uint32_t kneeHighBits;   // ... to this: inside the knee
        std::uint32_t aboveBits;      // over this (and finite): above threshold + 13 dB, gain 0.01
        double kneeScale;             // 10^(-0.05 k T): gain = kneeScale * envelope^kKneeExponent
    };
    static ReductionBounds boundsForAmount(float amount);

    // 10^(0.05 k (10 log10 e - T)) = 10^(-0.05 k T) * e^(0.5 k), with k and 0.05 as the float
    // constants of the reduction rule.
    static constexpr double kKneeExponent = 10.0 * static_cast<double>(0.05f) * static_cast<double>(kReductionSlope);
    static constexpr int kSegmentBits = 7;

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

    // The audio thread's alone: the bounds of the amount last used, kept across blocks. Renewed out of
    // line, so that a block's locals never have their address taken.
    ReductionBounds bounds;
    void renewBounds(float amount);
    bool fusedMultiplyAdd;

    // e^kKneeExponent = exponentPower[biased exponent] * segment.power * (1 + t)^kKneeExponent, with
    // t = mantissa * segment.inverse - 1 and the segment chosen by the mantissa's top bits.
    struct KneeSegment {
        double inverse;  // 1 / the segment's centre
        double power;    // centre^kKneeExponent
    };
    double exponentPower[256];
    KneeSegment segments[1 << kSegmentBits];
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
    const float threshold = amount * kThresholdRangeDb;

    const float w = input + highPassCoeff.load(relaxed) * s.highPassState;
    const float hp = (w - s.highPassState) * highPassGain.load(relaxed);
    s.highPassState = w;

    const float v = hp + lowPassCoeff.load(relaxed) * s.lowPassState;
    const float lp = v * lowPassGain.load(relaxed);
    s.lowPassState = v;

    const float out = s.gain * lp;

    const float d = out * out - s.envelope;
    const float rate = d > 0.0f ? attackRate.load(relaxed) : releaseRate.load(relaxed);
    s.envelope = s.envelope + d * rate;

    s.levelDb = 10.0f * std::log10(s.envelope);
    s.gain = gainForLevel(s.levelDb, threshold);

    // A non-finite sample would otherwise stay in the recursions for the life of the instance.
    // x - x is 0 for every finite x and NaN otherwise, so one comparison checks all three states.
    if (!((s.highPassState - s.highPassState) + (s.lowPassState - s.lowPassState) + (s.envelope - s.envelope) == 0.0f))
        s = ChannelState{};
    return out;
}

template <class Arithmetic>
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
          bounds(owner.bounds),
          lanes{laneOf(owner.channels[0]), laneOf(owner.channels[1])} {}

    // processSample's steps for one sample of one channel; `frame` is the sample's index in the block.
    // The channel is a template argument so that both channels' states stay in registers.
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

    static TAMBERLOW_ALWAYS_INLINE std::uint32_t bitsOf(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    }
    static TAMBERLOW_ALWAYS_INLINE float floatOf(std::uint32_t bits) {
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // e^kKneeExponent for a normal, positive envelope's bit pattern, times the threshold's scale.
    TAMBERLOW_ALWAYS_INLINE float kneeGain(std::uint32_t bits) const {
        constexpr double p = kKneeExponent;
        constexpr double c2 = p * (p - 1.0) / 2.0;
        constexpr double c3 = p * (p - 1.0) * (p - 2.0) / 6.0;
        const KneeSegment& segment = engine.segments[(bits >> (23 - kSegmentBits)) & ((1u << kSegmentBits) - 1u)];
        const double scale = segment.power * (engine.exponentPower[bits >> 23] * bounds.kneeScale);
        const double mantissa = floatOf((bits & 0x007FFFFFu) | 0x3F800000u);
        // |t| <= 2^-(kSegmentBits + 1); the Taylor series of (1 + t)^p to t^3 is then good to 1e-9.
        const double t = mantissa * segment.inverse - 1.0;
        const double series = Arithmetic::mulAdd(t * t, Arithmetic::mulAdd(t, c3, c2), Arithmetic::mulAdd(t, p, 1.0));
        return static_cast<float>(series * scale);
    }

    CompressorEngine& engine;
    const float highPassCoeff, highPassGain, lowPassCoeff, lowPassGain, attackRate, releaseRate;
    const ReductionBounds& bounds;  // the engine's, renewed when the amount changes
    Lane lanes[kNumChannels];
    std::int32_t resetFrame[kNumChannels] = {-1, -1};
};

template <class Arithmetic>
template <int Channel>
TAMBERLOW_ALWAYS_INLINE float CompressorEngine::Block<Arithmetic>::process(float input, float amount,
                                                                           std::int32_t frame) {
    if (bitsOf(amount) != bounds.amountBits) engine.renewBounds(amount);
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
    s.envelope = Arithmetic::mulAdd(d, rate, s.envelope);

    // Non-negative floats order as their bit patterns; negative ones, infinities and NaNs all lie
    // above 0x7F800000 and fall through to the exact path.
    const std::uint32_t e = bitsOf(s.envelope);
    if (e < bounds.belowBits) {
        s.gain = 1.0f;
    } else if (e >= bounds.kneeLowBits && e <= bounds.kneeHighBits) {
        s.gain = kneeGain(e);
    } else if (e > bounds.aboveBits && e < 0x7F800000u) {
        s.gain = 0.01f;
    } else if (s.highPass - s.highPass == 0.0f && s.lowPass - s.lowPass == 0.0f && s.envelope - s.envelope == 0.0f) {
        s.gain = gainForLevel(10.0f * std::log10(s.envelope), bounds.thresholdDb);
    } else {
        // As in processSample. A filter state cannot turn non-finite without the envelope doing so in
        // the same step (the coefficients and the gain are positive), so only this branch needs the test.
        s = Lane{0.0f, 0.0f, 0.0f, 1.0f};
        resetFrame[Channel] = frame;
    }
    return out;
}
