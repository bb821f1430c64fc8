// The processing loop's three paths, and the loop's fields and engine as a fresh instance has them, for the tests
// that hold every path to the same rule.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "dsp/audio_loop.h"

constexpr int kRate = 44100;

using LoopFunction = void (*)(AudioLoopFields&, CompressorEngine&, float* const*, float* const*, std::int32_t);

// SSE2 with fused multiply-adds (where the processor has them), plain SSE2, and the portable one.
struct PathCase {
    const char* name;
    LoopFunction loop;
    bool fused;
};
inline void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }
inline std::string pathName(const testing::TestParamInfo<PathCase>& param) { return param.param.name; }
inline const PathCase kPaths[] = {{"fused", runAudioLoop<ReplaceOutput>, true},
                                  {"sse2", runAudioLoop<ReplaceOutput>, false},
                                  {"portable", runAudioLoopPortable<ReplaceOutput>, false}};

// GTEST_SKIP only leaves the function it stands in, so each test skips in its own body.
inline bool pathAvailable(const PathCase& path) {
    return !path.fused || CompressorEngine::processorHasFusedMultiplyAdd();
}
constexpr const char* kNoFusedPath = "this processor (or build) has no fused multiply-add";

// The effect's loop fields and engine as a fresh instance has them at 44100 Hz, switched on.
struct Instance {
    AudioLoopFields f;
    CompressorEngine engine;
    explicit Instance(bool fused = false) {
        f.fOnOff = 1.0f;
        f.peakHoldSamples = peakHoldSamplesForRate(static_cast<float>(kRate));
        engine.setSampleRate(kRate);
        engine.allowFusedMultiplyAdd(fused);
    }
};
