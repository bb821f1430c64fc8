// CView and CControl: a rectangle on the panel that draws itself, and a view with a value, a tag and a listener.
//
// Public API:
//   CControlListener::valueChanged(CDrawContext*, CControl*)   called only for the user's own gestures
//   CView(size): getViewSize(), setViewSize(r), getFrame(), draw(context), onMouseDown(context, where,
//       buttons), onKeyDown(key) / onKeyUp(key) returning 1 when taken and -1 otherwise, isDirty(),
//       setDirty(), drawAndMark(context) (draws and counts the view as drawn)
//   CControl(size, listener, tag, bitmap): takes its own reference to bitmap and releases it when destroyed;
//       setValue(v) stores v unclamped and draws nothing (safe from any thread); getValue();
//       setDefaultValue(v) / getDefaultValue() (0.5 until set); getTag(); getBackground();
//       update(context): draws the control now if its value differs from the one it last drew; with a
//       null context it draws nothing and the control stays changed.
#pragma once

#include <atomic>

#include "view/view_types.h"
#include "vst2/aeffect.h"

class CBitmap;
class CControl;
class CDrawContext;
class CFrame;

class CControlListener {
public:
    virtual void valueChanged(CDrawContext* context, CControl* control) = 0;

protected:
    ~CControlListener() = default;
};

class CView {
public:
    explicit CView(const CRect& size) : size(size) {}
    virtual ~CView() = default;

    CView(const CView&) = delete;
    CView& operator=(const CView&) = delete;

    virtual void draw(CDrawContext* /*context*/) {}
    virtual void onMouseDown(CDrawContext* /*context*/, const CPoint& /*where*/, long /*buttons*/) {}
    virtual long onKeyDown(VstKeyCode& /*key*/) { return -1; }
    virtual long onKeyUp(VstKeyCode& /*key*/) { return -1; }

    virtual bool isDirty() const { return dirty.load(std::memory_order_relaxed); }
    void setDirty(bool state = true) { dirty.store(state, std::memory_order_relaxed); }
    // Counts the view as drawn first, so a value set while it draws still marks it changed.
    void drawAndMark(CDrawContext* context) {
        markDrawn();
        draw(context);
    }

    const CRect& getViewSize() const { return size; }
    virtual void setViewSize(const CRect& r) { size = r; }

    CFrame* getFrame() const { return frame; }
    void attached(CFrame* owner) { frame = owner; }  // called by CFrame::addView

protected:
    virtual void markDrawn() { dirty.store(false, std::memory_order_relaxed); }

    CRect size;
    CFrame* frame = nullptr;

private:
    std::atomic<bool> dirty{true};
};

class CControl : public CView {
public:
    CControl(const CRect& size, CControlListener* listener, long tag, CBitmap* background = nullptr);
    ~CControl() override;

    // The host's thread may store a value while the user-interface thread draws: one relaxed word.
    virtual void setValue(float v) { value.store(v, std::memory_order_relaxed); }
    float getValue() const { return value.load(std::memory_order_relaxed); }
    void setDefaultValue(float v) { defaultValue = v; }
    float getDefaultValue() const { return defaultValue; }
    long getTag() const { return tag; }
    CBitmap* getBackground() const { return background; }

    // A value the host left as NaN counts as drawn once drawn, instead of redrawing at every idle.
    bool isDirty() const override {
        const float v = getValue();
        return CView::isDirty() || (v != drawnValue && !(v != v && drawnValue != drawnValue));
    }
    void update(CDrawContext* context);

protected:
    void markDrawn() override {
        drawnValue = getValue();
        CView::markDrawn();
    }
    // Reports the user's change to the listener, if there is one.
    void notifyListener(CDrawContext* context);

    CControlListener* listener;
    long tag;
    CBitmap* background;

private:
    std::atomic<float> value{0.0f};
    float defaultValue = 0.5f;
    float drawnValue = 0.0f;  // user-interface thread only
};
