// The SSE2 frame loop once more, compiled with fused multiply-adds for the processors that have them.
//
// Everything compiled here is encoded for those processors, so this object defines no symbol that another object
// defines too: of two such definitions the linker keeps one, and it may be this one, where the plain code calls
// it on a processor without them. The loop and its block are instantiated for Fused, a type of this file's
// anonymous namespace, which makes them local to this object; what they call of the shared headers is forced
// inline or out of line in the plain objects; the entries below are the only symbols. The dsp tests check it.
#include "dsp/frame_loops.h"

#if defined(TAMBERLOW_STEREO_SSE2) && defined(__FMA__)
namespace {

// Sse2's steps with one rounding where there were two.
struct Fused {
    static TAMBERLOW_ALWAYS_INLINE __m128 envelope(__m128 out, __m128 envelope, __m128 attack, __m128 release) {
        const __m128 d = _mm_fmsub_ps(out, out, envelope);
        return _mm_max_ps(_mm_fmadd_ps(d, attack, envelope), _mm_fmadd_ps(d, release, envelope));
    }
    static TAMBERLOW_ALWAYS_INLINE __m128 kneeSeries(__m128 term0, __m128 term1, __m128 term2, __m128 u) {
        return _mm_fmadd_ps(term2, _mm_mul_ps(u, u), _mm_fmadd_ps(term1, u, term0));
    }
};

}  // namespace

template <class Output>
bool processStereoFused(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                        std::int32_t sampleFrames) {
    return processStereo<Output, Fused>(f, engine, inputs, outputs, sampleFrames);
}

template bool processStereoFused<ReplaceOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                                std::int32_t);
template bool processStereoFused<AccumulateOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                                   std::int32_t);
#endif
