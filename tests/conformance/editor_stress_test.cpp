// Editor stress in a real X11 window (under Xvfb): open/close cycles, two editors, the about page, a close from inside
// a drag, effClose while open.
//
// The test is the host: it makes a parent window, passes its id with effEditOpen, calls
// effEditIdle as a host's user-interface timer would, and presses the mouse through XTest. Every
// test skips while the module has no editor or no display is available.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#if defined(TAMBERLOW_HAVE_XRES)
#include <X11/extensions/XRes.h>
#endif
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "tests/conformance/x11_host.h"

namespace conformance {
namespace {

// Points on the panel: the about page's key, the top of the compression knob.
constexpr int kAboutX = 355, kAboutY = 52;
constexpr int kKnobX = 122, kKnobY = 100;

class EditorStress : public X11HostTest {
protected:
    bool openEditor(const Instance& fx, Window parent) {
        ERect* rect = nullptr;
        fx.dispatch(effEditGetRect, 0, 0, &rect);
        if (!rect || rect->right - rect->left != kPanelWidth || rect->bottom - rect->top != kPanelHeight) {
            ADD_FAILURE() << "effEditGetRect before open does not give the panel's size";
            return false;
        }
        const VstIntPtr opened = fx.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent));
        EXPECT_EQ(opened, 1);
        return opened == 1;
    }

    void idle(const Instance& fx, int times = 3) {
        for (int i = 0; i < times; ++i) {
            XSync(display, False);
            fx.dispatch(effEditIdle);
        }
    }

    // What the editor's child window shows, as 32-bit pixels.
    std::vector<unsigned long> screenshot(Window parent) {
        std::vector<unsigned long> pixels;
        const std::vector<Window> kids = children(parent);
        if (kids.size() != 1) return pixels;
        XImage* image = XGetImage(display, kids[0], 0, 0, kPanelWidth, kPanelHeight, AllPlanes, ZPixmap);
        if (!image) return pixels;
        for (int y = 0; y < kPanelHeight; ++y)
            for (int x = 0; x < kPanelWidth; ++x) pixels.push_back(XGetPixel(image, x, y));
        XDestroyImage(image);
        return pixels;
    }

    static std::size_t pixelsDiffering(const std::vector<unsigned long>& a, const std::vector<unsigned long>& b) {
        std::size_t n = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) n += a[i] != b[i];
        return n;
    }

    void pointerTo(Window parent, int x, int y) {
        XWarpPointer(display, None, parent, 0, 0, 0, 0, x, y);
        XSync(display, False);
    }
    void button(bool down) {
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XSync(display, False);
    }

    // Resources the X server holds for every client but this test's own connection.
    long otherClientsResources() {
#if defined(TAMBERLOW_HAVE_XRES)
        XSync(display, False);
        int count = 0;
        XResClient* clients = nullptr;
        if (!XResQueryClients(display, &count, &clients)) return -1;
        const XID mine = XAllocID(display);  // an ID from this connection's range
        long total = 0;
        for (int i = 0; i < count; ++i) {
            if (clients[i].resource_base == (mine & ~clients[i].resource_mask)) continue;
            int types = 0;
            XResType* kinds = nullptr;
            const Window probe = clients[i].resource_base;
            if (XResQueryClientResources(display, probe, &types, &kinds)) {
                for (int t = 0; t < types; ++t) total += kinds[t].count;
                XFree(kinds);
            }
        }
        XFree(clients);
        return total + 1000000L * count;  // a connection left open counts heavily
#else
        return -1;
#endif
    }
};

TEST_F(EditorStress, OpenedAndClosedBeforeTheFirstSampleRate) {
    Instance fx;
    const Window parent = makeParent();
    ASSERT_TRUE(openEditor(fx, parent));
    idle(fx);
    fx.dispatch(effEditClose);
    EXPECT_TRUE(children(parent).empty());
    fx.setSampleRate(48000.0f);
    const Stereo out = render(fx, programSignal(4800, 48000.0f), BlockPlan{{480}});
    EXPECT_TRUE(allFinite(out));
}

TEST_F(EditorStress, FiveHundredOpenCloseCyclesWithIdleLeakNothing) {
    Instance fx;
    const Window parent = makeParent();
    // One cycle first, so whatever the module keeps for its lifetime is already there.
    ASSERT_TRUE(openEditor(fx, parent));
    idle(fx);
    fx.dispatch(effEditClose);
    const long resources = otherClientsResources();
    const int descriptors = openDescriptors();
    for (int cycle = 0; cycle < 500; ++cycle) {
        ASSERT_TRUE(openEditor(fx, parent)) << "cycle " << cycle;
        ASSERT_EQ(children(parent).size(), 1u) << "cycle " << cycle;
        fx.setParameter(cycle % 4, static_cast<float>(cycle % 11) / 10.0f);
        idle(fx, 1 + cycle % 3);
        fx.dispatch(effEditClose);
        ASSERT_TRUE(children(parent).empty()) << "cycle " << cycle << ": the child window outlived close";
    }
    EXPECT_EQ(openDescriptors(), descriptors) << "file descriptors (display connections) leaked";
    if (resources >= 0) { EXPECT_EQ(otherClientsResources(), resources) << "X resources leaked"; }
    RecordProperty("x_resources_checked", resources >= 0 ? 1 : 0);
}

TEST_F(EditorStress, TwoInstancesEditorsOpenAtOnce) {
    Instance a, b;
    const Window parentA = makeParent(0, 0), parentB = makeParent(400, 0);
    a.setParameter(0, 0.0f);
    b.setParameter(0, 1.0f);
    ASSERT_TRUE(openEditor(a, parentA));
    ASSERT_TRUE(openEditor(b, parentB));
    for (int i = 0; i < 50; ++i) {
        idle(a, 1);
        idle(b, 1);
        a.setParameter(1, static_cast<float>(i) / 50.0f);
    }
    EXPECT_EQ(children(parentA).size(), 1u);
    EXPECT_EQ(children(parentB).size(), 1u);
    // Each shows its own compression knob.
    EXPECT_GT(pixelsDiffering(screenshot(parentA), screenshot(parentB)), 100u);
    a.dispatch(effEditClose);
    idle(b, 5);  // the other editor goes on painting
    EXPECT_EQ(children(parentB).size(), 1u);
    b.dispatch(effEditClose);
    EXPECT_TRUE(children(parentA).empty());
    EXPECT_TRUE(children(parentB).empty());
}

TEST_F(EditorStress, CloseWhileTheAboutPageIsShown) {
    Instance fx;
    const Window parent = makeParent();
    ASSERT_TRUE(openEditor(fx, parent));
    idle(fx, 5);
    const std::vector<unsigned long> panel = screenshot(parent);
    pointerTo(parent, kAboutX, kAboutY);
    button(true);
    button(false);
    idle(fx, 5);
    const std::vector<unsigned long> about = screenshot(parent);
    EXPECT_GT(pixelsDiffering(panel, about), static_cast<std::size_t>(kPanelWidth * kPanelHeight / 4))
        << "the about page did not cover the panel";
    fx.dispatch(effEditClose);
    EXPECT_TRUE(children(parent).empty());
    // Reopened, the page starts hidden.
    ASSERT_TRUE(openEditor(fx, parent));
    idle(fx, 5);
    EXPECT_EQ(pixelsDiffering(screenshot(parent), panel), 0u);
    fx.dispatch(effEditClose);
}

// A knob drag holds the host's user-interface thread and lets the host idle through its callback;
// a host may close the editor right there. The drag must end without touching what close destroyed.
TEST_F(EditorStress, CloseFromTheHostCallbackInTheMiddleOfADrag) {
    auto acting = std::make_unique<RecordingHost>();
    RecordingHost* hostSide = acting.get();
    Instance fx(std::move(acting));
    const Window parent = makeParent();
    ASSERT_TRUE(openEditor(fx, parent));
    idle(fx, 5);

    int idleCalls = 0;
    bool closedInDrag = false;
    std::size_t automatedBeforeClose = 0;
    hostSide->act = [&](AEffect* effect, VstInt32 opcode) {
        if (opcode != audioMasterIdle || closedInDrag) return;
        ++idleCalls;
        if (idleCalls == 1) {
            pointerTo(parent, kKnobX + 30, kKnobY + 10);  // the drag moves the knob
        } else if (idleCalls == 3) {
            automatedBeforeClose = hostSide->callsWith(audioMasterAutomate).size();
            host::dispatch(effect, effEditClose);
            closedInDrag = true;
        }
    };
    // Should the drag never call the host, the button is let go after a while so the test ends.
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 200 && !finished.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (finished.load()) return;
        if (Display* own = XOpenDisplay(nullptr)) {
            XTestFakeButtonEvent(own, 1, False, CurrentTime);
            XCloseDisplay(own);
        }
    });
    pointerTo(parent, kKnobX, kKnobY);
    button(true);
    idle(fx, 2);  // the press arrives here and the drag runs inside this call
    finished.store(true);
    watchdog.join();
    button(false);
    hostSide->act = nullptr;

    EXPECT_TRUE(closedInDrag) << "the drag never let the host idle (" << idleCalls << " idle calls)";
    EXPECT_TRUE(children(parent).empty());
    EXPECT_EQ(hostSide->callsWith(audioMasterBeginEdit).size(), 1u);
    // A host keeps an automation gesture open until the end arrives.
    EXPECT_EQ(hostSide->callsWith(audioMasterEndEdit).size(), 1u);
    EXPECT_GT(automatedBeforeClose, 0u) << "the knob never moved: no drag was under way";
    // Still a working editor afterwards.
    idle(fx, 3);
    ASSERT_TRUE(openEditor(fx, parent));
    idle(fx, 3);
    EXPECT_EQ(children(parent).size(), 1u);
    fx.dispatch(effEditClose);
}

TEST_F(EditorStress, EffCloseWithTheEditorOpen) {
    const Window parent = makeParent();
    {
        Instance warmUp;
        ASSERT_TRUE(openEditor(warmUp, parent));
        idle(warmUp);
        warmUp.dispatch(effEditClose);
    }
    const long resources = otherClientsResources();
    const int descriptors = openDescriptors();
    for (int i = 0; i < 20; ++i) {
        Instance fx;
        ASSERT_TRUE(openEditor(fx, parent));
        idle(fx, 1 + i % 3);
        fx.close();  // the host closes the effect without closing its editor first
        EXPECT_TRUE(children(parent).empty()) << "round " << i << ": the editor's window outlived the effect";
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    if (resources >= 0) { EXPECT_EQ(otherClientsResources(), resources) << "X resources leaked"; }
}

// A host may send any finite value, and the values are stored unclamped: the open editor must
// show them (a knob at a stop, the button on or off) without reading outside its bitmaps, and the
// keys and knob modes a host forwards must do no harm either.
TEST_F(EditorStress, WildValuesKeysAndKnobModesWhileOpen) {
    Instance fx;
    const Window parent = makeParent();
    ASSERT_TRUE(openEditor(fx, parent));
    idle(fx, 3);
    const float wild[] = {1e30f, -1e30f, 3.4e38f, -3.4e38f, -1.0f, 1.5f, 2.0f, 1e-45f, -0.0f, 0.99999994f, 0.5f};
    for (float value : wild) {
        for (VstInt32 index = -1; index <= 4; ++index) fx.setParameter(index, value);
        idle(fx, 2);
        ASSERT_EQ(screenshot(parent).size(), static_cast<std::size_t>(kPanelWidth * kPanelHeight)) << value;
    }
    Random random(53);
    for (int i = 0; i < 400; ++i) {
        const VstIntPtr modes[] = {0, 1, 2, -1, 3, 1 << 30};
        if (random.below(10) == 0) fx.dispatch(effSetEditKnobMode, 0, modes[random.below(6)]);
        const auto opcode = random.below(2) ? effEditKeyDown : effEditKeyUp;
        const auto character = static_cast<VstInt32>(random.below(3) ? 0 : random.below(256));
        const auto virtualKey = static_cast<VstIntPtr>(random.below(20));
        const float modifiers[] = {0.0f, 1.0f, 2.0f, 8.0f, 9.0f, 255.0f, -1.0f, 1e9f};
        fx.dispatch(opcode, character, virtualKey, nullptr, modifiers[random.below(8)]);
        if (i % 20 == 0) idle(fx, 1);
    }
    idle(fx, 2);
    for (VstInt32 index = 0; index < 4; ++index) EXPECT_TRUE(std::isfinite(fx.getParameter(index)));
    fx.dispatch(effEditClose);
    EXPECT_TRUE(children(parent).empty());
}

// effKeysRequired answers 1 (reversed: the keys are not required), as the base classes do; keys a
// host forwards still reach the open panel. The arrow keys move the compression knob, are answered 1
// and reach the host as automation; a key the panel does not use is answered 0, so the host keeps it.
TEST_F(EditorStress, ForwardedKeysReachThePanel) {
    auto* host = new RecordingHost;
    Instance fx{std::unique_ptr<RecordingHost>(host)};
    EXPECT_EQ(fx.dispatch(effKeysRequired), 1);
    const Window parent = makeParent();
    ASSERT_TRUE(openEditor(fx, parent));
    idle(fx, 2);
    EXPECT_EQ(fx.dispatch(effKeysRequired), 1);
    host->clearCalls();
    EXPECT_EQ(fx.dispatch(effEditKeyDown, 0, VKEY_UP), 1);
    fx.dispatch(effEditKeyUp, 0, VKEY_UP);
    EXPECT_FLOAT_EQ(fx.getParameter(0), 0.1f);
    EXPECT_EQ(fx.dispatch(effEditKeyDown, 0, VKEY_RIGHT, nullptr, MODIFIER_SHIFT), 1);
    EXPECT_FLOAT_EQ(fx.getParameter(0), 0.11f);
    const std::vector<HostCall> automated = host->callsWith(audioMasterAutomate);
    ASSERT_EQ(automated.size(), 2u);
    EXPECT_EQ(automated[1].index, 0);
    EXPECT_FLOAT_EQ(automated[1].opt, 0.11f);
    EXPECT_EQ(fx.dispatch(effEditKeyDown, ' ', VKEY_SPACE), 0);
    EXPECT_EQ(fx.dispatch(effEditKeyDown, 'a', 0), 0);
    EXPECT_FLOAT_EQ(fx.getParameter(0), 0.11f);
    idle(fx, 2);
    fx.dispatch(effEditClose);
}

// The user-interface thread opens, idles and closes the editor while another thread processes and
// two more change parameters. Under ThreadSanitizer this must report nothing.
TEST_F(EditorStress, OpenCloseAndIdleWhileOtherThreadsProcessAndAutomate) {
    Instance fx;
    const Window parent = makeParent();
    std::atomic<bool> done{false};
    const Stereo music = programSignal(4096, 44100.0f, 43);
    std::thread audio([&] {
        Stereo out(music.frames());
        while (!done.load())
            for (std::size_t offset = 0; offset < music.frames(); offset += 256)
                processBlock(fx, music, out, offset, 256);
    });
    auto automation = [&](std::uint64_t seed) {
        Random random(seed);
        while (!done.load()) {
            fx.setParameter(static_cast<VstInt32>(random.below(5)), random.uniform(-0.5f, 1.5f));
            (void)fx.getParameter(static_cast<VstInt32>(random.below(4)));
        }
    };
    std::thread first(automation, 5), second(automation, 6);
    for (int cycle = 0; cycle < 40; ++cycle) {
        if (!openEditor(fx, parent)) break;
        idle(fx, 5);
        fx.dispatch(effEditClose);
    }
    done.store(true);
    audio.join();
    first.join();
    second.join();
    EXPECT_TRUE(children(parent).empty());
}

}  // namespace
}  // namespace conformance
