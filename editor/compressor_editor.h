// CompressorEditor: the 375 x 254 bitmap panel, its two-way wiring to the parameters, and the LED meters.
#pragma once

#include <atomic>
#include <cstdint>

#include "editor/meter_source.h"
#include "plugin/parameters.h"
#include "view/view.h"
#include "vst2/audioeffectx.h"

struct ControlLayout;

class CompressorEditor : public AEffGUIEditor, public CControlListener {
public:
    // The effect, through its parameters, and the peaks its audio publishes (usually the same instance).
    CompressorEditor(AudioEffectX* effect, MeterSource* meters);
    ~CompressorEditor() override;

    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    void setParameter(VstInt32 index, float value) override;
    void valueChanged(CDrawContext* context, CControl* control) override;

    bool isEditorOpen() const { return isOpen.load(std::memory_order_relaxed); }
    float getInputMeterLevel() const { return inputMeterLevel; }
    float getOutputMeterLevel() const { return outputMeterLevel; }
    std::uint32_t getLastMeterTick() const { return lastMeterTick; }

private:
    CControl* controlForParameter(VstInt32 index) const;
    void applyValuesFromOtherThreads();
    void updateMeters();
    template <class Control, class Make>
    Control* addControl(const ControlLayout& layout, CBitmap* bitmap, Make make);

    COnOffButton* onOffButton = nullptr;
    CSplashScreen* aboutSplash = nullptr;
    CAnimKnob* inputKnob = nullptr;
    CAnimKnob* outputKnob = nullptr;
    CAnimKnob* compressionKnob = nullptr;
    CMovieBitmap* inputMeter = nullptr;
    CMovieBitmap* outputMeter = nullptr;
    CBitmap* background = nullptr;
    // Read by the host's other threads in setParameter.
    std::atomic<bool> isOpen{false};
    std::uint32_t lastMeterTick = 0;
    float inputMeterLevel = 0.0f;
    float outputMeterLevel = 0.0f;

    MeterSource* meters;
    // A value that another thread set while open waits here for the next idle, so only the thread that
    // opened the editor ever touches a control that close may be destroying. NaN means none.
    std::atomic<float> valueFromOtherThread[kNumParams];
};
