// The editor under a host that closes or reopens it from inside its own callbacks, opens it a second time
// without a close, or gives it no window to open in: the built module in a real X11 window (under Xvfb).
//
// The test is the host. Its callback answers one of the editor's requests (automate, begin edit, end
// edit, idle) by closing or reopening the editor right there, for every control and every way in: a
// press, a circular and a linear drag, a Control-click, an arrow key. The sanitizer build runs the same
// cases, where touching the closed panel afterwards is a failure of its own.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/conformance/x11_host.h"

namespace conformance {
namespace {

struct Control {
    const char* name;
    VstInt32 tag;
    int left, top, size;  // a knob's square; the IN button's top-left corner and width
    bool knob;
    int centreX() const { return left + size / 2; }
    int centreY() const { return top + size / 2; }
};
constexpr Control kCompressionKnob{"compression knob", 0, 79, 92, 86, true};
constexpr Control kInputKnob{"input knob", 1, 216, 178, 46, true};
constexpr Control kOutputKnob{"output knob", 2, 300, 178, 46, true};
constexpr Control kInButton{"IN button", 3, 7, 36, 34, false};

enum class Way { Press, CircularDrag, LinearDrag, ControlClick, Key };
const char* nameOf(Way way) {
    switch (way) {
        case Way::Press: return "press";
        case Way::CircularDrag: return "circular drag";
        case Way::LinearDrag: return "linear drag";
        case Way::ControlClick: return "Control-click";
        default: return "arrow key";
    }
}

// What the host does inside the request it chose.
enum class Reaction { Close, CloseAndReopen, OpenAgain };
const char* nameOf(Reaction reaction) {
    switch (reaction) {
        case Reaction::Close: return "close";
        case Reaction::CloseAndReopen: return "close and open again";
        default: return "a second open without a close";
    }
}

const char* requestName(VstInt32 opcode) {
    switch (opcode) {
        case audioMasterAutomate: return "automate";
        case audioMasterBeginEdit: return "begin edit";
        case audioMasterEndEdit: return "end edit";
        default: return "idle";
    }
}

struct Gesture {
    Control control;
    Way way;
    // The requests it sends the host, each of which the host answers once by its reaction.
    std::vector<VstInt32> requests() const {
        if (way == Way::ControlClick || way == Way::Key) return {audioMasterAutomate};
        if (!control.knob) return {audioMasterIdle, audioMasterAutomate};
        return {audioMasterBeginEdit, audioMasterAutomate, audioMasterIdle, audioMasterEndEdit};
    }
    // A drag is answered at the second automate and idle, so inside its loop rather than at the press.
    int occurrence(VstInt32 request) const {
        const bool drag = way == Way::CircularDrag || way == Way::LinearDrag;
        return drag && (request == audioMasterAutomate || request == audioMasterIdle) ? 2 : 1;
    }
};

class EditorReentry : public X11HostTest {
protected:
    void TearDown() override {
        if (display) button(false);
        X11HostTest::TearDown();
    }

    static VstIntPtr open(AEffect* effect, Window parent) {
        return host::dispatch(effect, effEditOpen, 0, 0, reinterpret_cast<void*>(parent));
    }

    void idle(const Instance& fx, int times) {
        for (int i = 0; i < times; ++i) {
            XSync(display, False);
            fx.dispatch(effEditIdle);
        }
    }
    // Idles as a host's timer does until the press arrives and the plug-in calls the host.
    void idleUntilTheHostIsCalled(const Instance& fx) {
        for (int i = 0; i < 1000 && fx.host().calls().empty(); ++i) {
            idle(fx, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    void pointerTo(Window parent, int x, int y) {
        XWarpPointer(display, None, parent, 0, 0, 0, 0, x, y);
        XSync(display, False);
    }
    void button(bool down) {
        if (down == buttonDown) return;
        XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
        XSync(display, False);
        buttonDown = down;
    }
    void controlKey(bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_Control_L), down ? True : False, CurrentTime);
        XSync(display, False);
    }

    // A plain press and release on a knob: it takes the keys from then on.
    void focus(const Instance& fx, Window parent, const Control& knob) {
        fx.host().clearCalls();
        pointerTo(parent, knob.centreX(), knob.top + 3);
        button(true);
        button(false);
        idleUntilTheHostIsCalled(fx);
        fx.host().clearCalls();
    }

    // One gesture on a fresh editor, with the host answering its occurrence of request by reaction.
    void run(const Gesture& g, VstInt32 request, Reaction reaction, Window parent) {
        SCOPED_TRACE(testing::Message() << g.control.name << ", " << nameOf(g.way) << ": " << nameOf(reaction)
                                        << " inside " << requestName(request));
        auto acting = std::make_unique<RecordingHost>();
        RecordingHost* hostSide = acting.get();
        Instance fx(std::move(acting));
        ASSERT_TRUE(fx);
        // Every gesture below changes its control's value, so each one tells the host.
        for (VstInt32 index = 0; index < 3; ++index) fx.setParameter(index, 0.2f);
        fx.setParameter(3, 1.0f);
        fx.dispatch(effSetEditKnobMode, 0, g.way == Way::LinearDrag ? 2 : 0);
        ASSERT_EQ(open(fx.effect(), parent), 1);
        idle(fx, 3);
        if (g.way == Way::Key && g.control.tag != kCompressionKnob.tag) focus(fx, parent, g.control);
        hostSide->clearCalls();

        // Where the pointer goes at each of the host's idles during the gesture; the last step lets go.
        struct Step {
            int x, y;
        };
        const int cx = g.control.centreX(), cy = g.control.centreY(), r = g.control.size / 2 - 3;
        std::vector<Step> path;
        if (g.way == Way::CircularDrag) path = {{cx + r, cy}, {cx + r, cy + r / 2}};
        if (g.way == Way::LinearDrag) path = {{cx, cy - 20}, {cx + 10, cy - 40}};
        std::size_t idles = 0;
        int seen = 0;
        bool reacted = false;
        VstIntPtr reopened = -1;
        hostSide->act = [&](AEffect* effect, VstInt32 opcode) {
            if (opcode == request && ++seen == g.occurrence(request)) {
                reacted = true;
                if (reaction != Reaction::OpenAgain) host::dispatch(effect, effEditClose);
                if (reaction != Reaction::Close) reopened = open(effect, parent);
            }
            if (opcode == audioMasterIdle) {
                if (idles < path.size())
                    pointerTo(parent, path[idles].x, path[idles].y);
                else
                    button(false);
                ++idles;
            }
        };

        if (g.way == Way::Key) {
            VstIntPtr taken = fx.dispatch(effEditKeyDown, 0, VKEY_UP);
            EXPECT_EQ(taken, 1);
        } else if (!g.control.knob || g.way == Way::ControlClick) {
            pointerTo(parent, g.way == Way::ControlClick ? cx : g.control.left + 17, cy);
            if (g.way == Way::ControlClick) controlKey(true);
            button(true);
            button(false);
            if (g.way == Way::ControlClick) controlKey(false);
            idleUntilTheHostIsCalled(fx);
        } else {
            // The press itself sets the value in circular mode: from the top of the knob it is 0.5.
            if (g.way == Way::LinearDrag)
                pointerTo(parent, cx, cy);
            else
                pointerTo(parent, cx, g.control.top + 3);
            button(true);
            idleUntilTheHostIsCalled(fx);  // the whole gesture runs inside one of these calls
            button(false);
        }
        hostSide->act = nullptr;

        EXPECT_TRUE(reacted) << "the gesture never sent the request";
        // The gesture was the one meant: on its control, in its mode, with no request of another way in.
        const std::vector<VstInt32> expected = g.requests();
        for (const HostCall& call : hostSide->calls())
            EXPECT_NE(std::find(expected.begin(), expected.end(), call.opcode), expected.end()) << call.opcode;
        const std::vector<HostCall> automated = hostSide->callsWith(audioMasterAutomate);
        if (!automated.empty()) {
            EXPECT_EQ(automated.front().index, g.control.tag) << "the gesture reached another control";
            // From 0.2: a linear drag's first move up by 20 pixels gives 0.3, a press at the top 0.5.
            if (g.way == Way::LinearDrag) { EXPECT_NEAR(automated.front().opt, 0.3f, 0.011f); }
            if (g.way == Way::Press && g.control.knob) { EXPECT_NEAR(automated.front().opt, 0.5f, 0.011f); }
        }
        if (reaction != Reaction::Close) { EXPECT_EQ(reopened, 1); }
        EXPECT_EQ(children(parent).size(), reaction == Reaction::Close ? 0u : 1u);
        // A gesture cut short is still closed for the host, with the same tag.
        const std::vector<HostCall> begins = hostSide->callsWith(audioMasterBeginEdit);
        const std::vector<HostCall> ends = hostSide->callsWith(audioMasterEndEdit);
        EXPECT_EQ(begins.size(), ends.size());
        for (std::size_t i = 0; i < begins.size() && i < ends.size(); ++i) EXPECT_EQ(begins[i].index, ends[i].index);

        // And the editor goes on working: closed, open again, idle, closed.
        fx.dispatch(effEditClose);
        ASSERT_EQ(open(fx.effect(), parent), 1);
        idle(fx, 2);
        EXPECT_EQ(children(parent).size(), 1u);
        fx.dispatch(effEditClose);
        EXPECT_TRUE(children(parent).empty());
        fx.dispatch(effSetEditKnobMode, 0, 0);
    }

    bool buttonDown = false;
};

std::vector<Gesture> everyGesture() {
    std::vector<Gesture> all{{kInButton, Way::Press}};
    for (const Control& knob : {kCompressionKnob, kInputKnob, kOutputKnob})
        for (Way way : {Way::Press, Way::CircularDrag, Way::LinearDrag, Way::ControlClick, Way::Key})
            all.push_back({knob, way});
    return all;
}

TEST_F(EditorReentry, TheHostClosesTheEditorInsideEachRequestOfEachGesture) {
    const Window parent = makeParent();
    for (const Gesture& g : everyGesture())
        for (VstInt32 request : g.requests()) run(g, request, Reaction::Close, parent);
}

// Reopened inside the request, the editor has a new panel while the old gesture is still on the stack. Each
// way in and each control once: the paths are those of the closing cases.
TEST_F(EditorReentry, TheHostOpensTheEditorAgainInsideEachRequestOfEachWayIn) {
    const Window parent = makeParent();
    const Gesture gestures[] = {
        {kInButton, Way::Press},        {kCompressionKnob, Way::Press},        {kInputKnob, Way::CircularDrag},
        {kOutputKnob, Way::LinearDrag}, {kCompressionKnob, Way::ControlClick}, {kOutputKnob, Way::Key}};
    for (const Gesture& g : gestures)
        for (VstInt32 request : g.requests())
            for (Reaction reaction : {Reaction::CloseAndReopen, Reaction::OpenAgain}) run(g, request, reaction, parent);
}

TEST_F(EditorReentry, ASecondOpenMovesThePanelToTheNewParentAndLeavesNothingBehind) {
    const Window first = makeParent(0, 0), second = makeParent(400, 0);
    {
        Instance warmUp;  // whatever Xlib keeps for the process is there before counting
        ASSERT_EQ(open(warmUp.effect(), first), 1);
        idle(warmUp, 2);
        warmUp.dispatch(effEditClose);
    }
    const int descriptors = openDescriptors();
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        Instance fx;
        ASSERT_EQ(open(fx.effect(), first), 1);
        idle(fx, 2);
        ASSERT_EQ(open(fx.effect(), second), 1);
        EXPECT_TRUE(children(first).empty()) << "the first panel stayed behind";
        const std::vector<Window> moved = children(second);
        ASSERT_EQ(moved.size(), 1u);
        XWindowAttributes attributes;
        ASSERT_TRUE(XGetWindowAttributes(display, moved[0], &attributes));
        EXPECT_EQ(attributes.width, kPanelWidth);
        EXPECT_EQ(attributes.height, kPanelHeight);
        // Into the same parent again: still one panel.
        ASSERT_EQ(open(fx.effect(), second), 1);
        idle(fx, 2);
        EXPECT_EQ(children(second).size(), 1u);
        // Half the rounds close the editor first, the others leave that to effClose.
        if (round % 2 == 0) fx.dispatch(effEditClose);
        fx.close();
        EXPECT_TRUE(children(first).empty());
        EXPECT_TRUE(children(second).empty());
    }
    EXPECT_EQ(openDescriptors(), descriptors) << "display connections were left open";
}

// Restores DISPLAY when it goes, so the cases after it find the server again.
class WithoutDisplay {
public:
    WithoutDisplay() : saved(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "") { unsetenv("DISPLAY"); }
    ~WithoutDisplay() { setenv("DISPLAY", saved.c_str(), 1); }

private:
    std::string saved;
};

TEST_F(EditorReentry, AnOpenThatMakesNoWindowAnswersZeroAndTheEditorStaysClosed) {
    const Window parent = makeParent();
    const Window gone = makeParent();
    XDestroyWindow(display, gone);
    XSync(display, False);
    parents.pop_back();
    struct Case {
        const char* name;
        Window parent;
        bool display;
    };
    const Case cases[] = {
        {"no parent", 0, true}, {"a window that no longer exists", gone, true}, {"no display", parent, false}};
    Instance fx;
    const int descriptors = openDescriptors();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::unique_ptr<WithoutDisplay> noDisplay;
            if (!c.display) noDisplay = std::make_unique<WithoutDisplay>();
            EXPECT_EQ(open(fx.effect(), c.parent), 0);
        }
        // Closed: host changes, idles, keys and a close find nothing to touch.
        fx.setParameter(0, 0.7f);
        idle(fx, 2);
        EXPECT_EQ(fx.dispatch(effEditKeyDown, 0, VKEY_UP), 0);
        fx.dispatch(effEditClose);
        EXPECT_TRUE(children(parent).empty());
        EXPECT_EQ(fx.getParameter(0), 0.7f);
        // A later open with a good parent works.
        ASSERT_EQ(open(fx.effect(), parent), 1);
        idle(fx, 2);
        EXPECT_EQ(children(parent).size(), 1u);
        fx.dispatch(effEditClose);
        EXPECT_TRUE(children(parent).empty());
    }
    EXPECT_EQ(openDescriptors(), descriptors);
}

}  // namespace
}  // namespace conformance
