// EditorHost: the effect's role for CompressorEditor in the LV2 UI, turning the editor's calls into the UI's
// writes and gestures, and the host's port events into parameter changes and meter peaks.
#pragma once

#include <lv2/ui/ui.h>

#include <cstdint>

#include "editor/meter_source.h"
#include "plugin/parameters.h"
#include "vst2/audioeffectx.h"

class CompressorEditor;

class EditorHost : public AudioEffectX, public MeterSource {
public:
    // touch may be null: a host without ui:touch gets no gestures.
    EditorHost(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch);
    ~EditorHost() override;

    // The panel in parentWindow, its keys taken from its own window; false when it cannot be shown.
    bool openEditor(void* parentWindow);
    CompressorEditor* getCompressorEditor() const;
    // The X window of the panel, or 0.
    std::uintptr_t panelWindow() const;

    // A float from the host for a port: a parameter moves its control, a peak waits for the next meter update.
    void portEvent(std::uint32_t port, float value);

    // The effect's side of the parameters: the values last seen, normalized.
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;

    // The peak ports' latest values; LV2 cannot ask the DSP for a new period, so there is nothing to publish.
    float getInputPeak() const override { return inputPeak; }
    float getOutputPeak() const override { return outputPeak; }
    void publishPeaks() override {}

private:
    static VstIntPtr VSTCALLBACK fromEditor(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt);
    void writePort(VstInt32 index, float value);
    void touchPort(VstInt32 index, bool grabbed);

    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Touch* touch;
    float values[kNumParams];
    float inputPeak = 0.0f;
    float outputPeak = 0.0f;
};
