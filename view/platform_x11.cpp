// The X11 back end: a child window of the host's window, drawn from a server-side copy of the panel.
//
// The window's background is a pixmap holding what was last presented, so the server itself shows
// the panel wherever the window appears or is uncovered, without waiting for our next idle. Events
// wait in the connection (shared by the thread's windows, view/x11_connection.h) until the host
// idles the editor (frame idle → processEvents). Talking XCB, the back end never installs an X error
// handler: errors of our requests, such as those after a host destroyed its window before closing
// the editor, arrive on our own connection and are dropped there. A window that takes keys (for hosts
// that forward none) maps the arrow keys pressed in it, with Shift, to the keys a VST 2 host forwards.
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "view/embedded_bitmap.h"
#include "view/platform.h"
#include "view/x11_connection.h"

namespace {

// How the server wants pixels of the window's depth and visual in an image.
struct PixelFormat {
    std::uint8_t depth = 0;
    int bitsPerPixel = 0;
    int scanlinePad = 0;
    bool mostSignificantFirst = false;
    std::uint32_t red = 0, green = 0, blue = 0;

    bool isDirect() const {  // our R G B bytes go straight into 32-bit little-endian words
        return bitsPerPixel == 32 && !mostSignificantFirst && red == 0xFF0000 && green == 0xFF00 && blue == 0xFF;
    }
    std::size_t rowBytes(int width) const {
        const std::size_t bits = static_cast<std::size_t>(width) * bitsPerPixel;
        const std::size_t pad = static_cast<std::size_t>(scanlinePad);
        return (bits + pad - 1) / pad * pad / 8;
    }
};

}  // namespace

namespace view_platform {
struct Window {
    x11::Connection* connection = nullptr;
    xcb_window_t id = XCB_NONE;
    xcb_pixmap_t pixmap = XCB_NONE;  // the window's background: the panel as last presented
    xcb_gcontext_t gc = XCB_NONE;
    PixelFormat format;
    std::vector<std::uint8_t> image;  // one band of presented rows in the server's format
    WindowHandler* handler = nullptr;
    int width = 0;
    int height = 0;
    std::array<std::uint8_t, 256> keyOfCode{};  // VKEY_ of each X key code, 0 for none (keys not taken)
};
}  // namespace view_platform

namespace {
using view_platform::Window;

const xcb_visualtype_t* findVisual(const xcb_setup_t* setup, xcb_visualid_t id, std::uint8_t depth) {
    for (auto screen = xcb_setup_roots_iterator(setup); screen.rem; xcb_screen_next(&screen))
        for (auto d = xcb_screen_allowed_depths_iterator(screen.data); d.rem; xcb_depth_next(&d)) {
            if (d.data->depth != depth) continue;
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
                if (v.data->visual_id == id) return v.data;
        }
    return nullptr;
}

// The image format for the depth and visual, or false when the server's format is one we do not write.
bool findFormat(const xcb_setup_t* setup, const xcb_visualtype_t& visual, std::uint8_t depth, PixelFormat& f) {
    for (auto p = xcb_setup_pixmap_formats_iterator(setup); p.rem; xcb_format_next(&p)) {
        if (p.data->depth != depth) continue;
        f.depth = depth;
        f.bitsPerPixel = p.data->bits_per_pixel;
        f.scanlinePad = p.data->scanline_pad;
        f.mostSignificantFirst = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
        f.red = visual.red_mask, f.green = visual.green_mask, f.blue = visual.blue_mask;
        const int bits = f.bitsPerPixel;
        return (bits == 8 || bits == 16 || bits == 24 || bits == 32) && f.scanlinePad >= 8 && f.scanlinePad % 8 == 0;
    }
    return false;
}

int lowestBit(std::uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return shift;
}
std::uint32_t scaleChannel(std::uint8_t value, std::uint32_t mask) {
    if (!mask) return 0;
    const int shift = lowestBit(mask);
    const std::uint32_t max = mask >> shift;
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(value) * max + 127) / 255) << shift;
}

// One band of rows of the back buffer, in the server's format, into w->image.
void convert(Window* w, const view_platform::BackBuffer& buffer, int left, int top, int width, int rows) {
    const PixelFormat& f = w->format;
    const std::size_t rowBytes = f.rowBytes(width);
    const int bytes = f.bitsPerPixel / 8;
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* src = buffer.pixels + static_cast<std::size_t>(top + y) * buffer.stride + left * 3;
        std::uint8_t* dst = w->image.data() + rowBytes * y;
        if (f.isDirect()) {
            for (int x = 0; x < width; ++x, src += 3, dst += 4)
                dst[0] = src[2], dst[1] = src[1], dst[2] = src[0], dst[3] = 0;
            continue;
        }
        for (int x = 0; x < width; ++x, src += 3, dst += bytes) {
            const std::uint32_t pixel =
                scaleChannel(src[0], f.red) | scaleChannel(src[1], f.green) | scaleChannel(src[2], f.blue);
            for (int b = 0; b < bytes; ++b) {
                const int shift = 8 * (f.mostSignificantFirst ? bytes - 1 - b : b);
                dst[b] = static_cast<std::uint8_t>(pixel >> shift);
            }
        }
    }
}

long buttonsOf(std::uint16_t state) {
    long b = 0;
    if (state & XCB_BUTTON_MASK_1) b |= kMouseLeft;
    if (state & XCB_BUTTON_MASK_2) b |= kMouseMiddle;
    if (state & XCB_BUTTON_MASK_3) b |= kMouseRight;
    if (state & XCB_MOD_MASK_SHIFT) b |= kModifierShift;
    if (state & XCB_MOD_MASK_CONTROL) b |= kModifierControl;
    if (state & XCB_MOD_MASK_1) b |= kModifierAlt;
    return b;
}

// The press's own button joins the modifiers held with it; wheel "buttons" are not presses.
long pressOf(const x11::Event& e) {
    long button = 0;
    switch (e.button) {
        case 1: button = kMouseLeft; break;
        case 2: button = kMouseMiddle; break;
        case 3: button = kMouseRight; break;
        default: return 0;
    }
    return button | (buttonsOf(e.state) & ~kMouseButtons);
}

// The arrow keys' codes in the server's keyboard map (their unshifted symbols), for the window's keys.
void mapArrowKeys(xcb_connection_t* c, std::array<std::uint8_t, 256>& keyOfCode) {
    constexpr std::uint32_t kLeft = 0xFF51, kUp = 0xFF52, kRight = 0xFF53, kDown = 0xFF54;  // XK_Left ... XK_Down
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_keycode_t first = setup->min_keycode;
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
    xcb_get_keyboard_mapping_reply_t* mapping =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
    if (!mapping) return;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping);
    const int perCode = mapping->keysyms_per_keycode;
    const int codes = perCode > 0 ? xcb_get_keyboard_mapping_keysyms_length(mapping) / perCode : 0;
    for (int k = 0; k < codes && first + k < 256; ++k) {
        std::uint8_t key = 0;
        switch (symbols[k * perCode]) {
            case kLeft: key = VKEY_LEFT; break;
            case kUp: key = VKEY_UP; break;
            case kRight: key = VKEY_RIGHT; break;
            case kDown: key = VKEY_DOWN; break;
            default: break;
        }
        keyOfCode[static_cast<std::size_t>(first + k)] = key;
    }
    std::free(mapping);
}

// Handles one event of the window; false when a handler destroyed it.
bool handle(Window* w, const x11::Event& e) {
    if (e.kind == x11::Event::Exposure) return w->handler->handlePaint(CRect(e.x, e.y, e.x + e.width, e.y + e.height));
    if (e.kind == x11::Event::Key) {
        const std::uint8_t virt = w->keyOfCode[e.button];
        if (!virt) return true;
        VstKeyCode key{0, virt, static_cast<unsigned char>(e.state & XCB_MOD_MASK_SHIFT ? MODIFIER_SHIFT : 0)};
        return w->handler->handleKeyDown(key);
    }
    const long buttons = pressOf(e);
    if (!buttons) return true;
    return w->handler->handleMouseDown(CPoint(e.x, e.y), buttons);
}

// Frees what was made of the window; a null id was never made.
void destroyParts(Window* w) {
    xcb_connection_t* c = w->connection->get();
    if (w->id != XCB_NONE) {
        w->connection->unwatch(w->id);
        xcb_destroy_window(c, w->id);
    }
    if (w->gc != XCB_NONE) xcb_free_gc(c, w->gc);
    if (w->pixmap != XCB_NONE) xcb_free_pixmap(c, w->pixmap);
    w->connection->sync();  // gone from the screen when close returns to the host
    w->connection->release();
    delete w;
}

}  // namespace

namespace view_platform {

Window* createWindow(void* parent, int width, int height, WindowHandler* handler, bool takesKeys) {
    // A window id is 32 bits on the wire: a larger handle would name some other window.
    const auto parentValue = reinterpret_cast<std::uintptr_t>(parent);
    if (!parentValue || parentValue > UINT32_MAX || width <= 0 || height <= 0 || width > INT16_MAX ||
        height > INT16_MAX)
        return nullptr;
    const auto parentId = static_cast<xcb_window_t>(parentValue);
    x11::Connection* connection = x11::Connection::acquire();
    if (!connection) return nullptr;
    xcb_connection_t* c = connection->get();

    // The child shares the parent's depth and visual; its pixmap and images are made for them.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, parentId), nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, parentId), nullptr);
    PixelFormat format;
    const xcb_visualtype_t* visual =
        attributes && geometry ? findVisual(xcb_get_setup(c), attributes->visual, geometry->depth) : nullptr;
    const bool usable = visual && findFormat(xcb_get_setup(c), *visual, geometry->depth, format);
    std::free(attributes);
    std::free(geometry);
    if (!usable) {
        connection->release();
        return nullptr;
    }

    auto* w = new Window;
    w->connection = connection;
    w->handler = handler;
    w->width = width;
    w->height = height;
    w->format = format;
    const auto wide = static_cast<std::uint16_t>(width), high = static_cast<std::uint16_t>(height);

    // Black until the first present, as the window was before it had a background of its own.
    w->pixmap = xcb_generate_id(c);
    const xcb_void_cookie_t pixmapMade = xcb_create_pixmap_checked(c, format.depth, w->pixmap, parentId, wide, high);
    w->gc = xcb_generate_id(c);
    const std::uint32_t gcValues[] = {0, 0};  // foreground black, no graphics exposures
    const xcb_void_cookie_t gcMade =
        xcb_create_gc_checked(c, w->gc, w->pixmap, XCB_GC_FOREGROUND | XCB_GC_GRAPHICS_EXPOSURES, gcValues);
    const xcb_rectangle_t all{0, 0, wide, high};
    xcb_poly_fill_rectangle(c, w->pixmap, w->gc, 1, &all);

    w->id = xcb_generate_id(c);
    connection->watch(w->id);
    if (takesKeys) mapArrowKeys(c, w->keyOfCode);
    std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS;
    if (takesKeys) events |= XCB_EVENT_MASK_KEY_PRESS;
    const std::uint32_t windowValues[] = {w->pixmap, events};
    const xcb_void_cookie_t windowMade = xcb_create_window_checked(
        c, XCB_COPY_FROM_PARENT, w->id, parentId, 0, 0, wide, high, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXMAP | XCB_CW_EVENT_MASK, windowValues);
    const xcb_void_cookie_t mapped = xcb_map_window_checked(c, w->id);

    bool failed = false;
    for (const xcb_void_cookie_t cookie : {pixmapMade, gcMade, windowMade, mapped}) {
        xcb_generic_error_t* error = xcb_request_check(c, cookie);
        failed = failed || error;
        std::free(error);
    }
    if (failed || xcb_connection_has_error(c)) {
        destroyParts(w);
        return nullptr;
    }
    w->image.resize(format.rowBytes(width) * static_cast<std::size_t>(height));
    return w;
}

void destroyWindow(Window* w) { destroyParts(w); }

void* nativeHandle(Window* w) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w->id)); }

void present(Window* w, const BackBuffer& buffer, const CRect& area) {
    CRect shown = area;
    shown.bound(CRect(0, 0, std::min(w->width, buffer.width), std::min(w->height, buffer.height)));
    if (shown.isEmpty()) return;
    xcb_connection_t* c = w->connection->get();
    const int width = shown.getWidth();
    const std::size_t rowBytes = w->format.rowBytes(width);
    // Bands of rows that each fit one request (a request carries 24 bytes besides its pixels).
    const std::size_t room = w->connection->maxRequestBytes() > 24 ? w->connection->maxRequestBytes() - 24 : 0;
    const int band = static_cast<int>(std::max<std::size_t>(1, std::min<std::size_t>(room / rowBytes, 32767)));
    for (int top = shown.top; top < shown.bottom; top += band) {
        const int rows = std::min(band, shown.bottom - top);
        convert(w, buffer, shown.left, top, width, rows);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w->pixmap, w->gc, static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(rows), static_cast<std::int16_t>(shown.left),
                      static_cast<std::int16_t>(top), 0, w->format.depth, static_cast<std::uint32_t>(rowBytes * rows),
                      w->image.data());
    }
    // Set again, so a server that keeps a copy of a background takes the new pixels too; then the
    // window shows them, without an exposure of its own.
    xcb_change_window_attributes(c, w->id, XCB_CW_BACK_PIXMAP, &w->pixmap);
    xcb_clear_area(c, 0, w->id, static_cast<std::int16_t>(shown.left), static_cast<std::int16_t>(shown.top),
                   static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(shown.getHeight()));
    xcb_flush(c);
}

bool processEvents(Window* w) {
    x11::Event e;
    while (w->connection->next(w->id, e))
        if (!handle(w, e)) return false;
    return true;
}

void dispatchOnePaint(Window* w) {
    x11::Event e;
    if (w->connection->nextExposure(w->id, e)) handle(w, e);
}

MouseState pollMouse(Window* w) {
    xcb_connection_t* c = w->connection->get();
    xcb_query_pointer_reply_t* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, w->id), nullptr);
    if (!pointer) return MouseState{};  // the window or the connection is gone: nothing held
    // With the pointer on another screen, nothing is held here.
    const MouseState state{CPoint(pointer->win_x, pointer->win_y), pointer->same_screen ? buttonsOf(pointer->mask) : 0};
    std::free(pointer);
    return state;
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

BitmapBytes findBitmap(int id) { return embeddedBitmap(id); }

}  // namespace view_platform
