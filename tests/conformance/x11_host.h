// The X11 side of a host for the editor tests: its own display connection and the parent windows it makes.
//
// Tests on it skip while the module has no editor, without a display, or without the XTest extension
// they press the mouse through.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <dirent.h>

#include <vector>

#include "tests/conformance/conformance_support.h"

namespace conformance {

constexpr int kPanelWidth = 375;
constexpr int kPanelHeight = 254;

// File descriptors of this process (a display connection is one).
inline int openDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir)) ++count;
        closedir(dir);
    }
    return count;
}

class X11HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            Instance probe;
            ASSERT_TRUE(probe);
            if (!probe.hasEditor()) GTEST_SKIP() << "the module has no editor yet";
        }
        display = XOpenDisplay(nullptr);
        if (!display) GTEST_SKIP() << "no X display (run under xvfb-run)";
        int event, error, major, minor;
        if (!XTestQueryExtension(display, &event, &error, &major, &minor)) GTEST_SKIP() << "no XTest extension";
    }

    void TearDown() override {
        for (Window w : parents) XDestroyWindow(display, w);
        if (display) XCloseDisplay(display);
    }

    // A mapped top-level window of the panel's size, as a host's editor window.
    Window makeParent(int x = 0, int y = 0) {
        const int screen = DefaultScreen(display);
        Window w = XCreateSimpleWindow(display, RootWindow(display, screen), x, y, kPanelWidth, kPanelHeight, 0,
                                       BlackPixel(display, screen), WhitePixel(display, screen));
        XMapWindow(display, w);
        XSync(display, False);
        parents.push_back(w);
        return w;
    }

    std::vector<Window> children(Window parent) {
        Window root, up, *list = nullptr;
        unsigned count = 0;
        XSync(display, False);
        std::vector<Window> result;
        if (XQueryTree(display, parent, &root, &up, &list, &count)) result.assign(list, list + count);
        if (list) XFree(list);
        return result;
    }

    Display* display = nullptr;
    std::vector<Window> parents;
};

}  // namespace conformance
