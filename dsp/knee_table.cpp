// The knee table's segments, and the reduction bounds and exponent factors for an amount.
#include "dsp/knee_table.h"

#include <cmath>
#include <limits>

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
}  // namespace

KneeTable::KneeTable() : segments(moduleSegments()) { renew(0.0f); }

void KneeTable::renew(float amount) {
    current = boundsForAmount(amount);
    // 10^(-0.05 k T) * 2^((e - 127) * 0.5 k), by steps of 2^(0.5 k) in double from e = 1.
    const double kneeScale = std::pow(10.0, -static_cast<double>(CompressorEngine::kGainExponentPerDb) *
                                                CompressorEngine::kReductionSlope * current.thresholdDb);
    const double step = std::pow(2.0, kKneeExponent);
    double factor = kneeScale * std::pow(2.0, kKneeExponent * (1 - 127));
    exponentScale[0] = exponentScale[255] = 0.0f;  // zero, subnormal, infinite and NaN envelopes never reach the knee
    // Factors too small for a normal float only ever meet envelopes far above the knee; zero keeps
    // subnormal operands out of the block paths' unused lanes.
    for (int e = 1; e < 255; ++e, factor *= step)
        exponentScale[e] =
            factor < static_cast<double>(std::numeric_limits<float>::min()) ? 0.0f : static_cast<float>(factor);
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
