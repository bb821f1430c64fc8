// Construction, sample-rate change, identity and destruction of the effect, and its two audio callbacks.
#include "plugin/compressor_effect.h"

#include <cmath>
#include <cstring>
#include <new>

#include "dsp/saturating_truncate.h"
#include "editor/compressor_editor.h"

std::atomic<bool> outOfMemory{false};

namespace {
constexpr const char* kEffectName = "Tamberlow";
constexpr const char* kVendorName = "Orvane Ltd.";
}  // namespace

CompressorEffect::CompressorEffect(audioMasterCallback audioMaster)
    : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
    inputGainLinear.store(1.0f);
    outputGainLinear.store(1.0f);
    noiseSeed = 1;

    programs = new (std::nothrow) CompressorProgram[kNumPrograms];
    fInputGain.store(0.0f);
    fOutputGain.store(0.0f);
    fCompression.store(0.0f);
    fOnOff.store(0.0f);
    engine = new (std::nothrow) CompressorEngine;
    // Every other operation relies on both; an instance without them is refused like one without an editor.
    if (!programs || !engine) outOfMemory.store(true);
    if (programs) setProgram(0);

    setNumInputs(2);
    setNumOutputs(2);
    hasVu();
    canProcessReplacing();
    setUniqueID(kUniqueId);

    // The editor's base registers it as this instance's editor, which also sets effFlagsHasEditor.
    if (!new (std::nothrow) CompressorEditor(this, this)) outOfMemory.store(true);

    runningInputPeak.store(0.0f);
    runningOutputPeak.store(0.0f);
    inputPeak.store(0.0f);
    outputPeak.store(0.0f);
    peakHoldSamples.store(peakHoldSamplesForRate(sampleRate));
    peakHoldCounter.store(0);
    if (engine) engine->setSampleRate(saturatingTruncate(sampleRate));
}

CompressorEffect::~CompressorEffect() {
    // A host may close the effect with its editor still open; its window must not outlive the code
    // that handles its messages.
    if (editor) editor->close();
    delete engine;
    delete[] programs;
}

void CompressorEffect::setSampleRate(float rate) {
    // A rate that is not a number has no period and no integer rate: nothing changes.
    if (std::isnan(rate)) return;
    AudioEffectX::setSampleRate(rate);
    peakHoldSamples.store(peakHoldSamplesForRate(rate), std::memory_order_relaxed);
    peakHoldCounter.store(0, std::memory_order_relaxed);
    engine->setSampleRate(saturatingTruncate(rate));
}

void CompressorEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    runAudioLoop<ReplaceOutput>(*this, *engine, inputs, outputs, sampleFrames);
}

void CompressorEffect::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    runAudioLoop<AccumulateOutput>(*this, *engine, inputs, outputs, sampleFrames);
}

bool CompressorEffect::getEffectName(char* name) {
    std::strcpy(name, kEffectName);
    return true;
}

bool CompressorEffect::getProductString(char* text) { return getEffectName(text); }

bool CompressorEffect::getVendorString(char* text) {
    std::strcpy(text, kVendorName);
    return true;
}
