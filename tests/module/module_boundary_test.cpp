// The module as a host sees it: main, the AEffect record, the identity opcodes and the audio entries.
#include <cmath>
#include <cstring>

#include "tests/module/module_fixture.h"

using testing_support::ModuleTest;
using testing_support::StereoBuffers;

TEST(ModuleEntry, RefusesAHostThatAnswersVersionZero) {
    host::Host refusing;
    refusing.versionAnswer = 0;
    EXPECT_EQ(testing_support::tamberlowModule().instantiate(refusing), nullptr);
    const auto calls = refusing.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].opcode, audioMasterVersion);
}

TEST(ModuleEntry, AcceptsAnyNonZeroVersionAnswer) {
    for (VstIntPtr answer : {1, 2300, 2400, -1}) {
        host::Host h;
        h.versionAnswer = answer;
        AEffect* e = testing_support::tamberlowModule().instantiate(h);
        ASSERT_NE(e, nullptr) << answer;
        host::closeEffect(e);
    }
}

TEST_F(ModuleTest, RecordFields) {
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->numPrograms, 1);
    EXPECT_EQ(effect->numParams, 4);
    EXPECT_EQ(effect->numInputs, 2);
    EXPECT_EQ(effect->numOutputs, 2);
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
        const VstIntPtr value = a.opcode == effMainsChanged ? a.index : 0;
        EXPECT_EQ(host::dispatch(effect, a.opcode, a.index, value), a.expected) << "opcode " << a.opcode;
    }
    char canDo[] = "receiveVstEvents";
    EXPECT_EQ(host::dispatch(effect, effCanDo, 0, 0, canDo), 0);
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
    for (const Answer& a : answers)
        EXPECT_EQ(host::dispatch(effect, a.opcode, a.index, a.value, nullptr, 44100.0f), a.expected)
            << "opcode " << a.opcode << ", index " << a.index << ", value " << a.value;
}

TEST_F(ModuleTest, FollowsTheHostSampleRate) {
    // With program 0's settings the first sample of an impulse is highPassGain x lowPassGain at the rate.
    struct Case {
        float rate;
        float first, second;
    };
    for (const Case c : {Case{44100.0f, 0.4241487f, 0.2198332f}, Case{48000.0f, 0.3987434f, 0.2188522f}}) {
        host::Host h;
        AEffect* e = newInstance(h);
        ASSERT_NE(e, nullptr);
        if (c.rate != 44100.0f) host::dispatch(e, effSetSampleRate, 0, 0, nullptr, c.rate);
        StereoBuffers b(4);
        b.in[0][0] = b.in[1][0] = 1.0f;
        b.replacing(e);
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_NEAR(b.out[ch][0], c.first, c.first * 1e-6) << c.rate;
            EXPECT_NEAR(b.out[ch][1], c.second, c.second * 1e-6) << c.rate;
        }
        host::closeEffect(e);
    }
}

TEST_F(ModuleTest, ProcessAddsWhatProcessReplacingWrites) {
    host::Host h;
    AEffect* twin = newInstance(h);
    ASSERT_NE(twin, nullptr);
    StereoBuffers replaced(1000), added(1000, 0.25f);
    testing_support::fillProgram(replaced);
    testing_support::fillProgram(added);
    replaced.replacing(effect);
    added.accumulating(twin);
    for (int ch = 0; ch < 2; ++ch)
        for (std::size_t n = 0; n < 1000; ++n) ASSERT_EQ(added.out[ch][n], 0.25f + replaced.out[ch][n]);
    host::closeEffect(twin);
}

TEST_F(ModuleTest, InstancesInOneModuleAreIndependent) {
    host::Host h;
    AEffect* other = newInstance(h);
    ASSERT_NE(other, nullptr);
    setParameter(0, 1.0f);
    host::dispatch(effect, effSetSampleRate, 0, 0, nullptr, 96000.0f);
    StereoBuffers a(512), b(512);
    testing_support::fillProgram(a);
    testing_support::fillProgram(b);
    a.replacing(effect);
    b.replacing(other);
    EXPECT_EQ(other->getParameter(other, 0), 0.0f);
    EXPECT_NE(a.out[0], b.out[0]);
    host::closeEffect(other);
}

TEST_F(ModuleTest, SuspendResumeAndBlockSizeLeaveTheSignalPathAlone) {
    host::Host h;
    AEffect* twin = newInstance(h);
    ASSERT_NE(twin, nullptr);
    StereoBuffers a(256), b(256);
    testing_support::fillProgram(a);
    testing_support::fillProgram(b);
    a.replacing(effect);
    host::dispatch(twin, effMainsChanged, 0, 0);
    host::dispatch(twin, effSetBlockSize, 0, 64);
    host::dispatch(twin, effMainsChanged, 0, 1);
    b.replacing(twin);
    EXPECT_EQ(a.out[0], b.out[0]);
    EXPECT_EQ(a.out[1], b.out[1]);
    host::closeEffect(twin);
}
