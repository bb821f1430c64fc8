// The parameter table (what each parameter is: name, label, display rule, default, derived value), the
// readings of the on/off value, and the program record.
#pragma once

#include <atomic>
#include <cstdint>

enum ParameterIndex : std::int32_t {
    kCompression = 0,
    kInputGain = 1,
    kOutputGain = 2,
    kOnOff = 3,
    kNumParams = 4,
};

constexpr std::int32_t kNumPrograms = 1;

enum class DisplayRule {
    Percent,   // "%d" of value x 100, truncated
    Decibels,  // "%.1f" of (value - 0.5) x 40
    OffOn,     // "Off" below 0.5, else "On"
};

// The largest linear factor of a trim: +200 dB, reached at a value of 5.5. The formula would overflow
// a float from about 19.8 on; with both trims here, full-scale input stays far inside the float range,
// and so does the square the compressor's detector forms.
constexpr float kTrimGainLimit = 1e10f;

// (value - 0.5) x 40 dB as a linear factor, by the single-precision steps the program store fixes, and
// no larger than kTrimGainLimit.
float trimGainLinear(float value);

struct ParameterInfo {
    std::int32_t index;
    const char* name;
    const char* label;
    DisplayRule display;
    float programDefault;  // also the value a Control-click on the panel restores
    // The value setParameter derives and stores beside the parameter's own, or none.
    float (*derivedValue)(float value);
};

// One row per parameter, in index order; the program store, every text operation and the editor read it.
inline constexpr ParameterInfo kParameterTable[kNumParams] = {
    {kCompression, "Compression", "%", DisplayRule::Percent, 0.0f, nullptr},
    {kInputGain, "Input Gain", "dB", DisplayRule::Decibels, 0.5f, trimGainLinear},
    {kOutputGain, "Output Gain", "dB", DisplayRule::Decibels, 0.5f, trimGainLinear},
    {kOnOff, "Off/On", "", DisplayRule::OffOn, 1.0f, nullptr},
};

constexpr bool isParameterIndex(std::int32_t index) { return index >= 0 && index < kNumParams; }

// The on/off value is read three ways, each on purpose: the audio loop counts 0.5 as on
// (isOnForAudio, in dsp/audio_loop.h beside the field it reads, since the loop cannot see this
// table), so does the display text, and the output meter counts only what lies above 0.5.
constexpr bool displaysOff(float onOff) { return onOff < 0.5f; }
constexpr bool outputMeterIsOn(float onOff) { return onOff > 0.5f; }

// Writes the display text of a value by its rule into text, at most kVstMaxParamStrLen characters
// and a terminator, independently of the process's locale; a text that would be longer shows the
// same number in exponent form ("4.0e+31").
void formatParameterDisplay(DisplayRule rule, float value, char* text);

constexpr int kProgramNameSize = 24;  // 23 characters and the terminator

// A program: the four values in the record's order, then the name. The values may be written from
// the host's audio thread by automation, so each is a whole-word atomic.
struct CompressorProgram {
    std::atomic<float> fInputGain{kParameterTable[kInputGain].programDefault};
    std::atomic<float> fOutputGain{kParameterTable[kOutputGain].programDefault};
    std::atomic<float> fCompression{kParameterTable[kCompression].programDefault};
    std::atomic<float> fOnOff{kParameterTable[kOnOff].programDefault};
    char name[kProgramNameSize] = "Devo Ru Za";
};
