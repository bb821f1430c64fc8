// The block loop of both audio callbacks, peak publication and the integer rules of the peak period.
#include "dsp/audio_loop.h"
#include "dsp/frame_loops.h"
#include "dsp/saturating_truncate.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Takes one host block through the compressor and keeps the peak meters' period. runAudioLoop
// picks the widest path the processor offers and hands runBlock two callables, one for a block of
// frames and one for a single frame from rest; a false result means that path did not take the
// work. runAudioLoopPortable passes two that refuse. Peaks gather in the running fields of
// AudioLoopFields, finishPeakPeriod counts frames block by block, and publishPeaks moves the peaks
// to the fields the getters read.
void AudioLoopFields::publishPeaks() {
    constexpr auto relaxed = std::memory_order_relaxed;
    inputPeak.store(runningInputPeak.load(relaxed), relaxed);
    outputPeak.store(runningOutputPeak.load(relaxed), relaxed);
    // Cleared only after the copies above, or the period's peaks would be published as zero.
    runningInputPeak.store(0.0f, relaxed);
    runningOutputPeak.store(0.0f, relaxed);
    peakHoldCounter.store(0, relaxed);
}

std::int32_t peakHoldSamplesForRate(float sampleRate) {
    // 40 / (1 / rate) * 0.001f, in double: whole samples in 40 ms. The constant sits just above
    // one thousandth, so whole-number rates never fall a sample short.
    const double reciprocal = 1.0 / static_cast<double>(sampleRate);
    // At 44100 Hz this is 1764000 x 0.001f, a hair above 1764, which truncates to 1764. A rate of
    // 0 makes the reciprocal infinite and the result 0, so every block then ends a period.
    return saturatingTruncate(40.0 / reciprocal * static_cast<double>(0.001f));
}

namespace {

#ifdef TAMBERLOW_STEREO_SSE2
// The plain SSE2 loop out of line, so that the dispatch around it stays a small function for small blocks.
template <class Output>
TAMBERLOW_NOINLINE bool processStereoPlain(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs,
                                           float* const* outputs, std::int32_t sampleFrames) {
    return processStereo<Output, Sse2>(f, engine, inputs, outputs, sampleFrames);
}
// Its 1-frame block from rest, likewise.
template <class Output>
TAMBERLOW_NOINLINE bool processStereoAtRest(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs,
                                            float* const* outputs) {
    return processStereo<Output, AtRest<Sse2>>(f, engine, inputs, outputs, 1);
}
#endif

}  // namespace

void finishPeakPeriod(AudioLoopFields& f, std::int32_t sampleFrames) {
    constexpr auto relaxed = std::memory_order_relaxed;
    // Widened so a huge block or period cannot overflow the counter.
    const std::int64_t counted = static_cast<std::int64_t>(f.peakHoldCounter.load(relaxed)) + sampleFrames;
    // Stored before the test below, because publishPeaks sets the counter to 0 and a later store
    // would bring the old count back.
    f.peakHoldCounter.store(
        static_cast<std::int32_t>(std::clamp<std::int64_t>(counted, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max())),
        relaxed);
    // Periods end only at block ends and the surplus is dropped: with 1764 samples and 512-frame
    // blocks, the fourth block reaches 2048, publishes, and counting restarts from 0.
    if (counted >= f.peakHoldSamples.load(relaxed)) f.publishPeaks();
}

// An out-of-line entry to the portable loop, compiled here for the baseline processor, so callers
// need not instantiate processPortable themselves.
template <class Output>
void processPortableFrames(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                           std::int32_t sampleFrames) {
    processPortable<Output>(f, engine, inputs, outputs, sampleFrames);
}

template <class Output>
void runAudioLoop(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                  std::int32_t sampleFrames) {
#ifdef TAMBERLOW_STEREO_FUSED
    // Asked at run time, since the fused object's instructions would fault on a processor without
    // them.
    if (engine.usesFusedMultiplyAdd()) return runAudioLoopFused<Output>(f, engine, inputs, outputs, sampleFrames);
#endif
    runBlock<Output>(
        f, engine, inputs, outputs, sampleFrames,
        [](AudioLoopFields& fields, CompressorEngine& e, float* const* in, float* const* out, std::int32_t frames) {
#ifdef TAMBERLOW_STEREO_SSE2
            return processStereoPlain<Output>(fields, e, in, out, frames);
#else
            return false;
#endif
        },
        [](AudioLoopFields& fields, CompressorEngine& e, float* const* in, float* const* out) {
#ifdef TAMBERLOW_STEREO_SSE2
            // Only for replaced output: the engine's at-rest bounds say nothing of the samples
            // already in the host's arrays, which accumulating would add to.
            if constexpr (Output::kReplaces) return processStereoAtRest<Output>(fields, e, in, out);
#endif
            return false;
        });
}

template <class Output>
void runAudioLoopPortable(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                          std::int32_t sampleFrames) {
    // Both callables refuse, so even an SSE2 build runs the plain loop here.
    runBlock<Output>(
        f, engine, inputs, outputs, sampleFrames,
        [](AudioLoopFields&, CompressorEngine&, float* const*, float* const*, std::int32_t) { return false; },
        [](AudioLoopFields&, CompressorEngine&, float* const*, float* const*) { return false; });
}

// The template bodies are visible only in this file, so a new output policy needs its own
// instantiations here to link.
template void processPortableFrames<ReplaceOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                                   std::int32_t);
template void processPortableFrames<AccumulateOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                                      std::int32_t);
template void runAudioLoop<ReplaceOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                          std::int32_t);
template void runAudioLoop<AccumulateOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                             std::int32_t);
template void runAudioLoopPortable<ReplaceOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                                  std::int32_t);
template void runAudioLoopPortable<AccumulateOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                                     std::int32_t);
