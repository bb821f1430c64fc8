// The SSE2 frame loop once more, compiled with fused multiply-adds and AVX2 for the processors that have them, with
// a step of its own: the squared gain carried for the envelope step, and the knee by permutes and a polynomial.
//
// Everything compiled here is encoded for those processors, so this object defines no symbol that another object
// defines too: of two such definitions the linker keeps one, and it may be this one, where the plain code calls
// it on a processor without them. The loop and its block are instantiated for Fused, a type of this file's
// anonymous namespace, which makes them local to this object; what they call of the shared headers is forced
// inline or out of line in the plain objects; the entries below are the only symbols. The dsp tests check it.
#include "dsp/frame_loops.h"

#if defined(TAMBERLOW_STEREO_SSE2) && defined(__FMA__)
namespace {

// The SSE2 block's steps with one rounding where there were two, the squared gain carried so that the envelope
// step takes no product of the gain, and the knee by permutes and a polynomial.
struct Fused {
    // What a frame leaves for the next: the gain for the output, and its square for the envelope's step as a
    // power and a factor, so that the factor's product with the filtered signal's square is formed beside the
    // chain from one envelope to the next. Lanes 2 and 3: zero, zero and one.
    // Unity: both channels' power and factor are 1 (the gain 1, below the threshold), where the envelope step
    // takes the filtered signal's square as it is, with the same result and a shorter chain.
    struct Gains {
        __m128 gain, power, scale;
        bool unity;
    };
    // The loop reads neighbouring shared words together (see SharedReads).
    static constexpr bool kReadsWordsTogether = true;
    static TAMBERLOW_ALWAYS_INLINE Gains unit() {
        const __m128 one = _mm_setr_ps(1.0f, 1.0f, 0.0f, 0.0f);
        return {one, one, _mm_set1_ps(1.0f), true};
    }
    // A gain of 1 in both lanes is unity, whichever way it came.
    static TAMBERLOW_ALWAYS_INLINE Gains constant(__m128 gain) {
        const bool unity = _mm_movemask_ps(_mm_cmpeq_ps(gain, _mm_setr_ps(1.0f, 1.0f, 0.0f, 0.0f))) == 15;
        return {gain, _mm_mul_ps(gain, gain), _mm_set1_ps(1.0f), unity};
    }
    static TAMBERLOW_ALWAYS_INLINE Gains select(__m128 inside, const Gains& first, const Gains& second) {
        return {_mm_blendv_ps(second.gain, first.gain, inside), _mm_blendv_ps(second.power, first.power, inside),
                _mm_blendv_ps(second.scale, first.scale, inside), false};
    }
    // A block's first squared gains: those the last fused block left, where the gain is still the one they were
    // made with; gain^2 and 1 where another path ran since.
    static TAMBERLOW_ALWAYS_INLINE Gains carried(__m128 gain, const CompressorEngine::SquaredGains& carry) {
        const __m128i same = _mm_cmpeq_epi32(_mm_castps_si128(gain), lanes01(carry.gain));
        if (TAMBERLOW_LIKELY((_mm_movemask_ps(_mm_castsi128_ps(same)) & 3) == 3))
            return {gain, _mm_castsi128_ps(lanes01(carry.power)), _mm_castsi128_ps(lanes01(carry.scale)), carry.unity};
        return constant(gain);
    }
    static TAMBERLOW_ALWAYS_INLINE void keep(const Gains& g, CompressorEngine::SquaredGains& carry) {
        _mm_storel_pi(reinterpret_cast<__m64*>(carry.gain), g.gain);
        _mm_storel_pi(reinterpret_cast<__m64*>(carry.power), g.power);
        _mm_storel_pi(reinterpret_cast<__m64*>(carry.scale), g.scale);
        carry.unity = g.unity;
    }

    // envelope + rate x (out^2 - envelope) with out^2 as power x (scale x filtered^2). At unity as it stands;
    // otherwise as envelope + (power x (rate x scale x filtered^2) - rate x envelope), where only the last two
    // steps wait for the power, the knee's result: the chain from one envelope to the next is a multiply-add
    // shorter. rate x envelope is rounded at its own scale, a rate's part of the envelope's, so the step keeps
    // the precision of the difference form (envelope - rate x envelope, rounded, would bias a held envelope).
    static TAMBERLOW_ALWAYS_INLINE __m128 envelope(const Gains& g, __m128 /*out*/, __m128 filtered, __m128 envelope,
                                                   __m128 attack, __m128 release) {
        const __m128 square = _mm_mul_ps(filtered, filtered);
        if (TAMBERLOW_LIKELY(g.unity)) {
            const __m128 d = _mm_sub_ps(square, envelope);
            return _mm_max_ps(_mm_fmadd_ps(d, attack, envelope), _mm_fmadd_ps(d, release, envelope));
        }
        const __m128 scaled = _mm_mul_ps(g.scale, square);
        const auto step = [&](__m128 rate) {
            return _mm_add_ps(envelope, _mm_fmsub_ps(g.power, _mm_mul_ps(rate, scaled), _mm_mul_ps(rate, envelope)));
        };
        return _mm_max_ps(step(attack), step(release));
    }

    // The knee's squared gains, the exponent's factor and the mantissa's power, with the tables as the operands of
    // permutes: the chain from one envelope to the next never leaves the vector registers for a general register
    // or an address. The gain is the square root of their product. Lanes outside the knee get finite values the
    // caller does not use.
    static TAMBERLOW_ALWAYS_INLINE Gains kneeGains(const KneeTable& knee, const KneeSeries& series, __m128 envelope) {
        static_assert(KneeSeries::kDegree == 5 && KneeSeries::kSegmentBits == 3, "the scheme below is for these");
        const __m128i bits = _mm_castps_si128(envelope);
        // The permutes take each lane's index from its low three bits: the mantissa's top three bits, the segment.
        const __m256i segment = _mm256_castsi128_si256(_mm_srli_epi32(bits, 23 - KneeSeries::kSegmentBits));
        const auto coefficient = [&](int power) {
            return _mm256_castps256_ps128(
                _mm256_permutevar8x32_ps(_mm256_loadu_ps(series.coefficients[power]), segment));
        };
        // u = m - c: the mantissa's lower bits under the exponent of 1 are 1 + (m - the segment's start), and the
        // segment's centre lies half a segment above its start.
        constexpr float kHalfSegment = 0.5f / KneeSeries::kSegments;
        const __m128 lowerBits = _mm_castsi128_ps(_mm_set1_epi32((1 << (23 - KneeSeries::kSegmentBits)) - 1));
        const __m128 u =
            _mm_sub_ps(_mm_or_ps(_mm_and_ps(envelope, lowerBits), _mm_set1_ps(1.0f)), _mm_set1_ps(1.0f + kHalfSegment));
        // (c0 + c1 u) + u^2 ((c2 + c3 u) + u^2 (c4 + c5 u)): three multiply-adds deep.
        const __m128 u2 = _mm_mul_ps(u, u);
        const __m128 p45 = _mm_fmadd_ps(coefficient(5), u, coefficient(4));
        const __m128 p25 = _mm_fmadd_ps(p45, u2, _mm_fmadd_ps(coefficient(3), u, coefficient(2)));
        const __m128 power = _mm_fmadd_ps(p25, u2, _mm_fmadd_ps(coefficient(1), u, coefficient(0)));
        // The exponent's factor, by the exponent's low three bits.
        const __m256i exponent = _mm256_castsi128_si256(_mm_srli_epi32(bits, 23));
        const __m128 scale =
            _mm256_castps256_ps128(_mm256_permutevar8x32_ps(_mm256_loadu_ps(knee.kneeExponentFactors()), exponent));
        return {_mm_sqrt_ps(_mm_mul_ps(power, scale)), power, scale, false};
    }

private:
    // Two floats of the engine's into lanes 0 and 1, lanes 2 and 3 zero.
    static TAMBERLOW_ALWAYS_INLINE __m128i lanes01(const float* pair) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pair));
    }
};

}  // namespace

template <class Output>
void runAudioLoopFused(AudioLoopFields& f, CompressorEngine& engine, float* const* inputs, float* const* outputs,
                       std::int32_t sampleFrames) {
    runBlock<Output>(
        f, engine, inputs, outputs, sampleFrames,
        [](AudioLoopFields& fields, CompressorEngine& e, float* const* in, float* const* out, std::int32_t frames) {
            return processStereo<Output, Fused>(fields, e, in, out, frames);
        },
        [](AudioLoopFields& fields, CompressorEngine& e, float* const* in, float* const* out) {
            if constexpr (Output::kReplaces) return processStereo<Output, AtRest<Fused>>(fields, e, in, out, 1);
            return false;
        });
}

template void runAudioLoopFused<ReplaceOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                               std::int32_t);
template void runAudioLoopFused<AccumulateOutput>(AudioLoopFields&, CompressorEngine&, float* const*, float* const*,
                                                  std::int32_t);
#endif
