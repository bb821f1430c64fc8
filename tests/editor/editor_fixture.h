// An effect with its editor on the headless back end, the recording host, and the expected panel pixels.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "editor/compressor_editor.h"
#include "editor/editor_layout.h"
#include "plugin/compressor_effect.h"
#include "tests/support/recording_host.h"
#include "view/headless.h"

namespace editor_testing {

// A decoded copy of one bitmap resource.
struct Image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    explicit Image(int resourceId);
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// What the panel must show: the background with each control's frame copied over its rectangle.
class PanelPicture {
public:
    PanelPicture();  // the background alone
    // The background with every control's frame: the IN button, both trims, compression, both meters.
    PanelPicture(int onOffFrame, int trimFrame, int compressionFrame, int meterFrame = 0);
    void overlay(const ControlLayout& layout, int frame);
    void overlayPage();  // the about page over the whole panel
    std::uint8_t at(int x, int y, int c) const { return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c]; }
    int width, height;

private:
    std::vector<std::uint8_t> rgb;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0);
    void openEditor();  // opens into a fake parent window and delivers the first paint
    void idle() { dispatch(effEditIdle); }

    CompressorEditor* editor() const { return static_cast<CompressorEditor*>(effect->getEditor()); }
    CFrame* frame() const { return editor()->getFrame(); }
    CControl* controlWithTag(long tag, int nth = 0) const;
    std::vector<testing_support::HostCall> calls() const { return hostSide.calls(); }
    std::vector<testing_support::HostCall> callsWith(VstInt32 opcode) const { return hostSide.callsWith(opcode); }
    void clearCalls();
    // Counts the pixels where the frame's back buffer differs from the picture.
    int differingPixels(const PanelPicture& picture, const CRect& area = CRect(0, 0, 375, 254)) const;

    testing_support::RecordingHost hostSide;
    std::unique_ptr<CompressorEffect> effect;
    // At each audioMasterAutomate since the last clearCalls, the value the control of its index showed.
    std::vector<float> controlValuesWhenAutomated;
    int parentWindow = 0;
};

CPoint centreOf(const ControlLayout& layout, int size);

}  // namespace editor_testing
