// The headless back end: no window system; scripted mouse polls, a fake clock and a screen copy for tests.
#include <atomic>
#include <deque>
#include <map>

#include "view/cframe.h"
#include "view/embedded_bitmap.h"
#include "view/headless.h"
#include "view/platform.h"

namespace view_platform {
// Keeps a window as plain memory, so tests can drive a frame and read back its pixels. press and
// paint call the frame's handler at once, while postPaint and postPress only mark work on the
// window until processEvents or dispatchOnePaint runs it. present copies back-buffer pixels into
// screen, where screenPixel finds them. The mouse script, clock and bitmaps are shared by all
// windows, and a window must not be touched once its handler has returned false.
struct Window {
    void* parent = nullptr;
    int width = 0;
    int height = 0;
    WindowHandler* handler = nullptr;
    bool paintQueued = false;
    std::deque<headless::MouseStep> queuedPresses;
    unsigned presents = 0;
    CRect presented;
    std::vector<std::uint8_t> screen;
    MouseState lastMouse;
};
}  // namespace view_platform

namespace {
using view_platform::Window;

// Shared by all windows. The windows count survives reset, because windows still open lower it
// when they are destroyed.
struct State {
    std::deque<headless::MouseStep> script;
    MouseState lastPoll;
    unsigned polls = 0;
    unsigned sleeps = 0;
    std::uint64_t slept = 0;
    int windows = 0;
    // Bytes once served stay valid for the process, as a module's resources do: a bitmap reads them on first
    // use, and its decoded pixels are found again by their address.
    std::map<int, const std::vector<std::uint8_t>*> bitmaps;
    // A deque, since push_back leaves existing elements in place and the pointers held in bitmaps
    // stay valid.
    std::deque<std::vector<std::uint8_t>> servedBitmaps;
};
State& state() {
    static State s;
    return s;
}
// Kept outside State and atomic, so other threads can read or advance the clock without a data
// race.
std::atomic<std::uint32_t> fakeTicks{0};

Window* windowOf(CFrame* frame) { return frame ? frame->getPlatformWindow() : nullptr; }

CRect wholeOf(const Window* w) { return CRect(0, 0, w->width, w->height); }

// The queued paint, if there is one; false when handling it destroyed the window.
bool dispatchQueuedPaint(Window* w) {
    if (!w->paintQueued) return true;
    // Cleared before the call: a paint posted by the handler stays queued, and the handler may
    // delete w.
    w->paintQueued = false;
    return w->handler->handlePaint(wholeOf(w));
}
}  // namespace

namespace view_platform {

Window* createWindow(void* parent, int width, int height, WindowHandler* handler, bool /*takesKeys*/) {
    auto* w = new Window;
    w->parent = parent;
    w->width = width;
    w->height = height;
    w->handler = handler;
    w->screen.assign(static_cast<std::size_t>(width) * height * 3, 0);
    ++state().windows;
    return w;
}

void destroyWindow(Window* window) {
    --state().windows;
    delete window;
}

void* nativeHandle(Window* window) { return window; }

// area is not clipped here, so it must lie within both the window and the buffer. Source rows step
// by buffer.stride, screen rows by width * 3.
void present(Window* window, const BackBuffer& buffer, const CRect& area) {
    ++window->presents;
    window->presented.unite(area);
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            for (int c = 0; c < 3; ++c)
                window->screen[(static_cast<std::size_t>(y) * window->width + x) * 3 + c] =
                    buffer.pixels[static_cast<std::size_t>(y) * buffer.stride + x * 3 + c];
}

bool processEvents(Window* window) {
    // At most one paint runs, ahead of the presses; a paint posted by a press handler waits for
    // the next call.
    if (!dispatchQueuedPaint(window)) return false;
    while (!window->queuedPresses.empty()) {
        // Copied and popped before the call, because the handler may destroy the window and this
        // queue with it.
        const headless::MouseStep press = window->queuedPresses.front();
        window->queuedPresses.pop_front();
        if (!window->handler->handleMouseDown(press.where, press.buttons)) return false;
    }
    return true;
}

void dispatchOnePaint(Window* window) { dispatchQueuedPaint(window); }

MouseState pollMouse(Window* /*window*/) {
    State& s = state();
    ++s.polls;
    if (s.script.empty()) {
        s.lastPoll.buttons = 0;  // the script is over: the button is up, so every drag ends
        return s.lastPoll;
    }
    const headless::MouseStep step = s.script.front();
    s.script.pop_front();
    s.lastPoll = MouseState{step.where, step.buttons};
    return s.lastPoll;
}

std::uint32_t tickCount() { return fakeTicks.load(std::memory_order_relaxed); }

// No real time passes. The tick count wraps at 2^32 while slept, being 64-bit, goes on: at tick
// 0xFFFFFFF0 a sleep of 32 leaves tick 16.
void sleepMilliseconds(unsigned ms) {
    ++state().sleeps;
    state().slept += ms;
    fakeTicks.fetch_add(ms, std::memory_order_relaxed);
}

BitmapBytes findBitmap(int id) {
    const auto& own = state().bitmaps;
    const auto it = own.find(id);
    // An entry with no bytes is still returned, with size 0, so it hides an embedded bitmap of the
    // same ID.
    if (it != own.end()) return BitmapBytes{it->second->data(), it->second->size(), true};
    return embeddedBitmap(id);
}

}  // namespace view_platform

namespace headless {

void reset() {
    State& s = state();
    s.script.clear();
    s.lastPoll = MouseState{};
    s.polls = s.sleeps = 0;
    s.slept = 0;
    // Drops only the lookup; servedBitmaps keeps the bytes for bitmaps that still point at them.
    s.bitmaps.clear();
    fakeTicks.store(0, std::memory_order_relaxed);
}

void setTickCount(std::uint32_t ms) { fakeTicks.store(ms, std::memory_order_relaxed); }
void advanceTime(std::uint32_t ms) { fakeTicks.fetch_add(ms, std::memory_order_relaxed); }
unsigned sleepCalls() { return state().sleeps; }
std::uint64_t sleptMilliseconds() { return state().slept; }

void scriptMouse(std::vector<MouseStep> steps) { state().script.assign(steps.begin(), steps.end()); }

// Starts at step 1, so from itself is left out and the last step is exactly to. Multiplying before
// dividing keeps whole coordinates on the path: 0 to 10 in 4 steps gives 2, 5, 7, 10. A count of 0
// gives an empty path.
std::vector<MouseStep> dragSteps(const CPoint& from, const CPoint& to, int count, long buttons) {
    std::vector<MouseStep> steps;
    for (int i = 1; i <= count; ++i)
        steps.push_back({CPoint(from.x + (to.x - from.x) * i / count, from.y + (to.y - from.y) * i / count), buttons});
    return steps;
}

unsigned mousePolls() { return state().polls; }
std::size_t pendingMouseSteps() { return state().script.size(); }

bool press(CFrame* frame, const CPoint& where, long buttons) {
    Window* w = windowOf(frame);
    if (!w) return false;
    // With no script, the first poll of a drag then reports the press position with the button up.
    state().lastPoll = MouseState{where, buttons};
    return w->handler->handleMouseDown(where, buttons);
}

void paint(CFrame* frame) {
    if (Window* w = windowOf(frame)) w->handler->handlePaint(wholeOf(w));
}

void paint(CFrame* frame, const CRect& area) {
    if (Window* w = windowOf(frame)) w->handler->handlePaint(area);
}

void postPaint(CFrame* frame) {
    if (Window* w = windowOf(frame)) w->paintQueued = true;
}

void postPress(CFrame* frame, const CPoint& where, long buttons) {
    if (Window* w = windowOf(frame)) w->queuedPresses.push_back({where, buttons});
}

int openWindows() { return state().windows; }
void* parentOf(CFrame* frame) {
    Window* w = windowOf(frame);
    return w ? w->parent : nullptr;
}
unsigned presentCount(CFrame* frame) {
    Window* w = windowOf(frame);
    return w ? w->presents : 0;
}
CRect presentedArea(CFrame* frame) {
    Window* w = windowOf(frame);
    return w ? w->presented : CRect();
}
// Needs an open window and a point inside it. The pointer stays good until the window is
// destroyed, as screen is sized only at creation.
const std::uint8_t* screenPixel(CFrame* frame, int x, int y) {
    Window* w = windowOf(frame);
    return &w->screen[(static_cast<std::size_t>(y) * w->width + x) * 3];
}

void setBitmapResource(int id, std::vector<std::uint8_t> bmpFile) {
    State& s = state();
    s.servedBitmaps.push_back(std::move(bmpFile));
    // Setting an ID again redirects later lookups; the earlier bytes stay in servedBitmaps.
    s.bitmaps[id] = &s.servedBitmaps.back();
}

std::vector<std::uint8_t> makeBmp(int width, int height, const std::uint8_t* rgb) {
    // BMP rows are padded to a multiple of 4 bytes: width 5 needs 15 bytes and takes 16.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~static_cast<std::size_t>(3);
    const std::size_t dataSize = rowBytes * height;
    // Pixels start after the 14-byte file header and the 40-byte info header; fields not set below
    // stay zero.
    std::vector<std::uint8_t> file(54 + dataSize, 0);
    // Writes the low byte first whatever the machine's byte order, as BMP requires: 54 becomes 54,
    // 0, 0, 0.
    auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    file[0] = 'B', file[1] = 'M';
    put32(2, static_cast<std::uint32_t>(file.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<std::uint32_t>(width));
    put32(22, static_cast<std::uint32_t>(height));
    file[26] = 1;
    file[28] = 24;
    put32(34, static_cast<std::uint32_t>(dataSize));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = rgb + (static_cast<std::size_t>(y) * width + x) * 3;
            // The top row goes last. In a 2 by 2 image rows take 8 bytes, so the top left pixel
            // lands at 54 + 8 = 62.
            std::uint8_t* q = &file[54 + rowBytes * (height - 1 - y) + x * 3];
            q[0] = p[2], q[1] = p[1], q[2] = p[0];
        }
    return file;
}

}  // namespace headless
