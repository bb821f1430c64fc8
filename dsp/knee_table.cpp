// The knee table's segments, and the reduction bounds and exponent factors for an amount.
#include "dsp/knee_table.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "dsp/compressor_engine.h"

const double KneeTable::kKneeExponent = 10.0 * static_cast<double>(CompressorEngine::kGainExponentPerDb) *
                                        static_cast<double>(CompressorEngine::kReductionSlope);

namespace {
// How far inside the corners the bit-pattern bounds sit, relative to the envelope: 0.0004 dB, a
// hundred times what the float logarithm of the exact path can be off by.
constexpr double kCornerMargin = 1e-4;
// Thresholds beyond this many dB either way (amounts far outside 0..1) take the exact path throughout.
constexpr float kFastThresholdLimitDb = 300.0f;

// The segments do not depend on the threshold or the rate: one table for the module, built by the first
// constructor that asks (a function-local static, so two instances made at once on two threads cannot race
// on it) and never on the audio thread.
struct Segments {
    static constexpr int kCount = 1 << KneeTable::kSegmentBits;
    float values[4 * kCount];
    Segments() {
        for (int j = 0; j < kCount; ++j) {
            const double centre = 1.0 + (j + 0.5) / kCount;
            const double p = KneeTable::kKneeExponent;
            const double power = std::pow(centre, p);
            float* segment = values + 4 * j;
            segment[0] = static_cast<float>(centre);
            segment[1] = static_cast<float>(power);
            segment[2] = static_cast<float>(p * power / centre);
            segment[3] = static_cast<float>(p * (p - 1.0) / 2.0 * power / (centre * centre));
        }
    }
};

const float* moduleSegments() {
    static const Segments table;
    return table.values;
}

// Each segment's polynomial through m^p at the Chebyshev points of its interval, m = c + h t with t in -1..1: solved
// in t, where the system is well conditioned, then scaled to powers of u = h t.
struct FusedSeries {
    KneeSeries series;
    FusedSeries() {
        constexpr int n = KneeSeries::kDegree + 1;
        const double pi = std::acos(-1.0);
        const double halfWidth = 0.5 / KneeSeries::kSegments;
        for (int j = 0; j < KneeSeries::kSegments; ++j) {
            const double centre = 1.0 + (j + 0.5) / KneeSeries::kSegments;
            double system[n][n + 1];
            for (int k = 0; k < n; ++k) {
                const double t = std::cos(pi * (2 * k + 1) / (2 * n));
                double power = 1.0;
                for (int i = 0; i < n; ++i, power *= t) system[k][i] = power;
                system[k][n] = std::pow(centre + halfWidth * t, 2.0 * KneeTable::kKneeExponent);
            }
            // Gaussian elimination with partial pivoting, then back substitution.
            for (int col = 0; col < n; ++col) {
                int pivot = col;
                for (int row = col + 1; row < n; ++row)
                    if (std::fabs(system[row][col]) > std::fabs(system[pivot][col])) pivot = row;
                for (int i = 0; i <= n; ++i) std::swap(system[col][i], system[pivot][i]);
                for (int row = col + 1; row < n; ++row) {
                    const double factor = system[row][col] / system[col][col];
                    for (int i = col; i <= n; ++i) system[row][i] -= factor * system[col][i];
                }
            }
            double coefficient[n];
            for (int i = n - 1; i >= 0; --i) {
                double sum = system[i][n];
                for (int k = i + 1; k < n; ++k) sum -= system[i][k] * coefficient[k];
                coefficient[i] = sum / system[i][i];
            }
            double scale = 1.0;
            for (int i = 0; i < n; ++i, scale /= halfWidth)
                series.coefficients[i][j] = static_cast<float>(coefficient[i] * scale);
        }
    }
};

const KneeSeries* moduleFusedSeries() {
    static const FusedSeries table;
    return &table.series;
}
}  // namespace

KneeTable::KneeTable() : segments(moduleSegments()), fusedSeries(moduleFusedSeries()) { renew(0.0f); }

void KneeTable::renew(float amount) {
    current = boundsForAmount(amount);
    const std::uint32_t keyBounds[kRegionKeys] = {current.belowBits, current.kneeLowBits, current.kneeHighBits,
                                                  current.aboveBits};
    for (int key = 0; key < kRegionKeys; ++key) {
        float bound;
        std::memcpy(&bound, &keyBounds[key], sizeof bound);
        for (float& lane : regionKeys[key]) lane = bound;
    }
    // An empty knee as normal floats (its bit patterns would make a subnormal bound).
    if (current.kneeLowBits > current.kneeHighBits)
        for (int lane = 0; lane < 4; ++lane) {
            regionKeys[kKneeLowKey][lane] = std::numeric_limits<float>::infinity();
            regionKeys[kKneeHighKey][lane] = 0.0f;
        }
    // 10^(-0.05 k T) * 2^((e - 127) * 0.5 k), by steps of 2^(0.5 k) in double from e = 1.
    const double kneeScale = std::pow(10.0, -static_cast<double>(CompressorEngine::kGainExponentPerDb) *
                                                CompressorEngine::kReductionSlope * current.thresholdDb);
    const double step = std::pow(2.0, kKneeExponent);
    double factor = kneeScale * std::pow(2.0, kKneeExponent * (1 - 127));
    exponentScale[0] = exponentScale[255] = 0.0f;  // zero, subnormal, infinite and NaN envelopes never reach the knee
    // Factors too small for a normal float only ever meet envelopes far above the knee; zero keeps
    // subnormal operands out of the block paths' unused lanes.
    // The fused block's squares of them, by the exponent's low three bits: those of the knee's exponents, zero
    // in the rest (an empty knee, beyond the fast thresholds, leaves them all zero).
    for (float& scale : kneeExponentScale) scale = 0.0f;
    const std::uint32_t kneeLow = current.kneeLowBits >> 23, kneeHigh = current.kneeHighBits >> 23;
    for (std::uint32_t e = 1; e < 255; ++e, factor *= step) {
        exponentScale[e] =
            factor < static_cast<double>(std::numeric_limits<float>::min()) ? 0.0f : static_cast<float>(factor);
        if (e >= kneeLow && e <= kneeHigh) kneeExponentScale[e & 7] = static_cast<float>(factor * factor);
    }
}

ReductionBounds KneeTable::boundsForAmount(float amount) {
    ReductionBounds b{};
    b.amountBits = bitsOf(amount);
    b.thresholdDb = CompressorEngine::thresholdForAmount(amount);
    if (!(std::fabs(b.thresholdDb) <= kFastThresholdLimitDb)) {
        // Nothing is below 0, the knee is empty and nothing is above the largest pattern.
        b.belowBits = 0;
        b.kneeLowBits = 1;
        b.kneeHighBits = 0;
        b.aboveBits = 0xFFFFFFFFu;
        return b;
    }
    // The corners in the power domain, with the knee's top as the reduction rule forms it in float.
    const double low = std::pow(10.0, static_cast<double>(b.thresholdDb) / 10.0);
    const double high = std::pow(10.0, static_cast<double>(b.thresholdDb + CompressorEngine::kKneeWidthDb) / 10.0);
    b.belowBits = bitsOf(static_cast<float>(low * (1.0 - kCornerMargin)));
    b.kneeLowBits = bitsOf(static_cast<float>(low * (1.0 + kCornerMargin)));
    b.kneeHighBits = bitsOf(static_cast<float>(high * (1.0 - kCornerMargin)));
    b.aboveBits = bitsOf(static_cast<float>(high * (1.0 + kCornerMargin)));
    return b;
}
