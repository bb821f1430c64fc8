// The block loop of both audio callbacks, peak publication and the integer rules of the peak period.
#include "dsp/audio_loop.h"
#include "dsp/saturating_truncate.h"
#include "dsp/stereo_loop.h"

#include <cmath>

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

std::uint32_t advanceNoiseSeed(std::uint32_t seed, std::uint32_t steps) {
    // seed -> a * seed + c, composed with itself by squaring.
    std::uint32_t a = 1234567u, c = 890123u;
    while (steps != 0) {
        if (steps & 1u) seed = a * seed + c;
        c = a * c + c;
        a = a * a;
        steps >>= 1;
    }
    return seed;
}

namespace {

// Flush-to-zero for the block, the caller's mode restored after: in digital silence the envelope
// holds a square of the guard offset, about 1e-40, and subnormal arithmetic is slow on x86. What it
// changes lies below 1e-35 in the envelope, hundreds of dB under any threshold. (Denormals-are-zero
// is left alone: not every SSE processor has it.)
class FlushSubnormalResults {
public:
#ifdef TAMBERLOW_HAS_MXCSR
    FlushSubnormalResults() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8000u); }
    ~FlushSubnormalResults() { _mm_setcsr(saved); }

private:
    unsigned int saved;
#endif
};

// A channel's output sample and its two meter magnitudes.
template <class Output>
TAMBERLOW_ALWAYS_INLINE void deliver(AudioLoopFields& f, float* out, float y, float inputMagnitude,
                                     float outputMagnitude) {
    Output::store(out, y);
    raisePeak(f.runningInputPeak, inputMagnitude);
    raisePeak(f.runningOutputPeak, outputMagnitude);
}

// Channel by channel within each frame, in plain C++: what builds without SSE2 run.
template <class Output>
void processPortable(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                     std::int32_t sampleFrames) {
    const float* in0 = inputs[0];
    const float* in1 = inputs[1];
    float* out0 = outputs[0];
    float* out1 = outputs[1];
    std::uint32_t seed0 = f.noiseSeed;
    std::uint32_t seed1 = sampleFrames > 0 ? advanceNoiseSeed(seed0, static_cast<std::uint32_t>(sampleFrames)) : seed0;
    CompressorEngine::Block block(engine);
    for (std::int32_t n = 0; n < sampleFrames; ++n) {
        seed0 = nextNoiseSeed(seed0);
        seed1 = nextNoiseSeed(seed1);
        const FrameParameters p = readParameters(f);
        const float xo0 = in0[n] + guardOffset(seed0);
        const float xo1 = in1[n] + guardOffset(seed1);
        const float gi0 = xo0 * p.inputGain;
        const float gi1 = xo1 * p.inputGain;
        const float e0 = block.process<0>(gi0, p.amount, n);
        const float e1 = block.process<1>(gi1, p.amount, n);
        if (p.on) {
            const float outputGain = f.outputGainLinear.load(std::memory_order_relaxed);
            const float y0 = e0 * outputGain;
            const float y1 = e1 * outputGain;
            deliver<Output>(f, out0 + n, y0, meterMagnitude(gi0), meterMagnitude(y0));
            deliver<Output>(f, out1 + n, y1, meterMagnitude(gi1), meterMagnitude(y1));
        } else {
            deliver<Output>(f, out0 + n, xo0, meterMagnitude(xo0), meterMagnitude(xo0));
            deliver<Output>(f, out1 + n, xo1, meterMagnitude(xo1), meterMagnitude(xo1));
        }
    }
    block.finish(sampleFrames);
    f.noiseSeed = seed1;
}

template <class Output>
void finishBlock(AudioLoopFields& f, std::int32_t sampleFrames) {
    constexpr auto relaxed = std::memory_order_relaxed;
    // Widened so a huge block or period cannot overflow the counter.
    const std::int64_t counted = static_cast<std::int64_t>(f.peakHoldCounter.load(relaxed)) + sampleFrames;
    f.peakHoldCounter.store(saturatingTruncate(static_cast<double>(counted)), relaxed);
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
            done = processStereo<Output, false>(f, engine, inputs, outputs, sampleFrames);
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
