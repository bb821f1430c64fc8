// Building the panel, routing values between its controls and the effect, and the meter update on idle.
#include "editor/compressor_editor.h"

#include <limits>
#include <memory>
#include <new>

#include "editor/editor_layout.h"
#include "editor/level_meter.h"

namespace {

constexpr float kNoValue = std::numeric_limits<float>::quiet_NaN();

// A control's rectangle: its position plus the bitmap's width and the height of one frame.
CRect rectFor(const ControlLayout& layout, const CBitmap& bitmap) {
    return CRect(layout.x, layout.y, layout.x + bitmap.getWidth(), layout.y + bitmap.getHeight() / layout.frames);
}

int frameHeight(const ControlLayout& layout, const CBitmap& bitmap) { return bitmap.getHeight() / layout.frames; }

}  // namespace

CompressorEditor::CompressorEditor(AudioEffectX* effect, MeterSource* meterSource)
    : AEffGUIEditor(effect), meters(meterSource) {
    for (std::atomic<float>& slot : valueFromOtherThread) slot.store(kNoValue, std::memory_order_relaxed);
    background = new (std::nothrow) CBitmap(kBmpBackground);
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<VstInt16>(background ? background->getHeight() : 0);
    rect.right = static_cast<VstInt16>(background ? background->getWidth() : 0);
}

CompressorEditor::~CompressorEditor() {
    if (background) background->forget();
    background = nullptr;
}

template <class Control, class Make>
Control* CompressorEditor::addControl(const ControlLayout& layout, CBitmap* bitmap, Make make) {
    if (!bitmap) return nullptr;
    Control* control = make(rectFor(layout, *bitmap), frameHeight(layout, *bitmap));
    if (control) frame->addView(control);
    return control;
}

bool CompressorEditor::open(void* parentWindow) {
    AEffGUIEditor::open(parentWindow);
    if (!background) return false;
    frame = new (std::nothrow) CFrame(CRect(0, 0, background->getWidth(), background->getHeight()), parentWindow, this);
    if (!frame) return false;
    // A frame without a window (no parent, a parent that is gone, no display) shows nothing and takes
    // no input: the editor stays closed and says so.
    if (!frame->isWindowOpen()) {
        close();
        return false;
    }
    frame->setBackground(background);

    AudioEffect* fx = getEffect();
    const auto withValue = [fx](CControl* control, long tag) {
        control->setValue(fx->getParameter(tag));
        control->setDefaultValue(kParameterTable[tag].programDefault);
    };

    CBitmap* bitmap = new (std::nothrow) CBitmap(kOnOffButtonLayout.bitmap);
    onOffButton = addControl<COnOffButton>(kOnOffButtonLayout, bitmap, [&](const CRect& r, int) {
        auto* c = new (std::nothrow) COnOffButton(r, this, kOnOffButtonLayout.tag, bitmap);
        if (c) withValue(c, kOnOffButtonLayout.tag);
        return c;
    });
    if (bitmap) bitmap->forget();

    bitmap = new (std::nothrow) CBitmap(kAboutLayout.bitmap);
    if (bitmap) {
        const CRect hotArea(kAboutHotLeft, kAboutHotTop, kAboutHotRight, kAboutHotBottom);
        const CRect page(0, 0, bitmap->getWidth(), bitmap->getHeight());
        aboutSplash = new (std::nothrow) CSplashScreen(hotArea, this, kAboutLayout.tag, bitmap, page, CPoint(0, 0));
        if (aboutSplash) frame->addView(aboutSplash);
        bitmap->forget();
    }

    const auto addKnob = [&](const ControlLayout& layout) {
        CBitmap* strip = new (std::nothrow) CBitmap(layout.bitmap);
        CAnimKnob* knob = addControl<CAnimKnob>(layout, strip, [&](const CRect& r, int height) {
            auto* c = new (std::nothrow) CAnimKnob(r, this, layout.tag, layout.frames, height, strip, CPoint(0, 0));
            if (c) withValue(c, layout.tag);
            return c;
        });
        if (strip) strip->forget();
        return knob;
    };
    inputKnob = addKnob(kInputKnobLayout);
    outputKnob = addKnob(kOutputKnobLayout);
    compressionKnob = addKnob(kCompressionKnobLayout);

    // Both meter strips are loaded before the first meter is made and released after the second is added.
    CBitmap* inputStrip = new (std::nothrow) CBitmap(kInputMeterLayout.bitmap);
    CBitmap* outputStrip = new (std::nothrow) CBitmap(kOutputMeterLayout.bitmap);
    const auto addMeter = [&](const ControlLayout& layout, CBitmap* strip) {
        return addControl<CMovieBitmap>(layout, strip, [&](const CRect& r, int height) {
            auto* c = new (std::nothrow) CMovieBitmap(r, this, layout.tag, layout.frames, height, strip, CPoint(0, 0));
            if (c) c->setValue(0.0f);
            return c;
        });
    };
    inputMeter = addMeter(kInputMeterLayout, inputStrip);
    outputMeter = addMeter(kOutputMeterLayout, outputStrip);
    if (inputStrip) inputStrip->forget();
    if (outputStrip) outputStrip->forget();

    frame->redraw();  // the window shows the panel from the start, not only after the first idle
    for (std::atomic<float>& slot : valueFromOtherThread) slot.store(kNoValue, std::memory_order_relaxed);
    isOpen.store(true, std::memory_order_relaxed);
    return true;
}

void CompressorEditor::close() {
    isOpen.store(false, std::memory_order_relaxed);
    AEffGUIEditor::close();  // destroys the frame and every control with it
    frame = nullptr;
    onOffButton = nullptr;
    aboutSplash = nullptr;
    inputKnob = outputKnob = compressionKnob = nullptr;
    inputMeter = outputMeter = nullptr;
}

CControl* CompressorEditor::controlForParameter(VstInt32 index) const {
    // Each control's tag is the index of the parameter it edits.
    CControl* const controls[] = {compressionKnob, inputKnob, outputKnob, onOffButton};
    for (CControl* control : controls)
        if (control && control->getTag() == index) return control;
    return nullptr;
}

void CompressorEditor::setParameter(VstInt32 index, float value) {
    if (!isOpen.load(std::memory_order_relaxed)) return;
    if (isParameterIndex(index)) {
        if (isOpenerThread()) {
            valueFromOtherThread[index].store(kNoValue, std::memory_order_relaxed);
            if (CControl* control = controlForParameter(index)) control->setValue(value);
        } else {
            valueFromOtherThread[index].store(value, std::memory_order_relaxed);
        }
    }
    postUpdate();
}

void CompressorEditor::applyValuesFromOtherThreads() {
    for (VstInt32 index = 0; index < kNumParams; ++index) {
        const float value = valueFromOtherThread[index].exchange(kNoValue, std::memory_order_relaxed);
        if (value != value) continue;  // none waiting
        if (CControl* control = controlForParameter(index)) control->setValue(value);
    }
}

void CompressorEditor::valueChanged(CDrawContext* context, CControl* control) {
    const float value = control->getValue();
    const long tag = control->getTag();
    if (tag < 0 || tag >= kNumParams) return;
    // The host may close (or close and reopen) the editor when it is told: the control then went with
    // its frame, and only the token taken before the call says so.
    const CFrame* owner = control->getFrame();
    const std::shared_ptr<const bool> alive = owner ? owner->getAliveToken() : nullptr;
    static_cast<AudioEffectX*>(getEffect())->setParameterAutomated(static_cast<VstInt32>(tag), value);
    if (alive && !*alive) return;
    control->update(context);
}

void CompressorEditor::idle() {
    if (isOpen.load(std::memory_order_relaxed)) applyValuesFromOtherThreads();
    AEffGUIEditor::idle();
    updateMeters();
}

void CompressorEditor::updateMeters() {
    const std::uint32_t now = getTickCount();
    const std::uint32_t elapsed = elapsedTicks(now, lastMeterTick);
    if (elapsed <= kMeterUpdateIntervalMs) return;

    const float inPeak = meters->getInputPeak();
    const float outPeak = meters->getOutputPeak();
    const float decay = meterDecay(elapsed);

    inputMeterLevel = nextMeterLevel(inputMeterLevel, inPeak, decay);
    if (inputMeter) inputMeter->setValue(inputMeterLevel);

    // Off (0.5 and below here), the output meter shows what the input meter shows.
    if (outputMeterIsOn(getEffect()->getParameter(kOnOff)))
        outputMeterLevel = nextMeterLevel(outputMeterLevel, outPeak, decay);
    else
        outputMeterLevel = inputMeterLevel;
    if (outputMeter) outputMeter->setValue(outputMeterLevel);

    meters->publishPeaks();
    lastMeterTick = now;
}
