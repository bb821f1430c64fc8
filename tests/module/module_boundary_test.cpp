// The module as a host sees it: main, the AEffect record, the identity opcodes and the base class's answers.
#include <cstring>

#include "tests/module/module_fixture.h"

using testing_support::ModuleTest;

// Drives the module through its entry point and the record it returns, with no access to the
// effect's class. Instantiation first asks the host for its version: an answer of zero ends it
// with a null record after that single call, and other answers lead to an instance. The remaining
// tests take a ready instance from the fixture, read its fields directly, then send opcodes
// through the dispatcher and compare the return values with tables.
TEST(ModuleEntry, RefusesAHostThatAnswersVersionZero) {
    testing_support::RecordingHost refusing;
    refusing.versionAnswer = 0;
    EXPECT_EQ(conformance::module().instantiate(refusing), nullptr);
    const auto calls = refusing.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, audioMasterVersion);
}

TEST(ModuleEntry, AcceptsAnyNonZeroVersionAnswer) {
    // Only zero means refusal. Even -1 is accepted, so the answer is neither compared with a
    // minimum version nor checked for its sign.
    for (VstIntPtr answer : {1, 2300, 2400, -1}) {
        host::Host h;
        h.versionAnswer = answer;
        AEffect* e = conformance::module().instantiate(h);
        ASSERT_NE(e, nullptr) << answer;
        // These instances are made outside the fixture, whose TearDown closes only its own, so the
        // loop has to close them.
        host::closeEffect(e);
    }
}

TEST_F(ModuleTest, RecordFields) {
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numParams, 4);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
    // The editor bit is copied from the record itself, so the check holds with or without an
    // editor, while any other additional or missing flag fails it.
    EXPECT_EQ(effect->flags, effFlagsHasVu | effFlagsCanReplacing | (effect->flags & effFlagsHasEditor));
    EXPECT_EQ(effect->uniqueID, 0x544D4257);  // 'TMBW'
    EXPECT_EQ(effect->version, 1);
    EXPECT_EQ(effect->ioRatio, 1.0f);
    EXPECT_EQ(effect->initialDelay, 0);
    EXPECT_EQ(effect->resvd1, 0);
    EXPECT_EQ(effect->resvd2, 0);
    EXPECT_NE(effect->object, nullptr);
    EXPECT_NE(effect->process, nullptr);
    EXPECT_NE(effect->processReplacing, nullptr);
    EXPECT_EQ(effect->processDoubleReplacing, nullptr);
    // Sized from the field, so the comparison covers all of the reserved bytes whatever their
    // number.
    const char zeros[sizeof effect->future] = {};
    EXPECT_EQ(std::memcmp(effect->future, zeros, sizeof zeros), 0);
}

TEST_F(ModuleTest, IdentityAndBaseAnswers) {
    char text[256] = {};
    EXPECT_EQ(host::dispatch(effect, effGetEffectName, 0, 0, text), 1);
    EXPECT_STREQ(text, "Tamberlow");
    EXPECT_EQ(host::dispatch(effect, effGetProductString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Tamberlow");
    EXPECT_EQ(host::dispatch(effect, effGetVendorString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Orvane Ltd.");

    struct Answer {
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr expected;
    };
    // Automation is answered with 1 even for index 99, though there are only four parameters: the
    // index is not checked. Opcodes the plug-in does not know, such as 500 and -7, answer 0 rather
    // than an error.
    const Answer answers[] = {
        {effGetVendorVersion, 0, 1100},
        {effGetPlugCategory, 0, kPlugCategEffect},
        {effGetVstVersion, 0, 2300},
        {effGetProgram, 0, 0},
        {effCanBeAutomated, 0, 1},
        {effCanBeAutomated, 3, 1},
        {effCanBeAutomated, 99, 1},
        {effSetBypass, 0, 0},
        {effGetVu, 0, 0},
        {effGetTailSize, 0, 0},
        {effOpen, 0, 0},
        {effMainsChanged, 0, 0},
        {effMainsChanged, 1, 0},
        {effGetNumMidiInputChannels, 0, 0},
        {500, 0, 0},
        {-7, 0, 0},
    };
    for (const Answer& a : answers) {
        // effMainsChanged carries its on/off state in value, not index, so for its two rows the
        // index column supplies the value as well. Other opcodes get 0.
        const VstIntPtr value = a.opcode == effMainsChanged ? a.index : 0;
        EXPECT_EQ(host::dispatch(effect, a.opcode, a.index, value), a.expected) << "opcode " << a.opcode;
    }
    // In VST 2 a canDo answer of 0 means "don't know", as distinct from -1 for a definite no.
    char canDo[] = "receiveVstEvents";
    EXPECT_EQ(host::dispatch(effect, effCanDo, 0, 0, canDo), 0);
    // A chunk size of 0 means there is no opaque state to save, in keeping with the record's
    // flags, which announce no program chunks.
    void* chunk = nullptr;
    EXPECT_EQ(host::dispatch(effect, effGetChunk, 0, 0, &chunk), 0);
}

// Opcodes the plug-in adds nothing to answer as the usual base classes do, which hosts rely on.
TEST_F(ModuleTest, BaseClassAnswersHostsRelyOn) {
    struct Answer {
        VstInt32 opcode;
        VstInt32 index;
        VstIntPtr value;
        VstIntPtr expected;
    };
    // The connect rows put the pin in index and the new state in value, and both states are
    // acknowledged with 1. The total sample count comes back exactly as sent, including 0 and -1.
    const Answer answers[] = {
        {effGetNumProgramCategories, 0, 0, 1},
        {effConnectInput, 0, 1, 1},
        {effConnectInput, 1, 0, 1},
        {effConnectOutput, 0, 1, 1},
        {effConnectOutput, 1, 0, 1},
        {effKeysRequired, 0, 0, 1},  // reversed: 1 says the plug-in does not need the keys
        {effGetCurrentMidiProgram, 0, 0, -1},
        {effSetTotalSampleToProcess, 0, 0, 0},
        {effSetTotalSampleToProcess, 0, 44100, 44100},
        {effSetTotalSampleToProcess, 0, -1, -1},
        {effSetBlockSizeAndSampleRate, 0, 512, 1},
    };
    // The sample rate travels in the float argument, which effSetBlockSizeAndSampleRate needs
    // beside its block size of 512. It is passed for all rows to keep one call.
    for (const Answer& a : answers)
        EXPECT_EQ(host::dispatch(effect, a.opcode, a.index, a.value, nullptr, 44100.0f), a.expected)
            << "opcode " << a.opcode << ", index " << a.index << ", value " << a.value;
}
