// What the engine forms outside the sample loop: the rate-dependent coefficients, the knee tables and the reduction
// bounds.
#include "dsp/compressor_engine.h"

#include <cstring>
#include <limits>

namespace {
// The time constants and 2 pi are single-precision constants; products and exponentials are
// formed from them in double precision and rounded once when stored.
constexpr float kAttackSeconds = 0.0025f;
constexpr float kReleaseSeconds = 0.025f;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr double kHighPassHz = 340.0;
constexpr double kLowPassHz = 4000.0;

// How far inside the corners the bit-pattern bounds sit, relative to the envelope: 0.0004 dB, a
// hundred times what the float logarithm of the exact path can be off by.
constexpr double kCornerMargin = 1e-4;
// Thresholds beyond this many dB either way (amounts far outside 0..1) take the exact path throughout.
constexpr float kFastThresholdLimitDb = 300.0f;

std::uint32_t bitsOf(float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}
}  // namespace

bool CompressorEngine::processorHasFusedMultiplyAdd() {
#if defined(TAMBERLOW_STEREO_FUSED) && (defined(__GNUC__) || defined(__clang__))
    // The answer includes the system's support for the wider register state the instructions use.
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

CompressorEngine::CompressorEngine() : fusedMultiplyAdd(processorHasFusedMultiplyAdd()) {
    constexpr int count = 1 << kSegmentBits;
    for (int j = 0; j < count; ++j) {
        const double centre = 1.0 + (j + 0.5) / count;
        const double p = kKneeExponent;
        const double power = std::pow(centre, p);
        float* segment = segments + 4 * j;
        segment[0] = static_cast<float>(centre);
        segment[1] = static_cast<float>(power);
        segment[2] = static_cast<float>(p * power / centre);
        segment[3] = static_cast<float>(p * (p - 1.0) / 2.0 * power / (centre * centre));
    }
    renewBounds(0.0f);
}

void CompressorEngine::renewBounds(float amount) {
    bounds = boundsForAmount(amount);
    // 10^(-0.05 k T) * 2^((e - 127) * 0.5 k), by steps of 2^(0.5 k) in double from e = 1.
    const double kneeScale = std::pow(10.0, -static_cast<double>(0.05f) * kReductionSlope * bounds.thresholdDb);
    const double step = std::pow(2.0, kKneeExponent);
    double factor = kneeScale * std::pow(2.0, kKneeExponent * (1 - 127));
    exponentScale[0] = exponentScale[255] = 0.0f;  // zero, subnormal, infinite and NaN envelopes never reach the knee
    // Factors too small for a normal float only ever meet envelopes far above the knee; zero keeps
    // subnormal operands out of the block paths' unused lanes.
    for (int e = 1; e < 255; ++e, factor *= step)
        exponentScale[e] =
            factor < static_cast<double>(std::numeric_limits<float>::min()) ? 0.0f : static_cast<float>(factor);
}

float CompressorEngine::laneGain(float envelope) const {
    std::uint32_t e;
    std::memcpy(&e, &envelope, sizeof e);
    if (e < bounds.belowBits) return 1.0f;
    if (e >= bounds.kneeLowBits && e <= bounds.kneeHighBits) return kneeGain(e);
    if (e > bounds.aboveBits && e < 0x7F800000u) return 0.01f;
    return gainForLevel(10.0f * std::log10(envelope), bounds.thresholdDb);
}

CompressorEngine::ReductionBounds CompressorEngine::boundsForAmount(float amount) {
    ReductionBounds b{};
    b.amountBits = bitsOf(amount);
    b.thresholdDb = thresholdForAmount(amount);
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
    const double high = std::pow(10.0, static_cast<double>(b.thresholdDb + kKneeWidthDb) / 10.0);
    b.belowBits = bitsOf(static_cast<float>(low * (1.0 - kCornerMargin)));
    b.kneeLowBits = bitsOf(static_cast<float>(low * (1.0 + kCornerMargin)));
    b.kneeHighBits = bitsOf(static_cast<float>(high * (1.0 - kCornerMargin)));
    b.aboveBits = bitsOf(static_cast<float>(high * (1.0 + kCornerMargin)));
    return b;
}

void CompressorEngine::setSampleRate(std::int32_t rate) {
    constexpr auto relaxed = std::memory_order_relaxed;
    if (rate > 0) sampleRate.store(rate, relaxed);
    const double fs = static_cast<double>(sampleRate.load(relaxed));

    attackRate.store(static_cast<float>(1.0 / (fs * kAttackSeconds)), relaxed);
    releaseRate.store(static_cast<float>(1.0 / (fs * kReleaseSeconds)), relaxed);

    const double hpCoeff = std::exp(-static_cast<double>(kTwoPi) * kHighPassHz / fs);
    highPassCoeff.store(static_cast<float>(hpCoeff), relaxed);
    highPassGain.store(static_cast<float>((1.0 + hpCoeff) * 0.5), relaxed);

    const double lpCoeff = std::exp(-static_cast<double>(kTwoPi) * kLowPassHz / fs);
    lowPassCoeff.store(static_cast<float>(lpCoeff), relaxed);
    lowPassGain.store(static_cast<float>(1.0 - lpCoeff), relaxed);
}
