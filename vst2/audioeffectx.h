// Our AudioEffectX base: the 2.x opcodes (identity, categories, keys, knob mode) with safe defaults.
#pragma once

#include "vst2/audioeffect.h"

class AudioEffectX : public AudioEffect {
public:
    using AudioEffect::AudioEffect;

    VstIntPtr dispatcher(const DispatchArgs& args) override;

    virtual bool canParameterBeAutomated(VstInt32 /*index*/) { return true; }
    virtual bool string2parameter(VstInt32 /*index*/, char* /*text*/) { return false; }
    virtual bool getProgramNameIndexed(VstInt32 /*category*/, VstInt32 /*index*/, char* /*text*/) { return false; }
    virtual VstInt32 getNumCategories() { return 1; }
    // The host's notes that an input or output is (or is no longer) connected.
    virtual void inputConnected(VstInt32 /*index*/, bool /*state*/) {}
    virtual void outputConnected(VstInt32 /*index*/, bool /*state*/) {}
    // Whether the editor needs the keyboard; effKeysRequired answers the reverse (1 when it does not),
    // as version 1 of the interface had it. Keys a host forwards reach the editor either way.
    virtual bool keysRequired() { return false; }
    virtual VstIntPtr setTotalSampleToProcess(VstIntPtr value) { return value; }
    virtual VstInt32 getPlugCategory() { return kPlugCategUnknown; }
    virtual bool getEffectName(char* /*name*/) { return false; }
    virtual bool getVendorString(char* /*text*/) { return false; }
    virtual bool getProductString(char* /*text*/) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    virtual VstInt32 canDo(char* /*text*/) { return 0; }
    virtual VstInt32 getVstVersion() { return 2300; }
    virtual bool setBypass(bool /*onOff*/) { return false; }
    virtual VstInt32 getGetTailSize() { return 0; }

    // Gesture brackets around a knob drag, so hosts record one automation pass.
    bool beginEdit(VstInt32 index);
    bool endEdit(VstInt32 index);

private:
    VstIntPtr onCanBeAutomated(const DispatchArgs& args);
    VstIntPtr onString2Parameter(const DispatchArgs& args);
    VstIntPtr onGetProgramNameIndexed(const DispatchArgs& args);
    VstIntPtr onGetNumProgramCategories(const DispatchArgs& args);
    VstIntPtr onConnectInput(const DispatchArgs& args);
    VstIntPtr onConnectOutput(const DispatchArgs& args);
    VstIntPtr onKeysRequired(const DispatchArgs& args);
    VstIntPtr onGetCurrentMidiProgram(const DispatchArgs& args);
    VstIntPtr onSetTotalSampleToProcess(const DispatchArgs& args);
    VstIntPtr onGetPlugCategory(const DispatchArgs& args);
    VstIntPtr onSetBlockSizeAndSampleRate(const DispatchArgs& args);
    VstIntPtr onSetBypass(const DispatchArgs& args);
    VstIntPtr onGetEffectName(const DispatchArgs& args);
    VstIntPtr onGetVendorString(const DispatchArgs& args);
    VstIntPtr onGetProductString(const DispatchArgs& args);
    VstIntPtr onGetVendorVersion(const DispatchArgs& args);
    VstIntPtr onCanDo(const DispatchArgs& args);
    VstIntPtr onGetTailSize(const DispatchArgs& args);
    VstIntPtr onGetVstVersion(const DispatchArgs& args);
    VstIntPtr onEditKeyDown(const DispatchArgs& args);
    VstIntPtr onEditKeyUp(const DispatchArgs& args);
    VstIntPtr onSetEditKnobMode(const DispatchArgs& args);
};
