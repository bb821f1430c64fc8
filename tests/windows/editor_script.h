// The mouse script both runs replay on the editor: the Linux one on the headless back end, the Wine one
// with synthesized input; after each step both save the panel and the four parameter values.
#pragma once

#include "vst2/aeffect.h"

namespace winhost {

struct PanelPoint {
    int x, y;  // panel pixels, origin at the top left
};

struct EditorStep {
    const char* name;    // also the screenshot's file name: editor-<name>.bmp
    VstIntPtr knobMode;  // sent with effSetEditKnobMode before the step; -1 sends nothing
    PanelPoint press;    // where the left button goes down
    PanelPoint path[8];  // pointer positions while it is held, in order
    int pathLength;      // 0: a click
};

constexpr int kEditorWidth = 375;
constexpr int kEditorHeight = 254;

// Step 0 is the panel as opened, with no input.
constexpr EditorStep kEditorSteps[] = {
    {"opened", -1, {0, 0}, {}, -1},
    // IN button (7, 36, 41, 94): on -> off.
    {"in-off", -1, {24, 65}, {}, 0},
    // Compression knob centred at (122, 135), circular mode: from straight up (0.5) a quarter turn
    // clockwise to straight right (5/6).
    {"compression-turn",
     -1,
     {122, 105},
     {{128, 106}, {134, 108}, {140, 111}, {145, 116}, {149, 122}, {151, 128}, {152, 135}},
     7},
    // Input trim (216, 178, 262, 224), linear mode: 40 pixels up from 0.5 gives 0.7.
    {"input-trim-up",
     2,
     {239, 201},
     {{239, 196}, {239, 191}, {239, 186}, {239, 181}, {239, 176}, {239, 171}, {239, 166}, {239, 161}},
     8},
    // The about page from its hot area (345, 42, 365, 62), and a press anywhere to close it.
    {"about-shown", -1, {355, 52}, {}, 0},
    {"about-closed", -1, {100, 200}, {}, 0},
};
constexpr int kEditorStepCount = sizeof kEditorSteps / sizeof kEditorSteps[0];

}  // namespace winhost
