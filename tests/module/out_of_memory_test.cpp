// An effect whose editor cannot be allocated marks the module out of memory, for good.
#include <gtest/gtest.h>

#include <new>

#include "editor/compressor_editor.h"
#include "plugin/compressor_effect.h"
#include "tests/support/recording_host.h"

namespace {
bool failEditorAllocation = false;
}

// The effect allocates its parts with the non-throwing form; refuse the editor's size while armed.
// Everything else comes from the ordinary operator new, so the ordinary delete matches it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (failEditorAllocation && size == sizeof(CompressorEditor)) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) { return nullptr; }
}

namespace {

using testing_support::construct;

TEST(OutOfMemory, AnEditorThatCannotBeCreatedSetsTheFlagAndTheRestIsBuilt) {
    host::Host h;
    EXPECT_FALSE(outOfMemory.load());
    EXPECT_NE(construct<CompressorEffect>(h)->getEditor(), nullptr);
    EXPECT_FALSE(outOfMemory.load());

    failEditorAllocation = true;
    auto effect = construct<CompressorEffect>(h);
    failEditorAllocation = false;
    EXPECT_TRUE(outOfMemory.load());
    EXPECT_EQ(effect->getEditor(), nullptr);
    EXPECT_EQ(effect->getAeffect()->flags, effFlagsHasVu | effFlagsCanReplacing);
    EXPECT_EQ(effect->peakHoldSamples.load(), 1764);
    EXPECT_EQ(effect->getParameter(kOnOff), 1.0f);
    effect.reset();  // what main does before refusing

    construct<CompressorEffect>(h);
    EXPECT_TRUE(outOfMemory.load());  // never cleared
}

}  // namespace
