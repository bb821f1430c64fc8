// The system's one conversion from floating point to integer: toward zero, and safe for any value.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

// Float to a 32-bit integer toward zero; out-of-range values saturate and NaN gives 0.
inline std::int32_t saturatingTruncate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}
