// The controls' arithmetic without a window: frame rules, circular and linear drags, keys, clicks, toggles.
#include <gtest/gtest.h>

#include <cmath>

#include "view/control_rules.h"

using namespace control_rules;

// With 61 frames the value is scaled by 60 and cut, not rounded: 0.99 gives 59.4 and so frame 59,
// and only 1.0 or more reaches frame 60. Values out of range go to the nearer end, and NaN must
// give frame 0.
TEST(FrameRules, KnobFrameTruncatesAndEndsAtTheLastFrame) {
    const struct {
        float v;
        int frame;
    } cases[] = {
        {-0.5f, 0}, {0.0f, 0},   {1.0f / 60.0f - 1e-6f, 0}, {1.0f / 60.0f, 1},
        {0.5f, 30}, {0.99f, 59}, {0.99999994f, 59},         {1.0f, 60},
        {1.5f, 60}, {NAN, 0},
    };
    // EXPECT lets the loop go on after a failure, and the streamed value tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(knobFrame(c.v, 61), c.frame) << c.v;
}

TEST(FrameRules, MeterFrameIsTheNearestWithHalvesUp) {
    const struct {
        float v;
        int frame;
    } cases[] = {
        {-1.0f, 0}, {0.0f, 0},          {0.07f, 0}, {1.0f / 14.0f, 1}, {3.0f / 14.0f, 2}, {0.5f, 4}, {9.0f / 14.0f, 5},
        {0.64f, 4}, {13.0f / 14.0f, 7}, {0.92f, 6}, {1.0f, 7},         {3.0f, 7},         {NAN, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(meterFrame(c.v, 8), c.frame) << c.v;
}

// The two rules disagree between 0 and 1: 0.6 is drawn lit, but its integer part is 0, so toggling
// gives 1 and it stays lit. 1.5 has integer part 1 and toggles to 0.
TEST(FrameRules, OnOffShowsUnlitOnlyAtExactlyZeroAndTogglesOnTheIntegerPart) {
    const struct {
        float v;
        int frame;
        float toggled;
    } cases[] = {
        {0.0f, 0, 1.0f}, {1.0f, 1, 0.0f}, {0.6f, 1, 1.0f}, {0.999f, 1, 1.0f}, {1.5f, 1, 0.0f}, {-0.5f, 1, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(onOffFrame(c.v), c.frame) << c.v;
        EXPECT_EQ(onOffToggled(c.v), c.toggled) << c.v;
    }
}

TEST(KnobRules, ControlClickIsLeftWithControlAndNothingElse) {
    EXPECT_TRUE(isDefaultValueClick(kMouseLeft | kModifierControl));
    EXPECT_FALSE(isDefaultValueClick(kMouseLeft));
    EXPECT_FALSE(isDefaultValueClick(kMouseRight | kModifierControl));
    // Testing for the two wanted bits alone would accept these last three, so the whole button and
    // modifier state has to match.
    EXPECT_FALSE(isDefaultValueClick(kMouseLeft | kModifierControl | kModifierShift));
    EXPECT_FALSE(isDefaultValueClick(kMouseLeft | kModifierControl | kModifierAlt));
    EXPECT_FALSE(isDefaultValueClick(kMouseLeft | kMouseRight | kModifierControl));
}

// Mode 2 is the linear one; the others here, the out-of-range 7 included, track in a circle. Alt
// inverts the choice either way, so it turns mode 2 circular.
TEST(KnobRules, AltSwapsTheKnobMode) {
    const struct {
        VstInt32 mode;
        bool alt;
        bool linear;
    } cases[] = {
        {0, false, false}, {0, true, true},  {1, false, false}, {1, true, true},
        {2, false, true},  {2, true, false}, {7, false, false},
    };
    for (const auto& c : cases) EXPECT_EQ(usesLinearTracking(c.mode, c.alt), c.linear) << c.mode << c.alt;
}

// The value runs clockwise over 270 degrees, from 225 (lower left) to -45 (lower right), so it is
// (225 - angle) / 270: straight up, at 90, gives 135 / 270 = 0.5. The remaining 90 degrees at the
// bottom are the gap, split at 270.
TEST(KnobRules, CircularValueFollowsTheAngleWithTheGapStickingToItsStops) {
    // A 46 x 46 knob at (100, 100): centre (123, 123); 20 pixels out in each direction.
    const CRect knob(100, 100, 146, 146);
    const float r = 20.0f;
    auto at = [&](double degrees) {
        const double a = degrees * 3.14159265358979323846 / 180.0;
        // Screen y grows downwards, hence the minus on the sine below. Rounding to whole pixels
        // puts 250 degrees at (116, 142), still well inside its half of the gap.
        return CPoint(123 + static_cast<int>(std::lround(r * std::cos(a))),
                      123 - static_cast<int>(std::lround(r * std::sin(a))));
    };
    const struct {
        CPoint p;
        float v;
        float tol;
    } cases[] = {
        {CPoint(123, 103), 0.5f, 0.0f},          // straight up
        {CPoint(143, 123), 5.0f / 6.0f, 1e-6f},  // right
        {CPoint(103, 123), 1.0f / 6.0f, 1e-6f},  // left
        {CPoint(103, 143), 0.0f, 1e-6f},         // the lower-left stop
        {CPoint(143, 143), 1.0f, 1e-6f},         // the lower-right stop
        {at(250.0), 0.0f, 0.0f},                 // gap, half next to the lower-left stop
        {at(290.0), 1.0f, 0.0f},                 // gap, half next to the lower-right stop
        {CPoint(123, 122), 0.5f, 0.0f},          // one pixel above the centre
    };
    for (const auto& c : cases) EXPECT_NEAR(circularValue(c.p, knob), c.v, c.tol) << c.p.x << "," << c.p.y;
}

// A step of more than 0.5 counts as crossing the gap, and the result is the end nearer the last
// value: 0.95 to 0.02 is a step of 0.93 and gives 1. The comparison is strict, and 0.5 is exact in
// a float, so EXPECT_EQ can pin the boundary.
TEST(KnobRules, CircularJumpGuardStopsAtTheEndsInsteadOfCrossingTheGap) {
    const struct {
        float last, candidate, result;
    } cases[] = {
        {0.95f, 0.02f, 1.0f},  // from near the top straight across to the bottom: stays at 1
        {0.05f, 0.98f, 0.0f},  // and the other way: stays at 0
        {0.5f, 0.0f, 0.0f},    // exactly 0.5 below is still accepted
        {0.5f, 1.0f, 1.0f},   {0.3f, 0.45f, 0.45f},
    };
    for (const auto& c : cases)
        EXPECT_EQ(circularDragValue(c.last, c.candidate), c.result) << c.last << "->" << c.candidate;
}

// Pixels up and pixels right are added with their signs, then divided by 200, or by 300 when fine:
// 10 left and 10 down make -20 / 200 = -0.1. The result is clamped to 0..1, even when the pointer
// has not moved.
TEST(KnobRules, LinearDragAddsUpAndRightOverTwoHundredOrThreeHundredWithShift) {
    const CPoint start(50, 50);
    const struct {
        float from;
        CPoint to;
        bool fine;
        float v;
    } cases[] = {
        {0.5f, CPoint(50, 30), false, 0.6f},    // 20 up
        {0.5f, CPoint(70, 50), false, 0.6f},    // 20 right
        {0.5f, CPoint(40, 60), false, 0.4f},    // 10 left, 10 down
        {0.5f, CPoint(50, 20), true, 0.6f},     // 30 up, fine
        {0.5f, CPoint(50, -200), false, 1.0f},  // clamped
        {0.2f, CPoint(0, 100), false, 0.0f},
        {1.3f, CPoint(50, 50), false, 1.0f},  // an unclamped start comes back into range
    };
    for (const auto& c : cases) {
        // Each row gets a fresh drag with the same fine flag at start and step, so no change of
        // scale takes part here.
        LinearDrag drag(c.from, start, c.fine);
        EXPECT_NEAR(drag.next(c.to, c.fine), c.v, 1e-6f) << c.to.x << "," << c.to.y;
    }
}

// One drag object carries its state through all the steps, so their order matters. When the fine
// flag changes, the current point and value become the new base. Without that, pressing Shift
// would rescale the 20 pixels already covered to 20 / 300 and drop the value to about 0.567, and
// releasing it would give 50 / 200 and 0.75 instead of 0.7.
TEST(KnobRules, ShiftDuringALinearDragRebasesWithoutAJump) {
    LinearDrag drag(0.5f, CPoint(0, 100), false);
    EXPECT_NEAR(drag.next(CPoint(0, 80), false), 0.6f, 1e-6f);  // 20 up, coarse
    EXPECT_NEAR(drag.next(CPoint(0, 80), true), 0.6f, 1e-6f);   // Shift pressed: no jump
    EXPECT_NEAR(drag.next(CPoint(0, 50), true), 0.7f, 1e-6f);   // 30 more up, fine
    EXPECT_NEAR(drag.next(CPoint(0, 50), false), 0.7f, 1e-6f);  // Shift released: no jump
    EXPECT_NEAR(drag.next(CPoint(0, 30), false), 0.8f, 1e-6f);  // 20 more up, coarse
}

// Up and right add, down and left subtract, and the result is clamped: 0.95 plus 0.1 gives 1. For
// other keys the value must come back unchanged with taken false.
TEST(KnobRules, ArrowKeysStepByATenthOrAHundredthWithShift) {
    const struct {
        float v;
        unsigned char virt;
        unsigned char mod;
        bool taken;
        float result;
    } cases[] = {
        {0.5f, VKEY_UP, 0, true, 0.6f},
        {0.5f, VKEY_RIGHT, 0, true, 0.6f},
        {0.5f, VKEY_DOWN, 0, true, 0.4f},
        {0.5f, VKEY_LEFT, 0, true, 0.4f},
        {0.5f, VKEY_UP, MODIFIER_SHIFT, true, 0.51f},
        {0.5f, VKEY_LEFT, MODIFIER_SHIFT, true, 0.49f},
        {0.95f, VKEY_UP, 0, true, 1.0f},
        {0.05f, VKEY_DOWN, 0, true, 0.0f},
        {0.5f, VKEY_PAGEUP, 0, false, 0.5f},
        {0.5f, 0, 0, false, 0.5f},
    };
    for (const auto& c : cases) {
        bool taken = false;
        const float v = keyValue(c.v, VstKeyCode{0, c.virt, c.mod}, taken);
        // The cast prints the key as a number; an unsigned char would be streamed as a character.
        EXPECT_EQ(taken, c.taken) << int(c.virt);
        EXPECT_NEAR(v, c.result, 1e-6f) << int(c.virt) << " " << int(c.mod);
    }
}
