// The block paths' reduction rule without a logarithm: its regions as bit patterns of the envelope, and the knee's
// power of ten as a tabled power of the envelope.
#pragma once

#include <cstdint>
#include <cstring>

#include "dsp/compiler.h"

TAMBERLOW_ALWAYS_INLINE std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Bit patterns of non-negative envelopes that decide the reduction rule for one amount. They sit a relative 1e-4
// (0.0004 dB) inside the corners; envelopes between them and the corners, and envelopes that are negative or not
// finite, take the exact decibel path. Non-negative floats order as their bit patterns; negative ones, infinities
// and NaNs all lie at or above 0x7F800000.
struct ReductionBounds {
    std::uint32_t amountBits;  // the amount these were made for
    float thresholdDb;
    std::uint32_t belowBits;     // under this: below the threshold, gain 1
    std::uint32_t kneeLowBits;   // from this ...
    std::uint32_t kneeHighBits;  // ... to this: inside the knee
    std::uint32_t aboveBits;     // over this (and finite): above threshold + 13 dB, full reduction
};

// The knee's squared gain as the block with fused multiply-adds forms it (audio_loop_fused.cpp): the power m^k of
// the mantissa m (k = 2p, as the gain's square is 10^(0.1 k (10 log10 e - T))), from registers by permutes rather
// than from memory by the envelope's bits: eight segments by the mantissa's top three bits, each a polynomial of
// degree 5 in u = m - c about the segment's centre c, interpolated at Chebyshev points (good to 9e-8 relative
// with its coefficients rounded to floats).
struct KneeSeries {
    static constexpr int kSegmentBits = 3;
    static constexpr int kSegments = 1 << kSegmentBits;
    static constexpr int kDegree = 5;
    // The coefficient of u^i for each segment: one register, which a permute by the segment turns into both
    // lanes' coefficients.
    float coefficients[kDegree + 1][kSegments];
};

// In the knee 10^(0.05 k (10 log10 e - T)) = 10^(-0.05 k T) * e^(0.5 k), with k and 0.05 the float constants of the
// reduction rule. e^(0.5 k) is split by the envelope's exponent and the top kSegmentBits of its mantissa m: a
// tabled power of two, and m^(0.5 k) as the Taylor series to second order about the segment's centre c, in
// u = m - c (exact, as c has 10 bits); with |u| <= 2^-9 the series is good to 2e-8.
class KneeTable {
public:
    static constexpr int kSegmentBits = 8;
    // p = 0.5 k, with the float constants of the reduction rule.
    static const double kKneeExponent;

    // The module's segments, and the bounds and factors for an amount of 0.
    KneeTable();

    static ReductionBounds boundsForAmount(float amount);

    // The audio thread's alone: the bounds of the amount last used and the knee's exponent factors for its
    // threshold, kept across blocks. Renewed out of line, so that a block's locals never have their address taken.
    TAMBERLOW_ALWAYS_INLINE const ReductionBounds& bounds() const { return current; }
    TAMBERLOW_ALWAYS_INLINE bool madeFor(float amount) const { return bitsOf(amount) == current.amountBits; }
    // The SIMD blocks' form of the bounds, as the floats they compare the envelope with: below, knee low, knee
    // high and above, each in four lanes.
    enum RegionKey { kBelowKey, kKneeLowKey, kKneeHighKey, kAboveKey, kRegionKeys };
    TAMBERLOW_ALWAYS_INLINE const float* regionKey(RegionKey key) const { return regionKeys[key]; }
    void renew(float amount);

    // The gain for an envelope bit pattern inside the knee; the block paths' one formula for it.
    TAMBERLOW_ALWAYS_INLINE float kneeGain(std::uint32_t bits) const {
        const std::uint32_t mantissaBits = (bits & 0x007FFFFFu) | 0x3F800000u;
        float mantissa;
        std::memcpy(&mantissa, &mantissaBits, sizeof mantissa);
        const float* s = segment(bits);
        const float scale = *exponentFactor(bits);
        // The terms take the exponent's factor while u is formed, so that the chain from the envelope to the gain
        // stays short.
        return polynomial(s[1] * scale, s[2] * scale, s[3] * scale, mantissa - s[0]);
    }
    // The series with its terms scaled: its two halves are independent. V is a float or a register of lanes.
    template <class V>
    static TAMBERLOW_ALWAYS_INLINE V polynomial(V term0, V term1, V term2, V u) {
        return (term0 + term1 * u) + term2 * (u * u);
    }

    // A bit pattern's segment: the centre c, then c^p, p c^(p-1) and p (p-1) / 2 c^(p-2) with p = 0.5 k, four
    // floats for one 16-byte load; and its exponent's factor 10^(-0.05 k T) * 2^((biased exponent - 127) * 0.5 k).
    TAMBERLOW_ALWAYS_INLINE const float* segment(std::uint32_t bits) const {
        return segments + ((bits >> (23 - kSegmentBits - 2)) & (((1u << kSegmentBits) - 1u) << 2));
    }
    TAMBERLOW_ALWAYS_INLINE const float* exponentFactor(std::uint32_t bits) const {
        return exponentScale + (bits >> 23);
    }

    // The fused block's knee: the module's series, and the squares of the exponent factors of the current
    // threshold's knee by the exponent's low three bits (the knee spans 13 dB, less than five octaves of
    // envelope, so no two of its exponents share an entry).
    TAMBERLOW_ALWAYS_INLINE const KneeSeries& series() const { return *fusedSeries; }
    TAMBERLOW_ALWAYS_INLINE const float* kneeExponentFactors() const { return kneeExponentScale; }

private:
    ReductionBounds current;
    float regionKeys[kRegionKeys][4];
    float exponentScale[256];
    float kneeExponentScale[8];
    // Shared by every threshold and every instance of the module: built once, by the first instance's
    // constructor (see knee_table.cpp).
    const float* segments;
    const KneeSeries* fusedSeries;
};
