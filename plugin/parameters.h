// The parameter table (names, labels, display rules, program defaults) and the program record.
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

struct ParameterInfo {
    std::int32_t index;
    const char* name;
    const char* label;
    DisplayRule display;
    float programDefault;  // also the value a Control-click on the panel restores
};

// One row per parameter, in index order; every text operation and the editor read it.
extern const ParameterInfo kParameterTable[kNumParams];

inline bool isParameterIndex(std::int32_t index) { return index >= 0 && index < kNumParams; }

// Writes the display text of a value by its rule into text, at most kVstMaxParamStrLen characters
// and a terminator, independently of the process's locale; a text that would be longer shows the
// same number in exponent form ("4.0e+31").
void formatParameterDisplay(DisplayRule rule, float value, char* text);

// The largest linear factor of a trim: +200 dB, reached at a value of 5.5. The formula would overflow
// a float from about 19.8 on; with both trims here, full-scale input stays far inside the float range,
// and so does the square the compressor's detector forms.
constexpr float kTrimGainLimit = 1e10f;

// (value - 0.5) x 40 dB as a linear factor, by the single-precision steps the program store fixes, and
// no larger than kTrimGainLimit.
float trimGainLinear(float value);

constexpr int kProgramNameSize = 24;  // 23 characters and the terminator

// A program: the four values in the record's order, then the name. The values may be written from
// the host's audio thread by automation, so each is a whole-word atomic.
struct CompressorProgram {
    std::atomic<float> fInputGain{0.5f};
    std::atomic<float> fOutputGain{0.5f};
    std::atomic<float> fCompression{0.0f};
    std::atomic<float> fOnOff{1.0f};
    char name[kProgramNameSize] = "Devo Ru Za";
};
