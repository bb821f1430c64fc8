// The LV2 DSP module: the VST 2 effect's engine and processing loop behind lv2_descriptor, its only export.
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <new>

#include "dsp/audio_loop.h"
#include "dsp/compressor_engine.h"
#include "dsp/saturating_truncate.h"
#include "lv2/ports.h"

namespace {

using namespace lv2_ports;

// What the VST 2 effect keeps for its audio, and the ports that feed it. Controls are read at the start of
// each run() and hold for the whole block.
struct Instance {
    AudioLoopFields fields;
    CompressorEngine engine;
    const float* audioIn[2] = {nullptr, nullptr};
    float* audioOut[2] = {nullptr, nullptr};
    const float* controls[kNumParams] = {nullptr, nullptr, nullptr, nullptr};
    float* peaks[2] = {nullptr, nullptr};
    // The port values last taken, so the trims' powers of ten are formed only when a value changes. NaN
    // until the first run(), which therefore takes every port.
    float lastPortValue[kNumParams] = {NAN, NAN, NAN, NAN};

    explicit Instance(float rate) {
        fields.noiseSeed = 1;
        fields.peakHoldSamples.store(peakHoldSamplesForRate(rate), std::memory_order_relaxed);
        engine.setSampleRate(saturatingTruncate(rate));
        // The program's values until the first run() reads the ports.
        for (const ParameterInfo& row : kParameterTable)
            apply(static_cast<ParameterIndex>(row.index), row.programDefault);
    }

    // The normalized value into the loop's field, and a trim's linear factor, as the effect's setParameter does.
    void apply(ParameterIndex index, float value) {
        constexpr auto relaxed = std::memory_order_relaxed;
        switch (index) {
            case kCompression: fields.fCompression.store(value, relaxed); break;
            case kInputGain: fields.inputGainLinear.store(trimGainLinear(value), relaxed); break;
            case kOutputGain: fields.outputGainLinear.store(trimGainLinear(value), relaxed); break;
            case kOnOff: fields.fOnOff.store(value, relaxed); break;
            case kNumParams: break;
        }
    }

    void takeControls() {
        for (std::int32_t index = 0; index < kNumParams; ++index) {
            if (!controls[index]) continue;
            const float port = *controls[index];
            // A value that is not a number keeps the last one, as the effect's setParameter refuses it.
            if (!std::isfinite(port) || port == lastPortValue[index]) continue;
            lastPortValue[index] = port;
            const auto parameter = static_cast<ParameterIndex>(index);
            apply(parameter, normalizedFromPort(parameter, port));
        }
    }

    void run(std::uint32_t frames) {
        takeControls();
        if (!audioIn[0] || !audioIn[1] || !audioOut[0] || !audioOut[1]) return;
        // The loop reads each input sample before it writes the output sample of that index, so a host may
        // hand the same buffer for an input and an output.
        float* in[2] = {const_cast<float*>(audioIn[0]), const_cast<float*>(audioIn[1])};
        float* out[2] = {audioOut[0], audioOut[1]};
        constexpr std::uint32_t kLongestBlock = INT32_MAX;
        do {
            const std::uint32_t block = frames < kLongestBlock ? frames : kLongestBlock;
            runAudioLoop<ReplaceOutput>(fields, engine, in, out, static_cast<std::int32_t>(block));
            in[0] += block, in[1] += block, out[0] += block, out[1] += block;
            frames -= block;
        } while (frames > 0);
        if (peaks[0]) *peaks[0] = fields.getInputPeak();
        if (peaks[1]) *peaks[1] = fields.getOutputPeak();
    }
};

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const*) {
    // The engine needs a positive rate from the start; a rate a float cannot hold is no audio rate either.
    if (!(sampleRate > 0.0) || !(sampleRate <= 1e9)) return nullptr;
    return new (std::nothrow) Instance(static_cast<float>(sampleRate));
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) {
    Instance& self = *static_cast<Instance*>(handle);
    auto* buffer = static_cast<float*>(data);
    switch (port) {
        case kInputLeft: self.audioIn[0] = buffer; break;
        case kInputRight: self.audioIn[1] = buffer; break;
        case kOutputLeft: self.audioOut[0] = buffer; break;
        case kOutputRight: self.audioOut[1] = buffer; break;
        case kInputPeakPort: self.peaks[0] = buffer; break;
        case kOutputPeakPort: self.peaks[1] = buffer; break;
        default:
            if (isParameterPort(port)) self.controls[parameterOfPort(port)] = buffer;
            break;
    }
}

// The state lives as long as the instance, across deactivate and activate, as the VST 2 effect keeps it
// across suspend and resume.
void activate(LV2_Handle) {}
void deactivate(LV2_Handle) {}

void run(LV2_Handle handle, std::uint32_t frames) { static_cast<Instance*>(handle)->run(frames); }

void cleanup(LV2_Handle handle) { delete static_cast<Instance*>(handle); }

const void* extensionData(const char*) { return nullptr; }

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
