// The program-like test signal and the generator that picks its noise.
#include "tests/support/program_signal.h"

#include <algorithm>
#include <cmath>

namespace testing_support {

// The sines advance in radians per sample, so the signal is the same at any sample rate;
// amplitudes sum to at most 0.9.
Stereo tones(std::size_t frames) {
    Stereo s(frames);
    for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n);
        s.channel[0][n] = static_cast<float>(0.6 * std::sin(0.05 * t) + 0.3 * std::sin(0.31 * t + 1.0));
        s.channel[1][n] = static_cast<float>(0.5 * std::sin(0.021 * t + 2.0) - 0.4 * std::sin(0.17 * t + 0.5));
    }
    return s;
}

Stereo programSignal(std::size_t frames, float sampleRate, std::uint32_t seed) {
    Stereo s(frames);
    Random random(seed);
    const double twoPi = 6.283185307179586;
    // Sections of a quarter second, each with its own character.
    const std::size_t section = std::max<std::size_t>(1, static_cast<std::size_t>(sampleRate / 4));
    // Both channels draw from one generator, left first, so the right channel's noise can change
    // with the length once the left reaches its own noise section.
    for (int ch = 0; ch < 2; ++ch) {
        double phase = 0.0;
        for (std::size_t n = 0; n < frames; ++n) {
            // At 44100 Hz a section is 11025 frames, so frame 22050 is in section 2: silence on
            // the left, clicks (2 + 3 = 5) on the right.
            const std::size_t kind = (n / section + static_cast<std::size_t>(ch) * 3) % 7;
            const double hz = 110.0 * (1 + ch) * (1.0 + static_cast<double>((n / section) % 5));
            // The phase also advances through sections that don't use it, and a pitch change
            // alters only its step.
            phase += twoPi * hz / sampleRate;
            float x = 0.0f;
            switch (kind) {
                case 0: x = static_cast<float>(0.5 * std::sin(phase)); break;  // moderate tone
                case 1:
                    x = static_cast<float>(1.8 * std::sin(phase) * std::sin(phase * 0.013));
                    break;                                                      // over full scale
                case 2: x = 0.0f; break;                                        // digital silence
                case 3: x = random.uniform(-0.3f, 0.3f); break;                 // noise
                case 4: x = static_cast<float>(1e-4 * std::sin(phase)); break;  // -80 dB
                case 5: x = (n % 97) < 3 ? 0.9f : 0.0f; break;                  // clicks
                default: x = static_cast<float>(0.25 * std::sin(phase) + 0.2 * std::sin(phase * 7.1)); break;
            }
            s.channel[ch][n] = x;
        }
    }
    return s;
}

// The state must not be zero, which the shifts would keep at zero; seed 0 starts at 1.
std::uint32_t Random::next() {
    // xorshift64*: enough for choosing host behaviour and noise.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return static_cast<std::uint32_t>((state * 0x2545F4914F6CDD1Dull) >> 32);
}

// The top 24 bits fit a float exactly and give a fraction below 1; 0x80000000 gives 0.5, the
// middle of the range.
float Random::uniform(float lo, float hi) { return lo + (hi - lo) * (static_cast<float>(next() >> 8) / 16777216.0f); }

}  // namespace testing_support
