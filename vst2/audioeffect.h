// Our AudioEffect base: owns the AEffect record a host drives, routes its calls, and answers safe defaults.
#pragma once

#include "vst2/aeffect.h"

class AEffEditor;

// The arguments of one dispatcher call, bundled so each opcode's handler takes one value.
struct DispatchArgs {
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    void* ptr;
    float opt;

    char* text() const { return static_cast<char*>(ptr); }  // ptr as the text buffer the host supplies
};

class AudioEffect {
public:
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    AEffect* getAeffect() { return &cEffect; }

    // Called by the editor base when it attaches itself.
    void setEditor(AEffEditor* newEditor);
    AEffEditor* getEditor() const { return editor; }

    virtual VstIntPtr dispatcher(const DispatchArgs& args);

    // Host-facing operations with the interface's default answers.
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setParameter(VstInt32 /*index*/, float /*value*/) {}
    virtual float getParameter(VstInt32 /*index*/) { return 0.0f; }
    virtual void process(float** /*inputs*/, float** /*outputs*/, VstInt32 /*sampleFrames*/) {}
    virtual void processReplacing(float** /*inputs*/, float** /*outputs*/, VstInt32 /*sampleFrames*/) {}
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgramName(char* /*name*/) {}
    virtual void getProgramName(char* name) { *name = 0; }
    virtual void getParameterLabel(VstInt32 /*index*/, char* /*label*/) {}
    virtual void getParameterDisplay(VstInt32 /*index*/, char* /*text*/) {}
    virtual void getParameterName(VstInt32 /*index*/, char* /*text*/) {}
    virtual float getVu() { return 0.0f; }
    virtual VstInt32 getChunk(void** /*data*/, bool /*isPreset*/) { return 0; }
    virtual VstInt32 setChunk(void* /*data*/, VstInt32 /*byteSize*/, bool /*isPreset*/) { return 0; }
    virtual void setSampleRate(float sampleRate) { this->sampleRate = sampleRate; }
    virtual void setBlockSize(VstInt32 blockSize) { this->blockSize = blockSize; }
    float getSampleRate() const { return sampleRate; }
    VstInt32 getBlockSize() const { return blockSize; }

    // Calls to the host; none is made without a callback.
    virtual void setParameterAutomated(VstInt32 index, float value);
    void masterIdle();

    // Record setup used by derived constructors.
    void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    void hasVu(bool state = true) { setFlag(effFlagsHasVu, state); }
    void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }

protected:
    void setFlag(VstInt32 flag, bool state);

    // The host is told through these; the record's pointer travels with every call.
    VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0.0f);

    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;
    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    AEffect cEffect{};

private:
    VstIntPtr onClose(const DispatchArgs& args);
    VstIntPtr onSetProgram(const DispatchArgs& args);
    VstIntPtr onSetProgramName(const DispatchArgs& args);
    VstIntPtr onGetProgramName(const DispatchArgs& args);
    VstIntPtr onGetParamLabel(const DispatchArgs& args);
    VstIntPtr onGetParamDisplay(const DispatchArgs& args);
    VstIntPtr onGetParamName(const DispatchArgs& args);
    VstIntPtr onSetSampleRate(const DispatchArgs& args);
    VstIntPtr onSetBlockSize(const DispatchArgs& args);
    VstIntPtr onMainsChanged(const DispatchArgs& args);
    VstIntPtr onEditGetRect(const DispatchArgs& args);
    VstIntPtr onEditOpen(const DispatchArgs& args);
    VstIntPtr onEditClose(const DispatchArgs& args);
    VstIntPtr onEditIdle(const DispatchArgs& args);
    VstIntPtr onGetChunk(const DispatchArgs& args);
    VstIntPtr onSetChunk(const DispatchArgs& args);
};
