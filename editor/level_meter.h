// The meters' hold-and-fall rule: jump up to a new peak at once, fall by 0.8 of full scale per second.
#pragma once

#include <cstdint>

constexpr std::uint32_t kMeterUpdateIntervalMs = 17;  // an update needs strictly more than this
constexpr float kMeterDecayPerMs = 0.0008f;

// The level a meter shows after an update: the decayed level, or the peak if that is higher.
inline float nextMeterLevel(float level, float peak, float decay) {
    const float decayed = level - decay;
    return decayed < peak ? peak : decayed;
}

// Milliseconds since the last update, correct across the 32-bit tick counter's wrap.
inline std::uint32_t elapsedTicks(std::uint32_t now, std::uint32_t last) { return now - last; }

inline float meterDecay(std::uint32_t elapsedMs) { return static_cast<float>(elapsedMs) * kMeterDecayPerMs; }
