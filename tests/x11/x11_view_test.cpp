// The view layer under Xvfb: the back buffer on screen, XTest clicks and drags, several editors on one connection,
// 200 open/close cycles.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "resources/resource_ids.h"
#include "view/view.h"

// Xlib last: its macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

// A private X server for the whole run, on a display number it picks itself.
class Xvfb {
public:
    // Forks and runs Xvfb, which picks a free display and writes its number to the pipe. The
    // parent waits for that line, so a true result means that the server has reported its display.
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a test that crashed
            const int quiet = open("/dev/null", O_WRONLY);
            if (quiet >= 0) dup2(quiet, 1), dup2(quiet, 2);
            // The write end stays open across exec, since pipe sets no close-on-exec flag, and
            // Xvfb gets its number as an argument.
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied
            // from the parent.
            _exit(127);
        }
        // Without this the parent would hold a write end itself and never see end of file if Xvfb
        // died early.
        close(fds[1]);
        if (pid < 0) return false;
        std::string number;
        // The 10 seconds apply to each character, not to the whole number.
        pollfd p{fds[0], POLLIN, 0};
        char c = 0;
        while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        // Nothing arrived: exec failed, the server died or the wait ran out. stop also reaps the
        // child.
        if (number.empty()) {
            stop();
            return false;
        }
        // Set for the whole process, so later XOpenDisplay(nullptr) calls reach this server.
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }
    void stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            // Waits for the server to exit so no zombie is left; pid is then reset, which makes a
            // second stop harmless.
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }

private:
    pid_t pid = -1;
};

// Size of the parent windows and of the screen captures; the background bitmap must match it for
// the panel to fill them.
constexpr int kWidth = 375, kHeight = 254;

// A panel on the editor base: the real background, the IN button and the compression knob.
class PanelEditor : public AEffGUIEditor, public CControlListener {
public:
    PanelEditor() : AEffGUIEditor(nullptr) {}
    bool open(void* parent) override {
        AEffGUIEditor::open(parent);
        CBitmap* bg = new CBitmap(kBmpBackground);
        frame = new CFrame(CRect(0, 0, bg->getWidth(), bg->getHeight()), parent, this);
        frame->setBackground(bg);
        // Gives up this function's own hold on the bitmap; one kept here would show up in
        // liveCount in the cycle test.
        bg->forget();
        CBitmap* b = new CBitmap(kBmpOnOff);
        // The bitmap stacks two states, so the button is half its height: a 34 by 116 bitmap gives
        // the rectangle (7, 36, 41, 94).
        button = new COnOffButton(CRect(7, 36, 7 + b->getWidth(), 36 + b->getHeight() / 2), this, 3, b);
        b->forget();
        frame->addView(button);
        b = new CBitmap(kBmpCompressionKnob);
        // The strip stacks 61 knob positions: 5246 / 61 = 86 pixels each, so the knob is 86 by 86
        // with its centre at (122, 135).
        const int h = b->getHeight() / 61;
        knob = new CAnimKnob(CRect(79, 92, 79 + b->getWidth(), 92 + h), this, 0, 61, h, b, CPoint(0, 0));
        b->forget();
        frame->addView(knob);
        return true;
    }
    void close() override {
        AEffGUIEditor::close();
        // Both pointers are usable only between open and close, so tests read the controls before
        // closing.
        button = nullptr;
        knob = nullptr;
    }
    void idle() override {
        ++idles;
        AEffGUIEditor::idle();
    }
    void valueChanged(CDrawContext* context, CControl* control) override {
        // Counts the notifications the controls send, which lets the tests tell one toggle from
        // several.
        ++changes;
        control->update(context);
    }
    COnOffButton* button = nullptr;
    CAnimKnob* knob = nullptr;
    std::atomic<int> idles{0};
    int changes = 0;
};

// The count includes the entries for . and .. and the descriptor opendir uses itself. They are the
// same in each call, so only differences between two counts mean anything.
int openDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

class X11Test : public ::testing::Test {
protected:
    void SetUp() override {
        // A connection of the test's own, apart from the one the views use, so what it sees has
        // really reached the server.
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        parent = makeParent(0, 0);
    }
    void TearDown() override {
        for (::Window w : parents) XDestroyWindow(display, w);
        XCloseDisplay(display);
    }
    ::Window makeParent(int x, int y) {
        const ::Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, kWidth, kHeight, 0, 0, 0);
        XMapWindow(display, w);
        // The editor names this window over another connection, so the server must have created it
        // before the id is handed out.
        XSync(display, False);
        parents.push_back(w);
        return w;
    }
    // The window id itself travels in the pointer, as the parent argument of open expects.
    static void* handle(::Window w) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w)); }

    // Idles the editor as a host does until the condition holds or five seconds pass.
    static bool idleUntil(PanelEditor& editor, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The condition is tested before the clock, so one that already holds returns true without
        // a single idle call.
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            editor.idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Pixels of the parent window (with the panel inside it) that differ from the frame's back buffer.
    int screenDifferences(::Window w, const CFrame& frame) {
        XSync(display, False);
        XImage* image = XGetImage(display, w, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
        // -1 can never equal the expected 0, so a failed capture fails the test.
        if (!image) return -1;
        int differences = 0;
        for (int y = 0; y < frame.getHeight(); ++y)
            for (int x = 0; x < frame.getWidth(); ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                const std::uint8_t* want = frame.pixel(x, y);
                // The shifts assume red, green and blue in the bits from 16, 8 and 0, which fits
                // the 24-bit screen: 0x204060 gives 0x20, 0x40 and 0x60.
                const int r = static_cast<int>((p & image->red_mask) >> 16),
                          g = static_cast<int>((p & image->green_mask) >> 8),
                          b = static_cast<int>(p & image->blue_mask);
                // Adds 0 or 1, so a pixel wrong in several channels counts once.
                differences += r != want[0] || g != want[1] || b != want[2];
            }
        XDestroyImage(image);
        return differences;
    }

    unsigned children(::Window w) {
        ::Window root = 0, up = 0, *list = nullptr;
        unsigned n = 0;
        XQueryTree(display, w, &root, &up, &list, &n);
        // Xlib allocates the list, even though only the count is wanted.
        if (list) XFree(list);
        return n;
    }

    // Plays pointer moves, presses and releases on a connection of its own, in root coordinates.
    struct PointerStep {
        int x, y;    // move here first
        int button;  // then press (positive) or release (negative) this button, or 0 for none
        int waitMs;  // then wait
    };
    std::thread playPointer(::Window w, std::vector<PointerStep> steps, std::atomic<bool>& done) {
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        // Done on the calling thread, before the new one starts, so display is never used by two
        // threads at once.
        XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &rootX, &rootY, &child);
        // Everything is copied except done, which stays a reference; the caller must join before
        // done goes out of scope.
        return std::thread([=, &done] {
            Display* d = XOpenDisplay(nullptr);
            for (const PointerStep& s : steps) {
                XTestFakeMotionEvent(d, -1, rootX + s.x, rootY + s.y, CurrentTime);
                if (s.button)
                    XTestFakeButtonEvent(d, static_cast<unsigned>(std::abs(s.button)), s.button > 0, CurrentTime);
                // Waits until the server has taken the events, so the pause that follows is
                // measured from there.
                XSync(d, False);
                std::this_thread::sleep_for(std::chrono::milliseconds(s.waitMs));
            }
            XCloseDisplay(d);
            done = true;
        });
    }

    Display* display = nullptr;
    ::Window parent = 0;
    std::vector<::Window> parents;
};

TEST_F(X11Test, TheWindowShowsTheBackBufferOnceExposed) {
    PanelEditor editor;
    editor.open(handle(parent));
    CFrame* frame = editor.getFrame();
    ASSERT_TRUE(frame->isWindowOpen());
    // The panel is one child window of the parent, and closing the editor must take it away again.
    EXPECT_EQ(children(parent), 1u);
    EXPECT_TRUE(idleUntil(editor, [&] { return frame->isPainted(); }));
    EXPECT_EQ(screenDifferences(parent, *frame), 0);

    editor.knob->setValue(0.75f);  // a change from the host shows after the next idle
    editor.idle();
    EXPECT_EQ(screenDifferences(parent, *frame), 0);
    editor.close();
    EXPECT_EQ(children(parent), 0u);
}

TEST_F(X11Test, AClickThroughXTestTogglesTheButtonOnScreen) {
    PanelEditor editor;
    editor.open(handle(parent));
    CFrame* frame = editor.getFrame();
    ASSERT_TRUE(idleUntil(editor, [&] { return frame->isPainted(); }));
    std::atomic<bool> done{false};
    // (20, 60) lies inside the button's rectangle (7, 36, 41, 94). It is pressed, held for 30 ms
    // and released.
    std::thread pointer = playPointer(parent, {{20, 60, 1, 30}, {20, 60, -1, 0}}, done);
    // Waiting for done as well makes sure the release has been played before the count is checked.
    EXPECT_TRUE(idleUntil(editor, [&] { return done && editor.button->getValue() == 1.0f; }));
    pointer.join();
    editor.idle();
    EXPECT_EQ(editor.changes, 1);
    EXPECT_EQ(screenDifferences(parent, *frame), 0);
    editor.close();
}

TEST_F(X11Test, AKnobDragFollowsThePointerUntilTheButtonIsReleased) {
    PanelEditor editor;
    editor.open(handle(parent));
    CFrame* frame = editor.getFrame();
    ASSERT_TRUE(idleUntil(editor, [&] { return frame->isPainted(); }));
    const CRect knob = editor.knob->getViewSize();
    // The width serves for both axes because the knob is square: the centre is (79 + 43, 92 + 43)
    // = (122, 135).
    const int cx = knob.left + knob.getWidth() / 2, cy = knob.top + knob.getWidth() / 2;
    std::atomic<bool> done{false};
    // Press straight above the centre (0.5), drag to the right (5/6), hold, release.
    std::thread pointer =
        playPointer(parent, {{cx, cy - 30, 1, 150}, {cx + 30, cy, 0, 150}, {cx + 30, cy, -1, 0}}, done);
    EXPECT_TRUE(idleUntil(editor, [&] { return done.load(); }));
    pointer.join();
    editor.idle();
    // Straight up is 0.5 and a quarter turn adds a third of the range, so 0.5 + 1/3 = 5/6.
    EXPECT_NEAR(editor.knob->getValue(), 5.0f / 6.0f, 1e-3f);
    // Only a lower bound, since the number of moves noticed during the drag depends on timing.
    EXPECT_GE(editor.changes, 2);
    EXPECT_EQ(frame->getEditView(), editor.knob);
    EXPECT_EQ(screenDifferences(parent, *frame), 0);
    editor.close();
}

TEST_F(X11Test, SeveralEditorsAtOnce) {
    // Placed 10 pixels below the first: overlapping windows would spoil the screen captures.
    const ::Window second = makeParent(0, kHeight + 10);
    PanelEditor a, b;
    a.open(handle(parent));
    b.open(handle(second));
    // Gives the two panels different images, so drawing into the wrong window would show.
    b.knob->setValue(1.0f);
    ASSERT_TRUE(idleUntil(a, [&] { return a.getFrame()->isPainted(); }));
    ASSERT_TRUE(idleUntil(b, [&] { return b.getFrame()->isPainted(); }));
    EXPECT_EQ(screenDifferences(parent, *a.getFrame()), 0);
    EXPECT_EQ(screenDifferences(second, *b.getFrame()), 0);
    a.close();
    // Closing one editor must leave the other working on the connection they shared.
    b.idle();
    EXPECT_EQ(screenDifferences(second, *b.getFrame()), 0);
    b.close();
}

// The two editors share this thread's connection: a press that the first one's idle reads waits for the
// second one's own idle, so no editor's handlers run inside another editor's call.
TEST_F(X11Test, APressReadByAnotherEditorsIdleWaitsForItsOwnEditor) {
    const ::Window second = makeParent(0, kHeight + 10);
    PanelEditor a, b;
    a.open(handle(parent));
    b.open(handle(second));
    ASSERT_TRUE(idleUntil(a, [&] { return a.getFrame()->isPainted(); }));
    ASSERT_TRUE(idleUntil(b, [&] { return b.getFrame()->isPainted(); }));
    std::atomic<bool> done{false};
    std::thread pointer = playPointer(second, {{20, 60, 1, 30}, {20, 60, -1, 0}}, done);
    // Joined before any idle, so both events have been sent when the first editor starts reading.
    pointer.join();
    // About 100 ms of idling, enough chances for the first editor to pick up events that are not
    // its own.
    for (int i = 0; i < 20; ++i) {
        a.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(a.changes, 0);
    EXPECT_EQ(b.changes, 0);
    EXPECT_EQ(b.button->getValue(), 0.0f);
    // One idle is enough here: the waiting click must be handled in this single call.
    b.idle();
    EXPECT_EQ(b.changes, 1);
    EXPECT_EQ(b.button->getValue(), 1.0f);
    EXPECT_EQ(screenDifferences(second, *b.getFrame()), 0);
    a.close();
    b.close();
}

TEST_F(X11Test, TwoHundredOpenCloseCyclesLeaveNoWindowConnectionOrMemoryBehind) {
    PanelEditor editor;
    const auto cycle = [&](bool waitForPaint) {
        editor.open(handle(parent));
        if (waitForPaint) idleUntil(editor, [&] { return editor.getFrame()->isPainted(); });
        editor.idle();
        editor.close();
    };
    for (int i = 0; i < 5; ++i) cycle(true);  // Xlib's one-time allocations happen here
    const int descriptors = openDescriptors();
    const int bitmaps = CBitmap::liveCount();
    // Bytes malloc has handed out and not had back, taken after the warm-up so one-time
    // allocations do not count.
    const std::size_t heap = mallinfo2().uordblks;
    // Waits for painting in every twentieth cycle, 10 of the 200; the others also cover closing an
    // editor that may not have been painted yet.
    for (int i = 0; i < 200; ++i) cycle(i % 20 == 0);
    EXPECT_EQ(openDescriptors(), descriptors);
    EXPECT_EQ(CBitmap::liveCount(), bitmaps);
    EXPECT_EQ(children(parent), 0u);
    const std::size_t after = mallinfo2().uordblks;
    std::printf("200 open/close cycles: heap %zu -> %zu bytes, %d descriptors before and after\n", heap, after,
                descriptors);
    // The sizes are unsigned, so a heap that shrank is taken as 0 instead of wrapping round. The
    // limit of 65536 bytes allows about 327 per cycle.
    EXPECT_LT(after > heap ? after - heap : 0, 64u * 1024u) << "heap grew over 200 cycles";
    // The server still takes new clients: no connection was left open on its side either.
    Display* extra = XOpenDisplay(nullptr);
    EXPECT_NE(extra, nullptr);
    if (extra) XCloseDisplay(extra);
}

TEST_F(X11Test, AParentThatIsNotAWindowGivesAFrameWithoutOne) {
    PanelEditor editor;
    editor.open(handle(0x7FFFFFF));  // no such window: the error is caught, the host lives on
    // The frame still exists without a window, and idle and close must both cope with that.
    EXPECT_FALSE(editor.getFrame()->isWindowOpen());
    editor.idle();
    editor.close();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    Xvfb server;
    // Must come before the tests, since each SetUp connects through the DISPLAY that start sets.
    if (!server.start()) {
        std::fprintf(stderr, "Xvfb could not be started: the X11 tests are skipped\n");
        // Sets a skipped run apart from a pass, 0, and a failure, 1.
        return 77;
    }
    const int result = RUN_ALL_TESTS();
    server.stop();
    return result;
}
