// The Win32 back end: a child window of the host's HWND, under a window class registered for this module only.
//
// The host's message loop delivers paints and presses to the window procedure; the drag loop reads the
// mouse with GetCursorPos and GetAsyncKeyState, and the idle pump dispatches one WM_PAINT of our window.
#include <windows.h>

#include <cstdint>
#include <cwchar>
#include <vector>

#include "view/platform.h"
#include "view/platform_win32.h"

void* hInstance = nullptr;

namespace view_platform {
struct Window {
    HWND hwnd = nullptr;
    WindowHandler* handler = nullptr;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rows;  // one presented rectangle as a 24-bit DIB: B G R, rows padded to 4 bytes
};
}  // namespace view_platform

namespace {
using view_platform::Window;

int classUsers = 0;
wchar_t className[64];

// hInstance when DllMain ran; otherwise the module that holds this code (a test executable, say).
HINSTANCE moduleHandle() {
    if (hInstance) return static_cast<HINSTANCE>(hInstance);
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&moduleHandle), &module);
    return module;
}

long modifiers(WPARAM keys) {
    long m = 0;
    if (keys & MK_SHIFT) m |= kModifierShift;
    if (keys & MK_CONTROL) m |= kModifierControl;
    if (GetKeyState(VK_MENU) < 0) m |= kModifierAlt;
    return m;
}

LRESULT CALLBACK viewWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    auto* w = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!w) return DefWindowProcW(hwnd, message, wParam, lParam);
    long button = 0;
    switch (message) {
        case WM_ERASEBKGND: return 1;  // every pixel comes from the back buffer
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            const CRect area(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
            EndPaint(hwnd, &ps);
            w->handler->handlePaint(area);
            return 0;
        }
        case WM_LBUTTONDOWN: button = kMouseLeft; break;
        case WM_MBUTTONDOWN: button = kMouseMiddle; break;
        case WM_RBUTTONDOWN: button = kMouseRight; break;
        default: return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    const CPoint where(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
    // The handler may close the editor and destroy this window: nothing of it is touched afterwards.
    w->handler->handleMouseDown(where, button | modifiers(wParam));
    return 0;
}

bool registerClass() {
    if (classUsers++ > 0) return true;
    // Two copies of the module in one host (or a 32-bit and a 64-bit one) must not share a class.
    std::swprintf(className, sizeof className / sizeof className[0], L"TamberlowView%p",
                  static_cast<void*>(moduleHandle()));
    WNDCLASSW wc{};
    wc.lpfnWndProc = viewWindowProc;
    wc.hInstance = moduleHandle();
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    wc.lpszClassName = className;
    if (RegisterClassW(&wc)) return true;
    classUsers = 0;
    return false;
}

void unregisterClass() {
    if (classUsers > 0 && --classUsers == 0) UnregisterClassW(className, moduleHandle());
}

bool held(int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; }
}  // namespace

namespace view_platform {

Window* createWindow(void* parent, int width, int height, WindowHandler* handler, bool /*takesKeys*/) {
    if (!parent || width <= 0 || height <= 0 || !registerClass()) return nullptr;
    auto* w = new Window;
    w->handler = handler;
    w->width = width;
    w->height = height;
    w->hwnd = CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width, height,
                              static_cast<HWND>(parent), nullptr, moduleHandle(), w);
    if (!w->hwnd) {
        delete w;
        unregisterClass();
        return nullptr;
    }
    return w;
}

void destroyWindow(Window* w) {
    SetWindowLongPtrW(w->hwnd, GWLP_USERDATA, 0);  // messages sent while it goes reach no handler
    DestroyWindow(w->hwnd);
    delete w;
    unregisterClass();
}

void* nativeHandle(Window* w) { return w->hwnd; }

void present(Window* w, const BackBuffer& buffer, const CRect& area) {
    const int width = area.getWidth(), height = area.getHeight();
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
    w->rows.assign(stride * height, 0);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src =
            buffer.pixels + static_cast<std::size_t>(area.top + y) * buffer.stride + area.left * 3;
        std::uint8_t* dst = &w->rows[stride * y];
        for (int x = 0; x < width; ++x, src += 3, dst += 3) dst[0] = src[2], dst[1] = src[1], dst[2] = src[0];
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows, as the back buffer keeps them
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    if (HDC dc = GetDC(w->hwnd)) {
        SetDIBitsToDevice(dc, area.left, area.top, static_cast<DWORD>(width), static_cast<DWORD>(height), 0, 0, 0,
                          static_cast<UINT>(height), w->rows.data(), &info, DIB_RGB_COLORS);
        ReleaseDC(w->hwnd, dc);
    }
}

bool processEvents(Window* /*w*/) { return true; }  // the host's message loop delivers them

void dispatchOnePaint(Window* w) {
    MSG message;
    if (PeekMessageW(&message, w->hwnd, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageW(&message);
}

MouseState pollMouse(Window* w) {
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(w->hwnd, &p);
    // GetAsyncKeyState reads the physical buttons; the user's primary button is the left one we mean.
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    long b = 0;
    if (held(swapped ? VK_RBUTTON : VK_LBUTTON)) b |= kMouseLeft;
    if (held(swapped ? VK_LBUTTON : VK_RBUTTON)) b |= kMouseRight;
    if (held(VK_MBUTTON)) b |= kMouseMiddle;
    if (held(VK_SHIFT)) b |= kModifierShift;
    if (held(VK_CONTROL)) b |= kModifierControl;
    if (held(VK_MENU)) b |= kModifierAlt;
    return MouseState{CPoint(p.x, p.y), b};
}

std::uint32_t tickCount() { return GetTickCount(); }

void sleepMilliseconds(unsigned ms) { Sleep(ms); }

BitmapBytes findBitmap(int id) {
    const HINSTANCE module = moduleHandle();
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(2));  // RT_BITMAP
    if (!found) return BitmapBytes{};
    HGLOBAL loaded = LoadResource(module, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes) return BitmapBytes{};
    // A BITMAP resource is the file without its 14-byte file header.
    return BitmapBytes{static_cast<const std::uint8_t*>(bytes), SizeofResource(module, found), false};
}

}  // namespace view_platform
