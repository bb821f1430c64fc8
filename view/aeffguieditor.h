// AEffGUIEditor: the view layer's editor base facing the host, with its idle, knob mode and idle pump.
//
// Public API:
//   AEffGUIEditor(AudioEffect* effect)   registers as the effect's editor (through AEffEditor)
//   getRect(&r)      hands out &rect (an ERect the derived editor fills in) and returns true
//   open(parent)     closes the panel still open (through the derived close), raises the update flag,
//                    records the parent window and the opener thread; true
//   close()          destroys a frame still held and clears the parent window
//   idle()           nothing while doIdleStuff is calling the host; else clears the update flag, calls
//                    update() and the frame's idle
//   update()         nothing;  postUpdate() raises the update flag (any thread)
//   onKeyDown / onKeyUp   forwarded to the frame when open
//   setKnobMode(m)   stores the knob mode once for the module: 0 circular (until set), 1 circular too,
//                    2 linear; getKnobMode() (static) reads it
//   draw(ERect*)     redraws the whole panel
//   doIdleStuff()    the idle pump controls call while they hold the mouse: before its due time it sleeps
//                    4 ms and counts them, and returns while more than 50 ms are left; otherwise it runs
//                    idle(), handles one pending paint, sets the next due time 100 ms after the time it
//                    counted, and calls the host's audioMasterIdle with the editor base's idle blocked
//   beginEdit(tag) / endEdit(tag)   the host's gesture brackets, through the effect (AudioEffectX)
//   isOpenerThread() true on the thread that called open: only that thread may touch controls
//   isUpdateRaised() the update flag, for tests
//   setTakesWindowKeys(on) / takesWindowKeys()   whether frames opened from now on take the arrow keys
//                    pressed in their own window (for hosts that forward none); false until set
//   getFrame()       the frame while open, else null
//   fields for the derived editor: frame, rect, systemWindow (from AEffEditor), effect
//
//   uint32_t getTickCount()   the millisecond tick counter the meters pace themselves by (GetTickCount on
//                             Windows, a monotonic clock elsewhere, a fake one in the headless back end)
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "vst2/aeffeditor.h"

class CFrame;

std::uint32_t getTickCount();

class AEffGUIEditor : public AEffEditor {
public:
    explicit AEffGUIEditor(AudioEffect* effect);
    ~AEffGUIEditor() override;

    bool getRect(ERect** rect) override;
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;
    void update() override {}
    void postUpdate() override { updateFlag.store(true, std::memory_order_relaxed); }
    bool onKeyDown(VstKeyCode& keyCode) override;
    bool onKeyUp(VstKeyCode& keyCode) override;
    bool setKnobMode(VstInt32 mode) override;

    virtual void draw(ERect* rect);
    virtual void doIdleStuff();

    static VstInt32 getKnobMode() { return knobMode.load(std::memory_order_relaxed); }

    bool beginEdit(long tag);
    bool endEdit(long tag);
    bool isOpenerThread() const { return openerThread.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
    bool isUpdateRaised() const { return updateFlag.load(std::memory_order_relaxed); }
    void setTakesWindowKeys(bool on) { windowKeys = on; }
    bool takesWindowKeys() const { return windowKeys; }
    CFrame* getFrame() const { return frame; }

protected:
    CFrame* frame = nullptr;
    ERect rect{};

private:
    std::atomic<bool> updateFlag{false};
    std::atomic<std::thread::id> openerThread{};
    bool inIdleStuff = false;       // the pump is calling the host: idle() does nothing meanwhile
    std::uint32_t nextIdleDue = 0;  // tick at which the pump next runs idle
    bool pumpStarted = false;
    bool windowKeys = false;  // the host forwards keys (VST 2), unless set

    static std::atomic<VstInt32> knobMode;
};
