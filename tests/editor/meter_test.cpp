// The meters' update on idle, paced by the (fake) tick counter: hold, fall, off mode and what the LEDs show.
#include "editor/level_meter.h"
#include "tests/editor/editor_fixture.h"

namespace editor_testing {
namespace {

class MeterTest : public EditorTest {
protected:
    // One idle at the given tick, with these peaks published by the audio loop.
    void updateAt(std::uint32_t tick, float inPeak, float outPeak) {
        headless::setTickCount(tick);
        effect->inputPeak = inPeak;
        effect->outputPeak = outPeak;
        editor()->idle();
    }
    float in() const { return editor()->getInputMeterLevel(); }
    float out() const { return editor()->getOutputMeterLevel(); }
};

TEST_F(MeterTest, TheFirstUpdateTakesThePeaksAtOnce) {
    updateAt(100, 0.6f, 0.4f);
    EXPECT_EQ(in(), 0.6f);
    EXPECT_EQ(out(), 0.4f);
    EXPECT_EQ(editor()->getLastMeterTick(), 100u);
}

TEST_F(MeterTest, UpdatesNeedMoreThan17Milliseconds) {
    updateAt(1000, 1.0f, 1.0f);
    effect->runningInputPeak = 0.3f;
    updateAt(1017, 0.0f, 0.0f);  // nothing changes, nothing is published
    EXPECT_EQ(in(), 1.0f);
    EXPECT_EQ(editor()->getLastMeterTick(), 1000u);
    EXPECT_EQ(effect->runningInputPeak.load(), 0.3f);
    updateAt(1018, 0.0f, 0.0f);
    EXPECT_EQ(in(), 1.0f - 18 * 0.0008f);
    EXPECT_FLOAT_EQ(in(), 1.0f - 0.0144f);
    EXPECT_EQ(out(), in());
    EXPECT_EQ(effect->getInputPeak(), 0.3f);  // the update published the running peak
    EXPECT_EQ(effect->runningInputPeak.load(), 0.0f);
}

TEST_F(MeterTest, FullScaleFallsToZeroByThe63rdUpdateAndStops) {
    updateAt(1000, 1.0f, 1.0f);
    for (int update = 1; update <= 70; ++update) {
        updateAt(1000 + 20 * update, 0.0f, 0.0f);
        if (update == 1) {
            EXPECT_FLOAT_EQ(in(), 0.984f);
        } else if (update == 62) {
            EXPECT_GT(in(), 0.0f);
        } else if (update >= 63) {
            EXPECT_EQ(in(), 0.0f) << update;
        }
    }
}

TEST_F(MeterTest, APeakAboveTheDecayedLevelTakesOver) {
    updateAt(1000, 0.2f, 0.2f);
    updateAt(1020, 0.7f, 0.5f);
    EXPECT_EQ(in(), 0.7f);
    EXPECT_EQ(out(), 0.5f);
}

TEST_F(MeterTest, OffTheOutputMeterShowsTheInputLevel) {
    for (float onOff : {0.5f, 0.0f}) {
        effect->setParameter(kOnOff, onOff);
        updateAt(1000, 0.8f, 0.1f);
        EXPECT_EQ(out(), in()) << onOff;
    }
    // Switched on again, the output starts from the input's level and falls toward its own peaks.
    effect->setParameter(kOnOff, 1.0f);
    updateAt(1020, 0.0f, 0.1f);
    EXPECT_EQ(out(), 0.8f - 20 * 0.0008f);
}

TEST_F(MeterTest, ElapsedTimeSurvivesTheTickCounterWrap) {
    updateAt(0xFFFFFFF0u, 1.0f, 1.0f);
    updateAt(0x10u, 0.0f, 0.0f);
    EXPECT_EQ(in(), 1.0f - 32 * 0.0008f);
    EXPECT_EQ(editor()->getLastMeterTick(), 0x10u);
}

TEST_F(MeterTest, IdleWhileClosedKeepsTheLevelsMovingAndTouchesNoControl) {
    updateAt(1000, 0.9f, 0.9f);
    effect->runningOutputPeak = 0.4f;
    updateAt(1100, 0.0f, 0.0f);
    EXPECT_FLOAT_EQ(in(), 0.9f - 0.08f);
    EXPECT_EQ(effect->getOutputPeak(), 0.4f);
    EXPECT_EQ(headless::openWindows(), 0);
}

TEST_F(MeterTest, LedsLitByLevel) {
    struct Case {
        float level;
        int leds;
    };
    const Case cases[] = {{0.07f, 0}, {1.0f / 14, 1}, {0.5f, 4}, {13.0f / 14, 7}, {1.0f, 7}};
    openEditor();
    std::uint32_t tick = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        effect->setParameter(kOnOff, 1.0f);
        updateAt(tick += 2000, c.level, c.level);  // long enough for any earlier level to have fallen
        ASSERT_EQ(in(), c.level);
        idle();  // the panel draws the changed meters on the idle after
        const PanelPicture expected(1, 30, 0, c.leds);
        EXPECT_EQ(differingPixels(expected), 0);
    }
}

TEST_F(MeterTest, MetersFollowAudioThroughTheEffect) {
    openEditor();
    headless::setTickCount(1000);
    std::vector<float> signal(2048, 0.5f), outL(2048), outR(2048);
    float* inputs[2] = {signal.data(), signal.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    effect->setParameter(kOnOff, 0.0f);
    effect->processReplacing(inputs, outputs, 2048);  // one block longer than the period publishes
    idle();
    EXPECT_EQ(in(), 0.5f);
    EXPECT_EQ(out(), 0.5f);
    EXPECT_EQ(controlWithTag(kMeterTag, 0)->getValue(), 0.5f);
}

}  // namespace
}  // namespace editor_testing
