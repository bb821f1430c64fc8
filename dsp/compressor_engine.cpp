// What the engine forms outside the sample loop: the rate-dependent coefficients, and its blocks' exact gain.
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

bool CompressorEngine::processorHasFusedMultiplyAdd() {
#if defined(TAMBERLOW_STEREO_FUSED) && (defined(__GNUC__) || defined(__clang__))
    // The answer includes the system's support for the wider register state the instructions use.
    __builtin_cpu_init();
    return __builtin_cpu_supports("fma") && __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

CompressorEngine::CompressorEngine() : fusedMultiplyAdd(processorHasFusedMultiplyAdd()) {}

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

float CompressorEngine::blockGain(float envelope) const {
    float gain;
    if (regionGain(bitsOf(envelope), gain)) return gain;
    return gainForLevel(levelForEnvelope(envelope), knee.bounds().thresholdDb);
}
