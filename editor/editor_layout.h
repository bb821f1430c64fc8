// Where each control of the 375 x 254 panel sits, which bitmap it shows, and its tag.
#pragma once

#include "plugin/parameters.h"
#include "resources/resource_ids.h"

// Tags that are not parameter indices.
constexpr long kAboutTag = 999;
constexpr long kMeterTag = 9999;

struct ControlLayout {
    BitmapResourceId bitmap;
    int x, y;  // position on the panel; the size comes from the bitmap
    long tag;
    int frames;  // frames stacked in the bitmap, top to bottom
};

// In the order the controls are created and added to the frame.
constexpr ControlLayout kOnOffButtonLayout{kBmpOnOff, 7, 36, kOnOff, 2};
constexpr ControlLayout kAboutLayout{kBmpAbout, 345, 42, kAboutTag, 1};
constexpr ControlLayout kInputKnobLayout{kBmpTrimKnob, 216, 178, kInputGain, 61};
constexpr ControlLayout kOutputKnobLayout{kBmpTrimKnob, 300, 178, kOutputGain, 61};
constexpr ControlLayout kCompressionKnobLayout{kBmpCompressionKnob, 79, 92, kCompression, 61};
constexpr ControlLayout kInputMeterLayout{kBmpInputMeter, 228, 42, kMeterTag, 8};
constexpr ControlLayout kOutputMeterLayout{kBmpOutputMeter, 312, 42, kMeterTag, 8};

// The about page answers presses only on this small key until it is shown.
constexpr int kAboutHotLeft = 345, kAboutHotTop = 42, kAboutHotRight = 365, kAboutHotBottom = 62;
