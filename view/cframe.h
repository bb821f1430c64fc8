// CFrame: the panel. Owns its window, its views, its background reference and the 24-bit back buffer.
//
// Public API:
//   CFrame(const CRect& size, void* parentWindow, AEffGUIEditor* editor)  creates a visible child window
//       of parentWindow with size's width and height (none when parentWindow cannot take one:
//       isWindowOpen() is then false and the frame draws only into its back buffer); the window takes
//       the arrow keys pressed in it when the editor says so (AEffGUIEditor::takesWindowKeys)
//   ~CFrame()   destroys the window, every view, and its reference to the background
//   setBackground(bitmap) takes a reference; addView(view) takes ownership, draw order = order of adding
//   getNbViews(), getView(i), getEditor(), getViewSize()
//   idle()      handles the window's waiting events (not while a press is being handled), then, once the
//               window has been painted, redraws every changed view through one draw context; while a
//               modal view is shown, only that view
//   onMouseDown(where, buttons)   press routing: drops the edit view, then the modal view if the press is
//               inside it, else the last-added view containing the point (edges inside)
//   onKeyDown(key) / onKeyUp(key) edit view, modal view, views from last to first, until one takes it
//   setModalView(view) (false while another one is shown), getModalView(), setEditView(v), getEditView()
//   redraw()    draws the whole panel into the back buffer and shows it, also before the first paint
//   getMouseState()   polls the pointer and the buttons held (the drag loops call it once a pass)
//   isPainted(), isWindowOpen(), getNativeWindow() (X11 Window id, HWND, or the headless window)
//   back buffer: getWidth(), getHeight(), getStride(), getPixels(), getRow(y), pixel(x, y): R G B bytes
//   getAliveToken()   true until the frame is destroyed; loops that call the host check it after each call
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "view/platform.h"
#include "view/view_types.h"
#include "vst2/aeffect.h"

class AEffGUIEditor;
class CBitmap;
class CDrawContext;
class CView;

class CFrame : private view_platform::WindowHandler {
public:
    CFrame(const CRect& size, void* parentWindow, AEffGUIEditor* editor);
    ~CFrame();

    CFrame(const CFrame&) = delete;
    CFrame& operator=(const CFrame&) = delete;

    bool setBackground(CBitmap* bitmap);
    CBitmap* getBackground() const { return background; }
    bool addView(CView* view);
    int getNbViews() const { return static_cast<int>(views.size()); }
    CView* getView(int index) const;
    AEffGUIEditor* getEditor() const { return editor; }
    const CRect& getViewSize() const { return size; }

    void idle();
    void onMouseDown(const CPoint& where, long buttons);
    bool onKeyDown(VstKeyCode& key);
    bool onKeyUp(VstKeyCode& key);

    bool setModalView(CView* view);
    CView* getModalView() const { return modalView; }
    void setEditView(CView* view) { editView = view; }
    CView* getEditView() const { return editView; }

    void redraw();
    MouseState getMouseState();

    bool isPainted() const { return painted; }
    bool isWindowOpen() const { return window != nullptr; }
    void* getNativeWindow() const;
    view_platform::Window* getPlatformWindow() const { return window; }

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    int getStride() const { return width * 3; }
    const std::uint8_t* getPixels() const { return pixels.data(); }
    const std::uint8_t* getRow(int y) const { return pixels.data() + static_cast<std::size_t>(y) * getStride(); }
    const std::uint8_t* pixel(int x, int y) const { return getRow(y) + x * 3; }

    std::shared_ptr<const bool> getAliveToken() const { return alive; }

private:
    friend class CDrawContext;

    bool handlePaint(const CRect& area) override;
    bool handleMouseDown(const CPoint& where, long buttons) override;
    bool handleKeyDown(VstKeyCode& key) override;

    // Edit view, modal view, then the views from last to first, until one's handler takes the key.
    bool routeKey(VstKeyCode& key, long (CView::*handler)(VstKeyCode&));

    // Copies the bitmap part into the buffer; returns the panel area that changed.
    CRect compose(const CBitmap& bitmap, const CRect& dest, const CPoint& offset);
    view_platform::BackBuffer backBuffer() const { return {pixels.data(), width, height, getStride()}; }
    void show(const CRect& area);
    void drawAll();

    CRect size;
    int width;
    int height;
    AEffGUIEditor* editor;
    CBitmap* background = nullptr;
    std::vector<CView*> views;
    CView* modalView = nullptr;
    CView* editView = nullptr;
    std::vector<std::uint8_t> pixels;
    view_platform::Window* window = nullptr;
    bool painted = false;
    bool holdPresents = false;  // while the whole panel is composed, shown once at the end
    int pressDepth = 0;         // presses being handled; events wait meanwhile
    std::shared_ptr<bool> alive;
};
