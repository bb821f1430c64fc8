// CompressorEffect: the instance a host creates through main, with its identity, program store and audio callbacks.
#pragma once

#include <atomic>

#include "dsp/audio_loop.h"
#include "dsp/compressor_engine.h"
#include "editor/meter_source.h"
#include "plugin/parameters.h"
#include "vst2/audioeffectx.h"

// Set by a constructor that cannot create what the instance needs; main then refuses every later
// instance of this loaded module too.
extern std::atomic<bool> outOfMemory;

class CompressorEffect : public AudioEffectX, public AudioLoopFields, public MeterSource {
public:
    static constexpr VstInt32 kUniqueId = vstFourCC('T', 'M', 'B', 'W');
    static constexpr VstInt32 kVendorVersion = 1100;

    explicit CompressorEffect(audioMasterCallback audioMaster);
    ~CompressorEffect() override;

    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    void setSampleRate(float sampleRate) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    VstInt32 getPlugCategory() override { return kPlugCategEffect; }
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override { return kVendorVersion; }

    // For the editor's meters: the peaks of the audio loop.
    float getInputPeak() const override { return AudioLoopFields::getInputPeak(); }
    float getOutputPeak() const override { return AudioLoopFields::getOutputPeak(); }
    void publishPeaks() override { AudioLoopFields::publishPeaks(); }

    const CompressorEngine* getEngine() const { return engine; }
    const CompressorProgram* getPrograms() const { return programs; }

private:
    // Where a parameter's value is kept: in the current program's record and in the effect, and where
    // the value its table row derives goes (none for a parameter without one).
    struct ParameterFields {
        ParameterIndex index;
        std::atomic<float> CompressorProgram::*record;
        std::atomic<float> CompressorEffect::*current;
        std::atomic<float> CompressorEffect::*derived;
    };
    static const ParameterFields kParameterFields[kNumParams];  // in the record's order
    static const ParameterFields* fieldsOf(VstInt32 index);

    CompressorProgram* programs = nullptr;
    std::atomic<float> fInputGain{0.0f};
    std::atomic<float> fOutputGain{0.0f};
    CompressorEngine* engine = nullptr;
};
