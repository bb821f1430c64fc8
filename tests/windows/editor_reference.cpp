// The editor on the headless back end, driven by the Windows host's mouse script: writes the back buffer
// after each step and the four parameter values, the references for the screenshots taken under Wine.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/compressor_effect.h"
#include "resources/resource_ids.h"
#include "tests/windows/check_table.h"
#include "tests/windows/editor_script.h"
#include "tests/windows/test_files.h"
#include "view/cbitmap.h"
#include "view/cframe.h"
#include "view/headless.h"
#include "view/view.h"

namespace {

VstIntPtr VSTCALLBACK hostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

VstIntPtr dispatch(AEffect* effect, VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr) {
    return effect->dispatcher(effect, opcode, 0, value, ptr, 0.0f);
}

// A host's idle calls between user actions, with the clock moving as it would.
void idle(AEffect* effect) {
    for (int i = 0; i < 20; ++i) {
        headless::advanceTime(15);
        dispatch(effect, effEditIdle);
    }
}

winhost::Image backBuffer(const CFrame& frame) {
    winhost::Image image;
    image.width = frame.getWidth();
    image.height = frame.getHeight();
    for (int y = 0; y < image.height; ++y)
        image.rgb.insert(image.rgb.end(), frame.getRow(y), frame.getRow(y) + 3 * image.width);
    return image;
}

bool equalsBitmap(const winhost::Image& image, int resourceId) {
    CBitmap* bitmap = new CBitmap(resourceId);
    bool equal = bitmap->getWidth() == image.width && bitmap->getHeight() == image.height;
    for (int y = 0; equal && y < image.height; ++y)
        equal = std::memcmp(bitmap->pixel(0, y), image.pixel(0, y), 3 * image.width) == 0;
    bitmap->forget();
    return equal;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tamberlow-editor-reference <reference dir>\n");
        return 2;
    }
    const std::string dir = argv[1];
    headless::reset();
    wincheck::beginGroup("open");
    auto* instance = new CompressorEffect(hostCallback);
    AEffect* effect = instance->getAeffect();
    CHECK_EQ(effect->flags, effFlagsHasEditor | effFlagsHasVu | effFlagsCanReplacing);
    auto* editor = static_cast<AEffGUIEditor*>(instance->getEditor());
    if (!CHECK(editor != nullptr)) return wincheck::summary();
    static char parentWindow;  // the headless back end takes any parent
    CHECK(dispatch(effect, effEditOpen, 0, &parentWindow) != 0);
    CFrame* frame = editor->getFrame();
    if (!CHECK(frame != nullptr && frame->getWidth() == winhost::kEditorWidth &&
               frame->getHeight() == winhost::kEditorHeight))
        return wincheck::summary();
    headless::paint(frame);

    std::vector<float> values;
    winhost::Image beforeAbout;
    for (const winhost::EditorStep& step : winhost::kEditorSteps) {
        wincheck::beginGroup(step.name);
        if (step.knobMode >= 0) dispatch(effect, effSetEditKnobMode, step.knobMode);
        if (step.pathLength >= 0) {
            // Every poll of a drag loop takes the next position; the last one has the button up.
            std::vector<headless::MouseStep> script;
            for (int i = 0; i < step.pathLength; ++i)
                script.push_back({CPoint(step.path[i].x, step.path[i].y), kMouseLeft});
            const winhost::PanelPoint end = step.pathLength ? step.path[step.pathLength - 1] : step.press;
            script.push_back({CPoint(end.x, end.y), 0});
            headless::scriptMouse(script);
            CHECK(headless::press(frame, CPoint(step.press.x, step.press.y), kMouseLeft));
        }
        idle(effect);
        const winhost::Image image = backBuffer(*frame);
        CHECK(winhost::writeBmp(dir + "/editor-" + step.name + ".bmp", image));
        for (VstInt32 i = 0; i < 4; ++i) values.push_back(effect->getParameter(effect, i));

        // What each step must have done, so a broken script cannot make a matching pair of wrong images.
        const std::string name = step.name;
        const float* v = &values[values.size() - 4];
        if (name == "opened") {
            CHECK(std::memcmp(image.pixel(0, 0), frame->getBackground()->pixel(0, 0), 3) == 0);
            CHECK_EQ(v[kOnOff], 1.0f);
        } else if (name == "in-off") {
            CHECK_EQ(v[kOnOff], 0.0f);
        } else if (name == "compression-turn") {
            CHECK_NEAR(v[kCompression], 5.0 / 6.0, 1e-6);
        } else if (name == "input-trim-up") {
            CHECK_NEAR(v[kInputGain], 0.7, 1e-6);
            CHECK_NEAR(v[kCompression], 5.0 / 6.0, 1e-6);
        } else if (name == "about-shown") {
            CHECK(equalsBitmap(image, kBmpAbout));
        } else if (name == "about-closed") {
            CHECK(image.rgb == beforeAbout.rgb);  // hiding the page redraws the panel as it was
        }
        if (name == "input-trim-up") beforeAbout = image;
    }
    wincheck::beginGroup("values");
    CHECK(winhost::writeFloats(dir + "/editor-values.f32", values));
    dispatch(effect, effEditClose);
    dispatch(effect, effClose);
    return wincheck::summary();
}
