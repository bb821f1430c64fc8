// Rate-dependent coefficients of the engine, formed once per rate change.
#include "dsp/compressor_engine.h"

namespace {
// The time constants and 2 pi are single-precision constants; products and exponentials are
// formed from them in double precision and rounded once when stored.
constexpr float kAttackSeconds = 0.0025f;
constexpr float kReleaseSeconds = 0.025f;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr double kHighPassHz = 340.0;
constexpr double kLowPassHz = 4000.0;
}  // namespace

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
