// The X11 back end: a child window of the host's window on the editor's own display connection.
//
// Events wait in the connection until the host idles the editor (frame idle → processEvents). The back
// buffer is converted into an XImage of the window's visual and put into the window. Errors on our
// connection (a host that destroyed its window before closing the editor) are caught while our calls run,
// so they never reach the process-wide default handler, which would end the host.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>

#include "resources/embedded_bitmaps.h"
#include "view/platform.h"

namespace view_platform {
struct Window {
    Display* display = nullptr;
    ::Window id = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    WindowHandler* handler = nullptr;
    int width = 0;
    int height = 0;
};
}  // namespace view_platform

namespace {
using view_platform::Window;

int errorsCaught = 0;
int catchError(Display*, XErrorEvent*) {
    ++errorsCaught;
    return 0;
}

// Our handler for the duration of one back-end call; the previous one comes back afterwards.
class ErrorTrap {
public:
    ErrorTrap() : previous(XSetErrorHandler(catchError)) {}
    ~ErrorTrap() { XSetErrorHandler(previous); }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    int (*previous)(Display*, XErrorEvent*);
};

int lowestBit(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return shift;
}
unsigned long scaleChannel(std::uint8_t value, unsigned long mask) {
    if (!mask) return 0;
    const int shift = lowestBit(mask);
    const unsigned long max = mask >> shift;
    return ((value * max + 127) / 255) << shift;
}

long buttonsOf(unsigned int state) {
    long b = 0;
    if (state & Button1Mask) b |= kMouseLeft;
    if (state & Button2Mask) b |= kMouseMiddle;
    if (state & Button3Mask) b |= kMouseRight;
    if (state & ShiftMask) b |= kModifierShift;
    if (state & ControlMask) b |= kModifierControl;
    if (state & Mod1Mask) b |= kModifierAlt;
    return b;
}

// The press's own button joins the modifiers held with it; wheel "buttons" are not presses.
long pressOf(const XButtonEvent& e) {
    long button = 0;
    switch (e.button) {
        case Button1: button = kMouseLeft; break;
        case Button2: button = kMouseMiddle; break;
        case Button3: button = kMouseRight; break;
        default: return 0;
    }
    return button | (buttonsOf(e.state) & ~kMouseButtons);
}

// Handles one event of our window; false when a handler destroyed the window.
bool handle(Window* w, const XEvent& e) {
    if (e.xany.window != w->id) return true;
    if (e.type == Expose) {
        const XExposeEvent& x = e.xexpose;
        return w->handler->handlePaint(CRect(x.x, x.y, x.x + x.width, x.y + x.height));
    }
    if (e.type == ButtonPress) {
        const long buttons = pressOf(e.xbutton);
        if (!buttons) return true;
        return w->handler->handleMouseDown(CPoint(e.xbutton.x, e.xbutton.y), buttons);
    }
    return true;
}
}  // namespace

namespace view_platform {

Window* createWindow(void* parent, int width, int height, WindowHandler* handler) {
    if (!parent || width <= 0 || height <= 0) return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    ErrorTrap trap;
    errorsCaught = 0;
    const auto parentId = static_cast<::Window>(reinterpret_cast<std::uintptr_t>(parent));
    XWindowAttributes parentAttributes;
    if (!XGetWindowAttributes(display, parentId, &parentAttributes) || errorsCaught) {
        XCloseDisplay(display);
        return nullptr;
    }
    auto* w = new Window;
    w->display = display;
    w->handler = handler;
    w->width = width;
    w->height = height;
    // The child shares the parent's visual and depth; the image is made for them.
    w->id = XCreateSimpleWindow(display, parentId, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                                0, 0);
    XSelectInput(display, w->id, ExposureMask | ButtonPressMask);
    w->gc = XCreateGC(display, w->id, 0, nullptr);
    w->image = XCreateImage(display, parentAttributes.visual, static_cast<unsigned>(parentAttributes.depth), ZPixmap, 0,
                            nullptr, static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (w->image) {
        w->image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(w->image->bytes_per_line), height));
        if (!w->image->data) {
            XDestroyImage(w->image);
            w->image = nullptr;
        }
    }
    XMapWindow(display, w->id);
    XSync(display, False);
    if (errorsCaught || !w->image) {
        destroyWindow(w);
        return nullptr;
    }
    return w;
}

void destroyWindow(Window* w) {
    {
        ErrorTrap trap;
        if (w->image) XDestroyImage(w->image);  // frees its pixels too
        if (w->gc) XFreeGC(w->display, w->gc);
        if (w->id) XDestroyWindow(w->display, w->id);
        XSync(w->display, False);
        XCloseDisplay(w->display);
    }
    delete w;
}

void* nativeHandle(Window* w) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w->id)); }

void present(Window* w, const BackBuffer& buffer, const CRect& area) {
    XImage* image = w->image;
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
                        image->blue_mask == 0xFF && image->byte_order == LSBFirst;
    for (int y = area.top; y < area.bottom; ++y) {
        const std::uint8_t* src = buffer.pixels + static_cast<std::size_t>(y) * buffer.stride + area.left * 3;
        if (direct) {
            auto* dst =
                reinterpret_cast<std::uint8_t*>(image->data + static_cast<std::size_t>(y) * image->bytes_per_line) +
                area.left * 4;
            for (int x = area.left; x < area.right; ++x, src += 3, dst += 4)
                dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = 0;
        } else {
            for (int x = area.left; x < area.right; ++x, src += 3)
                XPutPixel(image, x, y,
                          scaleChannel(src[0], image->red_mask) | scaleChannel(src[1], image->green_mask) |
                              scaleChannel(src[2], image->blue_mask));
        }
    }
    ErrorTrap trap;
    XPutImage(w->display, w->id, w->gc, image, area.left, area.top, area.left, area.top,
              static_cast<unsigned>(area.getWidth()), static_cast<unsigned>(area.getHeight()));
    XFlush(w->display);
}

bool processEvents(Window* w) {
    ErrorTrap trap;
    while (XPending(w->display) > 0) {
        XEvent e;
        XNextEvent(w->display, &e);
        if (!handle(w, e)) return false;
    }
    return true;
}

void dispatchOnePaint(Window* w) {
    ErrorTrap trap;
    XEvent e;
    if (XCheckTypedWindowEvent(w->display, w->id, Expose, &e)) handle(w, e);
}

MouseState pollMouse(Window* w) {
    ErrorTrap trap;
    ::Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(w->display, w->id, &root, &child, &rootX, &rootY, &x, &y, &mask))
        return MouseState{CPoint(x, y), 0};  // the pointer is on another screen: nothing held here
    return MouseState{CPoint(x, y), buttonsOf(mask)};
}

std::uint32_t tickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);  // wraps like GetTickCount
}

void sleepMilliseconds(unsigned ms) {
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) continue;  // a signal: sleep the rest
}

BitmapBytes findBitmap(int id) {
    const EmbeddedBitmap* embedded = findEmbeddedBitmap(id);
    if (!embedded) return BitmapBytes{};
    return BitmapBytes{embedded->bytes, embedded->size, true};
}

}  // namespace view_platform
