// The editor in a window of this host under Wine: opened as a child of the host's window, driven with
// synthesized mouse input, and its pixels compared with the Linux build's headless back buffer.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/windows/boundary_checks.h"
#include "tests/windows/check_table.h"
#include "tests/windows/editor_script.h"
#include "tests/windows/loaded_module.h"
#include "tests/windows/test_files.h"

namespace winhost {

namespace {

// Opens the module's editor inside a real window, plays scripted mouse steps on it and checks
// pixels, parameter values and host calls after them. The main thread acts as the host, pumping
// messages and calling the editor's idle, while a second thread moves the cursor and presses the
// button for the length of one step. After each step runEditorChecks waits, takes a screenshot
// through GDI, saves it and compares it with the reference image. Steps build on each other, since
// one effect and one panel serve them all. At the end come closing, opening without a usable
// parent and opening twice.
LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND createHostWindow() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = hostWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    windowClass.lpszClassName = "TamberlowTestHostWindow";
    // Called again for each further host window; a repeated registration fails, and the result is
    // ignored because the class from the first call is still there.
    RegisterClassA(&windowClass);
    RECT frame = {0, 0, kEditorWidth + 40, kEditorHeight + 40};
    // Grows the wanted client area by borders and caption. Left and top become negative, which is
    // why the width below is right minus left.
    AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
    HWND window = CreateWindowExA(0, windowClass.lpszClassName, "Tamberlow test host",
                                  WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 20, 20, frame.right - frame.left,
                                  frame.bottom - frame.top, nullptr, nullptr, windowClass.hInstance, nullptr);
    if (window) {
        ShowWindow(window, SW_SHOW);
        UpdateWindow(window);
        // The simulated clicks go to whatever window lies under the cursor, so this one should be
        // visible and in front.
        SetForegroundWindow(window);
    }
    return window;
}

// Handles what is queued and returns as soon as the queue is empty, without waiting for more.
void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// What a host does between user actions: handle the window messages and call the editor's idle.
void idleFor(AEffect* effect, DWORD milliseconds) {
    // The unsigned subtraction below stays right when the tick counter wraps: from 0xFFFFFFF0 to
    // 0x10 it gives 32.
    const DWORD start = GetTickCount();
    do {
        pumpMessages();
        dispatch(effect, effEditIdle);
        Sleep(15);
    } while (GetTickCount() - start < milliseconds);
    // Handles messages that the last idle call or the sleep after it left in the queue.
    pumpMessages();
}

// The window's pixels, read back through GDI as a screenshot tool does.
Image screenshot(HWND window) {
    Image image;
    RECT client;
    GetClientRect(window, &client);
    image.width = client.right;
    image.height = client.bottom;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.width;
    info.bmiHeader.biHeight = -image.height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC windowDc = GetDC(window);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    // The section gives direct access to the pixel memory. At 32 bits per pixel rows need no
    // padding, so one running index covers the whole image.
    HBITMAP target = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (target && bits) {
        HGDIOBJ previous = SelectObject(memoryDc, target);
        BitBlt(memoryDc, 0, 0, image.width, image.height, windowDc, 0, 0, SRCCOPY);
        // GDI may batch drawing calls, so the copy has to be finished before the memory is read
        // directly.
        GdiFlush();
        image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
        const auto* bgrx = static_cast<const std::uint8_t*>(bits);
        for (std::size_t i = 0; i < static_cast<std::size_t>(image.width) * image.height; ++i) {
            // The memory holds blue, green, red and an unused byte; the image wants red first.
            image.rgb[3 * i] = bgrx[4 * i + 2];
            image.rgb[3 * i + 1] = bgrx[4 * i + 1];
            image.rgb[3 * i + 2] = bgrx[4 * i];
        }
        // A bitmap cannot be deleted while it is selected into a device context, so the old one
        // goes back first.
        SelectObject(memoryDc, previous);
        DeleteObject(target);
    }
    DeleteDC(memoryDc);
    ReleaseDC(window, windowDc);
    return image;
}

// Sends no position: the button acts wherever SetCursorPos last put the cursor.
void sendButton(DWORD flags) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

// Plays one step's press, moves and release on its own thread, since a knob's drag loop holds the
// host's thread from the press to the release.
struct Robot {
    HWND panel;
    const EditorStep* step;
};

// SetCursorPos takes screen coordinates, while the script gives points inside the panel.
POINT toScreen(HWND panel, PanelPoint p) {
    POINT point = {p.x, p.y};
    ClientToScreen(panel, &point);
    return point;
}

// The pauses give the host's thread time to handle each event before the next one. A step takes
// about 600 ms plus 60 ms for each path point; with a path length of 0 it is a plain click.
DWORD WINAPI playStep(LPVOID parameter) {
    const Robot& robot = *static_cast<const Robot*>(parameter);
    const POINT press = toScreen(robot.panel, robot.step->press);
    SetCursorPos(press.x, press.y);
    Sleep(100);
    sendButton(MOUSEEVENTF_LEFTDOWN);
    Sleep(200);
    for (int i = 0; i < robot.step->pathLength; ++i) {
        const POINT to = toScreen(robot.panel, robot.step->path[i]);
        SetCursorPos(to.x, to.y);
        Sleep(60);
    }
    Sleep(200);
    sendButton(MOUSEEVENTF_LEFTUP);
    // Keeps the thread alive a little longer, so that play is still pumping when the release
    // arrives.
    Sleep(100);
    return 0;
}

void play(AEffect* effect, HWND panel, const EditorStep& step) {
    // Lives on this function's stack and is used by the other thread, so play must not return
    // before that thread has ended.
    Robot robot{panel, &step};
    HANDLE thread = CreateThread(nullptr, 0, playStep, &robot, 0, nullptr);
    if (!CHECK(thread != nullptr)) return;
    // Wakes when the thread ends, when a message arrives or after 20 ms. Only the first ends the
    // loop; the others pump messages and call idle, so the editor keeps running during the step.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, 20, QS_ALLINPUT) != WAIT_OBJECT_0) {
        pumpMessages();
        dispatch(effect, effEditIdle);
    }
    CloseHandle(thread);
}

// Counts calls of whichever opcode is passed, not just automation, over the host's whole record.
int countAutomation(const RecordingHost& host, VstInt32 opcode, VstInt32 index) {
    int count = 0;
    for (const HostCall& call : host.calls)
        if (call.opcode == opcode && call.index == index) ++count;
    return count;
}

void compareWithReference(const Image& shot, const std::string& referencePath) {
    Image reference;
    if (!CHECK(readBmp(referencePath, reference))) {
        std::printf("no reference image %s\n", referencePath.c_str());
        return;
    }
    // Sizes have to match first, as the loops use one pair of coordinates for both images.
    if (!CHECK(shot.width == reference.width && shot.height == reference.height)) return;
    int differing = 0, firstX = -1, firstY = -1;
    for (int y = 0; y < shot.height; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (std::memcmp(shot.pixel(x, y), reference.pixel(x, y), 3) != 0) {
                // Keeps the position of the first difference in row order for the report. No
                // tolerance is given: one differing pixel fails the check.
                if (differing++ == 0) {
                    firstX = x;
                    firstY = y;
                }
            }
    if (differing) {
        const std::uint8_t* a = shot.pixel(firstX, firstY);
        const std::uint8_t* b = reference.pixel(firstX, firstY);
        std::printf("%d pixels differ from %s, the first at (%d, %d): %d %d %d, reference %d %d %d\n", differing,
                    referencePath.c_str(), firstX, firstY, a[0], a[1], a[2], b[0], b[1], b[2]);
    }
    CHECK_EQ(differing, 0);
}

}  // namespace

int runEditorChecks(const std::string& modulePath, const std::string& referenceDir, const std::string& outputDir) {
    wincheck::beginGroup("editor: load");
    LoadedModule module;
    if (!CHECK(module.load(modulePath))) {
        std::printf("%s\n", module.error().c_str());
        return wincheck::summary();
    }
    RecordingHost host;
    AEffect* effect = module.instantiate(host);
    if (!CHECK(effect != nullptr)) return wincheck::summary();
    CHECK_EQ(effect->flags, effFlagsHasEditor | effFlagsHasVu | effFlagsCanReplacing);

    wincheck::beginGroup("editor: open");
    ERect* rect = nullptr;
    CHECK_EQ(dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
    if (CHECK(rect != nullptr)) {
        CHECK_EQ(rect->top, 0);
        CHECK_EQ(rect->left, 0);
        CHECK_EQ(rect->bottom, kEditorHeight);
        CHECK_EQ(rect->right, kEditorWidth);
    }
    HWND hostWindow = createHostWindow();
    if (!CHECK(hostWindow != nullptr)) return wincheck::summary();
    CHECK(dispatch(effect, effEditOpen, 0, 0, hostWindow) != 0);
    // The host window has no children of its own, so the first child found is the panel that the
    // open call created.
    HWND panel = GetWindow(hostWindow, GW_CHILD);
    if (!CHECK(panel != nullptr)) {
        dispatch(effect, effClose);
        return wincheck::summary();
    }
    CHECK(GetParent(panel) == hostWindow);
    CHECK((GetWindowLongA(panel, GWL_STYLE) & WS_CHILD) != 0);
    CHECK(IsWindowVisible(panel));
    RECT client;
    GetClientRect(panel, &client);
    CHECK_EQ(client.right, kEditorWidth);
    CHECK_EQ(client.bottom, kEditorHeight);

    // Four parameter values per step, in step order: step 2, parameter 3 is at index 11.
    std::vector<float> expectedValues(4 * kEditorStepCount);
    const bool haveValues = readFloats(referenceDir + "/editor-values.f32", expectedValues);
    CHECK(haveValues);
    for (int s = 0; s < kEditorStepCount; ++s) {
        const EditorStep& step = kEditorSteps[s];
        wincheck::beginGroup((std::string("editor: ") + step.name).c_str());
        // A negative mode sends nothing, so the mode set by an earlier step stays in force.
        if (step.knobMode >= 0) dispatch(effect, effSetEditKnobMode, 0, step.knobMode);
        // A negative path length means a step without mouse input, which only waits and is
        // compared.
        if (step.pathLength >= 0) play(effect, panel, step);
        // Gives the editor time to repaint before its pixels are read.
        idleFor(effect, 300);
        const Image shot = screenshot(panel);
        // Saved before the comparison, so the picture is there to look at when the check fails.
        CHECK(writeBmp(outputDir + "/editor-" + step.name + ".bmp", shot));
        compareWithReference(shot, referenceDir + "/editor-" + step.name + ".bmp");
        // If the values could not be read, that one failure is counted and the images are still
        // compared.
        for (VstInt32 i = 0; i < 4 && haveValues; ++i)
            CHECK_EQ(effect->getParameter(effect, i), expectedValues[4 * s + i]);
    }

    wincheck::beginGroup("editor: host calls");
    // The button and the knobs told the host; the about page did not.
    CHECK_EQ(countAutomation(host, audioMasterAutomate, 3), 1);
    // A drag reports as often as mouse moves get through, which depends on timing, so only a
    // minimum is fixed. Begin and end must come exactly once per knob.
    CHECK(countAutomation(host, audioMasterAutomate, 0) >= 1);
    CHECK_EQ(countAutomation(host, audioMasterBeginEdit, 0), 1);
    CHECK_EQ(countAutomation(host, audioMasterEndEdit, 0), 1);
    CHECK_EQ(countAutomation(host, audioMasterBeginEdit, 1), 1);
    CHECK_EQ(countAutomation(host, audioMasterEndEdit, 1), 1);
    CHECK_EQ(countAutomation(host, audioMasterAutomate, 999), 0);

    wincheck::beginGroup("editor: close");
    dispatch(effect, effEditClose);
    pumpMessages();
    CHECK(!IsWindow(panel));
    CHECK(GetWindow(hostWindow, GW_CHILD) == nullptr);

    wincheck::beginGroup("editor: open without a window, open twice");
    // No parent, or one that is gone: no panel, and the editor stays closed.
    HWND gone = createHostWindow();
    // Leaves a handle that is not null but no longer names a window, the second way a parent can
    // be unusable.
    DestroyWindow(gone);
    CHECK_EQ(dispatch(effect, effEditOpen, 0, 0, nullptr), 0);
    CHECK_EQ(dispatch(effect, effEditOpen, 0, 0, gone), 0);
    // An answer of 0 to a key shows that the failed opens left the editor closed.
    CHECK_EQ(dispatch(effect, effEditKeyDown, 0, VKEY_UP), 0);
    // A second open without a close moves the panel to the new parent.
    HWND second = createHostWindow();
    CHECK_EQ(dispatch(effect, effEditOpen, 0, 0, hostWindow), 1);
    CHECK_EQ(dispatch(effect, effEditOpen, 0, 0, second), 1);
    pumpMessages();
    CHECK(GetWindow(hostWindow, GW_CHILD) == nullptr);
    HWND moved = GetWindow(second, GW_CHILD);
    // No next sibling means that the new parent holds exactly one panel.
    CHECK(moved != nullptr && GetWindow(moved, GW_HWNDNEXT) == nullptr);
    dispatch(effect, effEditClose);
    CHECK(GetWindow(second, GW_CHILD) == nullptr);
    DestroyWindow(second);
    // The effect is closed while its first host window still exists; that window goes last.
    dispatch(effect, effClose);
    DestroyWindow(hostWindow);
    pumpMessages();
    return wincheck::summary();
}

}  // namespace winhost
