// The processing loop: guard offset, trims, engine, on/off, meter limiting and the peak capture the editor reads.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "dsp/compiler.h"
#include "dsp/compressor_engine.h"

// The effect's fields that the loop reads and writes. Everything another thread also touches is a
// single 32-bit atomic word, read and written whole with relaxed ordering, and nothing orders one
// word against another. Who writes what:
struct AudioLoopFields {
    std::uint32_t noiseSeed = 1;  // the audio thread's alone

    // setParameter, on whichever thread the host calls it from; the loop reads them for every sample.
    std::atomic<float> fCompression{0.0f};
    std::atomic<float> fOnOff{0.0f};
    std::atomic<float> inputGainLinear{1.0f};
    std::atomic<float> outputGainLinear{1.0f};

    // The sample-rate change, on the thread the host sends it from.
    std::atomic<std::int32_t> peakHoldSamples{0};
    // The audio thread, counting and publishing; the rate change and the user-interface thread's
    // publishPeaks reset it.
    std::atomic<std::int32_t> peakHoldCounter{0};
    // The audio thread, raising them; publishPeaks, from the loop or the user-interface thread, clears
    // them (a peak raised between its copy and its clearing is lost).
    std::atomic<float> runningInputPeak{0.0f};
    std::atomic<float> runningOutputPeak{0.0f};
    // publishPeaks alone, on the audio thread at the end of a period or on the user-interface thread.
    std::atomic<float> inputPeak{0.0f};
    std::atomic<float> outputPeak{0.0f};

    // Running peaks become the published ones and a new period starts.
    void publishPeaks();
    float getInputPeak() const { return inputPeak.load(std::memory_order_relaxed); }
    float getOutputPeak() const { return outputPeak.load(std::memory_order_relaxed); }
};

// The loop's reading of fOnOff: on at 0.5 and above. (The display text and the output meter read the
// value their own ways, beside the parameter table.)
// Forced inline: the loop's processor-specific compilation reads it too. !(onOff < 0.5f) on the bit pattern, in
// general registers, where the atomic's load puts it: 0.5 and above, and NaNs of either sign.
TAMBERLOW_ALWAYS_INLINE bool isOnForAudio(float onOff) {
    std::uint32_t bits;
    std::memcpy(&bits, &onOff, sizeof bits);
    return static_cast<std::int32_t>(bits) >= 0x3F000000 || bits > 0xFF800000u;
}

// Samples in one 40 ms peak period at a rate, saturating where the rate has no integer answer.
std::int32_t peakHoldSamplesForRate(float sampleRate);

// How a block's output reaches the host's arrays: replaced, or added to what is there. Forced inline, so that
// the loop's processor-specific compilation emits no copy of them.
struct ReplaceOutput {
    static constexpr bool kReplaces = true;
    static TAMBERLOW_ALWAYS_INLINE void store(float* out, float y) { *out = y; }
};
struct AccumulateOutput {
    static constexpr bool kReplaces = false;
    static TAMBERLOW_ALWAYS_INLINE void store(float* out, float y) { *out = *out + y; }
};

// The guard offset's generator: seed x 1234567 + 890123, modulo 2^32.
constexpr std::uint32_t kNoiseMultiplier = 1234567u;
constexpr std::uint32_t kNoiseIncrement = 890123u;
inline std::uint32_t nextNoiseSeed(std::uint32_t seed) { return seed * kNoiseMultiplier + kNoiseIncrement; }

// The generator's map for a number of advances, seed -> multiplier x seed + increment (modulo 2^32): the
// second channel's offsets continue the first's, and interleaved streams step several seeds at once.
// Forced inline, as the loop's processor-specific compilation uses it too.
struct NoiseSteps {
    std::uint32_t multiplier, increment;
    TAMBERLOW_ALWAYS_INLINE constexpr std::uint32_t apply(std::uint32_t seed) const {
        return seed * multiplier + increment;
    }
};
// The maps of 2^k advances, each the previous one composed with itself.
struct NoiseStepPowers {
    NoiseSteps of[32];
    constexpr NoiseStepPowers() : of{} {
        NoiseSteps power{kNoiseMultiplier, kNoiseIncrement};
        for (NoiseSteps& entry : of) {
            entry = power;
            power = {power.multiplier * power.multiplier, power.apply(power.increment)};
        }
    }
};
constexpr NoiseStepPowers kNoiseStepPowers{};
// One tabled map for each bit of `steps`.
TAMBERLOW_ALWAYS_INLINE constexpr NoiseSteps noiseSteps(std::uint32_t steps) {
    NoiseSteps total{1u, 0u};
    for (int k = 0; steps != 0; ++k, steps >>= 1) {
        const NoiseSteps& power = kNoiseStepPowers.of[k];
        if (steps & 1u) total = {power.multiplier * total.multiplier, power.apply(total.increment)};
    }
    return total;
}

// The guard offset keeps the seed's sign bit and bits 22 to 16 under a fixed exponent: 2^-67 x (1 + m/128),
// about -400 dB, either sign.
constexpr std::uint32_t kGuardKeptBits = 0x9E7F0000u;
constexpr std::uint32_t kGuardExponentBits = 0x1E000000u;
inline float guardOffset(std::uint32_t seed) {
    const std::uint32_t bits = (seed & kGuardKeptBits) | kGuardExponentBits;
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// One block of both callbacks: per sample the guard offset, input trim, engine, on/off, output trim
// and running peaks; then the period count and its publish. Defined for ReplaceOutput and
// AccumulateOutput.
template <class Output>
void runAudioLoop(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                  std::int32_t sampleFrames);

// The same loop channel by channel in plain C++: what builds without SSE2 run, and what the tests
// hold the SSE2 path to, bit for bit.
template <class Output>
void runAudioLoopPortable(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                          std::int32_t sampleFrames);
