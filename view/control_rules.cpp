// The controls' arithmetic: which frame a value shows and which value a press, drag or key gives.
#include "view/control_rules.h"

#include <algorithm>
#include <cmath>

namespace control_rules {
namespace {
constexpr double kPi = 3.14159265358979323846;
constexpr double kScale = 1.5 * kPi;       // the knob's 270 degrees
constexpr double kGapMiddle = 1.75 * kPi;  // straight down, between the two stops
constexpr long kAllModifiers = kModifierShift | kModifierControl | kModifierAlt;

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
}  // namespace

int knobFrame(float value, int frames) {
    if (frames <= 1 || !(value > 0.0f)) return 0;  // also NaN
    if (value >= 1.0f) return frames - 1;
    // Truncation, not rounding: the frame changes only once the value has reached it.
    const int k = static_cast<int>(static_cast<float>(frames - 1) * value);
    return std::min(k, frames - 1);
}

int meterFrame(float value, int frames) {
    if (frames <= 1 || !(value > 0.0f)) return 0;
    value = std::min(value, 1.0f);
    const int k = static_cast<int>(static_cast<float>(frames - 1) * value + 0.5f);
    return std::min(k, frames - 1);
}

int onOffFrame(float value) { return value == 0.0f ? 0 : 1; }

float onOffToggled(float value) { return std::trunc(value) != 0.0f ? 0.0f : 1.0f; }

bool isDefaultValueClick(long buttons) {
    return (buttons & (kMouseButtons | kAllModifiers)) == (kMouseLeft | kModifierControl);
}

bool usesLinearTracking(VstInt32 knobMode, bool alt) { return knobMode == 2 ? !alt : alt; }

float circularValue(const CPoint& where, const CRect& size) {
    const double half = size.getWidth() / 2.0;
    const double dx = where.x - (size.left + half);
    const double dy = (size.top + half) - where.y;  // y up
    // Counter-clockwise from the lower-right stop at -45 degrees, in 0..2pi.
    double theta = std::atan2(dy, dx) + 0.25 * kPi;
    if (theta < 0.0) theta += 2.0 * kPi;
    if (theta >= 2.0 * kPi) theta -= 2.0 * kPi;
    if (theta <= kScale) return static_cast<float>(1.0 - theta / kScale);
    return theta < kGapMiddle ? 0.0f : 1.0f;  // the gap: each half sticks to its own stop
}

float circularDragValue(float lastAccepted, float candidate) {
    if (candidate < lastAccepted - 0.5f) return 1.0f;  // crossed the gap from the top end
    if (candidate > lastAccepted + 0.5f) return 0.0f;  // crossed it from the bottom end
    return candidate;
}

float LinearDrag::valueAt(const CPoint& where) const {
    const float pixels = static_cast<float>((start.y - where.y) + (where.x - start.x));
    return clamp01(startValue + pixels / (fine ? kFineLinearPixelsPerRange : kLinearPixelsPerRange));
}

float LinearDrag::next(const CPoint& where, bool fineNow) {
    if (fineNow != fine) {
        // Shift changed: start again from here so the value carries on from where it is.
        startValue = valueAt(where);
        start = where;
        fine = fineNow;
    }
    return valueAt(where);
}

float keyValue(float value, const VstKeyCode& key, bool& taken) {
    float step = 0.0f;
    switch (key.virt) {
        case VKEY_UP:
        case VKEY_RIGHT: step = kKeyStep; break;
        case VKEY_DOWN:
        case VKEY_LEFT: step = -kKeyStep; break;
        default: taken = false; return value;
    }
    taken = true;
    if (key.modifier & MODIFIER_SHIFT) step = step > 0.0f ? kFineKeyStep : -kFineKeyStep;
    return clamp01(value + step);
}

}  // namespace control_rules
