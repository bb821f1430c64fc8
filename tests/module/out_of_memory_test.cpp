// An effect whose editor cannot be allocated marks the module out of memory, for good: the constructor
// finishes the rest, and main refuses that instance and every later one.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "plugin/compressor_effect.h"
#include "tests/module/refusing_editor_allocation.h"
#include "tests/support/recording_host.h"

namespace {

using testing_support::construct;

TEST(OutOfMemory, AnEditorThatCannotBeCreatedSetsTheFlagAndTheRestIsBuilt) {
    host::Host h;
    EXPECT_FALSE(outOfMemory.load());
    EXPECT_NE(construct<CompressorEffect>(h)->getEditor(), nullptr);
    EXPECT_FALSE(outOfMemory.load());

    tamberlowRefuseEditorAllocation(true);
    auto effect = construct<CompressorEffect>(h);
    tamberlowRefuseEditorAllocation(false);
    EXPECT_TRUE(outOfMemory.load());
    EXPECT_EQ(effect->getEditor(), nullptr);
    EXPECT_EQ(effect->getAeffect()->flags, effFlagsHasVu | effFlagsCanReplacing);
    EXPECT_EQ(effect->peakHoldSamples.load(), 1764);
    EXPECT_EQ(effect->getParameter(kOnOff), 1.0f);
    effect.reset();  // what main does before refusing

    construct<CompressorEffect>(h);
    EXPECT_TRUE(outOfMemory.load());  // never cleared
}

// The same through a module's main, as a host meets it: a build of the module whose editor allocation
// fails on request (it has its own flag).
TEST(OutOfMemory, MainRefusesTheInstanceAndEveryLaterOne) {
    host::Module module;
    ASSERT_TRUE(module.load(TAMBERLOW_REFUSING_MODULE_PATH)) << module.error();
    void* handle = dlopen(TAMBERLOW_REFUSING_MODULE_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    const auto refuseEditor = reinterpret_cast<void (*)(bool)>(dlsym(handle, "tamberlowRefuseEditorAllocation"));
    ASSERT_NE(refuseEditor, nullptr);

    testing_support::RecordingHost hostSide;
    AEffect* healthy = module.instantiate(hostSide);
    ASSERT_NE(healthy, nullptr);
    host::closeEffect(healthy);

    refuseEditor(true);
    EXPECT_EQ(module.instantiate(hostSide), nullptr);
    refuseEditor(false);
    for (int later = 0; later < 3; ++later) EXPECT_EQ(module.instantiate(hostSide), nullptr) << later;
    // Each main asked for the version and went on to make an instance, the healthy one's included.
    EXPECT_EQ(hostSide.callsWith(audioMasterVersion).size(), 5u);
    dlclose(handle);
}

}  // namespace
