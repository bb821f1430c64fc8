// The 2.x half of the dispatcher: identity queries, automation, keys and knob mode for the editor.
#include "vst2/audioeffectx.h"

#include "vst2/aeffeditor.h"

namespace {
// Hosts pass the key's modifiers as a float; anything outside a byte's range means none.
VstKeyCode keyCodeOf(const DispatchArgs& a) {
    const float m = a.opt;
    // The range test comes before the cast because converting a float that doesn't fit is
    // undefined. 3.0 gives 3 and 255.9 gives 255, while -1, 256 and NaN give 0; NaN fails both
    // comparisons.
    const auto modifiers = (m >= 0.0f && m < 256.0f) ? static_cast<unsigned char>(m) : static_cast<unsigned char>(0);
    // Only the low byte of value is kept, so 0x141 becomes 0x41.
    return VstKeyCode{a.index, static_cast<unsigned char>(a.value & 0xFF), modifiers};
}

// A forwarded key for the editor's handler; 1 when the editor took it.
VstIntPtr forwardKey(AEffEditor* editor, const DispatchArgs& a, bool (AEffEditor::*handler)(VstKeyCode&)) {
    if (!editor) return 0;
    // The handler takes a non-const reference, so it needs a named local; changes it makes to the
    // key don't reach the host.
    VstKeyCode key = keyCodeOf(a);
    return (editor->*handler)(key) ? 1 : 0;
}
}  // namespace

// False means either that the host answered 0 or that there is no host callback. Pair it with
// endEdit for the same index, with the setParameterAutomated calls in between.
bool AudioEffectX::beginEdit(VstInt32 index) { return callHost(audioMasterBeginEdit, index) != 0; }

bool AudioEffectX::endEdit(VstInt32 index) { return callHost(audioMasterEndEdit, index) != 0; }

// Opcodes not listed here fall through to the base table, including effOpen, effClose and the
// program and chunk calls. An override further down must end the same way or those stop working.
VstIntPtr AudioEffectX::dispatcher(const DispatchArgs& a) {
    switch (a.opcode) {
        case effCanBeAutomated: return onCanBeAutomated(a);
        case effString2Parameter: return onString2Parameter(a);
        case effGetProgramNameIndexed: return onGetProgramNameIndexed(a);
        case effGetNumProgramCategories: return onGetNumProgramCategories(a);
        case effConnectInput: return onConnectInput(a);
        case effConnectOutput: return onConnectOutput(a);
        case effGetPlugCategory: return onGetPlugCategory(a);
        case effSetBlockSizeAndSampleRate: return onSetBlockSizeAndSampleRate(a);
        case effSetBypass: return onSetBypass(a);
        case effGetEffectName: return onGetEffectName(a);
        case effGetVendorString: return onGetVendorString(a);
        case effGetProductString: return onGetProductString(a);
        case effGetVendorVersion: return onGetVendorVersion(a);
        case effCanDo: return onCanDo(a);
        case effGetTailSize: return onGetTailSize(a);
        case effGetVstVersion: return onGetVstVersion(a);
        case effKeysRequired: return onKeysRequired(a);
        case effGetCurrentMidiProgram: return onGetCurrentMidiProgram(a);
        case effSetTotalSampleToProcess: return onSetTotalSampleToProcess(a);
        case effEditKeyDown: return onEditKeyDown(a);
        case effEditKeyUp: return onEditKeyUp(a);
        case effSetEditKnobMode: return onSetEditKnobMode(a);
        default: return AudioEffect::dispatcher(a);
    }
}

VstIntPtr AudioEffectX::onCanBeAutomated(const DispatchArgs& a) { return canParameterBeAutomated(a.index) ? 1 : 0; }

VstIntPtr AudioEffectX::onString2Parameter(const DispatchArgs& a) {
    // The && binds tighter than the conditional, so both tests together choose 1 or 0, and a null
    // text doesn't reach the override.
    return a.ptr && string2parameter(a.index, a.text()) ? 1 : 0;
}

VstIntPtr AudioEffectX::onGetProgramNameIndexed(const DispatchArgs& a) {
    // The category travels in value and the program in index, so they swap places in this call.
    return a.ptr && getProgramNameIndexed(static_cast<VstInt32>(a.value), a.index, a.text()) ? 1 : 0;
}

VstIntPtr AudioEffectX::onGetNumProgramCategories(const DispatchArgs&) { return getNumCategories(); }

VstIntPtr AudioEffectX::onConnectInput(const DispatchArgs& a) {
    // The override returns nothing, so the host is told 1 whatever it does with the note.
    inputConnected(a.index, a.value != 0);
    return 1;
}

VstIntPtr AudioEffectX::onConnectOutput(const DispatchArgs& a) {
    outputConnected(a.index, a.value != 0);
    return 1;
}

VstIntPtr AudioEffectX::onGetPlugCategory(const DispatchArgs&) { return getPlugCategory(); }

VstIntPtr AudioEffectX::onSetBlockSizeAndSampleRate(const DispatchArgs& a) {
    // These are the same virtual setters the two separate opcodes use, so overrides apply here
    // too. The block size goes first, so it has already been passed on when setSampleRate runs.
    setBlockSize(static_cast<VstInt32>(a.value));
    setSampleRate(a.opt);
    return 1;
}

VstIntPtr AudioEffectX::onSetBypass(const DispatchArgs& a) { return setBypass(a.value != 0) ? 1 : 0; }

VstIntPtr AudioEffectX::onGetEffectName(const DispatchArgs& a) { return a.ptr && getEffectName(a.text()) ? 1 : 0; }

VstIntPtr AudioEffectX::onGetVendorString(const DispatchArgs& a) { return a.ptr && getVendorString(a.text()) ? 1 : 0; }

VstIntPtr AudioEffectX::onGetProductString(const DispatchArgs& a) {
    return a.ptr && getProductString(a.text()) ? 1 : 0;
}

VstIntPtr AudioEffectX::onGetVendorVersion(const DispatchArgs&) { return getVendorVersion(); }

// The override's number isn't reduced to 0 or 1, so a negative answer reaches the host as
// negative.
VstIntPtr AudioEffectX::onCanDo(const DispatchArgs& a) { return a.ptr ? canDo(a.text()) : 0; }

VstIntPtr AudioEffectX::onGetTailSize(const DispatchArgs&) { return getGetTailSize(); }

VstIntPtr AudioEffectX::onGetVstVersion(const DispatchArgs&) { return getVstVersion(); }

VstIntPtr AudioEffectX::onKeysRequired(const DispatchArgs&) { return keysRequired() ? 0 : 1; }

// No MIDI programs: no current one.
VstIntPtr AudioEffectX::onGetCurrentMidiProgram(const DispatchArgs&) { return -1; }

// The value keeps its full pointer width, and the default method hands it straight back.
VstIntPtr AudioEffectX::onSetTotalSampleToProcess(const DispatchArgs& a) { return setTotalSampleToProcess(a.value); }

VstIntPtr AudioEffectX::onEditKeyDown(const DispatchArgs& a) { return forwardKey(editor, a, &AEffEditor::onKeyDown); }

VstIntPtr AudioEffectX::onEditKeyUp(const DispatchArgs& a) { return forwardKey(editor, a, &AEffEditor::onKeyUp); }

VstIntPtr AudioEffectX::onSetEditKnobMode(const DispatchArgs& a) {
    if (!editor) return 0;
    // The mode is narrowed to VstInt32, and the editor's own answer decides between 1 and 0.
    return editor->setKnobMode(static_cast<VstInt32>(a.value)) ? 1 : 0;
}
