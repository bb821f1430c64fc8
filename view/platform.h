// The back-end contract: what each window system (headless, X11, Win32) provides to the portable view code.
//
// Exactly one of platform_headless.cpp, platform_x11.cpp (with x11_connection.cpp), platform_win32.cpp is linked. The
// portable code composes every pixel into the frame's back buffer; a back end only shows a rectangle of that buffer,
// reports presses and paints to the frame, reads the mouse state, sleeps and tells the time.
//
// Re-entrancy: a press handler may run a drag loop that calls the host, and the host may close the editor
// from there, destroying the window inside its own event dispatch. A handler therefore returns false when
// the window is gone, and the back end then returns at once without touching the window again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "view/view_types.h"
#include "vst2/aeffect.h"

namespace view_platform {

struct Window;  // one per frame, defined by the back end

// Implemented by the frame; called by the back end on the thread that created the window.
class WindowHandler {
public:
    virtual bool handlePaint(const CRect& area) = 0;  // area needs showing again; false: window destroyed
    virtual bool handleMouseDown(const CPoint& where, long buttons) = 0;  // false: window destroyed
    virtual bool handleKeyDown(VstKeyCode& key) = 0;                      // false: window destroyed
protected:
    virtual ~WindowHandler() = default;
};

// The frame's 24-bit back buffer: rows top down, 3 bytes a pixel in the order red, green, blue.
struct BackBuffer {
    const std::uint8_t* pixels;
    int width;
    int height;
    int stride;  // bytes from one row to the next
};

// A visible child window of parent (the host's window handle) of the given size, or null on failure. A
// window that takes keys reports the arrow keys pressed in it (X11; a host that forwards keys needs none).
Window* createWindow(void* parent, int width, int height, WindowHandler* handler, bool takesKeys);
void destroyWindow(Window* window);
void* nativeHandle(Window* window);  // the window system's id of the child window, for tests and hosts

// Shows area of the back buffer in the window at the same place. It may come before the window's first
// paint (open presents the whole panel): a back end that can keeps it, so the window system shows the
// panel wherever the window appears or is uncovered without waiting for the frame (X11: the window's
// background pixmap).
void present(Window* window, const BackBuffer& buffer, const CRect& area);

// Handles every event that waits for the window (paints, presses); false when a handler destroyed it.
// Only this window's own events: windows that share a connection (X11: those opened on one thread)
// keep theirs queued for their own calls, whichever window's call read them.
bool processEvents(Window* window);
// Handles at most one pending paint of the window (the idle pump's single paint message).
void dispatchOnePaint(Window* window);

// Pointer position relative to the window, buttons held and modifiers, read now.
MouseState pollMouse(Window* window);

// Milliseconds, wrapping at 2^32: GetTickCount on Windows, a monotonic clock elsewhere.
std::uint32_t tickCount();
void sleepMilliseconds(unsigned ms);

// Bytes of the bitmap resource with this ID, or size 0 when there is none. With a file header the bytes
// are a whole .bmp file; without one they start at the info header (a Windows BITMAP resource).
struct BitmapBytes {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    bool hasFileHeader = true;
};
BitmapBytes findBitmap(int resourceId);

}  // namespace view_platform
