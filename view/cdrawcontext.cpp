// CDrawContext: routes every control's drawing into its frame's back buffer and on to the window.
#include "view/cdrawcontext.h"

#include "view/cframe.h"

void CDrawContext::drawBitmap(const CBitmap& bitmap, const CRect& dest, const CPoint& offset) {
    if (!frame) return;
    const CRect changed = frame->compose(bitmap, dest, offset);
    if (!changed.isEmpty()) frame->show(changed);
}
