// The panel through the effect: what it shows, what the user's gestures tell the host, and host changes.
#include <thread>

#include "resources/embedded_bitmaps.h"
#include "tests/editor/editor_fixture.h"

namespace editor_testing {
namespace {

// The parameters the loops below visit. The values also index a four-element array in one test, so
// they must stay within 0 to 3.
constexpr VstInt32 kParameterOf[] = {kCompression, kInputGain, kOutputGain, kOnOff};

TEST_F(EditorTest, RectangleIsTheBackgroundsSizeBeforeOpen) {
    ERect* r = nullptr;
    EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &r), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->top, 0);
    EXPECT_EQ(r->left, 0);
    EXPECT_EQ(r->bottom, 254);
    EXPECT_EQ(r->right, 375);
    EXPECT_EQ(effect->getAeffect()->flags, 21);
}

// The editor's rectangle is read from the background's header: an instance whose editor never opens decodes
// nothing, and a background that cannot be decoded gives an empty rectangle, never a promise of pixels.
TEST_F(EditorTest, TheRectangleComesFromTheBackgroundsHeaderAlone) {
    const EmbeddedBitmap* embedded = findEmbeddedBitmap(kBmpBackground);
    ASSERT_NE(embedded, nullptr);
    // Takes 375 * 3 = 1125 bytes off the end: the header still announces 375 by 254, but the pixel
    // data is too short to decode.
    std::vector<std::uint8_t> cutShort(embedded->bytes, embedded->bytes + embedded->size - 375 * 3);
    const std::vector<std::uint8_t> grey(40 * 30 * 3, 128);
    const struct {
        const char* what;
        bool replace;
        std::vector<std::uint8_t> file;
        int width, height;
    } cases[] = {
        {"the embedded background", false, {}, 375, 254},
        {"a missing background", true, {}, 0, 0},
        {"rows cut short", true, cutShort, 0, 0},
        {"another size", true, headless::makeBmp(40, 30, grey.data()), 40, 30},
    };
    // Checked before the loop so that a nonzero count inside it can only come from the instance
    // under test.
    EXPECT_EQ(CBitmap::liveImageCount(), 0) << "the fixture's instance decoded its background";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set before the instance is constructed, so it never sees the earlier background. No case
        // puts the embedded one back, so the case that relies on it has to come first.
        if (c.replace) headless::setBitmapResource(kBmpBackground, c.file);
        testing_support::RecordingHost otherHost;
        const auto other = testing_support::construct<CompressorEffect>(otherHost);
        ERect* r = nullptr;
        AEffect* record = other->getAeffect();
        EXPECT_EQ(record->dispatcher(record, effEditGetRect, 0, 0, &r, 0.0f), 1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->top, 0);
        EXPECT_EQ(r->left, 0);
        EXPECT_EQ(r->bottom, c.height);
        EXPECT_EQ(r->right, c.width);
        // Asking for the rectangle must not leave a decoded image behind, whichever background was
        // read.
        EXPECT_EQ(CBitmap::liveImageCount(), 0);
    }
}

// Every open editor draws the same pixels, decoded once: the trim knobs keep a CBitmap each over one strip.
TEST_F(EditorTest, OpenEditorsShareEachBitmapsPixels) {
    // The counter is compared by difference, so decodes made before this test do not matter.
    const int decodes = CBitmap::decodeCount();
    openEditor();
    const int firstEditorsDecodes = CBitmap::decodeCount() - decodes;
    EXPECT_GE(firstEditorsDecodes, 1);
    // pixel() returns a pointer, so this compares addresses: equal ones prove shared storage,
    // where equal colours would not.
    EXPECT_EQ(controlWithTag(kInputGain)->getBackground()->pixel(0, 0),
              controlWithTag(kOutputGain)->getBackground()->pixel(0, 0));

    testing_support::RecordingHost otherHost;
    const auto other = testing_support::construct<CompressorEffect>(otherHost);
    int otherParent = 0;
    AEffect* record = other->getAeffect();
    ASSERT_EQ(record->dispatcher(record, effEditOpen, 0, 0, &otherParent, 0.0f), 1);
    CFrame* otherFrame = static_cast<CompressorEditor*>(other->getEditor())->getFrame();
    headless::paint(otherFrame);
    // The total has not moved since the first editor opened, so the second one decoded nothing.
    EXPECT_EQ(CBitmap::decodeCount() - decodes, firstEditorsDecodes);
    EXPECT_EQ(otherFrame->getBackground()->pixel(0, 0), frame()->getBackground()->pixel(0, 0));
    // Samples the edges and the middle of the panel: nine points, three channels each.
    for (int x : {0, 100, 374})
        for (int y : {0, 120, 253})
            for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(otherFrame->pixel(x, y)[ch], frame()->pixel(x, y)[ch]);
    record->dispatcher(record, effEditClose, 0, 0, nullptr, 0.0f);
}

TEST_F(EditorTest, ShowsEachControlsFrameForTheCurrentValues) {
    struct Case {
        float compression, trims, onOff;
        int knobFrame, trimFrame, onOffFrame;
    };
    // Knob strips run from frame 0 to 60, so the frame is value * 60 without its fraction: 0.5
    // gives 30, and 0.99 gives 59.4, hence 59. Only 1.0 reaches frame 60. The IN button has just
    // frames 0 and 1, and 0.6 shows 1.
    const Case cases[] = {
        {0.0f, 0.5f, 1.0f, 0, 30, 1},
        {0.5f, 0.99f, 0.0f, 30, 59, 0},
        {1.0f, 0.0f, 0.6f, 60, 0, 1},
        {0.99f, 1.0f, 1.0f, 59, 60, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.compression << " " << c.trims << " " << c.onOff);
        effect->setParameter(kCompression, c.compression);
        effect->setParameter(kInputGain, c.trims);
        effect->setParameter(kOutputGain, c.trims);
        effect->setParameter(kOnOff, c.onOff);
        // Opened anew for each case, so the frames come from the values found at opening and not
        // from later updates.
        openEditor();
        const PanelPicture expected(c.onOffFrame, c.trimFrame, c.knobFrame);
        EXPECT_EQ(differingPixels(expected), 0);
        dispatch(effEditClose);
    }
}

TEST_F(EditorTest, OpenBuildsTheSevenControlsInOrderAndReleasesItsBitmaps) {
    openEditor();
    const long tags[] = {kOnOff, kAboutTag, kInputGain, kOutputGain, kCompression, kMeterTag, kMeterTag};
    ASSERT_EQ(frame()->getNbViews(), 7);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(static_cast<CControl*>(frame()->getView(i))->getTag(), tags[i]);
    EXPECT_EQ(controlWithTag(kOnOff)->getDefaultValue(), 1.0f);
    EXPECT_EQ(controlWithTag(kInputGain)->getDefaultValue(), 0.5f);
    EXPECT_EQ(controlWithTag(kOutputGain)->getDefaultValue(), 0.5f);
    EXPECT_EQ(controlWithTag(kCompression)->getDefaultValue(), 0.0f);
    // Each control holds its own reference: the editor keeps only its background's.
    for (int i = 0; i < 7; ++i) {
        CBitmap* b = static_cast<CControl*>(frame()->getView(i))->getBackground();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->getNbReference(), 1) << i;
    }
    // The trims use the same strip through two CBitmap objects, which is why each count above is 1
    // and not 2.
    EXPECT_NE(controlWithTag(kInputGain)->getBackground(), controlWithTag(kOutputGain)->getBackground());
}

TEST_F(EditorTest, DraggingAKnobBracketsAutomationAndTheValueComesBackFirst) {
    const ControlLayout* knobs[] = {&kCompressionKnobLayout, &kInputKnobLayout, &kOutputKnobLayout};
    for (const ControlLayout* layout : knobs) {
        SCOPED_TRACE(layout->tag);
        openEditor();
        clearCalls();
        const int size = layout->bitmap == kBmpCompressionKnob ? 86 : 46;
        const CPoint top(layout->x + size / 2, layout->y + 2);           // straight up: 0.5
        // A quarter turn from straight up adds about 0.333 to 0.5, giving the 0.833 expected
        // below.
        const CPoint right(layout->x + size - 2, layout->y + size / 2);  // straight right: about 0.83
        // The script has to be in place before the press, because the drag runs inside press(),
        // which returns after the scripted release.
        headless::scriptMouse(headless::dragSteps(top, right, 12, kMouseLeft));
        headless::press(frame(), top, kMouseLeft);

        const auto begins = callsWith(audioMasterBeginEdit);
        const auto ends = callsWith(audioMasterEndEdit);
        const auto automates = callsWith(audioMasterAutomate);
        ASSERT_EQ(begins.size(), 1u);
        ASSERT_EQ(ends.size(), 1u);
        EXPECT_EQ(begins[0].index, layout->tag);
        EXPECT_EQ(ends[0].index, layout->tag);
        // Nothing may reach the host outside the bracket: the begin is the first call since
        // clearCalls and the end is the last.
        EXPECT_EQ(calls().front().opcode, audioMasterBeginEdit);
        EXPECT_EQ(calls().back().opcode, audioMasterEndEdit);
        ASSERT_GE(automates.size(), 3u);
        for (std::size_t i = 0; i < automates.size(); ++i) {
            EXPECT_EQ(automates[i].index, layout->tag);
            // The fixture noted the control's value during each automate call. Exact equality
            // shows that the control already held the new value when the host heard of it.
            EXPECT_EQ(controlValuesWhenAutomated[i], automates[i].opt);
            if (i > 0) {
                EXPECT_NE(automates[i].opt, automates[i - 1].opt);  // one per change
            }
        }
        EXPECT_NEAR(automates.front().opt, 0.5f, 0.02f);
        EXPECT_NEAR(automates.back().opt, 0.833f, 0.02f);
        EXPECT_EQ(effect->getParameter(layout->tag), automates.back().opt);
        dispatch(effEditClose);
    }
}

TEST_F(EditorTest, ControlClickRestoresTheDefault) {
    // Both values start away from their defaults, 0.0 and 0.5, so that a click which did nothing
    // would be noticed.
    effect->setParameter(kCompression, 0.8f);
    effect->setParameter(kInputGain, 0.1f);
    openEditor();
    headless::press(frame(), centreOf(kCompressionKnobLayout, 86), kMouseLeft | kModifierControl);
    headless::press(frame(), centreOf(kInputKnobLayout, 46), kMouseLeft | kModifierControl);
    EXPECT_EQ(effect->getParameter(kCompression), 0.0f);
    EXPECT_EQ(effect->getParameter(kInputGain), 0.5f);
    // One automate for each click and no begin or end: a reset is a single change, not a drag.
    EXPECT_EQ(callsWith(audioMasterAutomate).size(), 2u);
    EXPECT_TRUE(callsWith(audioMasterBeginEdit).empty());
}

TEST_F(EditorTest, InButtonToggles) {
    struct Case {
        float before, after;
    };
    // The 0.6 case separates two rules: rounding and then inverting would give 0, but the button
    // must go to 1.
    for (const Case c : {Case{1.0f, 0.0f}, Case{0.0f, 1.0f}, Case{0.6f, 1.0f}}) {
        effect->setParameter(kOnOff, c.before);
        openEditor();
        // Cleared after opening, so that only the click's own calls are counted.
        clearCalls();
        headless::press(frame(), CPoint(20, 60), kMouseLeft);
        EXPECT_EQ(effect->getParameter(kOnOff), c.after) << c.before;
        const auto automates = callsWith(audioMasterAutomate);
        ASSERT_EQ(automates.size(), 1u);
        EXPECT_EQ(automates[0].index, kOnOff);
        EXPECT_TRUE(callsWith(audioMasterBeginEdit).empty());
        dispatch(effEditClose);
    }
}

TEST_F(EditorTest, AboutPageOpensWithoutAutomationAndAnyPressClosesIt) {
    openEditor();
    clearCalls();
    headless::press(frame(), CPoint(355, 52), kMouseLeft);
    EXPECT_TRUE(callsWith(audioMasterAutomate).empty());
    PanelPicture page;
    page.overlayPage();
    EXPECT_EQ(differingPixels(page), 0);
    // While shown it takes every press: one on the compression knob only closes it.
    headless::press(frame(), centreOf(kCompressionKnobLayout, 86), kMouseLeft);
    EXPECT_TRUE(callsWith(audioMasterAutomate).empty());
    // Still the default, so the press that closed the page did not also turn the knob beneath it.
    EXPECT_EQ(effect->getParameter(kCompression), 0.0f);
    // The panel at its defaults: IN lit, trims at 0.5 * 60 = 30, compression at 0.
    const PanelPicture panel(1, 30, 0);
    EXPECT_EQ(differingPixels(panel), 0);
}

TEST_F(EditorTest, APressOnAMeterDoesNothing) {
    openEditor();
    clearCalls();
    headless::press(frame(), CPoint(239, 100), kMouseLeft);
    headless::press(frame(), CPoint(323, 100), kMouseLeft);
    EXPECT_TRUE(calls().empty());
}

TEST_F(EditorTest, HostChangesMoveTheControlsWhileOpenOnly) {
    effect->setParameter(kCompression, 0.3f);  // closed: nothing to move, nothing breaks
    openEditor();
    EXPECT_EQ(controlWithTag(kCompression)->getValue(), 0.3f);
    for (VstInt32 index : kParameterOf) {
        effect->setParameter(index, 0.25f);
        EXPECT_EQ(controlWithTag(index)->getValue(), 0.25f) << index;
    }
    // The controls already hold their values here; the idle is for the drawing, since
    // differingPixels reads the back buffer.
    idle();
    // 0.25 * 60 = 15 for the trims and the compression knob. The IN button is expected lit at 0.25
    // too, so its picture does not switch at one half.
    const PanelPicture expected(1, 15, 15);
    EXPECT_EQ(differingPixels(expected), 0);
    EXPECT_TRUE(callsWith(audioMasterAutomate).empty());  // host changes never echo back
}

TEST_F(EditorTest, IndicesOutsideTheTableOnlyRaiseTheUpdateFlag) {
    openEditor();
    // Lowers any flag left over from opening; otherwise the checks below could pass without
    // setParameter doing anything.
    idle();
    ASSERT_FALSE(editor()->isUpdateRaised());
    float before[4];
    for (VstInt32 i : kParameterOf) before[i] = controlWithTag(i)->getValue();
    // The nearest index on each side of the valid 0 to 3. The idle at the end of each round lowers
    // the flag, so the second index has to raise it by itself.
    for (VstInt32 index : {4, -1}) {
        effect->setParameter(index, 0.9f);
        EXPECT_TRUE(editor()->isUpdateRaised());
        idle();
    }
    for (VstInt32 i : kParameterOf) EXPECT_EQ(controlWithTag(i)->getValue(), before[i]);
}

TEST_F(EditorTest, ValuesFromAnotherThreadReachTheControlAtTheNextIdle) {
    openEditor();
    std::thread other([this] { effect->setParameter(kCompression, 0.75f); });
    // Joined at once, so the checks do not race with the write; what matters is only which thread
    // made the call.
    other.join();
    EXPECT_EQ(effect->getParameter(kCompression), 0.75f);
    // The parameter has changed but the control has not: a call from another thread leaves the
    // control to the idle on this one.
    EXPECT_EQ(controlWithTag(kCompression)->getValue(), 0.0f);
    idle();
    EXPECT_EQ(controlWithTag(kCompression)->getValue(), 0.75f);
}

TEST_F(EditorTest, ReopenShowsCurrentValuesWithThePageHiddenAndMetersAtZero) {
    headless::setTickCount(1000);
    effect->inputPeak = 0.9f;
    effect->outputPeak = 0.9f;
    openEditor();
    idle();                                                 // meters take the peaks
    headless::press(frame(), CPoint(355, 52), kMouseLeft);  // page shown
    dispatch(effEditClose);
    effect->setParameter(kCompression, 1.0f);
    openEditor();
    EXPECT_EQ(controlWithTag(kCompression)->getValue(), 1.0f);
    EXPECT_EQ(controlWithTag(kAboutTag)->getValue(), 0.0f);
    // The meter controls start again from zero, although the editor still holds the level it had
    // before the close. With the tick unchanged and no idle since reopening, nothing has brought
    // the two together.
    EXPECT_EQ(controlWithTag(kMeterTag, 0)->getValue(), 0.0f);
    EXPECT_EQ(controlWithTag(kMeterTag, 1)->getValue(), 0.0f);
    EXPECT_GT(editor()->getInputMeterLevel(), 0.8f);  // kept across the close
    const PanelPicture expected(1, 30, 60);
    EXPECT_EQ(differingPixels(expected), 0);
}

TEST_F(EditorTest, ArrowKeysReachTheCompressionKnobUntilAnotherKnobIsDragged) {
    openEditor();
    EXPECT_EQ(dispatch(effEditKeyDown, 0, VKEY_UP), 1);
    EXPECT_FLOAT_EQ(effect->getParameter(kCompression), 0.1f);
    // The plain arrow moved by 0.1 and shift makes the step 0.01, so the value goes 0.0, 0.1,
    // 0.11.
    EXPECT_EQ(dispatch(effEditKeyDown, 0, VKEY_RIGHT, nullptr, MODIFIER_SHIFT), 1);
    EXPECT_FLOAT_EQ(effect->getParameter(kCompression), 0.11f);
    const CPoint top(kInputKnobLayout.x + 23, kInputKnobLayout.y + 2);
    // The drag starts and ends at one point: it is there to make the input knob the one that keys
    // reach, not to turn it.
    headless::scriptMouse(headless::dragSteps(top, top, 2, kMouseLeft));
    headless::press(frame(), top, kMouseLeft);
    // Read after the press, because pressing may itself set the value; the key's step of 0.1 is
    // measured from here.
    const float trim = effect->getParameter(kInputGain);
    EXPECT_EQ(dispatch(effEditKeyDown, 0, VKEY_DOWN), 1);
    EXPECT_FLOAT_EQ(effect->getParameter(kInputGain), trim - 0.1f);
}

TEST_F(EditorTest, ClosingTheEffectWithTheEditorOpenDestroysItsWindow) {
    openEditor();
    EXPECT_EQ(headless::openWindows(), 1);
    // effClose deletes the instance, so the unique_ptr must give it up first or TearDown would
    // delete it a second time.
    AEffect* record = effect.release()->getAeffect();
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);  // deletes the instance
    EXPECT_EQ(headless::openWindows(), 0);
}

}  // namespace
}  // namespace editor_testing
