// The LV2 side of the bundle's tests: its modules loaded as a host loads them (dlopen, the descriptor function), and
// one plug-in instance with a buffer behind every control port.
#pragma once

#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cstdint>
#include <string>

#include "lv2/ports.h"

namespace lv2_test {

inline std::string bundlePath() { return TAMBERLOW_LV2_BUNDLE_DIR; }

// A module of the bundle, loaded for the test program's lifetime.
inline void* loadModule(const std::string& file) {
    static_cast<void>(dlerror());
    return dlopen((bundlePath() + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
}

inline const LV2_Descriptor* dspDescriptor() {
    static void* module = loadModule("tamberlow.so");
    if (!module) return nullptr;
    const auto entry = reinterpret_cast<LV2_Descriptor_Function>(dlsym(module, "lv2_descriptor"));
    return entry ? entry(0) : nullptr;
}

// One instance, its control ports on buffers of its own, its audio ports connected per run.
class Plugin {
public:
    explicit Plugin(double rate) : descriptor(dspDescriptor()) {
        if (!descriptor) return;
        handle = descriptor->instantiate(descriptor, rate, bundlePath().c_str(), features);
        if (!handle) return;
        for (std::uint32_t port = lv2_ports::kFirstParameter; port < lv2_ports::kNumPorts; ++port)
            descriptor->connect_port(handle, port, &control[port]);
        for (const ParameterInfo& row : kParameterTable)
            setPort(lv2_ports::kFirstParameter + static_cast<std::uint32_t>(row.index),
                    lv2_ports::portFromNormalized(static_cast<ParameterIndex>(row.index), row.programDefault));
        descriptor->activate(handle);
    }
    ~Plugin() {
        if (!handle) return;
        descriptor->deactivate(handle);
        descriptor->cleanup(handle);
    }
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    explicit operator bool() const { return handle != nullptr; }

    // What a host writes into a control input before a run().
    void setPort(std::uint32_t port, float value) { control[port] = value; }
    float port(std::uint32_t port) const { return control[port]; }

    void run(const float* inLeft, const float* inRight, float* outLeft, float* outRight, std::uint32_t frames) {
        descriptor->connect_port(handle, lv2_ports::kInputLeft, const_cast<float*>(inLeft));
        descriptor->connect_port(handle, lv2_ports::kInputRight, const_cast<float*>(inRight));
        descriptor->connect_port(handle, lv2_ports::kOutputLeft, outLeft);
        descriptor->connect_port(handle, lv2_ports::kOutputRight, outRight);
        descriptor->run(handle, frames);
    }

private:
    const LV2_Descriptor* descriptor;
    LV2_Handle handle = nullptr;
    const LV2_Feature* const features[1] = {nullptr};
    float control[lv2_ports::kNumPorts] = {};
};

}  // namespace lv2_test
