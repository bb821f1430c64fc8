// What the engine forms outside the sample loop: the rate-dependent coefficients, the knee tables and the reduction bounds.
#include "dsp/compressor_engine.h"

#include <cstring>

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
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
    // The answer includes the system's support for the wider registers the instructions use.
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

CompressorEngine::CompressorEngine() : bounds(boundsForAmount(0.0f)), fusedMultiplyAdd(processorHasFusedMultiplyAdd()) {
    for (int e = 0; e < 256; ++e)
        exponentPower[e] = (e == 0 || e == 255) ? 0.0 : std::pow(2.0, kKneeExponent * (e - 127));
    constexpr int count = 1 << kSegmentBits;
    for (int j = 0; j < count; ++j) {
        const double centre = 1.0 + (j + 0.5) / count;
        segments[j] = KneeSegment{1.0 / centre, std::pow(centre, kKneeExponent)};
    }
}

void CompressorEngine::renewBounds(float amount) { bounds = boundsForAmount(amount); }

CompressorEngine::ReductionBounds CompressorEngine::boundsForAmount(float amount) {
    ReductionBounds b{};
    b.amountBits = bitsOf(amount);
    b.thresholdDb = amount * kThresholdRangeDb;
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
    b.kneeScale = std::pow(10.0, -static_cast<double>(0.05f) * kReductionSlope * b.thresholdDb);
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
