// AEffGUIEditor: the editor base's host-facing operations, its knob mode and the idle pump.
#include "view/aeffguieditor.h"

#include "view/cframe.h"
#include "view/platform.h"
#include "vst2/audioeffectx.h"

std::atomic<VstInt32> AEffGUIEditor::knobMode{0};

namespace {
constexpr std::uint32_t kPumpSleepMs = 4;
constexpr std::int32_t kPumpEarlyReturnMs = 50;
constexpr std::int32_t kPumpPeriodMs = 100;

// The host's gesture brackets belong to the 2.x base: an effect without it has none to report.
bool bracketGesture(AudioEffect* effect, bool (AudioEffectX::*bracket)(VstInt32), long tag) {
    auto* x = dynamic_cast<AudioEffectX*>(effect);
    return x && (x->*bracket)(static_cast<VstInt32>(tag));
}
}  // namespace

std::uint32_t getTickCount() { return view_platform::tickCount(); }

AEffGUIEditor::AEffGUIEditor(AudioEffect* owner) : AEffEditor(owner) {}

// An editor destroyed while open still takes its window and controls with it.
AEffGUIEditor::~AEffGUIEditor() { AEffGUIEditor::close(); }

bool AEffGUIEditor::getRect(ERect** r) {
    *r = &rect;
    return true;
}

bool AEffGUIEditor::open(void* parentWindow) {
    // A host that opens again without a close moves the panel: the old one must not stay behind.
    if (frame) close();
    systemWindow = parentWindow;
    openerThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    updateFlag.store(true, std::memory_order_relaxed);
    return true;
}

void AEffGUIEditor::close() {
    delete frame;
    frame = nullptr;
    systemWindow = nullptr;
}

void AEffGUIEditor::idle() {
    if (inIdleStuff) return;
    updateFlag.store(false, std::memory_order_relaxed);
    update();
    if (frame) frame->idle();
}

bool AEffGUIEditor::onKeyDown(VstKeyCode& keyCode) { return frame && frame->onKeyDown(keyCode); }

bool AEffGUIEditor::onKeyUp(VstKeyCode& keyCode) { return frame && frame->onKeyUp(keyCode); }

bool AEffGUIEditor::setKnobMode(VstInt32 mode) {
    knobMode.store(mode, std::memory_order_relaxed);
    return true;
}

void AEffGUIEditor::draw(ERect* /*rect*/) {
    if (frame) frame->redraw();
}

void AEffGUIEditor::doIdleStuff() {
    std::uint32_t now = view_platform::tickCount();
    if (pumpStarted) {
        // Due times lie at most one period ahead, so the signed difference survives the counter's wrap.
        const auto left = static_cast<std::int32_t>(nextIdleDue - now);
        if (left > 0 && left <= kPumpPeriodMs) {
            view_platform::sleepMilliseconds(kPumpSleepMs);
            now += kPumpSleepMs;
            if (static_cast<std::int32_t>(nextIdleDue - now) > kPumpEarlyReturnMs) return;
        }
    }
    pumpStarted = true;
    idle();
    if (frame && frame->getPlatformWindow()) view_platform::dispatchOnePaint(frame->getPlatformWindow());
    nextIdleDue = now + kPumpPeriodMs;
    inIdleStuff = true;
    if (effect) effect->masterIdle();
    inIdleStuff = false;
}

bool AEffGUIEditor::beginEdit(long tag) { return bracketGesture(effect, &AudioEffectX::beginEdit, tag); }

bool AEffGUIEditor::endEdit(long tag) { return bracketGesture(effect, &AudioEffectX::endEdit, tag); }
