// Parameter texts and value mappings, shared by the host-facing operations and the editor.
#include "plugin/parameters.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "vst2/aeffect.h"

namespace {

// Host display buffers are only promised kVstMaxParamStrLen characters and a terminator. A text that
// fits is copied whole; a longer one, cut, would read as another number ("40000000" for 4e31), so the
// number is shown in exponent form instead, one decimal: at most "-d.de+dd", eight characters, for
// anything a float value gives here.
void copyBounded(const char* first, const char* last, double number, char* text) {
    char exponentForm[32];
    if (last - first > kVstMaxParamStrLen) {
        const auto result =
            std::to_chars(exponentForm, exponentForm + sizeof exponentForm, number, std::chars_format::scientific, 1);
        first = exponentForm;
        last = result.ec == std::errc() ? result.ptr : exponentForm;
    }
    std::size_t length = static_cast<std::size_t>(last - first);
    if (length > static_cast<std::size_t>(kVstMaxParamStrLen)) length = kVstMaxParamStrLen;
    std::memcpy(text, first, length);
    text[length] = 0;
}

}  // namespace

void formatParameterDisplay(DisplayRule rule, float value, char* text) {
    // Large enough for any float's fixed-point digits; to_chars never consults the locale.
    char buffer[400];
    char* const end = buffer + sizeof buffer;
    switch (rule) {
        case DisplayRule::Percent: {
            const double product = static_cast<double>(value) * static_cast<double>(100.0f);
            // Truncated toward zero as a double, so no product is too large for its integer text; adding
            // 0 turns a -0 into 0. The exponent form shows the product itself.
            const auto result = std::to_chars(buffer, end, std::trunc(product) + 0.0, std::chars_format::fixed, 0);
            if (result.ec == std::errc()) copyBounded(buffer, result.ptr, product, text);
            return;
        }
        case DisplayRule::Decibels: {
            const double db = (static_cast<double>(value) - 0.5) * 40.0;
            const auto result = std::to_chars(buffer, end, db, std::chars_format::fixed, 1);
            if (result.ec == std::errc()) copyBounded(buffer, result.ptr, db, text);
            return;
        }
        case DisplayRule::OffOn: std::strcpy(text, displaysOff(value) ? "Off" : "On"); return;
    }
}

float trimGainLinear(float value) {
    const double dbWide = (static_cast<double>(value) - 0.5) * 40.0;
    // Beyond +-1000 dB the answer is the limit or a power of ten that rounds to 0 as a float; the
    // float conversion of the decibels would overflow for values beyond about 8.5e36.
    if (dbWide > 1000.0) return kTrimGainLimit;
    if (dbWide < -1000.0) return 0.0f;
    const float db = static_cast<float>(dbWide);
    const double linear = std::pow(10.0, static_cast<double>(db) * static_cast<double>(0.05f));
    return linear > static_cast<double>(kTrimGainLimit) ? kTrimGainLimit : static_cast<float>(linear);
}
