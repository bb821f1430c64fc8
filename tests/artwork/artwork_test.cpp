// Checks the seven embedded panel bitmaps: format, strip layout, seamless frames and knob pointer angles.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "resources/embedded_bitmaps.h"
#include "resources/resource_ids.h"
#include "tests/artwork/bmp_image.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct BitmapFacts {
    int id;
    const char* name;
    int width, height, frames;
};

// Sizes and frame counts the editor derives its rectangles from.
const BitmapFacts kBitmaps[] = {
    {kBmpBackground, "background", 375, 254, 1},
    {kBmpOnOff, "onoff", 34, 116, 2},
    {kBmpAbout, "about", 375, 254, 1},
    {kBmpTrimKnob, "trim knob", 46, 2806, 61},
    {kBmpCompressionKnob, "compression knob", 86, 5246, 61},
    {kBmpInputMeter, "input meter", 22, 896, 8},
    {kBmpOutputMeter, "output meter", 22, 896, 8},
};

BmpImage load(int id) {
    const EmbeddedBitmap* bitmap = findEmbeddedBitmap(id);
    if (!bitmap) {
        BmpImage missing;
        missing.error = "not embedded";
        return missing;
    }
    return parseBmp(bitmap->bytes, bitmap->size);
}

// Parsed once per test program; a map keeps the references stable.
const BmpImage& cached(int id) {
    static std::map<int, BmpImage> images;
    auto found = images.find(id);
    if (found == images.end()) found = images.emplace(id, load(id)).first;
    return found->second;
}

bool samePixel(const BmpImage& a, int ax, int ay, const BmpImage& b, int bx, int by) {
    const std::uint8_t* p = a.at(ax, ay);
    const std::uint8_t* q = b.at(bx, by);
    return p[0] == q[0] && p[1] == q[1] && p[2] == q[2];
}

double luminance(const std::uint8_t* p) { return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]; }

// A strip and where its control sits on the panel.
struct Placement {
    const char* what;
    int id;
    int x, y, w, h, frames;
    // Pixels of a frame that belong to the panel surface, not to the control's own drawing.
    bool (*isSurround)(int px, int py, int w, int h);
};

// Within 2 pixels of the rectangle's edge. The IN key, its lamp glow and the lit LEDs with their
// glow stop at least 2.5 pixels inside their rectangles, so these border pixels are panel only.
bool inBorder(int px, int py, int w, int h) { return px < 2 || py < 2 || px >= w - 2 || py >= h - 2; }

// Outside a circle around the knob's centre: the cap and its drop shadow reach 39.4 pixels from the
// centre of the compression knob and 18.4 of a trim knob; the circles leave a pixel for edge smoothing.
bool outsideCompressionCap(int px, int py, int w, int h) {
    return std::hypot(px + 0.5 - w / 2.0, py + 0.5 - h / 2.0) > 40.5;
}
bool outsideTrimCap(int px, int py, int w, int h) { return std::hypot(px + 0.5 - w / 2.0, py + 0.5 - h / 2.0) > 19.5; }

const Placement kPlacements[] = {
    {"IN button", kBmpOnOff, 7, 36, 34, 58, 2, inBorder},
    {"input trim", kBmpTrimKnob, 216, 178, 46, 46, 61, outsideTrimCap},
    {"output trim", kBmpTrimKnob, 300, 178, 46, 46, 61, outsideTrimCap},
    {"compression knob", kBmpCompressionKnob, 79, 92, 86, 86, 61, outsideCompressionCap},
    {"input meter", kBmpInputMeter, 228, 42, 22, 112, 8, inBorder},
    {"output meter", kBmpOutputMeter, 312, 42, 22, 112, 8, inBorder},
};

TEST(Artwork, EachBitmapIsAnUncompressed24BitStripOfTheLayoutSize) {
    for (const BitmapFacts& facts : kBitmaps) {
        SCOPED_TRACE(facts.name);
        const BmpImage& image = cached(facts.id);
        ASSERT_EQ(image.error, "");
        EXPECT_EQ(image.width, facts.width);
        EXPECT_EQ(image.height, facts.height);
        EXPECT_EQ(image.height % facts.frames, 0) << "frames would be cut short by the integer division";
    }
    EXPECT_EQ(findEmbeddedBitmap(127), nullptr);
    EXPECT_EQ(findEmbeddedBitmap(135), nullptr);
}

TEST(Artwork, MeterFrameZeroIsTheBackgroundPixelForPixel) {
    const BmpImage& background = cached(kBmpBackground);
    ASSERT_EQ(background.error, "");
    for (const Placement& p : kPlacements) {
        if (p.frames != 8) continue;
        SCOPED_TRACE(p.what);
        const BmpImage& strip = cached(p.id);
        ASSERT_EQ(strip.error, "");
        int differing = 0;
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) differing += !samePixel(strip, x, y, background, p.x + x, p.y + y);
        EXPECT_EQ(differing, 0);
    }
}

TEST(Artwork, EveryFrameMatchesTheBackgroundAroundItsControl) {
    const BmpImage& background = cached(kBmpBackground);
    ASSERT_EQ(background.error, "");
    for (const Placement& p : kPlacements) {
        SCOPED_TRACE(p.what);
        const BmpImage& strip = cached(p.id);
        ASSERT_EQ(strip.error, "");
        ASSERT_EQ(strip.height, p.h * p.frames);
        for (int k = 0; k < p.frames; ++k) {
            int differing = 0, checked = 0;
            for (int y = 0; y < p.h; ++y)
                for (int x = 0; x < p.w; ++x) {
                    if (!p.isSurround(x, y, p.w, p.h)) continue;
                    ++checked;
                    differing += !samePixel(strip, x, k * p.h + y, background, p.x + x, p.y + y);
                }
            EXPECT_GT(checked, 2 * (p.w + p.h));
            EXPECT_EQ(differing, 0) << "frame " << k;
        }
    }
}

TEST(Artwork, BackgroundLandmarks) {
    const BmpImage& background = cached(kBmpBackground);
    ASSERT_EQ(background.error, "");
    // The two trim wells are alike, since both knobs show the same strip.
    int differing = 0;
    for (int y = 0; y < 46; ++y)
        for (int x = 0; x < 46; ++x)
            differing += !samePixel(background, 216 + x, 178 + y, background, 300 + x, 178 + y);
    EXPECT_EQ(differing, 0);
    // Plain brushed metal under the IN button: light and grey throughout, nothing drawn on it.
    for (int y = 36; y < 94; ++y)
        for (int x = 7; x < 41; ++x) {
            const std::uint8_t* px = background.at(x, y);
            ASSERT_GT(luminance(px), 120.0) << x << "," << y;
            ASSERT_LT(std::abs(px[0] - px[2]), 16) << x << "," << y;
        }
    // The about key at 345, 42, 365, 62 carries a dark silhouette on a light key.
    int dark = 0, light = 0;
    for (int y = 42; y < 62; ++y)
        for (int x = 345; x < 365; ++x) {
            const double l = luminance(background.at(x, y));
            dark += l < 80;
            light += l > 150;
        }
    EXPECT_GT(dark, 40);
    EXPECT_GT(light, 80);
}

// Direction of a knob's pointer in one frame, in degrees counter-clockwise from the right: the mean
// position of the pointer's outer half (its tip end), seen from the knob's centre.
double pointerAngle(const BmpImage& strip, int size, int frame, double capRadius,
                    bool (*isPointer)(const std::uint8_t*)) {
    const double c = size / 2.0;
    struct Hit {
        double dx, dy, r;
    };
    std::vector<Hit> hits;
    double maxR = 0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const double dx = x + 0.5 - c, dy = c - (y + 0.5);
            const double r = std::hypot(dx, dy);
            if (r >= capRadius || !isPointer(strip.at(x, frame * size + y))) continue;
            hits.push_back({dx, dy, r});
            maxR = std::fmax(maxR, r);
        }
    double sx = 0, sy = 0;
    for (const Hit& h : hits)
        if (h.r > 0.6 * maxR) {
            sx += h.dx;
            sy += h.dy;
        }
    return std::atan2(sy, sx) * 180.0 / kPi;
}

bool blackPointer(const std::uint8_t* p) { return luminance(p) < 70; }
bool whitePointer(const std::uint8_t* p) { return p[0] > 235 && p[1] > 235 && p[2] > 235; }

double angleDifference(double a, double b) {
    double d = std::fmod(a - b, 360.0);
    if (d > 180) d -= 360;
    if (d < -180) d += 360;
    return d;
}

TEST(Artwork, KnobPointersTurnClockwiseFromLowerLeftToLowerRight) {
    struct Knob {
        const char* what;
        int id, size;
        double capRadius;  // the pointer lies on the cap face, inside this radius
        bool (*isPointer)(const std::uint8_t*);
    } knobs[] = {
        {"compression knob, black pointer on a light cap", kBmpCompressionKnob, 86, 24.0, blackPointer},
        {"trim knob, white pointer on a green cap", kBmpTrimKnob, 46, 11.8, whitePointer},
    };
    const struct {
        int frame;
        double degrees;
    } cases[] = {{0, 225}, {10, 180}, {30, 90}, {50, 0}, {60, -45}};
    for (const Knob& knob : knobs) {
        SCOPED_TRACE(knob.what);
        const BmpImage& strip = cached(knob.id);
        ASSERT_EQ(strip.error, "");
        for (const auto& c : cases) {
            const double angle = pointerAngle(strip, knob.size, c.frame, knob.capRadius, knob.isPointer);
            EXPECT_NEAR(angleDifference(angle, c.degrees), 0.0, 3.0) << "frame " << c.frame << " points at " << angle;
        }
    }
}

}  // namespace
