// The block loop of both audio callbacks, peak publication and the integer rules of the peak period.
#include "dsp/audio_loop.h"
#include "dsp/frame_loops.h"
#include "dsp/saturating_truncate.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define TAMBERLOW_HAS_MXCSR 1
#endif

void AudioLoopFields::publishPeaks() {
    constexpr auto relaxed = std::memory_order_relaxed;
    inputPeak.store(runningInputPeak.load(relaxed), relaxed);
    outputPeak.store(runningOutputPeak.load(relaxed), relaxed);
    runningInputPeak.store(0.0f, relaxed);
    runningOutputPeak.store(0.0f, relaxed);
    peakHoldCounter.store(0, relaxed);
}

std::int32_t peakHoldSamplesForRate(float sampleRate) {
    // 40 / (1 / rate) * 0.001f, in double: whole samples in 40 ms. The constant sits just above
    // one thousandth, so whole-number rates never fall a sample short.
    const double reciprocal = 1.0 / static_cast<double>(sampleRate);
    return saturatingTruncate(40.0 / reciprocal * static_cast<double>(0.001f));
}

namespace {

// Flush-to-zero for the block, the caller's mode restored after: in digital silence the envelope
// holds a square of the guard offset, about 1e-40, and subnormal arithmetic is slow on x86. What it
// changes lies below 1e-35 in the envelope, hundreds of dB under any threshold. (Denormals-are-zero
// is left alone: not every SSE processor has it.)
class FlushSubnormalResults {
public:
#ifdef TAMBERLOW_HAS_MXCSR
    // Writing the register costs as much as reading it: only where the caller has not set the mode already.
    FlushSubnormalResults() : saved(_mm_getcsr()) {
        if (!(saved & kFlushToZero)) _mm_setcsr(saved | kFlushToZero);
    }
    ~FlushSubnormalResults() {
        if (!(saved & kFlushToZero)) _mm_setcsr(saved);
    }

private:
    static constexpr unsigned int kFlushToZero = 0x8000u;
    unsigned int saved;
#endif
};

#ifdef TAMBERLOW_STEREO_SSE2
// The plain SSE2 loop out of line, so that the dispatch below stays a small function for small blocks.
template <class Output>
TAMBERLOW_NOINLINE bool processStereoPlain(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs,
                                           float* const* outputs, std::int32_t sampleFrames) {
    return processStereo<Output, Sse2>(f, engine, inputs, outputs, sampleFrames);
}
#endif

template <class Output>
void finishBlock(AudioLoopFields& f, std::int32_t sampleFrames) {
    constexpr auto relaxed = std::memory_order_relaxed;
    // Widened so a huge block or period cannot overflow the counter.
    const std::int64_t counted = static_cast<std::int64_t>(f.peakHoldCounter.load(relaxed)) + sampleFrames;
    f.peakHoldCounter.store(
        static_cast<std::int32_t>(std::clamp<std::int64_t>(counted, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max())),
        relaxed);
    if (counted >= f.peakHoldSamples.load(relaxed)) f.publishPeaks();
}

}  // namespace

template <class Output>
void runAudioLoop(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                  std::int32_t sampleFrames) {
    if (sampleFrames > 0) {
        const FlushSubnormalResults flush;
        bool done = false;
#ifdef TAMBERLOW_STEREO_FUSED
        if (engine.usesFusedMultiplyAdd())
            done = processStereoFused<Output>(f, engine, inputs, outputs, sampleFrames);
        else
#endif
#ifdef TAMBERLOW_STEREO_SSE2
            done = processStereoPlain<Output>(f, engine, inputs, outputs, sampleFrames);
#endif
        if (!done) processPortable<Output>(f, engine, inputs, outputs, sampleFrames);
    }
    finishBlock<Output>(f, sampleFrames);
}

template <class Output>
void runAudioLoopPortable(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                          std::int32_t sampleFrames) {
    if (sampleFrames > 0) {
        const FlushSubnormalResults flush;
        processPortable<Output>(f, engine, inputs, outputs, sampleFrames);
    }
    finishBlock<Output>(f, sampleFrames);
}

template void runAudioLoop<ReplaceOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                          std::int32_t);
template void runAudioLoop<AccumulateOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                             std::int32_t);
template void runAudioLoopPortable<ReplaceOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                                  std::int32_t);
template void runAudioLoopPortable<AccumulateOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                                     std::int32_t);
