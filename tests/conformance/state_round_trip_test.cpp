// State round trip as a host without chunks does it: four parameter values and the program name saved, restored into a
// fresh instance.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/conformance/conformance_support.h"

namespace conformance {
namespace {

struct SavedState {
    float values[4];
    std::string programName;
};

SavedState save(const Instance& fx) {
    SavedState s;
    for (VstInt32 i = 0; i < 4; ++i) s.values[i] = fx.getParameter(i);
    char name[kVstMaxProgNameLen + 1] = {};
    fx.dispatch(effGetProgramName, 0, 0, name);
    s.programName = name;
    return s;
}

void restore(const Instance& fx, const SavedState& s) {
    std::string name = s.programName;
    fx.dispatch(effSetProgramName, 0, 0, name.data());
    for (VstInt32 i = 0; i < 4; ++i) fx.setParameter(i, s.values[i]);
}

// The original was played for a while before the save; the restored copy and an instance given the
// original settings directly must then sound bit for bit the same, and the copy must report the
// same values and texts.
TEST(StateRoundTrip, RestoredInstanceSoundsBitIdentical) {
    const struct {
        const char* name;
        float values[4];
    } cases[] = {
        {"defaults", {0.0f, 0.5f, 0.5f, 1.0f}},
        {"Heavy squash, +7.5 dB in", {0.8731f, 0.6875f, 0.29f, 1.0f}},
        {"Off but still trimmed", {0.57f, 0.1f, 0.9f, 0.4999f}},
        {"Outside the range", {1.5f, -0.25f, 1.0f, 0.5f}},
        {"Twenty-three characters", {0.33333334f, 0.5000001f, 0.49999997f, 0.75f}},
        {"Init", {0.25f, 0.75f, 0.25f, 0.0f}},  // shown and so saved as "Init 1"
        {"Drum Glue", {0.62f, 0.71f, 0.43f, 1.0f}},
    };
    const Stereo before = programSignal(22050, 44100.0f, 31);
    const Stereo after = programSignal(2 * 44100, 44100.0f, 37);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Instance original;
        std::string name = c.name;
        original.dispatch(effSetProgramName, 0, 0, name.data());
        for (VstInt32 i = 0; i < 4; ++i) original.setParameter(i, c.values[i]);
        render(original, before, BlockPlan{{512}});
        const SavedState saved = save(original);

        for (VstInt32 i = 0; i < 4; ++i)
            EXPECT_EQ(0, std::memcmp(&saved.values[i], &c.values[i], sizeof(float))) << "parameter " << i;
        Instance restored, direct;
        restore(restored, saved);
        for (VstInt32 i = 0; i < 4; ++i) direct.setParameter(i, c.values[i]);

        const SavedState again = save(restored);
        EXPECT_EQ(0, std::memcmp(again.values, saved.values, sizeof saved.values));
        EXPECT_EQ(again.programName, saved.programName);
        const std::string stored = std::string(c.name).substr(0, kVstMaxProgNameLen - 1);  // 23 characters kept
        EXPECT_EQ(again.programName, stored == "Init" ? "Init 1" : stored);
        for (VstInt32 i = 0; i < 4; ++i)
            EXPECT_EQ(host::dispatchText(restored.effect(), effGetParamDisplay, i),
                      host::dispatchText(original.effect(), effGetParamDisplay, i));
        EXPECT_TRUE(bitIdentical(render(restored, after, BlockPlan{{512}}), render(direct, after, BlockPlan{{512}})));
    }
}

}  // namespace
}  // namespace conformance
