// Shared set-up of the editor tests: the effect, the host log and pictures of what the panel must show.
#include "tests/editor/editor_fixture.h"

namespace editor_testing {

// Copies width * height * 3 bytes in one run from pixel (0, 0), so it needs rows stored top first
// with no padding between them. Owning the copy lets the bitmap go before the constructor returns.
Image::Image(int resourceId) {
    CBitmap* bitmap = new CBitmap(resourceId);
    width = bitmap->getWidth();
    height = bitmap->getHeight();
    rgb.assign(bitmap->pixel(0, 0), bitmap->pixel(0, 0) + static_cast<std::size_t>(width) * height * 3);
    // Drops the reference that new gave; kept, it would show up in TearDown's liveCount check.
    bitmap->forget();
}

PanelPicture::PanelPicture() {
    Image background(kBmpBackground);
    width = background.width;
    height = background.height;
    rgb = background.rgb;
}

PanelPicture::PanelPicture(int onOffFrame, int trimFrame, int compressionFrame, int meterFrame) : PanelPicture() {
    overlay(kOnOffButtonLayout, onOffFrame);
    overlay(kInputKnobLayout, trimFrame);
    overlay(kOutputKnobLayout, trimFrame);
    overlay(kCompressionKnobLayout, compressionFrame);
    overlay(kInputMeterLayout, meterFrame);
    overlay(kOutputMeterLayout, meterFrame);
}

void PanelPicture::overlay(const ControlLayout& layout, int frame) {
    Image strip(layout.bitmap);
    // Frames are stacked top to bottom in the strip: with h = 86, frame 2 starts at row 172.
    const int h = strip.height / layout.frames;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < strip.width; ++x)
            for (int c = 0; c < 3; ++c)
                rgb[(static_cast<std::size_t>(layout.y + y) * width + layout.x + x) * 3 + c] =
                    strip.at(x, frame * h + y)[c];
}

void PanelPicture::overlayPage() { rgb = Image(kBmpAbout).rgb; }

void EditorTest::SetUp() {
    headless::reset();
    // Looks at the control while the host call is still running, which is how a test can tell that
    // the control changed before the host was told. It takes the index from the last recorded
    // call, so recording must come before act.
    hostSide.act = [this](AEffect*, VstInt32 opcode) {
        if (opcode != audioMasterAutomate) return;
        float value = -1.0f;
        if (editor()->getFrame())
            if (CControl* c = controlWithTag(hostSide.calls().back().index)) value = c->getValue();
        // Pushed even when no control was found, as -1, so entry i belongs to the i-th
        // audioMasterAutomate.
        controlValuesWhenAutomated.push_back(value);
    };
    effect = testing_support::construct<CompressorEffect>(hostSide);
}

void EditorTest::TearDown() {
    // The effect goes first, since the counts below can reach zero only once its editor has let go
    // of its window and bitmaps.
    effect.reset();
    EXPECT_EQ(headless::openWindows(), 0);
    EXPECT_EQ(CBitmap::liveCount(), 0);
}

void EditorTest::clearCalls() {
    hostSide.clearCalls();
    controlValuesWhenAutomated.clear();
}

VstIntPtr EditorTest::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    AEffect* record = effect->getAeffect();
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

void EditorTest::openEditor() {
    ASSERT_EQ(dispatch(effEditOpen, 0, 0, &parentWindow), 1);
    ASSERT_NE(frame(), nullptr);
    headless::paint(frame());
}

CControl* EditorTest::controlWithTag(long tag, int nth) const {
    // nth drops only on a tag match, so controlWithTag(kMeterTag, 1) passes the first meter and
    // returns the second.
    for (int i = 0; i < frame()->getNbViews(); ++i)
        if (auto* control = dynamic_cast<CControl*>(frame()->getView(i)))
            if (control->getTag() == tag && nth-- == 0) return control;
    return nullptr;
}

int EditorTest::differingPixels(const PanelPicture& picture, const CRect& area) const {
    int differing = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x) {
            const std::uint8_t* shown = frame()->pixel(x, y);
            for (int c = 0; c < 3; ++c)
                if (shown[c] != picture.at(x, y, c)) {
                    ++differing;
                    break;
                }
        }
    return differing;
}

CPoint centreOf(const ControlLayout& layout, int size) { return CPoint(layout.x + size / 2, layout.y + size / 2); }

}  // namespace editor_testing
