// Shared pieces of the view tests: strip bitmaps that tell their frames apart, a recording host and effect.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "view/headless.h"
#include "view/view.h"
#include "vst2/audioeffectx.h"

namespace view_test {

// A strip of `frames` images of width x frameHeight; every pixel reads (mark, frame, x + y).
inline CBitmap* stripBitmap(int width, int frameHeight, int frames, std::uint8_t mark) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * frameHeight * frames * 3);
    for (int y = 0; y < frameHeight * frames; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = mark;
            p[1] = static_cast<std::uint8_t>(y / frameHeight);
            p[2] = static_cast<std::uint8_t>(x + y % frameHeight);
        }
    return new CBitmap(width, frameHeight * frames, rgb.data());
}

inline CBitmap* plainBitmap(int width, int height, std::uint8_t mark) { return stripBitmap(width, height, 1, mark); }

// The frame a strip control shows, read from the back buffer at its top-left pixel; -1 if another mark.
inline int shownFrame(const CFrame& frame, const CRect& r, std::uint8_t mark) {
    const std::uint8_t* p = frame.pixel(r.left, r.top);
    return p[0] == mark ? p[1] : -1;
}

// Records what the effect tells the host; an optional hook runs on audioMasterIdle.
struct HostRecord {
    std::vector<VstInt32> opcodes;
    std::vector<std::pair<VstInt32, float>> automated;
    std::function<void()> onIdle;
    std::function<void()> onAutomate;
    int count(VstInt32 opcode) const {
        int n = 0;
        for (VstInt32 op : opcodes) n += op == opcode;
        return n;
    }
};
inline HostRecord*& currentHost() {
    static HostRecord* record = nullptr;
    return record;
}
inline VstIntPtr VSTCALLBACK recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
    HostRecord* h = currentHost();
    if (opcode == audioMasterVersion) return 2400;
    if (!h) return 0;
    h->opcodes.push_back(opcode);
    if (opcode == audioMasterAutomate) {
        h->automated.emplace_back(index, opt);
        if (h->onAutomate) h->onAutomate();
    }
    if (opcode == audioMasterIdle && h->onIdle) h->onIdle();
    return 0;
}

class TestEffect : public AudioEffectX {
public:
    TestEffect() : AudioEffectX(recordingHost, 1, 4) {}
    void setParameter(VstInt32 index, float value) override {
        if (index >= 0 && index < 4) values[index] = value;
        if (editor) editor->setParameter(index, value);
    }
    float getParameter(VstInt32 index) override { return index >= 0 && index < 4 ? values[index] : 0.0f; }
    float values[4] = {0, 0, 0, 0};
};

// A small panel on the editor base: background, then the controls a test adds, in order.
class TestEditor : public AEffGUIEditor, public CControlListener {
public:
    explicit TestEditor(AudioEffect* effect) : AEffGUIEditor(effect) {
        rect.right = 200;
        rect.bottom = 100;
    }
    bool open(void* parent) override {
        AEffGUIEditor::open(parent);
        frame = new CFrame(CRect(0, 0, 200, 100), parent, this);
        CBitmap* bg = plainBitmap(200, 100, 200);
        frame->setBackground(bg);
        bg->forget();
        if (build) build(*frame, this);
        return true;
    }
    void close() override {
        ++closes;
        AEffGUIEditor::close();
    }
    void idle() override {
        ++idles;
        AEffGUIEditor::idle();
    }
    void setParameter(VstInt32 index, float value) override {
        if (!frame) return;
        for (int i = 0; i < frame->getNbViews(); ++i)
            if (auto* c = dynamic_cast<CControl*>(frame->getView(i)); c && c->getTag() == index) c->setValue(value);
        postUpdate();
    }
    void valueChanged(CDrawContext* context, CControl* control) override {
        changes.emplace_back(control->getTag(), control->getValue());
        if (control->getTag() >= 0 && control->getTag() < 4) {
            effect->setParameterAutomated(control->getTag(), control->getValue());
            if (frame) control->update(context);
        }
    }
    std::function<void(CFrame&, CControlListener*)> build;
    std::vector<std::pair<long, float>> changes;
    int idles = 0;
    int closes = 0;
};

// Each test starts from a clean headless back end and the module's knob mode at circular.
class HeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        headless::reset();
        currentHost() = &host;
    }
    void TearDown() override {
        currentHost() = nullptr;
        AEffGUIEditor knobModeReset(nullptr);
        knobModeReset.setKnobMode(0);
    }
    HostRecord host;
};

}  // namespace view_test
