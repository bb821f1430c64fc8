// Synthesises the demo program signal: simple drum, bass and pad voices mixed to stereo.
#include "tools/render/demo_signal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace render {

namespace {

// Builds a stereo demo tune in memory and returns it as interleaved floats with its peak at -1
// dBFS. makeDemoSignal walks the bars and calls the voice functions, which compute one sample at a
// time and add it into a shared Mix of doubles, so voices overlap freely and levels need no limit
// until the final scaling. The drums also share one Noise generator, whose output depends on how
// many values were drawn before, so reordering the snare and hat calls changes the noise in each
// hit.
constexpr double kPi = 3.14159265358979323846;
constexpr double kBeatSeconds = 0.5;  // 120 beats per minute
constexpr double kBarSeconds = 4 * kBeatSeconds;

// A fixed-seed generator, so the noise of the drums is the same on every run.
class Noise {
public:
    // A 32-bit xorshift step, scaled to lie strictly between -1 and 1. The state must start
    // non-zero, because zero would map to itself for good.
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }

private:
    std::uint32_t state = 0x2545F491u;
};

// Equal temperament with note 69 at 440 Hz: note 57 is 12 semitones lower and gives 220 Hz.
double midiToHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A band-limited-enough sawtooth for a demo: a few harmonics with falling weights.
double saw(double phase, int harmonics) {
    // The phase is in cycles, not radians. The full series of sin(kx)/k peaks at pi/2, so 2/pi
    // brings the wave to roughly -1 to 1, with some overshoot near the jump.
    double sum = 0;
    for (int k = 1; k <= harmonics; ++k) sum += std::sin(2 * kPi * k * phase) / k;
    return sum * (2 / kPi);
}

struct Mix {
    std::vector<double> left, right;
    int rate;
    Mix(std::size_t frames, int sampleRate) : left(frames), right(frames), rate(sampleRate) {}
    void add(std::size_t n, double value, double pan) {  // pan -1 left .. +1 right, equal power
        // Voices may run past the end of the signal; their tails are dropped here, so callers need
        // no length check.
        if (n >= left.size()) return;
        // Maps the pan to 0..pi/2, so the squares of the two gains sum to 1: centre gives about
        // 0.707 on each side.
        const double angle = (pan + 1) * kPi / 4;
        left[n] += value * std::cos(angle);
        right[n] += value * std::sin(angle);
    }
};

void kick(Mix& mix, double start, double level) {
    const std::size_t first = static_cast<std::size_t>(start * mix.rate);
    const std::size_t length = static_cast<std::size_t>(0.35 * mix.rate);
    double phase = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / mix.rate;
        const double hz = 48 + 110 * std::exp(-t / 0.03);
        // The pitch falls from 158 Hz towards 48 Hz, so the phase is summed step by step; hz * t
        // would be wrong for a changing frequency.
        phase += hz / mix.rate;
        // The click fades over 64 samples whatever the rate, about 1.3 ms at 48000 Hz.
        const double click = i < 64 ? 0.3 * (1.0 - i / 64.0) : 0.0;
        mix.add(first + i, level * (std::sin(2 * kPi * phase) * std::exp(-t / 0.12) + click), 0.0);
    }
}

void snare(Mix& mix, Noise& noise, double start, double level) {
    const std::size_t first = static_cast<std::size_t>(start * mix.rate);
    const std::size_t length = static_cast<std::size_t>(0.25 * mix.rate);
    double previous = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / mix.rate;
        // Drawn even for frames that the mix drops, so a hit always uses up the same count of
        // values at a given rate.
        const double white = noise.next();
        const double bright = white - 0.6 * previous;  // tilt the noise towards the highs
        previous = white;
        const double body = std::sin(2 * kPi * 185 * t) * std::exp(-t / 0.05);
        mix.add(first + i, level * (0.7 * bright * std::exp(-t / 0.07) + 0.5 * body), 0.1);
    }
}

void hat(Mix& mix, Noise& noise, double start, double level, double pan) {
    const std::size_t first = static_cast<std::size_t>(start * mix.rate);
    const std::size_t length = static_cast<std::size_t>(0.06 * mix.rate);
    double previous = 0;
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / mix.rate;
        const double white = noise.next();
        const double high = white - previous;  // a first difference: mostly the top octaves
        previous = white;
        mix.add(first + i, level * high * std::exp(-t / 0.015), pan);
    }
}

void bassNote(Mix& mix, double start, double seconds, int note, double level) {
    const std::size_t first = static_cast<std::size_t>(start * mix.rate);
    const std::size_t length = static_cast<std::size_t>(seconds * mix.rate);
    const double hz = midiToHz(note);
    double smoothed = 0;
    const double coefficient = 1 - std::exp(-2 * kPi * 900.0 / mix.rate);  // one-pole low-pass
    for (std::size_t i = 0; i < length; ++i) {
        const double t = static_cast<double>(i) / mix.rate;
        const double raw = saw(hz * t, 12);
        smoothed += coefficient * (raw - smoothed);
        // A 5 ms attack, an exponential decay and a 10 ms release. The release reaches zero at the
        // note's end, which avoids a click; t stays below seconds, so the factor never turns
        // negative.
        const double envelope = std::min(1.0, t / 0.005) * std::exp(-t / 0.4) * std::min(1.0, (seconds - t) / 0.01);
        mix.add(first + i, level * smoothed * envelope, 0.0);
    }
}

void padChord(Mix& mix, double start, double seconds, const int (&notes)[3], double level) {
    const std::size_t first = static_cast<std::size_t>(start * mix.rate);
    const std::size_t length = static_cast<std::size_t>(seconds * mix.rate);
    for (int v = 0; v < 3; ++v) {
        const double hz = midiToHz(notes[v]);
        for (int side = 0; side < 2; ++side) {  // two detuned voices, one each side
            // A 220 Hz note becomes 219.34 Hz on the left and 220.66 Hz on the right.
            const double detuned = hz * (side == 0 ? 0.997 : 1.003);
            const double pan = side == 0 ? -0.7 : 0.7;
            for (std::size_t i = 0; i < length; ++i) {
                const double t = static_cast<double>(i) / mix.rate;
                const double envelope = std::min(1.0, t / 0.35) * std::min(1.0, (seconds - t) / 0.4);
                // The 0.37 * v offset keeps the three notes from starting in phase, which would
                // stack their peaks.
                mix.add(first + i, level * envelope * saw(detuned * t + 0.37 * v, 6), pan);
            }
        }
    }
}

}  // namespace

std::vector<float> makeDemoSignal(int sampleRate, double seconds) {
    const std::size_t frames = static_cast<std::size_t>(seconds * sampleRate);
    Mix mix(frames, sampleRate);
    Noise noise;

    // A minor, F, C, G: one chord and one bass root per bar, repeated as long as the signal lasts.
    static const int kChords[4][3] = {{57, 60, 64}, {53, 57, 60}, {60, 64, 67}, {55, 59, 62}};
    // Indexed like kChords; each root lies two octaves below its chord's first note.
    static const int kRoots[4] = {33, 29, 36, 31};
    // Rounded up so a partial last bar is still played: 5 seconds give 3 bars, and the mix cuts
    // the third off halfway.
    const int bars = static_cast<int>(std::ceil(seconds / kBarSeconds));
    for (int bar = 0; bar < bars; ++bar) {
        const double barStart = bar * kBarSeconds;
        const int chord = bar % 4;
        // The arrangement builds up over the first four bars, then stays full.
        const int stage = std::min(bar, 3);
        // Rises through 0.55, 0.70, 0.85 and 1.00, in step with the voices that stage lets in
        // below.
        const double loudness = 0.55 + 0.15 * stage;
        // Each chord rings a little into the next bar, so the pads never fall silent between chords.
        padChord(mix, barStart, kBarSeconds + 0.3, kChords[chord], 0.035 * loudness);
        for (int eighth = 0; eighth < 8; ++eighth) {
            const double t = barStart + eighth * kBeatSeconds / 2;
            hat(mix, noise, t, (eighth % 2 ? 0.10 : 0.16) * loudness, eighth % 2 ? 0.4 : -0.3);
            if (stage >= 1)
                bassNote(mix, t, kBeatSeconds / 2 * 0.9, kRoots[chord] + (eighth == 7 ? 12 : 0), 0.30 * loudness);
        }
        if (stage >= 2) {
            for (int beat = 0; beat < 4; ++beat) {
                const double t = barStart + beat * kBeatSeconds;
                if (beat % 2 == 0)
                    kick(mix, t, 0.9 * loudness);
                else
                    snare(mix, noise, t, 0.6 * loudness);
            }
            if (stage >= 3) kick(mix, barStart + 2.5 * kBeatSeconds, 0.7 * loudness);
        }
    }

    double peak = 0;
    for (std::size_t i = 0; i < frames; ++i) peak = std::max({peak, std::fabs(mix.left[i]), std::fabs(mix.right[i])});
    // One gain for both channels keeps the panning intact. A silent or empty mix has peak 0 and
    // gets scale 0 instead of a division by zero.
    const double scale = peak > 0 ? std::pow(10.0, -1.0 / 20) / peak : 0.0;
    std::vector<float> interleaved(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        interleaved[2 * i] = static_cast<float>(mix.left[i] * scale);
        interleaved[2 * i + 1] = static_cast<float>(mix.right[i] * scale);
    }
    return interleaved;
}

}  // namespace render
