// The knob, button, about page and meter: drawing by their frame rules, and their press and key handling.
#include "view/controls.h"

#include "view/aeffguieditor.h"
#include "view/cbitmap.h"
#include "view/cdrawcontext.h"
#include "view/cframe.h"
#include "view/control_rules.h"

using namespace control_rules;

namespace {
void drawStripFrame(CBitmap* bitmap, CDrawContext* context, const CRect& size, const CPoint& offset, int frame,
                    int frameHeight) {
    if (bitmap && context) bitmap->draw(context, size, CPoint(offset.x, offset.y + frame * frameHeight));
}
}  // namespace

CFilmStripControl::CFilmStripControl(const CRect& size, CControlListener* listener, long tag, int subPixmaps,
                                     int heightOfOneImage, CBitmap* bitmap, const CPoint& offset)
    : CControl(size, listener, tag, bitmap),
      subPixmaps(subPixmaps),
      heightOfOneImage(heightOfOneImage),
      offset(offset) {}

void CAnimKnob::draw(CDrawContext* context) {
    drawStripFrame(background, context, size, offset, knobFrame(getValue(), subPixmaps), heightOfOneImage);
}

void CAnimKnob::onMouseDown(CDrawContext* context, const CPoint& where, long buttons) {
    if (!(buttons & kMouseLeft)) return;
    if (isDefaultValueClick(buttons)) {
        if (getDefaultValue() != getValue()) {
            setValue(getDefaultValue());
            notifyListener(context);
        }
        return;
    }
    CFrame* owner = frame;
    if (!owner) return;
    // The host may close the editor from any call below (automation, the idle pump): then the frame and
    // this knob are gone, so the loop keeps only these locals and checks the token after every such call.
    AEffGUIEditor* editor = owner->getEditor();
    const std::shared_ptr<const bool> alive = owner->getAliveToken();
    const long gestureTag = tag;
    const bool linear = usesLinearTracking(AEffGUIEditor::getKnobMode(), (buttons & kModifierAlt) != 0);

    owner->setEditView(this);
    if (editor) editor->beginEdit(gestureTag);
    if (!*alive) {  // closed as the gesture began: it still ends for the host
        if (editor) editor->endEdit(gestureTag);
        return;
    }

    LinearDrag drag(getValue(), where, (buttons & kModifierShift) != 0);
    float accepted = getValue();
    bool open = true;
    if (!linear) {
        accepted = circularValue(where, size);
        if (accepted != getValue()) {
            setValue(accepted);
            notifyListener(context);
            open = *alive;
        }
    }
    while (open) {
        const MouseState state = owner->getMouseState();
        if (!(state.buttons & kMouseLeft)) break;
        float v;
        if (linear) {
            v = drag.next(state.where, (state.buttons & kModifierShift) != 0);
        } else {
            v = accepted = circularDragValue(accepted, circularValue(state.where, size));
        }
        if (v != getValue()) {
            setValue(v);
            notifyListener(context);
            if (!*alive) break;
        }
        if (editor) editor->doIdleStuff();
        open = *alive;
    }
    // The gesture is closed even when the editor was closed during it, so the host's bracket stays paired.
    if (editor) editor->endEdit(gestureTag);
}

long CAnimKnob::onKeyDown(VstKeyCode& key) {
    bool taken = false;
    const float v = keyValue(getValue(), key, taken);
    if (!taken) return -1;
    if (v != getValue()) {
        setValue(v);
        notifyListener(nullptr);  // no context: the frame draws the knob at its next idle
    }
    return 1;
}

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* bitmap)
    : CControl(size, listener, tag, bitmap) {}

void COnOffButton::draw(CDrawContext* context) {
    drawStripFrame(background, context, size, CPoint(), onOffFrame(getValue()), size.getHeight());
}

void COnOffButton::onMouseDown(CDrawContext* context, const CPoint& /*where*/, long buttons) {
    if (!(buttons & kMouseLeft)) return;
    setValue(onOffToggled(getValue()));
    if (frame && frame->getEditor()) {
        const std::shared_ptr<const bool> alive = frame->getAliveToken();
        frame->getEditor()->doIdleStuff();
        if (!*alive) return;  // closed from the host's idle: nothing left to report to
    }
    notifyListener(context);
}

CSplashScreen::CSplashScreen(const CRect& hotArea, CControlListener* listener, long tag, CBitmap* bitmap,
                             const CRect& page, const CPoint& offset)
    : CControl(hotArea, listener, tag, bitmap), hotArea(hotArea), page(page), offset(offset) {}

void CSplashScreen::draw(CDrawContext* context) {
    if (isShown() && background && context) background->draw(context, size, offset);
}

void CSplashScreen::onMouseDown(CDrawContext* context, const CPoint& /*where*/, long buttons) {
    if (!(buttons & kMouseLeft)) return;
    if (!isShown()) {
        setValue(1.0f);
        if (frame && !frame->getModalView()) frame->setModalView(this);
        setViewSize(page);
        if (context) drawAndMark(context);
    } else {
        setValue(0.0f);
        setViewSize(hotArea);
        if (frame) {
            if (frame->getModalView() == this) frame->setModalView(nullptr);
            frame->redraw();
        }
    }
    notifyListener(context);
}

void CMovieBitmap::setValue(float v) { CControl::setValue(v > 1.0f ? 1.0f : v); }

void CMovieBitmap::draw(CDrawContext* context) {
    drawStripFrame(background, context, size, offset, meterFrame(getValue(), subPixmaps), heightOfOneImage);
}
