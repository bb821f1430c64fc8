// The editor base: rectangle, update flag, blocked idle, module-wide knob mode, the idle pump on a fake clock.
#include <atomic>
#include <thread>

#include "view_test_support.h"

using namespace view_test;

namespace {
class EditorBaseTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        headless::setTickCount(1000);
    }
    int parent = 0;
    TestEffect effect;
    TestEditor* editor = new TestEditor(&effect);  // the effect deletes it
};
}  // namespace

TEST_F(EditorBaseTest, GetRectHandsOutTheEditorsRectangleBeforeOpen) {
    ERect* r = nullptr;
    EXPECT_TRUE(editor->getRect(&r));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->right, 200);
    EXPECT_EQ(r->bottom, 100);
    EXPECT_TRUE(effect.getAeffect()->flags & effFlagsHasEditor);
}

TEST_F(EditorBaseTest, OpenRaisesTheUpdateFlagAndIdleClearsIt) {
    EXPECT_FALSE(editor->isUpdateRaised());
    editor->open(&parent);
    EXPECT_TRUE(editor->isUpdateRaised());
    EXPECT_TRUE(editor->isOpenerThread());
    editor->idle();
    EXPECT_FALSE(editor->isUpdateRaised());
    editor->postUpdate();
    EXPECT_TRUE(editor->isUpdateRaised());
    editor->close();
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(headless::openWindows(), 0);
}

TEST_F(EditorBaseTest, TheKnobModeIsOneForTheWholeModule) {
    EXPECT_EQ(AEffGUIEditor::getKnobMode(), 0);
    TestEffect other;
    auto* second = new TestEditor(&other);
    EXPECT_TRUE(second->setKnobMode(2));
    EXPECT_EQ(AEffGUIEditor::getKnobMode(), 2);
    editor->setKnobMode(1);
    EXPECT_EQ(AEffGUIEditor::getKnobMode(), 1);
}

TEST_F(EditorBaseTest, TheIdlePumpRunsAtOnceThenSleepsUntilFiftyMillisecondsAreLeft) {
    editor->open(&parent);
    // Fast passes of a drag loop: each one before the due time sleeps 4 ms (the fake clock moves with it).
    struct Pass {
        std::uint32_t advance;
        bool runs;
        std::uint32_t clockAfter;
    };
    const Pass passes[] = {
        {0, true, 1000},                      // first call: runs, next due 1100
        {0, false, 1004},                     // 96 left after the sleep: returns
        {40, false, 1048},                    // 1044 + 4: 52 left, still more than 50
        {0, true, 1052},                      // 48 left: runs; next due 1152 (100 after the time it counted)
        {0, false, 1056},  {96, true, 1152},  // at the due time: runs without sleeping, next due 1252
        {200, true, 1352},                    // long after: runs at once
    };
    int idles = 0, hostIdles = 0;
    for (const Pass& p : passes) {
        headless::advanceTime(p.advance);
        editor->doIdleStuff();
        idles += p.runs;
        hostIdles += p.runs;
        EXPECT_EQ(editor->idles, idles) << p.clockAfter;
        EXPECT_EQ(host.count(audioMasterIdle), hostIdles) << p.clockAfter;
        EXPECT_EQ(getTickCount(), p.clockAfter);
    }
    EXPECT_EQ(headless::sleepCalls(), 4u);
    EXPECT_EQ(headless::sleptMilliseconds(), 16u);
}

TEST_F(EditorBaseTest, TheIdlePumpKeepsItsPaceAcrossTheTickCountersWrap) {
    headless::setTickCount(0xFFFFFFC0u);  // 64 ms before the wrap
    editor->doIdleStuff();
    int runs = 1;
    for (int pass = 0; pass < 100; ++pass) {
        const int before = editor->idles;
        editor->doIdleStuff();
        runs += editor->idles - before;
    }
    // 100 passes of 4 ms each: 400 ms, a run about every 52 ms.
    EXPECT_GE(runs, 7);
    EXPECT_LE(runs, 9);
}

TEST_F(EditorBaseTest, TheEditorBaseIdleIsBlockedWhileThePumpCallsTheHost) {
    editor->open(&parent);
    headless::paint(editor->getFrame());
    bool raisedInside = false;
    host.onIdle = [&] {
        editor->postUpdate();
        editor->idle();  // the host idles the editor from inside audioMasterIdle
        raisedInside = editor->isUpdateRaised();
    };
    editor->doIdleStuff();
    EXPECT_TRUE(raisedInside);  // the blocked idle did not clear it
    EXPECT_EQ(editor->idles, 2);
    host.onIdle = nullptr;
    editor->idle();
    EXPECT_FALSE(editor->isUpdateRaised());
}

TEST_F(EditorBaseTest, InsideAPressThePumpShowsOnePendingPaintAndNewPressesWait) {
    COnOffButton* button = nullptr;
    editor->build = [&](CFrame& f, CControlListener* l) {
        button = new COnOffButton(CRect(0, 0, 10, 10), l, 3, nullptr);
        f.addView(button);
    };
    editor->open(&parent);
    CFrame* frame = editor->getFrame();
    headless::postPaint(frame);
    headless::postPress(frame, CPoint(5, 5), kMouseLeft);
    // The button's press runs the pump once: it shows the paint but leaves the queued press alone.
    headless::press(frame, CPoint(5, 5), kMouseLeft);
    EXPECT_TRUE(frame->isPainted());
    EXPECT_EQ(button->getValue(), 1.0f);
    headless::advanceTime(1000);
    editor->idle();  // now the queued press arrives
    EXPECT_EQ(button->getValue(), 0.0f);
}

TEST_F(EditorBaseTest, ValuesFromAnotherThreadAreSingleRelaxedWords) {
    editor->build = [](CFrame& f, CControlListener* l) {
        f.addView(new CMovieBitmap(CRect(0, 0, 10, 10), l, 9999, 8, 10, nullptr, CPoint()));
    };
    editor->open(&parent);
    headless::paint(editor->getFrame());
    auto* meter = static_cast<CControl*>(editor->getFrame()->getView(0));
    std::atomic<bool> otherIsOpener{true};
    std::thread other([&] {
        otherIsOpener = editor->isOpenerThread();
        for (int i = 0; i < 2000; ++i) {
            meter->setValue(static_cast<float>(i % 8) / 7.0f);
            editor->postUpdate();
        }
    });
    for (int i = 0; i < 2000; ++i) editor->idle();
    other.join();
    EXPECT_FALSE(otherIsOpener);
    editor->close();
}
