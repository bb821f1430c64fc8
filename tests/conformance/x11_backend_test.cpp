// The module's X11 back end as a host meets it (under Xvfb): the host's X error handler across UI threads, presses
// and unloading; one X client per opening thread for hundreds of editors; the panel on screen the moment the
// window shows.
//
// Each test loads the module itself, so the one that unloads it really unloads it.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor_layout.h"
#include "tests/artwork/bmp_image.h"
#include "tests/conformance/conformance_support.h"
#include "tools/host/plugin_host.h"

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#if defined(TAMBERLOW_HAVE_XRES)
#include <X11/extensions/XRes.h>
#endif

namespace {

constexpr int kWidth = 375, kHeight = 254;
constexpr int kButtonX = 20, kButtonY = 60;  // inside the IN button
constexpr int kKnobX = 122, kKnobY = 100;    // the top of the compression knob
// Every open decodes the panel's bitmaps, some fifty times slower under the sanitizers: there the loops
// run shorter over the same paths.
#if defined(TAMBERLOW_SANITIZED)
constexpr int kCyclesPerThread = 50, kEditors = 60, kOtherThreadsEditors = 10;
#else
constexpr int kCyclesPerThread = 300, kEditors = 300, kOtherThreadsEditors = 20;
#endif

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
void* handle(Window w) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w)); }

// The host's own X error handler, installed for the whole run.
std::atomic<int> hostErrors{0};
int hostHandler(Display*, XErrorEvent*) {
    hostErrors.fetch_add(1);
    return 0;
}

// The handler Xlib would call now (read by swapping it out and back).
XErrorHandler currentHandler() {
    const XErrorHandler current = XSetErrorHandler(hostHandler);
    XSetErrorHandler(current);
    return current;
}

// A request the server refuses, on the host's own connection; true when the host's handler saw the error.
bool hostSeesItsOwnError(Display* display) {
    const int before = hostErrors.load();
    XMapWindow(display, XAllocID(display));  // an ID of ours that names no window
    XSync(display, False);
    return hostErrors.load() > before;
}

Window makeParent(Display* display, int x, int y, int width = kWidth, int height = kHeight) {
    const int screen = DefaultScreen(display);
    const Window w =
        XCreateSimpleWindow(display, RootWindow(display, screen), x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), 0, BlackPixel(display, screen), WhitePixel(display, screen));
    XMapWindow(display, w);
    XSync(display, False);
    return w;
}

Window onlyChild(Display* display, Window parent) {
    Window root = 0, up = 0, *list = nullptr;
    unsigned count = 0;
    XSync(display, False);
    XQueryTree(display, parent, &root, &up, &list, &count);
    const Window child = count == 1 ? list[0] : 0;
    if (list) XFree(list);
    return child;
}

// A window's pixels as R G B bytes, rows top down.
std::vector<std::uint8_t> screenshot(Display* display, Window w, int left, int top, int width, int height) {
    std::vector<std::uint8_t> rgb;
    if (!w) return rgb;
    XImage* image = XGetImage(display, w, left, top, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image) return rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            rgb.push_back(static_cast<std::uint8_t>((p & image->red_mask) >> 16));
            rgb.push_back(static_cast<std::uint8_t>((p & image->green_mask) >> 8));
            rgb.push_back(static_cast<std::uint8_t>(p & image->blue_mask));
        }
    XDestroyImage(image);
    return rgb;
}

BmpImage readBitmap(const char* name) {
    std::ifstream file(std::string(TAMBERLOW_RESOURCES_DIR) + "/" + name, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return parseBmp(bytes.data(), bytes.size());
}

// The panel composed from the bitmap files: the background, then each control's frame at its place.
class ExpectedPanel {
public:
    ExpectedPanel() : background(readBitmap("background.bmp")), rgb(background.rgb) {}
    bool ok() const { return background.error.empty() && background.width == kWidth && background.height == kHeight; }

    void place(const ControlLayout& layout, const BmpImage& strip, int frame) {
        const int frameHeight = strip.height / layout.frames;
        for (int y = 0; y < frameHeight; ++y)
            for (int x = 0; x < strip.width; ++x) {
                const std::uint8_t* from = strip.at(x, frame * frameHeight + y);
                std::uint8_t* to = &rgb[(static_cast<std::size_t>(layout.y + y) * kWidth + layout.x + x) * 3];
                to[0] = from[0], to[1] = from[1], to[2] = from[2];
            }
    }
    const std::vector<std::uint8_t>& pixels() const { return rgb; }

private:
    BmpImage background;
    std::vector<std::uint8_t> rgb;
};

std::size_t pixelsDiffering(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return SIZE_MAX;
    std::size_t n = 0;
    for (std::size_t i = 0; i + 2 < a.size(); i += 3) n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
    return n;
}

// X clients the server serves now, the test's own connections included.
int xClients(Display* display) {
#if defined(TAMBERLOW_HAVE_XRES)
    XSync(display, False);
    int count = 0;
    XResClient* clients = nullptr;
    if (!XResQueryClients(display, &count, &clients)) return -1;
    XFree(clients);
    return count;
#else
    (void)display;
    return -1;
#endif
}

// One effect of the loaded module, its host side and the host window its editor opens in.
struct Plugin {
    std::unique_ptr<conformance::RecordingHost> hostSide;
    AEffect* fx = nullptr;
    Window parent = 0;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr) const {
        return host::dispatch(fx, opcode, index, value, ptr);
    }
    bool open() const { return dispatch(effEditOpen, 0, 0, handle(parent)) == 1; }
    void idle() const { dispatch(effEditIdle); }
};

class X11Backend : public ::testing::Test {
protected:
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        if (!display) GTEST_SKIP() << "no X display (run under with_xvfb.sh)";
        int event, error, major, minor;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor)) GTEST_SKIP() << "no XTest extension";
        XSetErrorHandler(hostHandler);
        module = std::make_unique<host::Module>();
        ASSERT_TRUE(module->load(TAMBERLOW_MODULE_PATH)) << module->error();
        {
            host::Host probe;
            AEffect* fx = module->instantiate(probe);
            ASSERT_NE(fx, nullptr);
            const bool hasEditor = (fx->flags & effFlagsHasEditor) != 0;
            host::closeEffect(fx);
            if (!hasEditor) GTEST_SKIP() << "the module has no editor";
        }
    }

    void TearDown() override {
        for (Plugin& p : plugins) closePlugin(p);
        plugins.clear();
        module.reset();
        if (display) XCloseDisplay(display);
    }

    Plugin makePlugin(Display* on, int x, int y, std::unique_ptr<conformance::RecordingHost> hostSide = nullptr) {
        Plugin p;
        p.hostSide = hostSide ? std::move(hostSide) : std::make_unique<conformance::RecordingHost>();
        p.fx = module->instantiate(*p.hostSide);
        p.parent = makeParent(on, x, y);
        return p;
    }
    void closePlugin(Plugin& p, Display* on = nullptr) {
        if (p.fx) host::closeEffect(p.fx);
        p.fx = nullptr;
        if (p.parent) XDestroyWindow(on ? on : display, p.parent);
        p.parent = 0;
    }

    void pointerTo(Window w, int x, int y) {
        XWarpPointer(display, 0, w, 0, 0, 0, 0, x, y);
        XSync(display, False);
    }
    void button(bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XSync(display, False);
    }

    Display* display = nullptr;
    std::unique_ptr<host::Module> module;
    std::vector<Plugin> plugins;
};

// Two host UI threads, each opening and closing its editor over and over, then the module is unloaded: the
// process-wide handler is the host's again, and an error on the host's connection reaches it.
TEST_F(X11Backend, EditorsOnTwoThreadsThenUnloadLeaveTheHostsErrorHandler) {
    std::atomic<int> opened{0};
    // Each thread's own connection, opened here: libXau, under every X client library, is not reentrant.
    Display* connections[2] = {XOpenDisplay(nullptr), XOpenDisplay(nullptr)};
    ASSERT_TRUE(connections[0] && connections[1]);
    const auto uiThread = [&](Display* own, int x) {
        Plugin p = makePlugin(own, x, 0);
        for (int cycle = 0; cycle < kCyclesPerThread; ++cycle) {
            opened += p.open() ? 1 : 0;
            p.idle();
            p.dispatch(effEditClose);
        }
        closePlugin(p, own);
        XCloseDisplay(own);
    };
    std::thread first(uiThread, connections[0], 0), second(uiThread, connections[1], 400);
    first.join();
    second.join();
    EXPECT_EQ(opened.load(), 2 * kCyclesPerThread);
    ASSERT_EQ(currentHandler(), &hostHandler) << "the module's X error handler stayed installed";

    module.reset();
    ASSERT_EQ(dlopen(TAMBERLOW_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "the module is still loaded: the unload this test is about did not happen";
    EXPECT_TRUE(hostSeesItsOwnError(display));
}

// Presses run host calls (begin edit, automate, idle, end edit) from inside the module's event handling; in each,
// the host's handler is the one installed and errors on its own connection reach it.
TEST_F(X11Backend, HostCallsMadeWhileAPressIsHandledSeeTheHostsErrorHandler) {
    auto acting = std::make_unique<conformance::RecordingHost>();
    conformance::RecordingHost* hostSide = acting.get();
    plugins.push_back(makePlugin(display, 0, 0, std::move(acting)));
    const Plugin& p = plugins.back();
    ASSERT_TRUE(p.open());
    for (int i = 0; i < 3; ++i) {
        XSync(display, False);
        p.idle();
    }

    std::vector<VstInt32> checked;
    int foreignHandler = 0, swallowed = 0;
    hostSide->act = [&](AEffect*, VstInt32 opcode) {
        if (opcode != audioMasterBeginEdit && opcode != audioMasterAutomate && opcode != audioMasterIdle &&
            opcode != audioMasterEndEdit)
            return;
        checked.push_back(opcode);
        foreignHandler += currentHandler() != &hostHandler;
        swallowed += !hostSeesItsOwnError(display);
    };

    // A click on the IN button: the idle pump once, then automate.
    pointerTo(p.parent, kButtonX, kButtonY);
    button(true);
    button(false);
    for (int i = 0; i < 3; ++i) {
        XSync(display, False);
        p.idle();
    }
    // A knob drag: begin edit, automate and idle while the button is held, end edit on release, which comes from
    // a hand of its own because the drag holds this thread.
    pointerTo(p.parent, kKnobX, kKnobY);
    std::thread hand([] {
        sleepMs(300);
        Display* own = XOpenDisplay(nullptr);
        XTestFakeButtonEvent(own, 1, False, CurrentTime);
        XCloseDisplay(own);
    });
    button(true);
    for (int i = 0; i < 3; ++i) {
        XSync(display, False);
        p.idle();
    }
    hand.join();
    hostSide->act = nullptr;

    for (VstInt32 opcode : {audioMasterBeginEdit, audioMasterAutomate, audioMasterIdle, audioMasterEndEdit})
        EXPECT_NE(std::find(checked.begin(), checked.end(), opcode), checked.end()) << "no host call " << opcode;
    EXPECT_EQ(foreignHandler, 0) << "host calls that found the module's handler installed";
    EXPECT_EQ(swallowed, 0) << "errors of the host's connection that its handler never saw";
    EXPECT_EQ(currentHandler(), &hostHandler);
    EXPECT_TRUE(hostSeesItsOwnError(display));
}

// 300 editors open on this thread and 20 on another (fewer under the sanitizers) hold one X client of ours per
// thread, and each editor still gets its own presses and exposures, whichever editor's idle reads them from the
// shared connection.
TEST_F(X11Backend, HundredsOfOpenEditorsHoldOneXClientPerOpeningThread) {
    if (xClients(display) < 0) GTEST_SKIP() << "no X resource extension to count clients with";
    const BmpImage onOff = readBitmap("onoff.bmp");
    ASSERT_TRUE(onOff.error.empty()) << onOff.error;
    const int buttonHeight = onOff.height / kOnOffButtonLayout.frames;

    // The other UI thread: opens its editors on a signal, idles them until told to close them.
    std::atomic<int> stage{0};  // 1 its connection is open, 2 open yours, 3 all open, 4 close, 5 closed
    std::atomic<int> otherOpened{0};
    std::thread other([&] {
        Display* own = XOpenDisplay(nullptr);
        stage = 1;
        while (stage.load() < 2) sleepMs(1);
        std::vector<Plugin> mine;
        for (int i = 0; i < kOtherThreadsEditors; ++i) {
            mine.push_back(makePlugin(own, 600, 400));
            otherOpened += mine.back().open() ? 1 : 0;
        }
        stage = 3;
        while (stage.load() < 4) {
            for (const Plugin& p : mine) p.idle();
            sleepMs(5);
        }
        for (Plugin& p : mine) {
            p.dispatch(effEditClose);
            closePlugin(p, own);
        }
        XCloseDisplay(own);
        stage = 5;
    });
    while (stage.load() < 1) sleepMs(1);
    const int clientsBefore = xClients(display);  // this test's two connections and whatever else the server has

    const auto started = std::chrono::steady_clock::now();
    stage = 2;
    int opened = 0;
    for (int i = 0; i < kEditors; ++i) {
        plugins.push_back(makePlugin(display, 0, 0));
        opened += plugins.back().open() ? 1 : 0;
    }
    while (stage.load() < 3) sleepMs(1);
    EXPECT_EQ(opened, kEditors);
    EXPECT_EQ(otherOpened.load(), kOtherThreadsEditors);
    EXPECT_EQ(xClients(display), clientsBefore + 2)
        << "X clients of ours for " << kEditors + kOtherThreadsEditors << " editors on two threads";

    // The IN button of each editor in turn, with the editor on top. The next editor's idle reads the press from
    // the connection they share; it must reach this one and show on its panel.
    int missedPresses = 0, strayPresses = 0, wrongScreens = 0, unchildren = 0;
    for (int i = 0; i < kEditors; ++i) {
        const Plugin& p = plugins[static_cast<std::size_t>(i)];
        const Plugin& next = plugins[static_cast<std::size_t>((i + 1) % kEditors)];
        const float before = p.fx->getParameter(p.fx, kOnOff);
        XRaiseWindow(display, p.parent);
        pointerTo(p.parent, kButtonX, kButtonY);
        button(true);
        button(false);
        next.idle();
        p.idle();
        p.idle();
        const float after = p.fx->getParameter(p.fx, kOnOff);
        missedPresses += after == before;
        const Window child = onlyChild(display, p.parent);
        unchildren += child == 0;
        // What the button shows is drawn only once the editor has had its exposure.
        const std::vector<std::uint8_t> shown =
            screenshot(display, child, kOnOffButtonLayout.x, kOnOffButtonLayout.y, onOff.width, buttonHeight);
        const int frame = after == 0.0f ? 0 : 1;
        std::vector<std::uint8_t> want;
        for (int y = 0; y < buttonHeight; ++y)
            for (int x = 0; x < onOff.width; ++x)
                want.insert(want.end(), onOff.at(x, frame * buttonHeight + y),
                            onOff.at(x, frame * buttonHeight + y) + 3);
        wrongScreens += shown != want;
    }
    for (const Plugin& p : plugins) {
        const auto automated = p.hostSide->callsWith(audioMasterAutomate);
        strayPresses += automated.size() != 1;
    }
    std::printf("%d editors on two threads: opened, each pressed once, in %.2f s\n", kEditors + kOtherThreadsEditors,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
    EXPECT_EQ(unchildren, 0) << "editors without their window";
    EXPECT_EQ(missedPresses, 0) << "editors whose press never arrived";
    EXPECT_EQ(strayPresses, 0) << "editors that were told of a press other than their own";
    EXPECT_EQ(wrongScreens, 0) << "editors whose button did not show the new value";

    stage = 4;
    other.join();
    for (Plugin& p : plugins) p.dispatch(effEditClose);
    EXPECT_EQ(xClients(display), clientsBefore - 1) << "the last editor of a thread closes its connection";
}

// The server shows the panel by itself: right after open, before any idle, and where another window uncovers it.
TEST_F(X11Backend, ThePanelShowsBeforeAnyIdleAndWhereAnotherWindowUncoversIt) {
    plugins.push_back(makePlugin(display, 0, 0));
    const Plugin& p = plugins.back();
    // Values whose frames differ from the background's: the knobs at their stops, the button unlit.
    p.fx->setParameter(p.fx, kCompression, 1.0f);
    p.fx->setParameter(p.fx, kInputGain, 0.0f);
    p.fx->setParameter(p.fx, kOutputGain, 1.0f);
    p.fx->setParameter(p.fx, kOnOff, 0.0f);
    ExpectedPanel panel;
    ASSERT_TRUE(panel.ok());
    const BmpImage onOff = readBitmap("onoff.bmp"), trim = readBitmap("trim_knob.bmp"),
                   compression = readBitmap("compression_knob.bmp"), input = readBitmap("input_meter.bmp"),
                   output = readBitmap("output_meter.bmp");
    for (const BmpImage* b : {&onOff, &trim, &compression, &input, &output}) ASSERT_TRUE(b->error.empty()) << b->error;
    panel.place(kOnOffButtonLayout, onOff, 0);
    panel.place(kInputKnobLayout, trim, 0);
    panel.place(kOutputKnobLayout, trim, 60);
    panel.place(kCompressionKnobLayout, compression, 60);
    panel.place(kInputMeterLayout, input, 0);
    panel.place(kOutputMeterLayout, output, 0);

    ASSERT_TRUE(p.open());
    const Window child = onlyChild(display, p.parent);
    ASSERT_NE(child, 0u);
    // The module's requests reach the server a moment after open returns; no idle is called meanwhile.
    std::size_t differing = SIZE_MAX;
    for (int i = 0; i < 100 && differing != 0; ++i) {
        if (i) sleepMs(10);
        XSync(display, False);
        differing = pixelsDiffering(screenshot(display, child, 0, 0, kWidth, kHeight), panel.pixels());
    }
    EXPECT_EQ(differing, 0u) << "pixels unlike the panel after open";

    // Another window over a part of the panel and away again: the server repaints the part itself.
    const int screen = DefaultScreen(display);
    const Window cover = XCreateSimpleWindow(display, RootWindow(display, screen), 40, 30, 300, 200, 0,
                                             WhitePixel(display, screen), WhitePixel(display, screen));
    XMapWindow(display, cover);
    XSync(display, False);
    EXPECT_GT(pixelsDiffering(screenshot(display, p.parent, 0, 0, kWidth, kHeight), panel.pixels()), 10000u)
        << "the covering window did not show";
    XUnmapWindow(display, cover);
    XSync(display, False);
    EXPECT_EQ(pixelsDiffering(screenshot(display, child, 0, 0, kWidth, kHeight), panel.pixels()), 0u)
        << "pixels unlike the panel where the other window was";
    XDestroyWindow(display, cover);
    p.dispatch(effEditClose);
}

}  // namespace

int main(int argc, char** argv) {
    XInitThreads();  // the host's UI threads use Xlib at the same time
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
