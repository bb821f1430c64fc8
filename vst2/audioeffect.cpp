// The base classes' routing: the record's five entries, the dispatcher table, and the calls to the host.
#include "vst2/audioeffect.h"

#include "vst2/aeffeditor.h"
#include "vst2/audioeffectx.h"

namespace {

// Turns the host's calls on an AEffect record into virtual calls on the AudioEffect that contains
// it. The constructor fills the record with the free functions below and a pointer back to the
// object, which they recover before forwarding. Audio and parameter calls go straight to their
// virtual methods; other requests arrive as an opcode, pass through the virtual dispatcher and are
// unpacked there or in a small handler. Calls to the host go out through callHost.
AudioEffect* instanceOf(AEffect* e) { return static_cast<AudioEffect*>(e->object); }

VstIntPtr VSTCALLBACK dispatchEntry(AEffect* e, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                    float opt) {
    AudioEffect* instance = instanceOf(e);
    // The call is virtual, so a derived class sees the opcode before the base table does. For
    // effClose it runs close() while the whole object still exists.
    const VstIntPtr result = instance->dispatcher(DispatchArgs{opcode, index, value, ptr, opt});
    // The host never touches the record again after effClose.
    if (opcode == effClose) {
        // The record is a member of the instance, so this frees e as well and nothing afterwards
        // may read either one. The instance must have been created with new.
        delete instance;
        return 1;
    }
    return result;
}

void VSTCALLBACK processEntry(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames) {
    instanceOf(e)->process(inputs, outputs, sampleFrames);
}

void VSTCALLBACK processReplacingEntry(AEffect* e, float** inputs, float** outputs, VstInt32 sampleFrames) {
    instanceOf(e)->processReplacing(inputs, outputs, sampleFrames);
}

void VSTCALLBACK setParameterEntry(AEffect* e, VstInt32 index, float value) {
    instanceOf(e)->setParameter(index, value);
}

float VSTCALLBACK getParameterEntry(AEffect* e, VstInt32 index) { return instanceOf(e)->getParameter(index); }

}  // namespace

// Attaching hands ownership to the effect, whose destructor deletes the editor, so the editor must
// come from new and must not be deleted separately.
AEffEditor::AEffEditor(AudioEffect* owner) : effect(owner) {
    if (effect) effect->setEditor(this);
}

// The record starts zeroed, so no flag is set until setFlag adds it. The program count is kept
// twice: the record's copy is for the host, the member is what onSetProgram checks.
AudioEffect::AudioEffect(audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : numPrograms(programs), numParams(params), audioMaster(master) {
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchEntry;
    cEffect.process = processEntry;
    cEffect.setParameter = setParameterEntry;
    cEffect.getParameter = getParameterEntry;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = 1.0f;
    cEffect.object = this;
    cEffect.uniqueID = vstFourCC('N', 'o', 'E', 'f');
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingEntry;
}

AudioEffect::~AudioEffect() { delete editor; }

void AudioEffect::setEditor(AEffEditor* newEditor) {
    editor = newEditor;
    setFlag(effFlagsHasEditor, newEditor != nullptr);
}

void AudioEffect::setFlag(VstInt32 flag, bool state) {
    if (state)
        cEffect.flags |= flag;
    else
        cEffect.flags &= ~flag;
}

// Without a host callback the answer is 0, which a caller can't tell from a host that answered 0.
VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return audioMaster ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

// The value is applied first, so a host that reads the parameter back during the notification gets
// the new one.
void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
    setParameter(index, value);
    callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::masterIdle() { callHost(audioMasterIdle); }

VstIntPtr AudioEffect::dispatcher(const DispatchArgs& a) {
    switch (a.opcode) {
        case effOpen: open(); return 0;
        case effClose: return onClose(a);
        case effSetProgram: return onSetProgram(a);
        case effGetProgram: return getProgram();
        case effSetProgramName: return onSetProgramName(a);
        case effGetProgramName: return onGetProgramName(a);
        case effGetParamLabel: return onGetParamLabel(a);
        case effGetParamDisplay: return onGetParamDisplay(a);
        case effGetParamName: return onGetParamName(a);
        // The cast drops the fraction: a level of 0.5 gives 16383.5, returned as 16383.
        case effGetVu: return static_cast<VstIntPtr>(getVu() * 32767.0f);
        case effSetSampleRate: return onSetSampleRate(a);
        case effSetBlockSize: return onSetBlockSize(a);
        case effMainsChanged: return onMainsChanged(a);
        case effEditGetRect: return onEditGetRect(a);
        case effEditOpen: return onEditOpen(a);
        case effEditClose: return onEditClose(a);
        case effEditIdle: return onEditIdle(a);
        case effIdentify: return vstFourCC('N', 'v', 'E', 'f');
        case effGetChunk: return onGetChunk(a);
        case effSetChunk: return onSetChunk(a);
        default: return 0;
    }
}

VstIntPtr AudioEffect::onClose(const DispatchArgs&) {
    close();
    return 1;
}

VstIntPtr AudioEffect::onSetProgram(const DispatchArgs& a) {
    // The range is tested before narrowing; with a 64-bit VstIntPtr, 4294967296 would otherwise be
    // cut to program 0. Values out of range are ignored, and the host gets 0 either way.
    if (a.value >= 0 && a.value < numPrograms) setProgram(static_cast<VstInt32>(a.value));
    return 0;
}

VstIntPtr AudioEffect::onSetProgramName(const DispatchArgs& a) {
    if (a.ptr) setProgramName(a.text());
    return 0;
}

VstIntPtr AudioEffect::onGetProgramName(const DispatchArgs& a) {
    // The base getProgramName writes a terminator through the pointer, so null has to be stopped
    // here.
    if (a.ptr) getProgramName(a.text());
    return 0;
}

VstIntPtr AudioEffect::onGetParamLabel(const DispatchArgs& a) {
    if (a.ptr) getParameterLabel(a.index, a.text());
    return 0;
}

VstIntPtr AudioEffect::onGetParamDisplay(const DispatchArgs& a) {
    if (a.ptr) getParameterDisplay(a.index, a.text());
    return 0;
}

VstIntPtr AudioEffect::onGetParamName(const DispatchArgs& a) {
    if (a.ptr) getParameterName(a.index, a.text());
    return 0;
}

VstIntPtr AudioEffect::onSetSampleRate(const DispatchArgs& a) {
    setSampleRate(a.opt);
    return 0;
}

VstIntPtr AudioEffect::onSetBlockSize(const DispatchArgs& a) {
    setBlockSize(static_cast<VstInt32>(a.value));
    return 0;
}

VstIntPtr AudioEffect::onMainsChanged(const DispatchArgs& a) {
    if (a.value)
        resume();
    else
        suspend();
    return 0;
}

VstIntPtr AudioEffect::onEditGetRect(const DispatchArgs& a) {
    if (!editor || !a.ptr) return 0;
    return editor->getRect(static_cast<ERect**>(a.ptr)) ? 1 : 0;
}

VstIntPtr AudioEffect::onEditOpen(const DispatchArgs& a) {
    if (!editor) return 0;
    return editor->open(a.ptr) ? 1 : 0;
}

VstIntPtr AudioEffect::onEditClose(const DispatchArgs&) {
    if (editor) editor->close();
    return 0;
}

VstIntPtr AudioEffect::onEditIdle(const DispatchArgs&) {
    if (editor) editor->idle();
    return 0;
}

VstIntPtr AudioEffect::onGetChunk(const DispatchArgs& a) {
    if (!a.ptr) return 0;
    // Any nonzero index becomes isPreset = true, and the override's return value goes back to the
    // host as it is.
    return getChunk(static_cast<void**>(a.ptr), a.index != 0);
}

VstIntPtr AudioEffect::onSetChunk(const DispatchArgs& a) {
    return setChunk(a.ptr, static_cast<VstInt32>(a.value), a.index != 0);
}
