// CompressorEngine::StereoBlock: the engine's block form in SSE2, both channels of a frame in the lanes of one
// register. Internal to the processing loop; everything here has internal linkage, see Lanes.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "dsp/compiler.h"
#include "dsp/compressor_engine.h"

#ifdef TAMBERLOW_STEREO_SSE2
namespace {

// Channel 0 in lane 0 and channel 1 in lane 1 (lanes 2 and 3 zero), with the operators the engine's step is written
// in. Isa is the instruction set the code is compiled for, a type of the compilation's own anonymous namespace:
// every function instantiated for it is local to that object, so that the linker can never take code compiled for
// one processor where another object calls it.
template <class Isa>
struct Lanes {
    __m128 v;
    friend TAMBERLOW_ALWAYS_INLINE Lanes operator+(Lanes a, Lanes b) { return {_mm_add_ps(a.v, b.v)}; }
    friend TAMBERLOW_ALWAYS_INLINE Lanes operator-(Lanes a, Lanes b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend TAMBERLOW_ALWAYS_INLINE Lanes operator*(Lanes a, Lanes b) { return {_mm_mul_ps(a.v, b.v)}; }
};

// Plain SSE2, the operations of Block in its order.
struct Sse2 {
    // What a frame leaves for the next: the gain, lanes 2 and 3 zero.
    struct Gains {
        __m128 gain;
    };
    // The loop reads the shared words one by one (see SharedReads).
    static constexpr bool kReadsWordsTogether = false;
    static TAMBERLOW_ALWAYS_INLINE Gains unit() { return {_mm_setr_ps(1.0f, 1.0f, 0.0f, 0.0f)}; }
    static TAMBERLOW_ALWAYS_INLINE Gains constant(__m128 gain) { return {gain}; }
    // `inside`'s lanes from the first, the others from the second.
    static TAMBERLOW_ALWAYS_INLINE Gains select(__m128 inside, const Gains& first, const Gains& second) {
        return {_mm_or_ps(_mm_and_ps(inside, first.gain), _mm_andnot_ps(inside, second.gain))};
    }
    // Across blocks the gain is all there is.
    static TAMBERLOW_ALWAYS_INLINE Gains carried(__m128 gain, const CompressorEngine::SquaredGains&) { return {gain}; }
    static TAMBERLOW_ALWAYS_INLINE void keep(const Gains&, CompressorEngine::SquaredGains&) {}

    // The envelope's step toward out^2. d > 0 takes the attack rate: with attack > release > 0 that is the larger
    // product, rounding included, and d <= 0 (or NaN) makes the release one the larger (or both NaN).
    static TAMBERLOW_ALWAYS_INLINE __m128 envelope(const Gains&, __m128 out, __m128 /*filtered*/, __m128 envelope,
                                                   __m128 attack, __m128 release) {
        const __m128 d = _mm_sub_ps(_mm_mul_ps(out, out), envelope);
        return _mm_add_ps(envelope, _mm_max_ps(_mm_mul_ps(d, attack), _mm_mul_ps(d, release)));
    }

    // The knee's gains for both lanes' envelopes, operation for operation as KneeTable::kneeGain; lanes 2 and 3
    // come out 0. (A lane outside the knee gets some finite or infinite value that the caller does not use.)
    static TAMBERLOW_ALWAYS_INLINE Gains kneeGains(const KneeTable& knee, const KneeSeries&, __m128 envelope) {
        const __m128 mantissa =
            _mm_or_ps(_mm_and_ps(envelope, _mm_castsi128_ps(_mm_set1_epi32(0x007FFFFF))), _mm_set1_ps(1.0f));
        std::uint32_t b0, b1;
        lanesOf(_mm_castps_si128(envelope), b0, b1);
        const __m128 s0 = _mm_loadu_ps(knee.segment(b0));
        const __m128 s1 = _mm_loadu_ps(knee.segment(b1));
        const __m128 centreTerm0 = _mm_unpacklo_ps(s0, s1);  // centre0 centre1 term0_0 term0_1
        const __m128 term1Term2 = _mm_unpackhi_ps(s0, s1);   // term1_0 term1_1 term2_0 term2_1
        const __m128 scale =
            _mm_unpacklo_ps(_mm_load_ss(knee.exponentFactor(b0)), _mm_load_ss(knee.exponentFactor(b1)));
        const __m128 u = _mm_sub_ps(mantissa, centreTerm0);
        const __m128 term0 = _mm_mul_ps(_mm_movehl_ps(centreTerm0, centreTerm0), scale);
        const __m128 term1 = _mm_mul_ps(term1Term2, scale);
        const __m128 term2 = _mm_mul_ps(_mm_movehl_ps(term1Term2, term1Term2), scale);
        using V = Lanes<Sse2>;
        return {KneeTable::polynomial(V{term0}, V{term1}, V{term2}, V{u}).v};
    }

    // The 32-bit words in lanes 0 and 1: one move on x86-64.
    static TAMBERLOW_ALWAYS_INLINE void lanesOf(__m128i v, std::uint32_t& lane0, std::uint32_t& lane1) {
#if defined(__x86_64__) || defined(_M_X64)
        const std::uint64_t both = static_cast<std::uint64_t>(_mm_cvtsi128_si64(v));
        lane0 = static_cast<std::uint32_t>(both);
        lane1 = static_cast<std::uint32_t>(both >> 32);
#else
        lane0 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(v));
        lane1 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(v, 0x55)));
#endif
    }
};

// The first frame from rest (CompressorEngine::atRest: envelopes 0, gains 1), without flush-to-zero but with its
// bits: the envelope step from 0 is attack x out^2 under every Isa, flushed where it is tiny after rounding, as x86
// detects it. (Where out^2 is flushed the step is too: the attack rate is at most 1.) Formed at 2^128 times the scale,
// where both products are normal and round as they would with an unbounded exponent, so that no subnormal result is
// ever made. Good for the first frame only: only there is the envelope 0.
template <class Isa>
struct AtRest : Isa {
    static TAMBERLOW_ALWAYS_INLINE __m128 envelope(const typename Isa::Gains&, __m128 out, __m128 /*filtered*/,
                                                   __m128 /*envelope*/, __m128 attack, __m128 /*release*/) {
        const __m128 scaled = _mm_mul_ps(out, _mm_set1_ps(0x1p64f));
        const __m128 step = _mm_mul_ps(_mm_mul_ps(scaled, scaled), attack);
        const __m128 kept = _mm_and_ps(step, _mm_cmpge_ps(step, _mm_set1_ps(0x1p2f)));  // 2^-126 at this scale
        return _mm_mul_ps(_mm_mul_ps(kept, _mm_set1_ps(0x1p-64f)), _mm_set1_ps(0x1p-64f));
    }
};

}  // namespace

template <class Isa>
class CompressorEngine::StereoBlock {
public:
    // Inline, like everything else here: a block whose address escapes keeps its states in memory.
    explicit TAMBERLOW_ALWAYS_INLINE StereoBlock(CompressorEngine& owner) : engine(owner), series(owner.knee.series()) {
        const Coefficients<float> k = owner.coefficients();
        c = {{_mm_set1_ps(k.highPassCoeff)}, {_mm_set1_ps(k.highPassGain)}, {_mm_set1_ps(k.lowPassCoeff)},
             {_mm_set1_ps(k.lowPassGain)},   {_mm_set1_ps(k.attackRate)},   {_mm_set1_ps(k.releaseRate)}};
        ordered = k.attackRate > k.releaseRate && k.releaseRate > 0.0f && k.attackRate <= 1.0f;
        load(owner.channels);
        gains = Isa::carried(gains.gain, owner.squaredGains);
    }

    // Whether the rates are ordered as every positive sample rate orders them, attack above release
    // above 0; only then does the larger of the two envelope steps stand for the rate rule. And at most 1,
    // as at every rate from 400 Hz up, so that the envelope is never negative. (A rate change caught half way
    // could break the order; such a block, and every one at a rate below 400 Hz, takes Block.)
    TAMBERLOW_ALWAYS_INLINE bool ratesOrdered() const { return ordered; }

    // The bounds are the amount's; else renewBounds(amount) before the next frame.
    TAMBERLOW_ALWAYS_INLINE bool boundsMatch(float amount) const { return engine.knee.madeFor(amount); }
    TAMBERLOW_ALWAYS_INLINE void renewBounds(float amount) { engine.knee.renew(amount); }

    // One frame: both channels' samples in lanes 0 and 1, lanes 2 and 3 zero; `out` gets the outputs
    // alike. False when the next gains are not yet decided (the channels disagree, or one is next to
    // a corner or not finite): then settle() must follow before the next frame. Neither this
    // nor boundsMatch calls out of line, so that a loop of them keeps the states in registers.
    TAMBERLOW_ALWAYS_INLINE bool process(__m128 input, __m128& out);
    // Both channels' next gains by Block's rule, lane by lane.
    TAMBERLOW_ALWAYS_INLINE void settle() {
        ChannelState s[kNumChannels];
        store(s);
        engine.settle(s[0]);
        engine.settle(s[1]);
        load(s);
        gains = Isa::constant(gains.gain);
    }

    // Stores the states back.
    TAMBERLOW_ALWAYS_INLINE void finish() {
        store(engine.channels);
        Isa::keep(gains, engine.squaredGains);
    }

private:
    using V = Lanes<Isa>;

    // The two channels' states into the lanes and back: a 16-byte move per channel and a transpose. (Written out,
    // as the compiler would otherwise move both channels' 32 bytes at once where it may, and a wider register
    // spilled on the stack makes the whole loop realign its frame.)
    static_assert(sizeof(ChannelState) == 4 * sizeof(float), "a channel's states are four floats");
    TAMBERLOW_ALWAYS_INLINE void load(const ChannelState* s) {
        float c0[4], c1[4];
        std::memcpy(c0, &s[0], sizeof c0);
        std::memcpy(c1, &s[1], sizeof c1);
        const __m128 filters = _mm_unpacklo_ps(_mm_loadu_ps(c0), _mm_loadu_ps(c1));  // hp0 hp1 lp0 lp1
        const __m128 levels = _mm_unpackhi_ps(_mm_loadu_ps(c0), _mm_loadu_ps(c1));   // env0 env1 gain0 gain1
        const __m128 zero = _mm_setzero_ps();
        highPass.v = _mm_movelh_ps(filters, zero);
        lowPass.v = _mm_movehl_ps(zero, filters);
        envelope.v = _mm_movelh_ps(levels, zero);
        gains.gain = _mm_movehl_ps(zero, levels);
    }
    TAMBERLOW_ALWAYS_INLINE void store(ChannelState* s) const {
        const __m128 filters = _mm_unpacklo_ps(highPass.v, lowPass.v);  // hp0 lp0 hp1 lp1
        const __m128 levels = _mm_unpacklo_ps(envelope.v, gains.gain);  // env0 gain0 env1 gain1
        float c0[4], c1[4];
        _mm_storeu_ps(c0, _mm_movelh_ps(filters, levels));
        _mm_storeu_ps(c1, _mm_movehl_ps(levels, filters));
        std::memcpy(&s[0], c0, sizeof c0);
        std::memcpy(&s[1], c1, sizeof c1);
    }

    static constexpr float kInfinity = std::numeric_limits<float>::infinity();

    // A bound as the frames compare with it, read from the knee table where it is used: a load either way, as
    // the compiler would keep a copy for the block on the stack.
    TAMBERLOW_ALWAYS_INLINE __m128 bound(KneeTable::RegionKey which) const {
        return _mm_loadu_ps(engine.knee.regionKey(which));
    }

    CompressorEngine& engine;
    const KneeSeries& series;
    Coefficients<V> c;
    V highPass, lowPass, envelope;
    typename Isa::Gains gains;
    bool ordered;
};

template <class Isa>
TAMBERLOW_ALWAYS_INLINE bool CompressorEngine::StereoBlock<Isa>::process(__m128 input, __m128& out) {
    const __m128 filtered = filter(V{input}, c, highPass, lowPass).v;
    out = _mm_mul_ps(gains.gain, filtered);
    envelope.v = Isa::envelope(gains, out, filtered, envelope.v, c.attackRate.v, c.releaseRate.v);

    // The regions by float compares: the bounds are non-negative, so these order as the bit patterns the plain
    // path compares, and a NaN envelope is in none of them. (With rates at most 1 the envelope is never negative.)
    // Lanes 2 and 3 hold a zero envelope, below every threshold but an unbounded one.
    const __m128 env = envelope.v;
    if (TAMBERLOW_LIKELY(_mm_movemask_ps(_mm_cmplt_ps(env, bound(KneeTable::kBelowKey))) == 15)) {
        gains = Isa::unit();
        return true;
    }
    const __m128 insideKnee =
        _mm_and_ps(_mm_cmpge_ps(env, bound(KneeTable::kKneeLowKey)), _mm_cmple_ps(env, bound(KneeTable::kKneeHighKey)));
    const int knee = _mm_movemask_ps(insideKnee) & 3;
    if (knee == 3) {
        gains = Isa::kneeGains(engine.knee, series, env);
        return true;
    }
    const __m128 below = _mm_cmplt_ps(env, bound(KneeTable::kBelowKey));
    const __m128 above =
        _mm_and_ps(_mm_cmpgt_ps(env, bound(KneeTable::kAboveKey)), _mm_cmplt_ps(env, _mm_set1_ps(kInfinity)));
    const int belowOrAbove = _mm_movemask_ps(_mm_or_ps(below, above)) & 3;
    // A lane in none of the three (next to a corner, or not finite) needs settle().
    if ((knee | belowOrAbove) != 3) return false;
    // The channels in different regions: each lane's gain by its own.
    const __m128 constant =
        _mm_or_ps(_mm_and_ps(below, _mm_setr_ps(1.0f, 1.0f, 0.0f, 0.0f)),
                  _mm_and_ps(above, _mm_setr_ps(kFullReductionGain, kFullReductionGain, 0.0f, 0.0f)));
    if (knee == 0) {
        gains = Isa::constant(constant);
    } else {
        gains = Isa::select(insideKnee, Isa::kneeGains(engine.knee, series, env), Isa::constant(constant));
    }
    return true;
}

#endif
