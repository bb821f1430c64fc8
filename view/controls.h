// The panel's controls: the film-strip knob, the two-state button, the about page and the film-strip meter.
//
// Public API (all take the bitmap offset into the strip, and frame counts given explicitly):
//   CFilmStripControl(size, listener, tag, subPixmaps, heightOfOneImage, bitmap, offset)
//       the knob's and the meter's common part: a strip of subPixmaps frames, each heightOfOneImage high,
//       starting at offset in the bitmap
//   CAnimKnob(size, listener, tag, subPixmaps, heightOfOneImage, bitmap, offset)
//       shows frame control_rules::knobFrame; left press only; Control+left sets the default value;
//       circular or linear tracking by the knob mode and Alt; beginEdit/endEdit around a drag; becomes the
//       frame's edit view; polls the mouse and runs the idle pump each pass until the left button is up;
//       stops at once when the frame is destroyed meanwhile; arrow keys +-0.1 (+-0.01 with Shift)
//   COnOffButton(size, listener, tag, bitmap)
//       frame 0 at value 0, else frame 1; a left press toggles on the integer part, runs the pump once,
//       then calls valueChanged
//   CSplashScreen(hotArea, listener, tag, bitmap, page, offset)
//       hidden at value 0 (draws nothing, answers presses on the hot area); a left press shows it as the
//       frame's modal view over page, the next left press hides it and redraws the whole panel
//   CMovieBitmap(size, listener, tag, subPixmaps, heightOfOneImage, bitmap, offset)
//       shows frame control_rules::meterFrame; a value above 1 is stored as 1; no presses, no keys
#pragma once

#include "view/cview.h"

class CFilmStripControl : public CControl {
public:
    CFilmStripControl(const CRect& size, CControlListener* listener, long tag, int subPixmaps, int heightOfOneImage,
                      CBitmap* bitmap, const CPoint& offset);

protected:
    int subPixmaps;
    int heightOfOneImage;
    CPoint offset;
};

class CAnimKnob : public CFilmStripControl {
public:
    using CFilmStripControl::CFilmStripControl;

    void draw(CDrawContext* context) override;
    void onMouseDown(CDrawContext* context, const CPoint& where, long buttons) override;
    long onKeyDown(VstKeyCode& key) override;
};

class COnOffButton : public CControl {
public:
    COnOffButton(const CRect& size, CControlListener* listener, long tag, CBitmap* bitmap);

    void draw(CDrawContext* context) override;
    void onMouseDown(CDrawContext* context, const CPoint& where, long buttons) override;
};

class CSplashScreen : public CControl {
public:
    CSplashScreen(const CRect& hotArea, CControlListener* listener, long tag, CBitmap* bitmap, const CRect& page,
                  const CPoint& offset);

    void draw(CDrawContext* context) override;
    void onMouseDown(CDrawContext* context, const CPoint& where, long buttons) override;

    bool isShown() const { return getValue() != 0.0f; }

private:
    CRect hotArea;
    CRect page;
    CPoint offset;
};

class CMovieBitmap : public CFilmStripControl {
public:
    using CFilmStripControl::CFilmStripControl;

    void setValue(float v) override;
    void draw(CDrawContext* context) override;
};
