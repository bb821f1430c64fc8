// The bundle's UI in a host window under Xvfb, with a small host of ours on Debian's LV2 libraries: lilv reads the
// bundle and finds the UI as a host does, suil loads and instantiates it in an X11 container, and the DSP module runs
// behind the ports the UI writes. XTest plays the user's hand; the VST 2 module's editor is the reference for what the
// panel shows.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/ui/ui.h>
#include <suil/suil.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/conformance/conformance_support.h"
#include "tests/conformance/x11_host.h"

// Xlib after the headers above (its macros would clash with them).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#if defined(TAMBERLOW_HAVE_XRES)
#include <X11/extensions/XRes.h>
#endif

#include "lv2/ports.h"

namespace {

using namespace lv2_ports;
using conformance::kPanelHeight;
using conformance::kPanelWidth;

constexpr int kKnobLeft = 79, kKnobTop = 92, kKnobSize = 86;  // the compression knob
constexpr int kMeterLeft = 228, kMeterTop = 42, kMeterRight = 250, kMeterBottom = 154;
constexpr int kAboutX = 355, kAboutY = 52;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
void* handle(Window w) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(w)); }

// A file: URI of lilv's as a path.
std::string pathOf(const LilvNode* uri) {
    char* path = uri ? lilv_file_uri_parse(lilv_node_as_uri(uri), nullptr) : nullptr;
    std::string result = path ? path : "";
    lilv_free(path);
    return result;
}

// What lilv says of the bundle: the plug-in, the UI that suil can show in an X11 window (its URI, type, bundle and
// binary) and how suil would show it, and the features the UI declares.
class Bundle {
public:
    Bundle() : world(lilv_world_new()) {
        const std::string path = std::string(TAMBERLOW_LV2_BUNDLE_DIR) + "/";
        LilvNode* bundle = lilv_new_file_uri(world, nullptr, path.c_str());
        lilv_world_load_bundle(world, bundle);
        lilv_node_free(bundle);
        LilvNode* uri = lilv_new_uri(world, kPluginUri);
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
        lilv_node_free(uri);
        if (!plugin) return;
        uis = lilv_plugin_get_uis(plugin);
        LilvNode* x11 = lilv_new_uri(world, LV2_UI__X11UI);
        LILV_FOREACH(uis, i, uis) {
            const LilvUI* candidate = lilv_uis_get(uis, i);
            const LilvNode* type = nullptr;
            if (const unsigned quality = lilv_ui_is_supported(candidate, suil_ui_supported, x11, &type)) {
                ui = candidate;
                uiType = lilv_node_as_uri(type);
                wrapping = quality;
            }
        }
        lilv_node_free(x11);
        if (!ui) return;
        uiUri = lilv_node_as_uri(lilv_ui_get_uri(ui));
        uiBundle = pathOf(lilv_ui_get_bundle_uri(ui));
        uiBinary = pathOf(lilv_ui_get_binary_uri(ui));
    }
    ~Bundle() {
        if (uis) lilv_uis_free(uis);
        lilv_world_free(world);
    }

    // The UI's objects of a property, as URIs.
    std::vector<std::string> uiProperty(const char* property) const {
        std::vector<std::string> result;
        LilvNode* p = lilv_new_uri(world, property);
        LilvNodes* values = lilv_world_find_nodes(world, lilv_ui_get_uri(ui), p, nullptr);
        LILV_FOREACH(nodes, i, values)
        result.push_back(lilv_node_as_uri(lilv_nodes_get(values, i)));
        lilv_nodes_free(values);
        lilv_node_free(p);
        return result;
    }

    LilvWorld* world;
    const LilvPlugin* plugin = nullptr;
    LilvUIs* uis = nullptr;
    const LilvUI* ui = nullptr;
    std::string uiUri, uiType, uiBundle, uiBinary;
    // suil_ui_supported's answer: 1 is the UI's own widget, embedded without a wrapper.
    unsigned wrapping = 0;
};

Bundle& bundle() {
    static Bundle b;
    return b;
}

// The host side of one UI: the port buffers the DSP instance reads, what the UI wrote and the gestures it made. It is
// the controller suil hands back with each write and touch.
struct UiHost {
    float ports[kNumPorts] = {};
    std::vector<std::pair<std::uint32_t, float>> writes;
    std::vector<std::pair<std::uint32_t, bool>> touches;
    int resizedWidth = 0, resizedHeight = 0;

    static void write(SuilController controller, std::uint32_t port, std::uint32_t size, std::uint32_t format,
                      const void* buffer) {
        auto* self = static_cast<UiHost*>(controller);
        ASSERT_EQ(format, 0u);
        ASSERT_EQ(size, sizeof(float));
        ASSERT_LT(port, static_cast<std::uint32_t>(kNumPorts));
        const float value = *static_cast<const float*>(buffer);
        self->ports[port] = value;
        self->writes.emplace_back(port, value);
    }
    static void touch(SuilController controller, std::uint32_t port, bool grabbed) {
        static_cast<UiHost*>(controller)->touches.emplace_back(port, grabbed);
    }
    static int resize(LV2UI_Feature_Handle h, int width, int height) {
        auto* self = static_cast<UiHost*>(h);
        self->resizedWidth = width, self->resizedHeight = height;
        return 0;
    }
};

// The suil host all UIs share, as a host application has one: writes and touches go to the controller of the UI
// that made them. suil offers ui:touch itself when the host has a touch function.
SuilHost* suilHost() {
    static const std::unique_ptr<SuilHost, void (*)(SuilHost*)> host = [] {
        SuilHost* h = suil_host_new(UiHost::write, nullptr, nullptr, nullptr);
        if (h) suil_host_set_touch_func(h, UiHost::touch);
        return std::unique_ptr<SuilHost, void (*)(SuilHost*)>(h, suil_host_free);
    }();
    return host.get();
}

// The UI lilv found, for pluginUri, in an X11 container, with the host's features besides suil's own.
SuilInstance* newUi(UiHost& host, const char* pluginUri, const LV2_Feature* const* features) {
    const Bundle& b = bundle();
    return suil_instance_new(suilHost(), &host, LV2_UI__X11UI, pluginUri, b.uiUri.c_str(), b.uiType.c_str(),
                             b.uiBundle.c_str(), b.uiBinary.c_str(), features);
}

// Modules of suil's own in this process: wrappers between toolkits, which an X11 UI in an X11 window needs none of.
std::vector<std::string> suilModules() {
    std::vector<std::string> modules;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.find("/suil-0/") != std::string::npos) modules.push_back(line);
    return modules;
}

// One open UI in a host window, driven by the host's idle as the UI asks.
class OpenUi {
public:
    OpenUi(UiHost& host, Window parent) {
        resizeFeature = {&host, UiHost::resize};
        parentFeature = {LV2_UI__parent, handle(parent)};
        resizeEntry = {LV2_UI__resize, &resizeFeature};
        const LV2_Feature* const features[] = {&parentFeature, &resizeEntry, nullptr};
        ui = newUi(host, kPluginUri, features);
        if (ui)
            idleInterface =
                static_cast<const LV2UI_Idle_Interface*>(suil_instance_extension_data(ui, LV2_UI__idleInterface));
    }
    ~OpenUi() {
        if (ui) suil_instance_free(ui);
    }
    OpenUi(const OpenUi&) = delete;
    OpenUi& operator=(const OpenUi&) = delete;

    explicit operator bool() const { return ui && idleInterface && suil_instance_get_widget(ui); }
    Window window() const {
        return static_cast<Window>(reinterpret_cast<std::uintptr_t>(suil_instance_get_widget(ui)));
    }
    void idle() const { idleInterface->idle(suil_instance_get_handle(ui)); }
    void portEvent(std::uint32_t port, float value) const {
        suil_instance_port_event(ui, port, sizeof value, 0, &value);
    }

private:
    // suil copies the feature list, not the data behind it: the resize callback lives as long as the UI.
    LV2UI_Resize resizeFeature{};
    LV2_Feature parentFeature{}, resizeEntry{};
    SuilInstance* ui = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
};

class Lv2Ui : public conformance::X11HostTest {
protected:
    void SetUp() override {
        conformance::X11HostTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_NE(bundle().ui, nullptr) << "lilv finds no UI of " << kPluginUri << " that suil shows in X11";
        ASSERT_NE(suilHost(), nullptr);
    }

    // A host's user-interface timer, about 50 times a second.
    void idleFor(const OpenUi& ui, int ms) {
        for (int t = 0; t < ms; t += 20) {
            XSync(display, False);
            ui.idle();
            sleepMs(20);
        }
    }

    // A window's pixels as R G B bytes, rows top down.
    std::vector<std::uint8_t> screenshot(Window w) {
        std::vector<std::uint8_t> rgb;
        XSync(display, False);
        XImage* image = XGetImage(display, w, 0, 0, kPanelWidth, kPanelHeight, AllPlanes, ZPixmap);
        if (!image) return rgb;
        for (int y = 0; y < kPanelHeight; ++y)
            for (int x = 0; x < kPanelWidth; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                rgb.push_back(static_cast<std::uint8_t>((p & image->red_mask) >> 16));
                rgb.push_back(static_cast<std::uint8_t>((p & image->green_mask) >> 8));
                rgb.push_back(static_cast<std::uint8_t>(p & image->blue_mask));
            }
        XDestroyImage(image);
        return rgb;
    }

    // Pixels that differ inside left, top, right, bottom.
    static int differing(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int left = 0,
                         int top = 0, int right = kPanelWidth, int bottom = kPanelHeight) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                const std::size_t i = (static_cast<std::size_t>(y) * kPanelWidth + x) * 3;
                n += a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2];
            }
        return n;
    }

    long eventsSelected(Window w) {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display, w, &attributes);
        return attributes.all_event_masks;
    }

    // The press, moves and release of a hand, from a connection of its own and with the server's delays, so
    // they arrive while the UI's drag loop holds this thread.
    static void clickAt(int x, int y) {
        Display* d = XOpenDisplay(nullptr);
        XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, 30);
        XSync(d, False);
        XCloseDisplay(d);
    }
};

TEST(Lv2UiBundle, DeclaresAnEmbeddedX11UiDrivenByIdle) {
    ASSERT_NE(bundle().ui, nullptr);
    const std::vector<std::string> required = bundle().uiProperty(LV2_CORE__requiredFeature);
    const std::vector<std::string> optional = bundle().uiProperty(LV2_CORE__optionalFeature);
    const auto has = [](const std::vector<std::string>& list, const char* uri) {
        for (const std::string& s : list)
            if (s == uri) return true;
        return false;
    };
    EXPECT_TRUE(has(required, LV2_UI__parent));
    EXPECT_TRUE(has(required, LV2_UI__idleInterface));
    EXPECT_TRUE(has(optional, LV2_UI__noUserResize));
    EXPECT_TRUE(has(optional, LV2_UI__touch));
    EXPECT_TRUE(has(bundle().uiProperty(LV2_CORE__extensionData), LV2_UI__idleInterface));
    // An X11 UI in an X11 window: suil loads the UI's own module, with no wrapper of its own between.
    EXPECT_EQ(bundle().uiType, LV2_UI__X11UI);
    EXPECT_EQ(bundle().wrapping, 1u);
}

// Without the host's window, or for another plug-in, there is no UI. The same call with a window gives one, so the
// refusals are the UI's own, not suil missing the descriptor of the UI's URI in the binary.
TEST(Lv2UiBundle, RefusesWithoutAParentWindowOrForAnotherPlugin) {
    ASSERT_NE(bundle().ui, nullptr);
    ASSERT_NE(suilHost(), nullptr);
    EXPECT_EQ(bundle().uiUri, kUiUri);
    Display* display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "no X display (run under xvfb-run)";
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, conformance::kPanelWidth,
                                              conformance::kPanelHeight, 0, 0, 0);
    XSync(display, False);
    UiHost host;
    const LV2_Feature withWindow{LV2_UI__parent, handle(window)};
    const LV2_Feature* const shown[] = {&withWindow, nullptr};
    SuilInstance* ui = newUi(host, kPluginUri, shown);
    EXPECT_NE(ui, nullptr) << "suil finds no UI " << bundle().uiUri << " in " << bundle().uiBinary;
    if (ui) suil_instance_free(ui);
    XDestroyWindow(display, window);
    XCloseDisplay(display);

    const LV2_Feature* const none[] = {nullptr};
    EXPECT_EQ(newUi(host, kPluginUri, none), nullptr);
    const LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(1)};
    const LV2_Feature* const withParent[] = {&parent, nullptr};
    EXPECT_EQ(newUi(host, "urn:other", withParent), nullptr);
}

// The panel in the host's window is the VST 2 editor's, pixel for pixel, before and after the host moves every
// parameter; the meters rise on the peak ports and fall back; the about page comes and goes with a click.
TEST_F(Lv2Ui, ShowsTheVst2EditorsPanelAndFollowsTheHost) {
    UiHost host;
    const Window lv2Parent = makeParent(0, 0);
    OpenUi ui(host, lv2Parent);
    ASSERT_TRUE(ui);
    EXPECT_EQ(host.resizedWidth, kPanelWidth);
    EXPECT_EQ(host.resizedHeight, kPanelHeight);
    ASSERT_EQ(children(lv2Parent), std::vector<Window>{ui.window()});
    EXPECT_EQ(suilModules(), std::vector<std::string>{}) << "suil wrapped the UI";
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, ui.window(), &attributes);
    EXPECT_EQ(attributes.width, kPanelWidth);
    EXPECT_EQ(attributes.height, kPanelHeight);

    conformance::Instance vst;
    const Window vstParent = makeParent(400, 0);
    ASSERT_EQ(vst.dispatch(effEditOpen, 0, 0, handle(vstParent)), 1);
    const std::vector<Window> vstChildren = children(vstParent);
    ASSERT_EQ(vstChildren.size(), 1u);
    const auto both = [&](int ms) {
        for (int t = 0; t < ms; t += 20) {
            XSync(display, False);
            ui.idle();
            vst.dispatch(effEditIdle);
            sleepMs(20);
        }
    };
    both(200);
    const std::vector<std::uint8_t> opened = screenshot(ui.window());
    ASSERT_EQ(opened.size(), static_cast<std::size_t>(kPanelWidth * kPanelHeight * 3));
    EXPECT_EQ(differing(opened, screenshot(vstChildren[0])), 0) << "the LV2 panel differs from the VST 2 editor's";
    // Keys: the LV2 window takes them itself, the VST 2 editor's leaves them to the host.
    EXPECT_TRUE(eventsSelected(ui.window()) & KeyPressMask);
    EXPECT_FALSE(eventsSelected(vstChildren[0]) & KeyPressMask);

    // The host's values in the panel's units, and the VST 2 host's for the same settings.
    ui.portEvent(kCompressionPort, 50.0f);
    ui.portEvent(kInputGainPort, -10.0f);
    ui.portEvent(kOutputGainPort, 20.0f);
    ui.portEvent(kOnOffPort, 0.0f);
    vst.setParameter(kCompression, 0.5f);
    vst.setParameter(kInputGain, 0.25f);
    vst.setParameter(kOutputGain, 1.0f);
    vst.setParameter(kOnOff, 0.0f);
    both(100);
    const std::vector<std::uint8_t> moved = screenshot(ui.window());
    EXPECT_GT(differing(opened, moved), 1000);
    EXPECT_EQ(differing(moved, screenshot(vstChildren[0])), 0) << "the panels differ after the host's changes";
    EXPECT_TRUE(host.writes.empty()) << "a host's change came back as a user's edit";
    vst.dispatch(effEditClose);

    // Full-scale peaks light the meters at once; with peaks of 0 they fall back to dark within 1.25 s.
    ui.portEvent(kOnOffPort, 1.0f);
    ui.portEvent(kInputPeakPort, 1.0f);
    ui.portEvent(kOutputPeakPort, 1.0f);
    idleFor(ui, 100);
    const std::vector<std::uint8_t> lit = screenshot(ui.window());
    EXPECT_GT(differing(moved, lit, kMeterLeft, kMeterTop, kMeterRight, kMeterBottom), 100);
    ui.portEvent(kInputPeakPort, 0.0f);
    ui.portEvent(kOutputPeakPort, 0.0f);
    idleFor(ui, 400);
    EXPECT_GT(differing(moved, screenshot(ui.window()), kMeterLeft, kMeterTop, kMeterRight, kMeterBottom), 0)
        << "still falling after 0.4 s";
    idleFor(ui, 1200);
    const std::vector<std::uint8_t> fallen = screenshot(ui.window());
    EXPECT_EQ(differing(moved, fallen, kMeterLeft, kMeterTop, kMeterRight, kMeterBottom), 0);

    // The about page covers the panel on a click on its key and goes with the next click anywhere.
    clickAt(kAboutX, kAboutY);
    idleFor(ui, 200);
    EXPECT_GT(differing(fallen, screenshot(ui.window())), kPanelWidth * kPanelHeight / 2);
    clickAt(100, 200);
    idleFor(ui, 200);
    EXPECT_EQ(differing(fallen, screenshot(ui.window())), 0);
    EXPECT_TRUE(host.writes.empty()) << "the about page changed a parameter";
}

// A drag on the compression knob writes the compression port between touch gestures, and the DSP instance behind
// the port takes each value: its audio equals the VST 2 module's at that setting. Then the arrow keys, pressed in the
// panel's window, step the knob last dragged: 10 % a press, 1 % with Shift.
TEST_F(Lv2Ui, KnobDragAndArrowKeysWriteThePortTheDspFollows) {
    UiHost host;
    const Window parent = makeParent(0, 0);
    OpenUi ui(host, parent);
    ASSERT_TRUE(ui);
    idleFor(ui, 200);
    const std::vector<std::uint8_t> opened = screenshot(ui.window());

    std::thread hand([] {
        Display* d = XOpenDisplay(nullptr);
        const int cx = kKnobLeft + kKnobSize / 2;
        XTestFakeMotionEvent(d, -1, cx, kKnobTop + 4, CurrentTime);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XSync(d, False);
        for (int step = 1; step <= 10; ++step) {
            sleepMs(30);
            XTestFakeMotionEvent(d, -1, cx + 4 * step, kKnobTop + 4 + 3 * step, CurrentTime);
            XSync(d, False);
        }
        sleepMs(50);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        XCloseDisplay(d);
    });
    for (int i = 0; i < 100 && host.touches.size() < 2; ++i) idleFor(ui, 20);
    hand.join();
    idleFor(ui, 60);
    const std::vector<std::pair<std::uint32_t, bool>> gesture = {{kCompressionPort, true}, {kCompressionPort, false}};
    EXPECT_EQ(host.touches, gesture);
    ASSERT_GE(host.writes.size(), 2u);
    for (const auto& [port, value] : host.writes) EXPECT_EQ(port, static_cast<std::uint32_t>(kCompressionPort));
    const float dragged = host.writes.back().second;
    EXPECT_GT(dragged, 55.0f);
    EXPECT_LT(dragged, 85.0f);
    EXPECT_GT(
        differing(opened, screenshot(ui.window()), kKnobLeft, kKnobTop, kKnobLeft + kKnobSize, kKnobTop + kKnobSize),
        50);

    // The DSP instance reads the port the UI wrote.
    LilvInstance* dsp = lilv_plugin_instantiate(bundle().plugin, 44100.0, nullptr);
    ASSERT_NE(dsp, nullptr);
    for (std::uint32_t port = kFirstParameter; port < kNumPorts; ++port)
        lilv_instance_connect_port(dsp, port, &host.ports[port]);
    host.ports[kInputGainPort] = host.ports[kOutputGainPort] = 0.0f;
    host.ports[kOnOffPort] = 1.0f;
    const conformance::Stereo input = conformance::programSignal(8192, 44100.0f, 9);
    conformance::Stereo lv2Out(input.frames()), vstOut(input.frames());
    lilv_instance_connect_port(dsp, kInputLeft, const_cast<float*>(input.channel[0].data()));
    lilv_instance_connect_port(dsp, kInputRight, const_cast<float*>(input.channel[1].data()));
    lilv_instance_connect_port(dsp, kOutputLeft, lv2Out.channel[0].data());
    lilv_instance_connect_port(dsp, kOutputRight, lv2Out.channel[1].data());
    lilv_instance_activate(dsp);
    lilv_instance_run(dsp, static_cast<std::uint32_t>(input.frames()));
    lilv_instance_deactivate(dsp);
    lilv_instance_free(dsp);
    conformance::Instance vst;
    vst.setParameter(kCompression, static_cast<float>(static_cast<double>(dragged) / 100.0));
    conformance::processBlock(vst, input, vstOut, 0, static_cast<VstInt32>(input.frames()));
    EXPECT_TRUE(conformance::bitIdentical(lv2Out, vstOut)) << "the DSP did not take the dragged value " << dragged;

    // Keys go to the window under the pointer (no window manager here), which is the panel's.
    host.writes.clear();
    host.touches.clear();
    Display* d = XOpenDisplay(nullptr);
    const KeyCode right = XKeysymToKeycode(d, XK_Right), left = XKeysymToKeycode(d, XK_Left);
    const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
    XTestFakeMotionEvent(d, -1, 200, 120, CurrentTime);
    XTestFakeKeyEvent(d, right, True, CurrentTime);
    XTestFakeKeyEvent(d, right, False, CurrentTime);
    XTestFakeKeyEvent(d, shift, True, CurrentTime);
    XTestFakeKeyEvent(d, left, True, CurrentTime);
    XTestFakeKeyEvent(d, left, False, CurrentTime);
    XTestFakeKeyEvent(d, shift, False, CurrentTime);
    XSync(d, False);
    XCloseDisplay(d);
    idleFor(ui, 200);
    ASSERT_EQ(host.writes.size(), 2u);
    EXPECT_EQ(host.writes[0].first, static_cast<std::uint32_t>(kCompressionPort));
    EXPECT_NEAR(host.writes[0].second, dragged + 10.0f, 1e-3f);
    EXPECT_NEAR(host.writes[1].second, dragged + 9.0f, 1e-3f);
    EXPECT_TRUE(host.touches.empty()) << "keys make no gesture";
}

// Opening and closing the UI leaves no window, X client or file descriptor behind.
TEST_F(Lv2Ui, TwoHundredOpenCloseCyclesLeaveNothingBehind) {
    const Window parent = makeParent(0, 0);
    const auto cycle = [&] {
        UiHost host;
        OpenUi ui(host, parent);
        ASSERT_TRUE(ui);
        ui.portEvent(kInputPeakPort, 0.7f);
        XSync(display, False);
        ui.idle();
        ui.idle();
    };
    const auto xClients = [&] {
#if defined(TAMBERLOW_HAVE_XRES)
        XSync(display, False);
        int count = 0;
        XResClient* clients = nullptr;
        if (!XResQueryClients(display, &count, &clients)) return -1;
        XFree(clients);
        return count;
#else
        return -1;
#endif
    };
    cycle();  // what the first open makes once (the loader's own) is not counted
    const int descriptors = conformance::openDescriptors();
    const int clients = xClients();
    for (int i = 0; i < 200; ++i) cycle();
    EXPECT_TRUE(children(parent).empty());
    EXPECT_EQ(conformance::openDescriptors(), descriptors);
    if (clients < 0)
        std::printf("no X resource extension: X clients were not counted\n");
    else
        EXPECT_EQ(xClients(), clients);
}

}  // namespace
