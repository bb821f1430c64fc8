// CControl: the value, tag, listener and bitmap reference every control shares.
#include "view/cview.h"

#include "view/cbitmap.h"

// Ties the bitmap's reference count to the control's lifetime, draws only when the control has
// changed, and passes user changes on to the listener.
CControl::CControl(const CRect& size, CControlListener* listener, long tag, CBitmap* background)
    : CView(size), listener(listener), tag(tag), background(background) {
    if (background) background->remember();
}

CControl::~CControl() {
    if (background) background->forget();
}

void CControl::update(CDrawContext* context) {
    if (context && isDirty()) drawAndMark(context);
}

// context goes through unchecked and may be null.
void CControl::notifyListener(CDrawContext* context) {
    if (listener) listener->valueChanged(context, this);
}
