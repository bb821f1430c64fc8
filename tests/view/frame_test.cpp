// The frame on the headless back end: bitmaps and their counts, first paint, idle redraws, press and key routing.
#include <atomic>
#include <cmath>
#include <memory>
#include <thread>

#include "view_test_support.h"

using namespace view_test;

namespace {
// Shared by all probes, so the order of its entries is the order in which the views were asked.
std::vector<long> routeLog;

// A control that shows its bitmap and logs the presses and keys that reach it by its tag.
class Probe : public CControl {
public:
    // The listener is null, so a probe reports no changes; the base class takes a reference to the
    // bitmap.
    Probe(const CRect& r, CBitmap* bitmap, long tag, bool takesKeys = false)
        : CControl(r, nullptr, tag, bitmap), takesKeys(takesKeys) {}
    void draw(CDrawContext* c) override {
        // Counted before the bitmap is looked at, so a draw without a picture counts too.
        ++draws;
        if (background) background->draw(c, size, CPoint());
    }
    void onMouseDown(CDrawContext*, const CPoint&, long) override { routeLog.push_back(tag); }
    long onKeyDown(VstKeyCode&) override {
        routeLog.push_back(tag);
        // 1 means the key was taken and ends the search; -1 lets the frame ask the next view.
        return takesKeys ? 1 : -1;
    }
    long onKeyUp(VstKeyCode&) override {  // logged as the negative tag
        // The sign keeps key-ups apart from key-downs in the one log, so tags have to be above
        // zero.
        routeLog.push_back(-tag);
        return takesKeys ? 1 : -1;
    }
    int draws = 0;
    bool takesKeys;
};

// Builds a frame without an editor and checks after each test that all bitmaps and windows are
// gone.
class FrameTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        routeLog.clear();
        // Read before the frame and its background exist, so that TearDown can ask for exactly
        // this count again.
        liveBefore = CBitmap::liveCount();
        frame = std::make_unique<CFrame>(CRect(0, 0, 120, 80), &parent, nullptr);
        CBitmap* bg = plainBitmap(120, 80, 200);
        frame->setBackground(bg);
        // The frame took its own reference in setBackground(), so the creator's can go.
        bg->forget();
    }
    void TearDown() override {
        // The frame must go first: it holds the views and the background, and their bitmaps would
        // still be counted.
        frame.reset();
        EXPECT_EQ(CBitmap::liveCount(), liveBefore) << "a bitmap was not released";
        EXPECT_EQ(headless::openWindows(), 0);
        HeadlessTest::TearDown();
    }
    // Fills the bitmap with the tag, so a pixel's first channel names the probe that drew it. The
    // frame owns the probe, and the returned pointer is good until the frame is destroyed.
    Probe* add(const CRect& r, long tag, bool takesKeys = false) {
        CBitmap* b = plainBitmap(r.getWidth(), r.getHeight(), static_cast<std::uint8_t>(tag));
        auto* p = new Probe(r, b, tag, takesKeys);
        b->forget();
        frame->addView(p);
        return p;
    }
    int parent = 0;
    int liveBefore = 0;
    std::unique_ptr<CFrame> frame;
};
}  // namespace

TEST_F(FrameTest, BitmapCountsStartAtOneAndEveryHolderReleasesItsOwn) {
    CBitmap* b = plainBitmap(10, 10, 1);
    EXPECT_EQ(b->getNbReference(), 1);
    auto* c = new Probe(CRect(0, 0, 10, 10), b, 1);
    EXPECT_EQ(b->getNbReference(), 2);
    b->remember();
    EXPECT_EQ(b->getNbReference(), 3);
    b->forget();
    b->forget();  // the creator's reference: the control still holds one
    EXPECT_EQ(b->getNbReference(), 1);
    const int live = CBitmap::liveCount();
    // This probe was never added to a frame, so the test deletes it itself.
    delete c;  // releases the last reference
    EXPECT_EQ(CBitmap::liveCount(), live - 1);

    CBitmap* bg = plainBitmap(120, 80, 9);
    // Replaces the background from SetUp, whose last reference must be released here, or the count
    // in TearDown would not match.
    frame->setBackground(bg);
    EXPECT_EQ(bg->getNbReference(), 2);
    bg->forget();  // the frame's reference keeps it until the frame goes (checked in TearDown)
}

TEST_F(FrameTest, ResourcesDecodeFromBmpFilesAndAMissingOneIsEmptyAndDrawsNothing) {
    const std::uint8_t rgb[2 * 3 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};
    // Rows in a BMP file are padded to four bytes, so three pixels of 3 bytes take 12. A reader
    // that missed the padding would get the top row wrong, as it comes second in the file.
    headless::setBitmapResource(300, headless::makeBmp(3, 2, rgb));
    headless::setBitmapResource(301, {});
    std::vector<std::uint8_t> paletted = headless::makeBmp(3, 2, rgb);
    paletted[28] = 8;  // 8 bits a pixel: not a format the panel uses
    headless::setBitmapResource(302, paletted);

    CBitmap* b = new CBitmap(300);
    ASSERT_EQ(b->getWidth(), 3);
    ASSERT_EQ(b->getHeight(), 2);
    EXPECT_EQ(b->pixel(0, 0)[0], 1);  // top row first, although the file stores it last
    // Row 1, column 2, third channel is index (1 × 3 + 2) × 3 + 2 = 17, the last of the 18 bytes.
    EXPECT_EQ(b->pixel(2, 1)[2], 18);
    b->forget();
    // An empty file, an unsupported format and an id that was never set must all behave alike:
    // size 0 and no crash when a control draws them.
    for (int id : {301, 302, 12345}) {
        CBitmap* missing = new CBitmap(id);
        EXPECT_EQ(missing->getWidth(), 0) << id;
        EXPECT_EQ(missing->getHeight(), 0) << id;
        auto* c = new Probe(CRect(10, 10, 30, 30), missing, 7);
        missing->forget();
        frame->addView(c);
    }
    headless::paint(frame.get());
    EXPECT_EQ(frame->pixel(10, 10)[0], 200);  // still the background
}

TEST_F(FrameTest, HoldersOfOneResourceShareItsPixelsDecodedOnceAndKeepCountsOfTheirOwn) {
    const std::uint8_t rgb[2 * 2 * 3] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    headless::setBitmapResource(310, headless::makeBmp(2, 2, rgb));
    // The counter runs on across tests, so the checks compare with this starting value.
    const int decodes = CBitmap::decodeCount();
    CBitmap* a = new CBitmap(310);
    CBitmap* b = new CBitmap(310);
    EXPECT_EQ(a->getWidth(), 2);
    EXPECT_EQ(b->getHeight(), 2);
    EXPECT_EQ(CBitmap::decodeCount(), decodes) << "the size comes from the header alone";
    // The frame's background is alive at this point, so bitmaps made from plain pixels are not
    // counted as images.
    EXPECT_EQ(CBitmap::liveImageCount(), 0);

    // The first request for a pixel does the decoding, and b then gets the very same address
    // without a second one.
    ASSERT_NE(a->pixel(0, 0), nullptr);
    EXPECT_EQ(b->pixel(0, 0), a->pixel(0, 0));
    EXPECT_EQ(CBitmap::decodeCount(), decodes + 1);
    EXPECT_EQ(CBitmap::liveImageCount(), 1);

    a->remember();
    EXPECT_EQ(a->getNbReference(), 2);
    EXPECT_EQ(b->getNbReference(), 1);
    a->forget();
    a->forget();  // a is gone; b still shows the pixels
    EXPECT_EQ(b->pixel(1, 1)[2], 12);
    EXPECT_EQ(CBitmap::liveImageCount(), 1);
    b->forget();  // the last holder frees them
    EXPECT_EQ(CBitmap::liveImageCount(), 0);

    CBitmap* c = new CBitmap(310);
    EXPECT_EQ(c->pixel(1, 0)[0], 4);
    // Nothing is kept once the last holder has gone, so a new holder decodes again: twice in this
    // test.
    EXPECT_EQ(CBitmap::decodeCount(), decodes + 2);
    c->forget();
}

TEST_F(FrameTest, ThreadsLoadingOneResourceAtOnceDecodeItOnce) {
    constexpr int kThreads = 8;
    const int decodes = CBitmap::decodeCount();
    // Holds the threads back until all have been started, so that their loads overlap as much as
    // possible.
    std::atomic<bool> go{false};
    CBitmap* bitmaps[kThreads] = {};
    const std::uint8_t* seen[kThreads] = {};
    std::thread threads[kThreads];
    for (int i = 0; i < kThreads; ++i)
        threads[i] = std::thread([&, i] {
            while (!go.load()) std::this_thread::yield();
            // Each thread writes to its own slot, so no lock is needed. The bitmaps are kept until
            // after the join; released earlier, the pixels could be freed and decoded again by a
            // slower thread.
            bitmaps[i] = new CBitmap(128);
            seen[i] = bitmaps[i]->pixel(0, 0);
        });
    go.store(true);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(CBitmap::decodeCount(), decodes + 1);
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_NE(seen[i], nullptr);
        EXPECT_EQ(seen[i], seen[0]) << i;
        // Released after its address was compared, while slot 0's address stays a plain value to
        // compare with.
        bitmaps[i]->forget();
    }
    EXPECT_EQ(CBitmap::liveImageCount(), 0);
}

TEST_F(FrameTest, ThePanelBitmapsAreEmbedded) {
    CBitmap* bg = new CBitmap(128);
    EXPECT_EQ(bg->getWidth(), 375);
    EXPECT_EQ(bg->getHeight(), 254);
    bg->forget();
}

TEST_F(FrameTest, NothingIsDrawnBeforeTheFirstPaintThenTheWholePanel) {
    Probe* a = add(CRect(10, 10, 30, 30), 1);
    a->setValue(0.3f);
    // The value has changed, yet idle must not draw it, because the window has not asked for its
    // first paint.
    frame->idle();
    EXPECT_EQ(a->draws, 0);
    EXPECT_EQ(headless::presentCount(frame.get()), 0u);
    EXPECT_EQ(frame->pixel(0, 0)[0], 0);  // the buffer is still blank

    headless::paint(frame.get());
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(frame->pixel(0, 0)[0], 200);
    EXPECT_EQ(frame->pixel(10, 10)[0], 1);
    // Drawing leaves out the right and bottom edges, whereas a press on them still counts as
    // inside.
    EXPECT_EQ(frame->pixel(30, 30)[0], 200);  // right and bottom edges lie outside the drawing
    EXPECT_EQ(headless::presentedArea(frame.get()), CRect(0, 0, 120, 80));
    EXPECT_EQ(headless::screenPixel(frame.get(), 15, 15)[0], 1);
}

TEST_F(FrameTest, IdleRedrawsOnlyTheControlsWhoseValueChangedThroughOneContext) {
    Probe* a = add(CRect(10, 10, 30, 30), 1);
    Probe* b = add(CRect(40, 10, 60, 30), 2);
    headless::paint(frame.get());
    // The first paint has already presented once, so later checks count from here.
    const unsigned presents = headless::presentCount(frame.get());

    frame->idle();
    EXPECT_EQ(headless::presentCount(frame.get()), presents);  // nothing changed, nothing drawn

    b->setValue(0.7f);
    frame->idle();
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 2);
    // A whole idle presents once, through the one context it draws with.
    EXPECT_EQ(headless::presentCount(frame.get()), presents + 1);

    b->setValue(0.7f);  // the same value again
    a->setValue(0.2f);
    // A control is compared with the value it last drew, so a change that is undone before the
    // idle costs no redraw.
    a->setValue(0.0f);  // back to the value it last drew
    frame->idle();
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 2);

    // NaN is unequal even to itself, so a plain comparison with the last drawn value would call
    // the control changed for ever.
    b->setValue(NAN);  // a host's NaN is drawn once, not at every idle
    frame->idle();
    frame->idle();
    EXPECT_EQ(b->draws, 3);

    a->update(nullptr);  // no context: nothing drawn, still changed
    a->setValue(0.4f);
    a->update(nullptr);
    EXPECT_EQ(a->draws, 1);
    EXPECT_TRUE(a->isDirty());
    CDrawContext context(frame.get());
    // With a context the waiting change is drawn, and that is what clears the dirty state.
    a->update(&context);
    EXPECT_EQ(a->draws, 2);
    EXPECT_FALSE(a->isDirty());
}

TEST_F(FrameTest, APressGoesToTheLastAddedControlContainingItWithEdgesInside) {
    add(CRect(10, 10, 50, 50), 1);
    add(CRect(30, 30, 70, 70), 2);  // overlaps the first one
    // The areas share (30, 30) to (50, 50), where the later control wins; (50, 50) is a corner of
    // the first and still goes to the second. One step past the edge, at (71, 70), nobody gets the
    // press.
    const struct {
        CPoint p;
        long buttons;
        std::vector<long> got;
    } cases[] = {
        {CPoint(20, 20), kMouseLeft, {1}},   {CPoint(40, 40), kMouseLeft, {2}},  // both contain it: the later one
        {CPoint(50, 50), kMouseRight, {2}},                                      // any button reaches the control
        {CPoint(10, 10), kMouseMiddle, {1}},                                     // top-left corner
        {CPoint(50, 20), kMouseLeft, {1}},                                       // right edge
        {CPoint(20, 50), kMouseLeft, {1}},                                       // bottom edge
        {CPoint(70, 70), kMouseLeft, {2}},   {CPoint(71, 70), kMouseLeft, {}},
        {CPoint(5, 5), kMouseLeft, {}},      {CPoint(20, 20), kModifierShift, {}},  // no button at all
    };
    for (const auto& c : cases) {
        routeLog.clear();
        headless::press(frame.get(), c.p, c.buttons);
        EXPECT_EQ(routeLog, c.got) << c.p.x << "," << c.p.y;
    }
}

TEST_F(FrameTest, APressDropsTheFocusAndTheModalViewTakesPressesInsideIt) {
    Probe* a = add(CRect(10, 10, 30, 30), 1);
    Probe* modal = add(CRect(0, 0, 60, 60), 2);
    // Added after the modal view and inside it, so by the usual order it would win the press at
    // (45, 45).
    add(CRect(40, 40, 50, 50), 3);
    frame->setEditView(a);
    headless::press(frame.get(), CPoint(100, 70), kMouseLeft);  // outside every control
    EXPECT_EQ(frame->getEditView(), nullptr);

    EXPECT_TRUE(frame->setModalView(modal));
    EXPECT_FALSE(frame->setModalView(a));  // one at a time
    routeLog.clear();
    headless::press(frame.get(), CPoint(45, 45), kMouseLeft);   // inside the modal view and control 3
    headless::press(frame.get(), CPoint(100, 70), kMouseLeft);  // outside it
    // One entry for two presses: the one outside the modal view is dropped and not passed to the
    // controls.
    EXPECT_EQ(routeLog, (std::vector<long>{2}));
    frame->setModalView(nullptr);
    routeLog.clear();
    headless::press(frame.get(), CPoint(45, 45), kMouseLeft);
    EXPECT_EQ(routeLog, (std::vector<long>{3}));
}

TEST_F(FrameTest, KeysGoToTheEditViewThenTheModalViewThenTheControlsFromLastToFirst) {
    Probe* a = add(CRect(0, 0, 10, 10), 1, true);
    add(CRect(10, 0, 20, 10), 2, false);
    Probe* c = add(CRect(20, 0, 30, 10), 3, false);
    VstKeyCode key{0, VKEY_UP, 0};

    EXPECT_TRUE(frame->onKeyDown(key));
    EXPECT_EQ(routeLog, (std::vector<long>{3, 2, 1}));  // the first one that takes it ends the search

    routeLog.clear();
    frame->setEditView(c);
    // The focus still comes before the modal view: c is asked first and refuses, then a takes the
    // key.
    frame->setModalView(a);
    frame->onKeyDown(key);
    EXPECT_EQ(routeLog, (std::vector<long>{3, 1}));

    routeLog.clear();
    a->takesKeys = false;
    EXPECT_FALSE(frame->onKeyDown(key));
    // When both refuse, the walk over all controls still follows, so a and c are each asked a
    // second time.
    EXPECT_EQ(routeLog, (std::vector<long>{3, 1, 3, 2, 1}));
}

TEST_F(FrameTest, KeyUpsTakeTheSameRouteToTheViewsKeyUpHandlers) {
    Probe* a = add(CRect(0, 0, 10, 10), 1, true);
    add(CRect(10, 0, 20, 10), 2, false);
    VstKeyCode key{0, VKEY_UP, 0};

    EXPECT_TRUE(frame->onKeyUp(key));
    // Control 2 was added last and is asked first; it refuses, and control 1 takes the key.
    EXPECT_EQ(routeLog, (std::vector<long>{-2, -1}));

    routeLog.clear();
    a->takesKeys = false;
    frame->setEditView(a);
    EXPECT_FALSE(frame->onKeyUp(key));
    // The focused view refuses, then comes round again at the end of the walk from last to first.
    EXPECT_EQ(routeLog, (std::vector<long>{-1, -2, -1}));
}

TEST_F(FrameTest, WhileAModalViewIsShownIdleRedrawsOnlyIt) {
    Probe* a = add(CRect(10, 10, 30, 30), 1);
    Probe* modal = add(CRect(40, 10, 60, 30), 2);
    headless::paint(frame.get());
    frame->setModalView(modal);
    a->setValue(0.5f);
    modal->setValue(0.5f);
    frame->idle();
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(modal->draws, 2);
    frame->setModalView(nullptr);
    frame->idle();
    // The value set under the modal view was not lost: the control stayed changed and is drawn
    // once the modal view is gone.
    EXPECT_EQ(a->draws, 2);
}

TEST_F(FrameTest, QueuedPaintsAndPressesArriveAtTheFramesIdle) {
    add(CRect(10, 10, 30, 30), 1);
    headless::postPaint(frame.get());
    headless::postPress(frame.get(), CPoint(20, 20), kMouseLeft);
    // Posting only queues the paint and the press; neither is handled until the idle below.
    EXPECT_FALSE(frame->isPainted());
    frame->idle();
    EXPECT_TRUE(frame->isPainted());
    EXPECT_EQ(routeLog, (std::vector<long>{1}));
    EXPECT_EQ(headless::parentOf(frame.get()), &parent);
}
