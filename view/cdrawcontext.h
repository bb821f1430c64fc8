// CDrawContext: the one way controls draw, copying bitmap parts into the frame's back buffer and showing them.
//
// Public API:
//   CDrawContext(CFrame* frame)
//   drawBitmap(bitmap, dest, offset)   opaque copy of the bitmap part at offset into dest, clipped to the
//                                      panel; the frame shows the area at once if its window was painted
//   getFrame()
#pragma once

#include "view/view_types.h"

class CBitmap;
class CFrame;

class CDrawContext {
public:
    explicit CDrawContext(CFrame* frame) : frame(frame) {}

    void drawBitmap(const CBitmap& bitmap, const CRect& dest, const CPoint& offset);
    CFrame* getFrame() const { return frame; }

private:
    CFrame* frame;
};
