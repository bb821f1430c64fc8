// The one program-like test signal of every suite and benchmark, and the small generator behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

// Two channels of audio.
struct Stereo {
    std::vector<float> channel[2];
    Stereo() = default;
    explicit Stereo(std::size_t frames, float value = 0.0f) {
        channel[0].assign(frames, value);
        channel[1].assign(frames, value);
    }
    std::size_t frames() const { return channel[0].size(); }
};

// A program-like test signal: tones, bursts above full scale, quiet passages, exact silence and noise,
// different on the two channels; the same for the same seed.
Stereo programSignal(std::size_t frames, float sampleRate, std::uint32_t seed = 1);

// Two sines on each channel that never come near enough to zero for the guard offset to change a sample (x + offset
// is x), so that runs whose offsets differ (other block cuts) still feed the engine the same inputs.
Stereo tones(std::size_t frames);

// A small deterministic generator, so every run sees the same "random" host and noise.
class Random {
public:
    explicit Random(std::uint64_t seed) : state(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t next();
    // Uniform in [0, n).
    std::uint32_t below(std::uint32_t n) { return next() % n; }
    float uniform(float lo, float hi);

private:
    std::uint64_t state;
};

}  // namespace testing_support
