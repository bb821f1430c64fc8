// The LV2 UI module: the VST 2 editor's panel as an embedded X11 UI behind lv2ui_descriptor, its only export.
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "editor/compressor_editor.h"
#include "lv2/editor_host.h"
#include "lv2/ports.h"

namespace {

const void* featureData(const LV2_Feature* const* features, const char* uri) {
    for (const LV2_Feature* const* f = features; f && *f; ++f)
        if (std::strcmp((*f)->URI, uri) == 0) return (*f)->data;
    return nullptr;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
    if (!pluginUri || std::strcmp(pluginUri, lv2_ports::kPluginUri) != 0) return nullptr;
    // Embedded only: without the host's window there is nowhere to show the panel.
    void* parent = const_cast<void*>(featureData(features, LV2_UI__parent));
    if (!parent) return nullptr;
    const auto* touch = static_cast<const LV2UI_Touch*>(featureData(features, LV2_UI__touch));
    auto* host = new (std::nothrow) EditorHost(write, controller, touch);
    if (!host) return nullptr;
    if (!host->openEditor(parent)) {
        delete host;
        return nullptr;
    }
    if (widget) *widget = reinterpret_cast<LV2UI_Widget>(host->panelWindow());
    // The panel's size is fixed; a host that can be told sizes its window to it.
    if (const auto* resize = static_cast<const LV2UI_Resize*>(featureData(features, LV2_UI__resize))) {
        ERect* rect = nullptr;
        if (resize->ui_resize && host->getCompressorEditor()->getRect(&rect) && rect)
            resize->ui_resize(resize->handle, rect->right - rect->left, rect->bottom - rect->top);
    }
    return host;
}

void cleanup(LV2UI_Handle handle) { delete static_cast<EditorHost*>(handle); }

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) {
    // Only plain floats (the control ports' protocol) are ours to read.
    if (format != 0 || size != sizeof(float) || !buffer) return;
    float value;
    std::memcpy(&value, buffer, sizeof value);
    static_cast<EditorHost*>(handle)->portEvent(port, value);
}

// The host's idle drives the panel: its events, its redraws and the meters' hold-and-fall.
int idle(LV2UI_Handle handle) {
    if (CompressorEditor* editor = static_cast<EditorHost*>(handle)->getCompressorEditor()) editor->idle();
    return 0;
}

const LV2UI_Idle_Interface kIdleInterface = {idle};

const void* extensionData(const char* uri) {
    return uri && std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdleInterface : nullptr;
}

const LV2UI_Descriptor kDescriptor = {lv2_ports::kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(std::uint32_t index) {
    return index == 0 ? &kDescriptor : nullptr;
}
