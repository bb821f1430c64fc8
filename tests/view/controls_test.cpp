// The knob, button, about page and meter on a small panel: drags, Control-click, keys, toggles, modal page.
#include <cmath>

#include "view_test_support.h"

using namespace view_test;

namespace {
constexpr CRect kButtonRect(5, 5, 25, 25);
constexpr CRect kHotArea(170, 5, 190, 25);
constexpr CRect kTrimRect(40, 40, 86, 86);  // centre (63, 63)
constexpr CRect kCompRect(100, 40, 146, 86);
constexpr CRect kMeterRect(155, 50, 165, 60);
// The first channel of a pixel holds the mark of the bitmap that drew it, so one pixel tells which
// view is on top.
constexpr std::uint8_t kButtonMark = 13, kPageMark = 99, kTrimMark = 11, kCompMark = 10, kMeterMark = 12;

// Opens an editor whose panel holds a button, an about page, two knobs and a meter. A test presses
// on the headless frame, then compares the drawn frames, the listener's changes and the host's
// opcodes.
class ControlsTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        headless::setTickCount(1000);
        // Set before open(), which fills the view pointers through it. Opening again after a close
        // runs it again and gives the pointers new views.
        editor->build = [this](CFrame& f, CControlListener* l) {
            CBitmap* b = stripBitmap(20, 20, 2, kButtonMark);
            button = new COnOffButton(kButtonRect, l, 3, b);
            // Drops the creator's reference; the control took its own in its constructor, so the
            // bitmap lives as long as its control.
            b->forget();
            f.addView(button);
            b = plainBitmap(200, 100, kPageMark);
            splash = new CSplashScreen(kHotArea, l, 999, b, CRect(0, 0, 200, 100), CPoint(0, 0));
            b->forget();
            f.addView(splash);
            b = stripBitmap(46, 46, 61, kTrimMark);
            trim = new CAnimKnob(kTrimRect, l, 1, 61, 46, b, CPoint(0, 0));
            // Control-click returns to this value; it is not the value the knob starts with.
            trim->setDefaultValue(0.5f);
            b->forget();
            f.addView(trim);
            b = stripBitmap(46, 46, 61, kCompMark);
            comp = new CAnimKnob(kCompRect, l, 0, 61, 46, b, CPoint(0, 0));
            comp->setDefaultValue(0.0f);
            b->forget();
            // Added after trim on purpose: keys are offered from the last view to the first, so
            // comp gets an arrow key before trim when no view has the focus.
            f.addView(comp);
            b = stripBitmap(10, 10, 8, kMeterMark);
            meter = new CMovieBitmap(kMeterRect, l, 9999, 8, 10, b, CPoint(0, 0));
            b->forget();
            f.addView(meter);
        };
        editor->open(&parent);
        // Nothing is drawn before the first paint, so without it the shown() checks would read a
        // blank buffer.
        headless::paint(frame());
    }
    // Asked of the editor at each call, because the frame is null after a close and a different
    // one after the next open.
    CFrame* frame() { return editor->getFrame(); }
    int shown(const CRect& r, std::uint8_t mark) { return shownFrame(*frame(), r, mark); }
    // A press that is released at once, a second apart from the last so the idle pump runs.
    void click(const CPoint& p, long buttons = kMouseLeft) {
        headless::advanceTime(1000);
        // An empty script makes the first poll inside the press read as released, so no drag
        // follows.
        headless::scriptMouse({});
        headless::press(frame(), p, buttons);
    }
    void drag(const CPoint& from, std::vector<headless::MouseStep> path, long buttons = kMouseLeft) {
        headless::advanceTime(1000);
        // The path has to be in place before the press, since the knob polls the mouse from inside
        // its press handler and press() returns after the release.
        headless::scriptMouse(std::move(path));
        headless::press(frame(), from, buttons);
    }
    std::vector<float> changedValues() const {
        std::vector<float> v;
        for (const auto& c : editor->changes) v.push_back(c.second);
        return v;
    }

    int parent = 0;
    // Declared before editor, because members are initialised in order and the editor's
    // constructor takes this address.
    TestEffect effect;
    TestEditor* editor = new TestEditor(&effect);  // the effect deletes it
    COnOffButton* button = nullptr;
    CSplashScreen* splash = nullptr;
    CAnimKnob* trim = nullptr;
    CAnimKnob* comp = nullptr;
    CMovieBitmap* meter = nullptr;
};
}  // namespace

// The frame is value × 60, cut to an integer and held within 0 to 60: 0.99 gives 59.4 and shows
// 59, while 2.0 shows 60.
TEST_F(ControlsTest, KnobsShowTheTruncatedFrameOfTheirValue) {
    const struct {
        float v;
        int frame;
    } cases[] = {{0.0f, 0}, {0.5f, 30}, {0.99f, 59}, {1.0f, 60}, {-0.2f, 0}, {2.0f, 60}};
    for (const auto& c : cases) {
        trim->setValue(c.v);
        // setValue() alone draws nothing; the idle redraws the knob whose value changed.
        editor->idle();
        EXPECT_EQ(shown(kTrimRect, kTrimMark), c.frame) << c.v;
    }
    EXPECT_EQ(trim->getValue(), 2.0f);  // stored unclamped
}

TEST_F(ControlsTest, ACircularDragFollowsTheAngleInsideOneGesture) {
    // Differs from the 0.5 read at the press point, so the press itself counts as a change.
    // Setting a value here is not reported to the listener.
    trim->setValue(0.2f);
    // The angle covers 270 degrees with straight up at 0.5. From the centre (63, 63) the first
    // step lies 90 degrees further on, so it reads 0.5 + 90/270 = 5/6.
    drag(CPoint(63, 43), {{CPoint(83, 63), kMouseLeft}, {CPoint(83, 63), kMouseLeft}});
    EXPECT_EQ(editor->changes.size(), 2u);
    EXPECT_FLOAT_EQ(changedValues()[0], 0.5f);         // the press itself: straight up
    EXPECT_FLOAT_EQ(changedValues()[1], 5.0f / 6.0f);  // moved to the right; the repeat changes nothing
    ASSERT_EQ(host.automated.size(), 2u);
    EXPECT_EQ(host.automated[1].first, 1);
    EXPECT_FLOAT_EQ(effect.values[1], 5.0f / 6.0f);  // the effect heard it, and the knob still holds it
    EXPECT_FLOAT_EQ(trim->getValue(), 5.0f / 6.0f);
    EXPECT_EQ(shown(kTrimRect, kTrimMark), 50);  // drawn during the drag
    // One gesture around the changes.
    EXPECT_EQ(host.opcodes.front(), audioMasterBeginEdit);
    EXPECT_EQ(host.opcodes.back(), audioMasterEndEdit);
    EXPECT_EQ(host.count(audioMasterBeginEdit), 1);
    EXPECT_EQ(host.count(audioMasterEndEdit), 1);
    EXPECT_GE(host.count(audioMasterIdle), 1);  // the idle pump ran while the button was held
    // The knob keeps the focus after the release, which is what sends later arrow keys to it.
    EXPECT_EQ(frame()->getEditView(), trim);
    EXPECT_EQ(headless::mousePolls(), 3u);  // two held polls and the released one
}

TEST_F(ControlsTest, TheCircularJumpGuardKeepsTheKnobAtItsStopAcrossTheGap) {
    // Seen from the centre, lowerRight is 135 degrees past straight up and reads 0.5 + 135/270 =
    // 1, while lowerLeft reads 0. The point (66, 90) lies between the stops, just right of
    // straight down, and stays at 1.
    const CPoint lowerRight(83, 83), lowerLeft(43, 83), up(63, 43), gapRightHalf(66, 90);
    // Going on to lowerLeft would throw the value from 1 to 0 in one step. The guard holds it at
    // 1, so the next change reported is the 0.5 at the top.
    drag(lowerRight, {{gapRightHalf, kMouseLeft}, {lowerLeft, kMouseLeft}, {up, kMouseLeft}});
    EXPECT_EQ(changedValues(), (std::vector<float>{1.0f, 0.5f}));  // 1 at the press; crossing gave 1 again
}

TEST_F(ControlsTest, LinearDragsByKnobModeAndAltWithShiftRebasing) {
    // Alt swaps the two kinds of drag: modes 0 and 1 become linear with it, and mode 2 becomes
    // circular.
    const struct {
        VstInt32 mode;
        long modifiers;
        bool linear;
    } cases[] = {
        {2, 0, true}, {0, kModifierAlt, true}, {1, kModifierAlt, true}, {2, kModifierAlt, false}, {1, 0, false},
    };
    for (const auto& c : cases) {
        // The mode belongs to the whole module, not to this editor, so each case sets its own.
        editor->setKnobMode(c.mode);
        comp->setValue(0.5f);
        editor->changes.clear();
        // Press below the centre (circular would read about 0.0 there), move 20 up, then 30 up with Shift.
        const long held = kMouseLeft | c.modifiers;
        // Shift goes down in the second step while the mouse stays put, and that step must report
        // nothing. The two real moves make two changes and add 0.2 to the starting 0.5.
        drag(CPoint(120, 80),
             {{CPoint(120, 60), held},
              {CPoint(120, 60), held | kModifierShift},
              {CPoint(120, 30), held | kModifierShift}},
             held);
        if (c.linear) {
            EXPECT_EQ(editor->changes.size(), 2u) << c.mode;  // the press itself changes nothing
            EXPECT_NEAR(comp->getValue(), 0.7f, 1e-6f) << c.mode;
        } else {
            // The press is 3 left of and 17 below the centre (123, 63), in the gap on the side of
            // the low stop, so the angle reads 0.
            EXPECT_NEAR(changedValues().front(), 0.0f, 1e-6f) << c.mode;
        }
        // Alt holds for the one drag and leaves the stored mode alone.
        EXPECT_EQ(AEffGUIEditor::getKnobMode(), c.mode);
    }
}

TEST_F(ControlsTest, ControlClickSetsTheDefaultValueWithoutAGesture) {
    // In the last case the knob is already at its default, so the click reports no change.
    const struct {
        CAnimKnob* knob;
        CPoint p;
        float from;
        float to;
        size_t changes;
    } cases[] = {
        {trim, CPoint(63, 63), 0.9f, 0.5f, 1},
        {comp, CPoint(123, 63), 0.9f, 0.0f, 1},
        {comp, CPoint(123, 63), 0.0f, 0.0f, 0},
    };
    for (const auto& c : cases) {
        c.knob->setValue(c.from);
        editor->changes.clear();
        click(c.p, kMouseLeft | kModifierControl);
        EXPECT_EQ(c.knob->getValue(), c.to);
        EXPECT_EQ(editor->changes.size(), c.changes);
    }
    // Control-click goes round the drag: it opens no gesture with the host and does not take the
    // focus.
    EXPECT_EQ(host.count(audioMasterBeginEdit), 0);
    EXPECT_EQ(frame()->getEditView(), nullptr);
}

// The middle press also holds Control, to show that the reset needs the left button too. No opcode
// at all means that the idle pump did not run either.
TEST_F(ControlsTest, OnlyTheLeftButtonTurnsAKnob) {
    click(CPoint(63, 43), kMouseRight);
    click(CPoint(63, 43), kMouseMiddle | kModifierControl);
    EXPECT_TRUE(editor->changes.empty());
    EXPECT_TRUE(host.opcodes.empty());
}

TEST_F(ControlsTest, ArrowKeysReachTheLastDraggedKnobOrElseTheLastKnob) {
    trim->setValue(0.5f);
    comp->setValue(0.5f);
    // The steps build on each other. An arrow moves the value by 0.1, or by 0.01 with Shift, and
    // the knob that is not addressed has to keep its value.
    const struct {
        const char* before;
        unsigned char virt;
        unsigned char mod;
        float trim, comp;
    } steps[] = {
        {"", VKEY_UP, 0, 0.5f, 0.6f},             // no press yet: the compression knob
        {"drag trim", VKEY_DOWN, 0, 0.4f, 0.6f},  // the knob dragged last
        {"", VKEY_RIGHT, MODIFIER_SHIFT, 0.41f, 0.6f},
        {"press button", VKEY_LEFT, MODIFIER_SHIFT, 0.41f, 0.59f},  // a press elsewhere drops it
    };
    for (const auto& s : steps) {
        if (std::string(s.before) == "drag trim") {
            // In a circular mode the press at the knob's centre could set a value of its own and
            // spoil the sums.
            editor->setKnobMode(2);  // linear: the press changes nothing
            drag(CPoint(63, 63), {});
        } else if (std::string(s.before) == "press button") {
            click(CPoint(15, 15));
        }
        VstKeyCode key{0, s.virt, s.mod};
        EXPECT_TRUE(editor->onKeyDown(key));
        EXPECT_NEAR(trim->getValue(), s.trim, 1e-6f) << s.before;
        EXPECT_NEAR(comp->getValue(), s.comp, 1e-6f) << s.before;
    }
    // A key change reaches the listener without a context; the knob is drawn at the next idle.
    EXPECT_EQ(shown(kCompRect, kCompMark), control_rules::knobFrame(0.6f, 61));
    editor->idle();
    // The frame goes from 0.6 × 60 = 36 to 0.59 × 60 = 35.4, which is cut to 35.
    EXPECT_EQ(shown(kCompRect, kCompMark), control_rules::knobFrame(0.59f, 61));
    VstKeyCode other{'a', 0, 0};
    // No view takes a plain character, so the editor hands the key back as unused.
    EXPECT_FALSE(editor->onKeyDown(other));
}

TEST_F(ControlsTest, TheOnOffButtonTogglesOnTheIntegerPartAfterOnePump) {
    // The picture and the toggle read a value differently: 0.6 shows the "on" frame, but its
    // integer part is 0, so a click turns it to 1 and not to 0.
    const struct {
        float from;
        int shownBefore;
        float to;
        int shownAfter;
    } cases[] = {
        {0.0f, 0, 1.0f, 1},
        {1.0f, 1, 0.0f, 0},
        {0.6f, 1, 1.0f, 1},
    };
    for (const auto& c : cases) {
        button->setValue(c.from);
        editor->idle();
        EXPECT_EQ(shown(kButtonRect, kButtonMark), c.shownBefore) << c.from;
        // Leaves just the opcodes of the click below, so that their order can be compared.
        host.opcodes.clear();
        click(CPoint(15, 15));
        EXPECT_EQ(button->getValue(), c.to);
        EXPECT_EQ(shown(kButtonRect, kButtonMark), c.shownAfter) << c.from;
        // The pump runs before the change is reported, and a button sends no begin or end of a
        // gesture.
        EXPECT_EQ(host.opcodes, (std::vector<VstInt32>{audioMasterIdle, audioMasterAutomate})) << c.from;
    }
    click(CPoint(15, 15), kMouseRight);
    EXPECT_EQ(button->getValue(), 1.0f);
}

TEST_F(ControlsTest, TheAboutPageOpensModalTakesEveryPressAndClosesWithAFullRedraw) {
    click(CPoint(180, 15), kMouseRight);  // left button only
    EXPECT_FALSE(splash->isShown());
    click(CPoint(180, 15));
    EXPECT_TRUE(splash->isShown());
    EXPECT_EQ(frame()->getModalView(), splash);
    // While shown, the page's rectangle grows from the hot area to the whole panel, and closing
    // has to put it back.
    EXPECT_EQ(splash->getViewSize(), CRect(0, 0, 200, 100));
    EXPECT_EQ(frame()->pixel(63, 63)[0], kPageMark);
    ASSERT_EQ(editor->changes.size(), 1u);
    EXPECT_EQ(editor->changes[0].first, 999);
    // The listener hears the page's tag 999, but no automation goes out to the host for it.
    EXPECT_EQ(host.count(audioMasterAutomate), 0);

    effect.setParameter(1, 1.0f);  // the host moves the trim knob meanwhile: not drawn over the page
    editor->idle();
    EXPECT_EQ(frame()->pixel(63, 63)[0], kPageMark);

    click(CPoint(63, 63), kMouseRight);  // inside the page but not the left button
    EXPECT_TRUE(splash->isShown());
    click(CPoint(63, 63));  // on the knob's place: the page takes it
    EXPECT_FALSE(splash->isShown());
    EXPECT_EQ(frame()->getModalView(), nullptr);
    EXPECT_EQ(splash->getViewSize(), kHotArea);
    EXPECT_EQ(shown(kTrimRect, kTrimMark), 60);  // the whole panel redrawn, with the new value
    EXPECT_EQ(frame()->pixel(0, 0)[0], 200);     // background again
    EXPECT_EQ(frame()->pixel(180, 15)[0], 200);  // hidden: the background shows at the hot area
    EXPECT_EQ(headless::screenPixel(frame(), 63, 63)[0], kTrimMark);
    EXPECT_EQ(trim->getValue(), 1.0f);  // the press did not reach the knob
    // One change for opening and one for closing; the value set through the effect is not reported
    // as a change by the user.
    EXPECT_EQ(editor->changes.size(), 2u);
}

TEST_F(ControlsTest, TheMeterShowsTheNearestFrameAndStoresValuesAboveOneAsOne) {
    // The frame is value × 7, rounded with halves going up: 0.07 gives 0.49 and frame 0, while
    // 1/14 gives 0.5 and frame 1. Values below zero show frame 0 but are stored as they are.
    const struct {
        float v;
        int frame;
        float stored;
    } cases[] = {
        {0.07f, 0, 0.07f}, {1.0f / 14.0f, 1, 1.0f / 14.0f},
        {0.5f, 4, 0.5f},   {13.0f / 14.0f, 7, 13.0f / 14.0f},
        {1.7f, 7, 1.0f},   {-0.3f, 0, -0.3f},
    };
    for (const auto& c : cases) {
        meter->setValue(c.v);
        editor->idle();
        EXPECT_EQ(shown(kMeterRect, kMeterMark), c.frame) << c.v;
        EXPECT_EQ(meter->getValue(), c.stored) << c.v;
    }
    click(CPoint(160, 55));
    VstKeyCode key{0, VKEY_UP, 0};
    // Has to follow the click, because a press drops the focus. With the focus the meter is
    // offered the key first.
    frame()->setEditView(meter);
    // The result is not checked, since a key the meter refuses goes on to the other views and a
    // knob may take it.
    editor->onKeyDown(key);
    EXPECT_EQ(meter->getValue(), -0.3f);  // neither the press nor the key moved it
}

TEST_F(ControlsTest, CloseFromTheHostDuringADragStopsTheLoopAtOnce) {
    const struct {
        const char* from;
        bool onIdle;
    } cases[] = {{"audioMasterIdle", true}, {"audioMasterAutomate", false}};
    for (const auto& c : cases) {
        // The case before closed the editor, so it is opened and painted again.
        if (!editor->getFrame()) {
            editor->open(&parent);
            headless::paint(frame());
        }
        // Clears the counts and also the callback of the case before, which would otherwise close
        // the editor at another point.
        host = HostRecord{};
        (c.onIdle ? host.onIdle : host.onAutomate) = [this] { editor->close(); };
        const int live = CBitmap::liveCount();
        // The host closes the editor inside this call, and the views go with the frame, so the
        // fixture's view pointers must not be used afterwards.
        drag(CPoint(63, 43), headless::dragSteps(CPoint(63, 43), CPoint(85, 63), 50, kMouseLeft));
        EXPECT_EQ(editor->getFrame(), nullptr) << c.from;
        EXPECT_EQ(headless::openWindows(), 0) << c.from;
        EXPECT_LT(CBitmap::liveCount(), live) << c.from;
        // More than 40 of the 50 steps are still queued; a loop that ran on would have used them
        // up.
        EXPECT_GT(headless::pendingMouseSteps(), 40u) << c.from;  // the loop stopped polling
        EXPECT_EQ(host.count(audioMasterEndEdit), 1) << c.from;   // the gesture is still closed
    }
}

TEST_F(ControlsTest, CloseFromTheHostDuringTheButtonsPumpSkipsItsReport) {
    // The pump comes before the button's report, so the editor is already closed when the report
    // would be due.
    host.onIdle = [this] { editor->close(); };
    click(CPoint(15, 15));
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_TRUE(editor->changes.empty());
}
