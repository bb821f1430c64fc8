// The controls' behaviour as plain arithmetic: frame rules, knob drags, keys and clicks, testable without a window.
//
// Public API (namespace control_rules):
//   knobFrame(v, frames)      floor((frames-1) * v) for 0 <= v < 1, the last frame at v >= 1, 0 below 0
//   meterFrame(v, frames)     floor((frames-1) * v + 0.5) for v > 0 (nearest, halves up), v above 1 as 1;
//                             0 for v <= 0
//   onOffFrame(v)             0 when v is exactly 0, else 1;  onOffToggled(v): 0 if v's integer part is
//                             non-zero, else 1
//   isDefaultValueClick(b)    left button with Control and nothing else
//   usesLinearTracking(mode, alt)   linear for mode 2 without Alt, or any other mode with Alt
//   circularValue(where, size)      the value of the pointer's angle about the knob's centre, 270 degrees
//                             clockwise from the lower-left stop; the gap's halves give 0 and 1
//   circularDragValue(last, candidate)   the jump guard: more than 0.5 below last gives 1, more than 0.5
//                             above it gives 0
//   LinearDrag(value, where, fine): next(where, fine) -> the value, (up + right) / 200, or / 300 while
//                             fine (Shift); a change of fine rebases so the value does not jump
//   keyValue(v, key, &taken)  arrow keys: +-0.1, +-0.01 with Shift, clamped to 0..1
#pragma once

#include "view/view_types.h"
#include "vst2/aeffect.h"

namespace control_rules {

int knobFrame(float value, int frames);
int meterFrame(float value, int frames);
int onOffFrame(float value);
float onOffToggled(float value);

bool isDefaultValueClick(long buttons);
bool usesLinearTracking(VstInt32 knobMode, bool alt);

float circularValue(const CPoint& where, const CRect& size);
float circularDragValue(float lastAccepted, float candidate);

constexpr float kLinearPixelsPerRange = 200.0f;
constexpr float kFineLinearPixelsPerRange = 300.0f;

class LinearDrag {
public:
    LinearDrag(float startValue, const CPoint& start, bool fine) : startValue(startValue), start(start), fine(fine) {}
    float next(const CPoint& where, bool fineNow);

private:
    float valueAt(const CPoint& where) const;
    float startValue;
    CPoint start;
    bool fine;
};

constexpr float kKeyStep = 0.1f;
constexpr float kFineKeyStep = 0.01f;
float keyValue(float value, const VstKeyCode& key, bool& taken);

}  // namespace control_rules
