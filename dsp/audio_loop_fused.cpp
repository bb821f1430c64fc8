// The SSE2 frame loop once more, compiled with fused multiply-adds for the processors that have them.
#include "dsp/stereo_loop.h"

#if defined(TAMBERLOW_STEREO_SSE2) && defined(__FMA__)
template <class Output>
bool processStereoFused(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                        std::int32_t sampleFrames) {
    return processStereo<Output, true>(f, engine, inputs, outputs, sampleFrames);
}

template bool processStereoFused<ReplaceOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                                std::int32_t);
template bool processStereoFused<AccumulateOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                                   std::int32_t);
#endif
