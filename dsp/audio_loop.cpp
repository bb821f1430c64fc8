// The block loop of both audio callbacks, peak publication and the integer rules of the peak period.
#include "dsp/audio_loop.h"

#include <cmath>
#include <limits>

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define TAMBERLOW_HAS_MXCSR 1
#endif

#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define TAMBERLOW_FUSED_TARGET __attribute__((target("fma")))
#define TAMBERLOW_HAS_FUSED_PATH 1
#endif

void AudioLoopFields::publishPeaks() {
    constexpr auto relaxed = std::memory_order_relaxed;
    inputPeak.store(runningInputPeak.load(relaxed), relaxed);
    outputPeak.store(runningOutputPeak.load(relaxed), relaxed);
    runningInputPeak.store(0.0f, relaxed);
    runningOutputPeak.store(0.0f, relaxed);
    peakHoldCounter.store(0, relaxed);
}

std::int32_t saturatingTruncate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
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

template <class Output, int Channel, class Arithmetic>
TAMBERLOW_ALWAYS_INLINE void processChannelSample(AudioLoopFields& f, CompressorEngine::Block<Arithmetic>& block,
                                                  std::int32_t n, const float* in, float* out, std::uint32_t seed) {
    constexpr auto relaxed = std::memory_order_relaxed;
    const float xo = in[n] + guardOffset(seed);
    const float gi = xo * f.inputGainLinear.load(relaxed);
    const float e = block.template process<Channel>(gi, f.fCompression.load(relaxed), n);
    const bool on = !(f.fOnOff.load(relaxed) < 0.5f);
    const float y = on ? e * f.outputGainLinear.load(relaxed) : xo;
    const float inputMeter = on ? gi : xo;
    Output::store(out + n, y);
    raisePeak(f.runningInputPeak, meterMagnitude(inputMeter));
    raisePeak(f.runningOutputPeak, meterMagnitude(y));
}

// Both channels side by side: their recursions are independent, so they overlap. Each input sample
// is still read before the output with its index is written, channel 0's before channel 1's.
template <class Output, class Arithmetic>
TAMBERLOW_ALWAYS_INLINE void processBlock(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs,
                                          float* const* outputs, std::int32_t sampleFrames) {
    const float* in0 = inputs[0];
    const float* in1 = inputs[1];
    float* out0 = outputs[0];
    float* out1 = outputs[1];
    std::uint32_t seed0 = f.noiseSeed;
    std::uint32_t seed1 = sampleFrames > 0 ? advanceNoiseSeed(seed0, static_cast<std::uint32_t>(sampleFrames)) : seed0;
    CompressorEngine::Block<Arithmetic> block(engine);
    for (std::int32_t n = 0; n < sampleFrames; ++n) {
        seed0 = nextNoiseSeed(seed0);
        seed1 = nextNoiseSeed(seed1);
        processChannelSample<Output, 0>(f, block, n, in0, out0, seed0);
        processChannelSample<Output, 1>(f, block, n, in1, out1, seed1);
    }
    block.finish(sampleFrames);
    f.noiseSeed = seed1;
}

template <class Output>
void processPlain(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                  std::int32_t sampleFrames) {
    processBlock<Output, PlainArithmetic>(f, engine, inputs, outputs, sampleFrames);
}

#ifdef TAMBERLOW_HAS_FUSED_PATH
template <class Output>
TAMBERLOW_FUSED_TARGET void processFused(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs,
                                         float* const* outputs, std::int32_t sampleFrames) {
    processBlock<Output, FusedArithmetic>(f, engine, inputs, outputs, sampleFrames);
}
#endif

}  // namespace

template <class Output>
void runAudioLoop(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                  std::int32_t sampleFrames) {
    constexpr auto relaxed = std::memory_order_relaxed;
    {
        const FlushSubnormalResults flush;
#ifdef TAMBERLOW_HAS_FUSED_PATH
        if (engine.hasFusedMultiplyAdd())
            processFused<Output>(f, engine, inputs, outputs, sampleFrames);
        else
#endif
            processPlain<Output>(f, engine, inputs, outputs, sampleFrames);
    }

    // Widened so a huge block or period cannot overflow the counter.
    const std::int64_t counted = static_cast<std::int64_t>(f.peakHoldCounter.load(relaxed)) + sampleFrames;
    f.peakHoldCounter.store(saturatingTruncate(static_cast<double>(counted)), relaxed);
    if (counted >= f.peakHoldSamples.load(relaxed)) f.publishPeaks();
}

template void runAudioLoop<ReplaceOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                          std::int32_t);
template void runAudioLoop<AccumulateOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                             std::int32_t);
