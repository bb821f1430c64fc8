// The editor of the built module in a real X11 window (under Xvfb), driven as a host drives it, with the pointer moved
// through XTest.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/support/recording_host.h"
#include "tools/host/plugin_host.h"

namespace {

// Must equal the size the editor reports, which the test asserts, as screenshots and pixel offsets
// are computed from it.
constexpr int kWidth = 375, kHeight = 254;
// The compression knob's rectangle and the input meter's window on the panel.
constexpr int kKnobLeft = 79, kKnobTop = 92, kKnobSize = 86;
// Right and bottom are exclusive, so the window compared is 22 by 112 pixels.
constexpr int kMeterLeft = 228, kMeterTop = 42, kMeterRight = 250, kMeterBottom = 154;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class X11Editor : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip returns from SetUp but TearDown still runs, which is why the members start as
        // null and are tested there.
        display = XOpenDisplay(nullptr);
        if (!display) GTEST_SKIP() << "no X display (run under xvfb-run)";
        int event, error, major, minor;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor)) GTEST_SKIP() << "no XTest";
        ASSERT_TRUE(module.load(TAMBERLOW_MODULE_PATH)) << module.error();
        effect = module.instantiate(hostSide);
        ASSERT_NE(effect, nullptr);
        const int screen = DefaultScreen(display);
        parent = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0,
                                     BlackPixel(display, screen), BlackPixel(display, screen));
        XMapWindow(display, parent);
        // The editor gets only the window's id, so the server must have created the window before
        // effEditOpen uses it.
        XSync(display, False);
    }

    void TearDown() override {
        // Closed while the parent window still exists, since an open editor's window is a child of
        // it.
        if (effect) host::closeEffect(effect);
        if (display) {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    // A host's user-interface timer, about 50 times a second.
    void idleFor(int ms) {
        // Rounds up to whole 20 ms steps: 200 gives ten idles, and 20 gives one.
        for (int t = 0; t < ms; t += 20) {
            XSync(display, False);
            host::dispatch(effect, effEditIdle);
            sleepMs(20);
        }
    }

    Window child() {
        Window root, up, *list = nullptr;
        unsigned count = 0;
        XQueryTree(display, parent, &root, &up, &list, &count);
        // Anything but exactly one child gives 0, which the test reads as no editor window. The
        // list belongs to the caller and is released with XFree.
        const Window w = count == 1 ? list[0] : 0;
        if (list) XFree(list);
        return w;
    }

    // The editor window's pixels as R G B bytes.
    std::vector<unsigned char> screenshot() {
        std::vector<unsigned char> rgb;
        const Window w = child();
        if (!w) return rgb;
        XImage* image = XGetImage(display, w, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        if (!image) return rgb;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // The shifts need eight bits per channel with red on top: 0x123456 becomes 0x12,
                // 0x34, 0x56.
                const unsigned long p = XGetPixel(image, x, y);
                rgb.push_back(static_cast<unsigned char>((p & image->red_mask) >> 16));
                rgb.push_back(static_cast<unsigned char>((p & image->green_mask) >> 8));
                rgb.push_back(static_cast<unsigned char>(p & image->blue_mask));
            }
        XDestroyImage(image);
        return rgb;
    }

    static int differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int left, int top,
                         int right, int bottom) {
        // Counts a pixel once however many of its channels differ. Both pictures must be full
        // size, as the offsets are not checked against their length.
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 3;
                n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
            }
        return n;
    }

    void processLoud(float level, int blocks) {
        // Both channels read one buffer and write one buffer; the output is thrown away, since
        // only the meters' reaction matters here.
        std::vector<float> in(512, level), out(512);
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out.data(), out.data()};
        for (int b = 0; b < blocks; ++b) effect->processReplacing(effect, inputs, outputs, 512);
    }

    Display* display = nullptr;
    Window parent = 0;
    host::Module module;
    testing_support::RecordingHost hostSide;
    AEffect* effect = nullptr;
};

// Leaves a picture for a person to look at; no check depends on it, so a file that cannot be
// opened is passed over. rgb must hold the whole panel, because rows are read by offset.
void writePng(const char* path, const std::vector<unsigned char>& rgb) {
    FILE* file = std::fopen(path, "wb");
    if (!file) return;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back to this point with a nonzero value, which skips the
    // writing and goes on to the clean-up.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < kHeight; ++y)
            png_write_row(png, const_cast<png_bytep>(&rgb[static_cast<std::size_t>(y) * kWidth * 3]));
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
}

TEST_F(X11Editor, OpenDragMetersAndClose) {
    ERect* rect = nullptr;
    ASSERT_EQ(host::dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, kWidth);
    EXPECT_EQ(rect->bottom - rect->top, kHeight);
    ASSERT_EQ(host::dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 1);
    idleFor(200);
    ASSERT_NE(child(), 0u);
    const std::vector<unsigned char> opened = screenshot();
    // 375 * 254 * 3 = 285750 bytes; an empty screenshot stops here, before writePng reads rows
    // from it.
    ASSERT_EQ(opened.size(), static_cast<std::size_t>(kWidth * kHeight * 3));
    writePng("tamberlow-editor.png", opened);

    // Drag the compression knob from straight up towards the right, from a thread of its own as a
    // user's hand would: the knob's drag loop holds this thread until the button is released.
    hostSide.clearCalls();
    std::thread hand([] {
        // A connection of its own, because this thread sends requests while the main thread uses
        // the other one.
        Display* d = XOpenDisplay(nullptr);
        const int cx = kKnobLeft + kKnobSize / 2;
        // XTest takes screen coordinates. They match panel coordinates because the parent was
        // created at 0, 0 without a border.
        XTestFakeMotionEvent(d, -1, cx, kKnobTop + 4, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
        // Ten steps of 4 right and 3 down take the pointer from (122, 96) to (162, 126), nearly
        // level with the knob's centre at (122, 135). The pauses give the drag loop time to see
        // separate positions.
        for (int step = 1; step <= 10; ++step) {
            sleepMs(30);
            XTestFakeMotionEvent(d, -1, cx + 4 * step, kKnobTop + 4 + 3 * step, CurrentTime);
            XSync(d, False);
        }
        sleepMs(50);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        XCloseDisplay(d);
    });
    // One of these idles stays inside the drag loop until the release. The limit of 60 rounds
    // keeps the test from waiting forever if no edit ever ends.
    for (int i = 0; i < 60 && hostSide.callsWith(audioMasterEndEdit).empty(); ++i) idleFor(20);
    // Joined before the assertions, since a failing ASSERT returns at once and destroying a thread
    // not yet joined ends the process.
    hand.join();
    idleFor(60);
    const auto automates = hostSide.callsWith(audioMasterAutomate);
    ASSERT_EQ(hostSide.callsWith(audioMasterBeginEdit).size(), 1u);
    ASSERT_EQ(hostSide.callsWith(audioMasterEndEdit).size(), 1u);
    ASSERT_GE(automates.size(), 2u);
    for (const testing_support::HostCall& c : automates) EXPECT_EQ(c.index, 0);
    // The drag began near 0.5; the bound is loose because the test is about the direction of a
    // real pointer's movement, not its exact angle.
    EXPECT_GT(automates.back().opt, 0.55f);
    EXPECT_EQ(effect->getParameter(effect, 0), automates.back().opt);
    EXPECT_GT(differing(opened, screenshot(), kKnobLeft, kKnobTop, kKnobLeft + kKnobSize, kKnobTop + kKnobSize), 50);

    // Loud audio lights the meter; silence lets it fall back to dark within about 1.25 s.
    const std::vector<unsigned char> dark = screenshot();
    for (int i = 0; i < 10; ++i) {
        processLoud(0.9f, 4);
        idleFor(20);
    }
    idleFor(40);
    const std::vector<unsigned char> lit = screenshot();
    writePng("tamberlow-editor-active.png", lit);
    EXPECT_GT(differing(dark, lit, kMeterLeft, kMeterTop, kMeterRight, kMeterBottom), 20);
    // At least 100 * 20 ms = 2 s, comfortably more than the fall needs. Silent blocks keep running
    // so that the meter sees current peaks.
    for (int i = 0; i < 100; ++i) {
        processLoud(0.0f, 4);
        idleFor(20);
    }
    // Zero, not just few: every pixel of the meter has to return to its dark state.
    EXPECT_EQ(differing(dark, screenshot(), kMeterLeft, kMeterTop, kMeterRight, kMeterBottom), 0);

    host::dispatch(effect, effEditClose);
    XSync(display, False);
    EXPECT_EQ(child(), 0u);
}

}  // namespace
