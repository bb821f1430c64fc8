// A generated stereo program signal (drums, bass and pads) for the renderer's demo and the side-by-side benchmark.
#pragma once

#include <vector>

namespace render {

constexpr int kDemoSampleRate = 44100;
constexpr double kDemoSeconds = 8.0;

// Interleaved stereo, deterministic: the same samples on every run and machine with the same libm.
// Four bars at 120 beats per minute: pads and hi-hat, then bass, then kick and snare, getting louder,
// so a compressor has quiet and loud passages to work on. Peak level -1 dBFS.
std::vector<float> makeDemoSignal(int sampleRate = kDemoSampleRate, double seconds = kDemoSeconds);

}  // namespace render
