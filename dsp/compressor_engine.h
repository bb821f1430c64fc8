// CompressorEngine: two channels of 340 Hz high-pass, 4 kHz low-pass and a feedback RMS compressor, one sample at a time.
#pragma once

#include <atomic>
#include <cmath>
#include <cstdint>

class CompressorEngine {
public:
    static constexpr int kNumChannels = 2;
    // -40/13 dB of reduction per dB of level above the threshold, held as a float.
    static constexpr float kReductionSlope = -40.0f / 13.0f;
    static constexpr float kKneeWidthDb = 13.0f;
    static constexpr float kMaxReductionDb = -40.0f;
    static constexpr float kThresholdRangeDb = -48.0f;

    CompressorEngine() = default;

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
