// EditorHost: what CompressorEditor asks of its effect, answered in LV2 terms.
#include "lv2/editor_host.h"

#include <cmath>
#include <new>

#include "editor/compressor_editor.h"
#include "lv2/ports.h"

// Values pass through this object in both directions. The host's port events become normalized
// values that are stored and shown by the editor, or peaks that wait for its meters. The editor's
// own changes and gestures come back through the static callback handed to the base constructor,
// which recovers the object and writes or touches the matching port. setParameter itself writes no
// port, so a value from the host is not echoed back from there.
EditorHost::EditorHost(LV2UI_Write_Function writeFunction, LV2UI_Controller uiController, const LV2UI_Touch* uiTouch)
    : AudioEffectX(fromEditor, kNumPrograms, kNumParams),
      write(writeFunction),
      controller(uiController),
      touch(uiTouch) {
    for (const ParameterInfo& row : kParameterTable) values[row.index] = row.programDefault;
    // The editor's base registers it as this host's editor; the base's destructor deletes it.
    if (auto* editor = new (std::nothrow) CompressorEditor(this, this)) editor->setTakesWindowKeys(true);
}

EditorHost::~EditorHost() {
    // Closed here, while the stored values and the callback's targets still exist; the base's
    // destructor runs after this class's part is gone.
    if (editor) editor->close();
}

CompressorEditor* EditorHost::getCompressorEditor() const { return static_cast<CompressorEditor*>(editor); }

bool EditorHost::openEditor(void* parentWindow) { return editor && editor->open(parentWindow); }

std::uintptr_t EditorHost::panelWindow() const {
    const CompressorEditor* panel = getCompressorEditor();
    const CFrame* frame = panel ? panel->getFrame() : nullptr;
    return frame ? reinterpret_cast<std::uintptr_t>(frame->getNativeWindow()) : 0;
}

void EditorHost::portEvent(std::uint32_t port, float value) {
    // Covers the peaks too: an infinite one would stick, since the meter's fall subtracts a finite
    // decay from it.
    if (!std::isfinite(value)) return;
    if (lv2_ports::isParameterPort(port)) {
        const ParameterIndex index = lv2_ports::parameterOfPort(port);
        setParameter(index, lv2_ports::normalizedFromPort(index, value));
    } else if (port == lv2_ports::kInputPeakPort) {
        inputPeak = value;
    } else if (port == lv2_ports::kOutputPeakPort) {
        outputPeak = value;
    }
}

void EditorHost::setParameter(VstInt32 index, float value) {
    if (!std::isfinite(value)) return;
    // Stored before the editor is told, and even when it is closed or was never made: opening the
    // panel reads its controls' values back through getParameter.
    if (isParameterIndex(index)) values[index] = value;
    if (editor) {
        editor->postUpdate();
        editor->setParameter(index, value);
    }
}

float EditorHost::getParameter(VstInt32 index) { return isParameterIndex(index) ? values[index] : 0.0f; }

void EditorHost::writePort(VstInt32 index, float value) {
    if (!isParameterIndex(index) || !write) return;
    const auto parameter = static_cast<ParameterIndex>(index);
    const float portValue = lv2_ports::portFromNormalized(parameter, value);
    // Protocol 0 is LV2's plain control value: exactly one float, in the port's own units.
    write(controller, lv2_ports::kFirstParameter + static_cast<std::uint32_t>(index), sizeof portValue, 0, &portValue);
}

void EditorHost::touchPort(VstInt32 index, bool grabbed) {
    if (isParameterIndex(index) && touch && touch->touch)
        touch->touch(touch->handle, lv2_ports::kFirstParameter + static_cast<std::uint32_t>(index), grabbed);
}

// The editor and its view layer tell "the host" of automation, gestures and idle through the effect's callback.
VstIntPtr VSTCALLBACK EditorHost::fromEditor(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr /*value*/,
                                             void* /*ptr*/, float opt) {
    if (!effect) return 0;
    // The void pointer holds an AudioEffect, so it is cast back to that type first and only then
    // down to the derived class.
    auto* self = static_cast<EditorHost*>(static_cast<AudioEffect*>(effect->object));
    switch (opcode) {
        case audioMasterAutomate: self->writePort(index, opt); return 0;
        case audioMasterBeginEdit: self->touchPort(index, true); return 1;
        case audioMasterEndEdit: self->touchPort(index, false); return 1;
        default: return 0;  // the idle pump's audioMasterIdle: an LV2 host has no call for it
    }
}
