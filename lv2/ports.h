// The LV2 edition's ports and URIs: what the plug-in's description declares, shared by the DSP and the UI module.
//
// Control ports carry the panel's units (percent, decibels, a toggle); the engine and the editor take the
// normalized values of the parameter table. Both modules convert by these functions, so the float the engine
// is fed for a port value is the one the VST 2 module is fed for the same setting.
#pragma once

#include <cmath>
#include <cstdint>

#include "plugin/parameters.h"

namespace lv2_ports {

// Ours for good: hosts store sessions and presets under these.
constexpr const char* kPluginUri = "urn:orvane:tamberlow";
constexpr const char* kUiUri = "urn:orvane:tamberlow:ui";

enum Port : std::uint32_t {
    kInputLeft = 0,
    kInputRight = 1,
    kOutputLeft = 2,
    kOutputRight = 3,
    // The four parameters, in the parameter table's order: port kFirstParameter + index.
    kFirstParameter = 4,
    kCompressionPort = kFirstParameter + kCompression,
    kInputGainPort = kFirstParameter + kInputGain,
    kOutputGainPort = kFirstParameter + kOutputGain,
    kOnOffPort = kFirstParameter + kOnOff,
    kInputPeakPort = 8,
    kOutputPeakPort = 9,
    kNumPorts = 10,
};

constexpr bool isParameterPort(std::uint32_t port) {
    return port >= kFirstParameter && port < kFirstParameter + kNumParams;
}
constexpr ParameterIndex parameterOfPort(std::uint32_t port) {
    return static_cast<ParameterIndex>(port - kFirstParameter);
}

// A port value in the panel's units as the normalized parameter value: compression % / 100, a trim's dB / 40
// + 0.5 (each formed in double and rounded once, as tamberlow-render forms them from its options), on/off 1
// above 0 (a toggle's true) and 0 otherwise.
inline float normalizedFromPort(ParameterIndex index, float portValue) {
    switch (kParameterTable[index].display) {
        case DisplayRule::Percent: return static_cast<float>(static_cast<double>(portValue) / 100.0);
        case DisplayRule::Decibels: return static_cast<float>(static_cast<double>(portValue) / 40.0 + 0.5);
        case DisplayRule::OffOn: return portValue > 0.0f ? 1.0f : 0.0f;
    }
    return 0.0f;
}

// The reverse, for what the panel writes: on/off as the audio loop reads it (on at 0.5 and above).
inline float portFromNormalized(ParameterIndex index, float value) {
    switch (kParameterTable[index].display) {
        case DisplayRule::Percent: return static_cast<float>(static_cast<double>(value) * 100.0);
        case DisplayRule::Decibels: return static_cast<float>((static_cast<double>(value) - 0.5) * 40.0);
        case DisplayRule::OffOn: return value < 0.5f ? 0.0f : 1.0f;
    }
    return 0.0f;
}

}  // namespace lv2_ports
