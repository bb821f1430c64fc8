// CFrame: composing the panel into its back buffer, showing it through the back end, and routing input.
#include "view/cframe.h"

#include <algorithm>
#include <cstring>

#include "view/aeffguieditor.h"
#include "view/cbitmap.h"
#include "view/cdrawcontext.h"
#include "view/cview.h"

// The members initialize in declaration order, so width and height are already clamped to 0 or
// more when they size the pixel buffer. A 100 x 50 panel gets 15000 zeroed bytes.
CFrame::CFrame(const CRect& rect, void* parentWindow, AEffGUIEditor* owner)
    : size(rect),
      width(std::max(0, rect.getWidth())),
      height(std::max(0, rect.getHeight())),
      editor(owner),
      pixels(static_cast<std::size_t>(width) * height * 3, 0),
      alive(std::make_shared<bool>(true)) {
    // The window is created last because it receives this frame as its handler, and by now every
    // member is set.
    window = view_platform::createWindow(parentWindow, width, height, this, editor && editor->takesWindowKeys());
}

CFrame::~CFrame() {
    *alive = false;
    if (window) view_platform::destroyWindow(window);
    window = nullptr;
    modalView = editView = nullptr;
    for (CView* view : views) delete view;
    views.clear();
    if (background) background->forget();
}

bool CFrame::setBackground(CBitmap* bitmap) {
    // Taking the new reference first keeps a bitmap alive when it is set again: its count goes 1,
    // 2, 1, whereas forgetting first would delete it.
    if (bitmap) bitmap->remember();
    if (background) background->forget();
    background = bitmap;
    return true;
}

bool CFrame::addView(CView* view) {
    if (!view) return false;
    // From here the frame owns the view and its destructor deletes each entry, so a view must be
    // added only once.
    view->attached(this);
    views.push_back(view);
    return true;
}

CView* CFrame::getView(int index) const {
    return index >= 0 && index < getNbViews() ? views[static_cast<std::size_t>(index)] : nullptr;
}

void* CFrame::getNativeWindow() const { return window ? view_platform::nativeHandle(window) : nullptr; }

MouseState CFrame::getMouseState() { return window ? view_platform::pollMouse(window) : MouseState{}; }

bool CFrame::setModalView(CView* view) {
    // Null always clears the modal view, and setting the current one again succeeds.
    if (view && modalView && modalView != view) return false;
    modalView = view;
    return true;
}

void CFrame::idle() {
    // The local copy keeps the flag readable even if an event handled below destroys the frame.
    const std::shared_ptr<bool> token = alive;
    // Inside a press (a drag's idle pump) new presses wait: the one being handled still owns the mouse.
    if (window && pressDepth == 0) {
        if (!view_platform::processEvents(window) || !*token) return;
    }
    if (!painted) return;
    CDrawContext context(this);
    if (modalView) {
        if (modalView->isDirty()) modalView->drawAndMark(&context);
        return;
    }
    for (CView* view : views)
        if (view->isDirty()) view->drawAndMark(&context);
}

void CFrame::onMouseDown(const CPoint& where, long buttons) {
    if (!(buttons & kMouseButtons)) return;
    editView = nullptr;
    CView* target = nullptr;
    if (modalView && modalView->getViewSize().pointInside(where)) {
        target = modalView;
    } else {
        // Later views are drawn over earlier ones, so searching backwards gives the press to the
        // topmost view.
        for (auto it = views.rbegin(); it != views.rend(); ++it)
            if ((*it)->getViewSize().pointInside(where)) {
                target = *it;
                break;
            }
    }
    if (!target) return;
    const std::shared_ptr<bool> token = alive;
    // A knob's drag loop stays inside this call and runs the host's idle, which may re-enter
    // idle(); the raised depth keeps that from processing events.
    ++pressDepth;
    CDrawContext context(this);
    target->onMouseDown(&context, where, buttons);
    if (!*token) return;  // closed during the press: this frame no longer exists
    --pressDepth;
}

bool CFrame::onKeyDown(VstKeyCode& key) { return routeKey(key, &CView::onKeyDown); }

bool CFrame::onKeyUp(VstKeyCode& key) { return routeKey(key, &CView::onKeyUp); }

bool CFrame::routeKey(VstKeyCode& key, long (CView::*handler)(VstKeyCode&)) {
    const std::shared_ptr<bool> token = alive;
    // A view whose key closed the editor has taken it: nothing of this frame is touched afterwards.
    const auto takes = [&](CView* view) { return (view->*handler)(key) == 1 || !*token; };
    if (editView && takes(editView)) return true;
    if (modalView && takes(modalView)) return true;
    // The test runs before the decrement, so the unsigned index stops cleanly: three views are
    // asked as 2, 1, 0.
    for (std::size_t i = views.size(); i-- > 0;)
        if (takes(views[i])) return true;
    return false;
}

void CFrame::drawAll() {
    // Each view's drawing ends in show(), which does nothing while this is set, so the caller
    // presents the finished panel once.
    holdPresents = true;
    CDrawContext context(this);
    if (background) compose(*background, CRect(0, 0, background->getWidth(), background->getHeight()), CPoint());
    for (CView* view : views)
        if (view != modalView) view->drawAndMark(&context);
    if (modalView) modalView->drawAndMark(&context);
    holdPresents = false;
}

void CFrame::redraw() {
    drawAll();
    // Shown even before the first paint: a window that keeps what it is shown (the X11 back end's
    // background) then has the whole panel the moment it appears.
    if (window) view_platform::present(window, backBuffer(), CRect(0, 0, width, height));
}

bool CFrame::handlePaint(const CRect& area) {
    // Set before show(), which ignores every area until the first paint.
    painted = true;
    drawAll();
    CRect shown = area;
    show(shown.bound(CRect(0, 0, width, height)));
    return true;
}

bool CFrame::handleMouseDown(const CPoint& where, long buttons) {
    // The result comes from the local token, since the press may have destroyed the frame; false
    // reports that.
    const std::shared_ptr<bool> token = alive;
    onMouseDown(where, buttons);
    return *token;
}

bool CFrame::handleKeyDown(VstKeyCode& key) {
    const std::shared_ptr<bool> token = alive;
    onKeyDown(key);
    return *token;
}

CRect CFrame::compose(const CBitmap& bitmap, const CRect& dest, const CPoint& offset) {
    CRect d = dest;
    d.bound(CRect(0, 0, width, height));
    if (d.isEmpty()) return CRect();
    // Whatever clipping cut from the left or top is skipped in the bitmap too: dest.left -10 with
    // offset 0 gives d.left 0 and sx 10.
    int sx = offset.x + (d.left - dest.left);
    int sy = offset.y + (d.top - dest.top);
    // A negative offset has no source pixels, so the target edge moves inward instead: sx -5
    // shifts d.left right by 5 and restarts at column 0.
    if (sx < 0) d.left -= sx, sx = 0;
    if (sy < 0) d.top -= sy, sy = 0;
    // Limits the copy to the columns left after sx; an offset past the bitmap's edge leaves the
    // area empty.
    d.right = std::min(d.right, d.left + (bitmap.getWidth() - sx));
    d.bottom = std::min(d.bottom, d.top + (bitmap.getHeight() - sy));
    if (d.isEmpty()) return CRect();
    const std::uint8_t* source = bitmap.pixel(sx, sy);
    if (!source) return CRect();  // pixels that could not be had draw nothing
    const std::size_t rowBytes = static_cast<std::size_t>(d.getWidth()) * 3;
    const std::size_t sourceStride = static_cast<std::size_t>(bitmap.getWidth()) * 3;
    for (int y = 0; y < d.getHeight(); ++y, source += sourceStride)
        std::memcpy(&pixels[(static_cast<std::size_t>(d.top + y) * width + d.left) * 3], source, rowBytes);
    return d;
}

void CFrame::show(const CRect& area) {
    if (!painted || !window || holdPresents || area.isEmpty()) return;
    view_platform::present(window, backBuffer(), area);
}
