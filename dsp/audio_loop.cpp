// Peak publication and the integer rules of the peak period.
#include "dsp/audio_loop.h"

#include <cmath>
#include <limits>

void AudioLoopFields::publishPeaks() {
    constexpr auto relaxed = std::memory_order_relaxed;
    inputPeak.store(runningInputPeak.load(relaxed), relaxed);
    outputPeak.store(runningOutputPeak.load(relaxed), relaxed);
    runningInputPeak.store(0.0f, relaxed);
    runningOutputPeak.store(0.0f, relaxed);
    peakHoldCounter.store(0, relaxed);
}

std::int32_t saturatingTruncate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

std::int32_t peakHoldSamplesForRate(float sampleRate) {
    // 40 / (1 / rate) * 0.001f, in double: whole samples in 40 ms. The constant sits just above
    // one thousandth, so whole-number rates never fall a sample short.
    const double reciprocal = 1.0 / static_cast<double>(sampleRate);
    return saturatingTruncate(40.0 / reciprocal * static_cast<double>(0.001f));
}
