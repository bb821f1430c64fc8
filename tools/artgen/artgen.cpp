// Draws the seven panel bitmaps with Cairo, the same bytes on every run, and writes them as 24-bit BMP files.
//
// Usage: tamberlow-artgen <bitmap directory> [<preview directory>]
// The preview directory receives panel.png (every control at its default value) and about.png.
//
// Every strip frame starts as a copy of the finished background at the control's rectangle and only
// then gets the control drawn on top, so the panel surface around a control matches the background
// by construction. Meter LEDs are drawn dark into the background, which makes meter frame 0 equal
// to it pixel for pixel; the two trim wells are one tile pasted twice.
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Renders one finished panel background, then uses rectangles cut from it as the starting image
// for the control strips, so pictures and strips cannot drift apart. The program first restarts
// itself with fixed pixel-code settings and loads the fonts into a global pointer that the
// lettering helpers read, so both steps must precede drawing. buildStrip then calls a control's
// draw function once per frame inside a translated, clipped cell. Noise comes from coordinate
// hashes and fixed seeds, so surfaces can be painted in any order, but the background must be
// complete before the first strip. The finished surfaces are written out at the end, and the first
// failure ends the run with a non-zero exit code.
constexpr double kPi = 3.14159265358979323846;

// Panel geometry: control positions and frame sizes of the editor layout.
constexpr int kPanelW = 375, kPanelH = 254;
// The size is that of one frame; frames are stacked downwards in the strip, so this control's
// strip is 34 by 116 pixels and frame 1 starts at row 58.
constexpr int kOnOffX = 7, kOnOffY = 36, kOnOffW = 34, kOnOffH = 58, kOnOffFrames = 2;
// Both trims share one row and one size, because a single strip serves the two of them.
constexpr int kTrimInX = 216, kTrimOutX = 300, kTrimY = 178, kTrimSize = 46;
constexpr int kCompX = 79, kCompY = 92, kCompSize = 86;
// Sixty steps of 4.5 degrees cover the 270 degree travel, and the 61st frame is the end stop:
// frame 0 points to 225 degrees, frame 30 straight up, frame 60 to -45 degrees. Changing this
// count means changing the step in pointerRadians as well.
constexpr int kKnobFrames = 61;
constexpr int kMeterInX = 228, kMeterOutX = 312, kMeterY = 42, kMeterW = 22, kMeterH = 112;
// One frame more than there are LEDs, since the frame number is the count of lit LEDs and zero is
// one of the cases.
constexpr int kMeterFrames = 8, kMeterLeds = 7;
constexpr int kAboutKeyX = 345, kAboutKeyY = 42, kAboutKeySize = 20;

// Where the lettering and the wells sit; all in panel pixels.
constexpr double kCompCx = kCompX + kCompSize / 2.0, kCompCy = kCompY + kCompSize / 2.0;
// The well is wider than the knob's frame, whose half size is 43, so its outer ring lives in the
// background alone and the strip carries just the inner part.
constexpr double kCompWellR = 50.0;
// Dots sit inside the well but outside the knob skirt of radius 33. The largest dot reaches 39 +
// 1.9 = 40.9, which still fits the frame's half size of 43.
constexpr double kCompDotR = 39.0;
// These dots lie outside the well, whose chamfer ends at 16.6 + 1.4 = 18. The middle dot starts at
// 19.6 - 1.35 = 18.25 and so just clears it.
constexpr double kTrimDotR = 19.6;
constexpr double kTrimWellR = 16.6;
// The strip covers rows 0 to 33 and the plate begins at 35, so row 34 keeps the dark base colour
// as a seam between them.
constexpr double kTitleH = 34.0;
constexpr double kPlateX0 = 2, kPlateY0 = 35, kPlateX1 = 373, kPlateY1 = 252;
constexpr double kTrimPlateX0 = 206, kTrimPlateY0 = 170, kTrimPlateX1 = 356, kTrimPlateY1 = 247;

// ---------------------------------------------------------------------------------------------
// Small Cairo helpers

struct Surface {
    // Owned by this object and released in the destructor; copying is disabled because two copies
    // would destroy the same surface twice.
    cairo_surface_t* s = nullptr;
    int w = 0, h = 0;
    // RGB24 stores each pixel in a 32-bit word with red in bits 16 to 23, green in 8 to 15 and
    // blue in 0 to 7; packGrey and writeBmp both depend on that layout. A new surface starts out
    // black.
    Surface(int width, int height)
        : s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)), w(width), h(height) {}
    ~Surface() { cairo_surface_destroy(s); }
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;
    // The stride is in bytes and may exceed four times the width, so the offset is added before
    // the cast to pixels. Access through this pointer bypasses Cairo: writers must call
    // cairo_surface_mark_dirty afterwards, and readers must flush first. The row number is not
    // range checked.
    uint32_t* row(int y) {
        return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(s) + y * cairo_image_surface_get_stride(s));
    }
};

// Ties a drawing context to a scope, so that it is released on leaving it. Copying is disabled for
// the same reason as in Surface.
struct Context {
    cairo_t* cr;
    explicit Context(Surface& surface) : cr(cairo_create(surface.s)) {}
    ~Context() { cairo_destroy(cr); }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
    // Lets a Context be handed straight to the helpers, which take a plain cairo_t pointer;
    // ownership stays here.
    operator cairo_t*() const { return cr; }
};

// Shifts the wanted byte down and scales it to 0..1, so 0xd89a2a with shift 16 gives 0xd8 = 216,
// or about 0.847.
double channel(uint32_t hex, int shift) { return ((hex >> shift) & 0xff) / 255.0; }

// The colour becomes the context's source and stays in force until the next source is set, so
// several fills can follow one call.
void setColour(cairo_t* cr, uint32_t hex, double alpha = 1.0) {
    cairo_set_source_rgba(cr, channel(hex, 16), channel(hex, 8), channel(hex, 0), alpha);
}

// Offsets run from 0 to 1 along the gradient. Beyond the first and last stop Cairo extends the end
// colours, which several shadows here rely on.
void addStop(cairo_pattern_t* p, double offset, uint32_t hex, double alpha = 1.0) {
    cairo_pattern_add_color_stop_rgba(p, offset, channel(hex, 16), channel(hex, 8), channel(hex, 0), alpha);
}

// Fills the current path with the pattern and releases the pattern.
void fillWith(cairo_t* cr, cairo_pattern_t* p) {
    // The context takes its own reference to the pattern, so dropping the caller's reference below
    // does not pull it away. The caller must not use the pattern after this call, and the path is
    // consumed too.
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

// Counterpart of fillWith for outlines, with the same hand-over of the pattern. The line width
// comes from the context, so callers set it beforehand.
void strokeWith(cairo_t* cr, cairo_pattern_t* p) {
    cairo_set_source(cr, p);
    cairo_stroke(cr);
    cairo_pattern_destroy(p);
}

// Only appends to the path. The new sub-path keeps Cairo from drawing a line from the previous
// point to the start of the arc, so circles can be combined with other shapes in one fill.
void circle(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
}

// The four corner arcs run clockwise from the top right, as Cairo's angles grow clockwise with y
// pointing down. Each arc is joined to the previous end by a straight line, which supplies the
// sides, and closing the path adds the last one. Separate radii let the plate have tight upper and
// wide lower corners.
void roundedRect(cairo_t* cr, double x0, double y0, double x1, double y1, double rTop, double rBottom) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x1 - rTop, y0 + rTop, rTop, -kPi / 2, 0);
    cairo_arc(cr, x1 - rBottom, y1 - rBottom, rBottom, 0, kPi / 2);
    cairo_arc(cr, x0 + rBottom, y1 - rBottom, rBottom, kPi / 2, kPi);
    cairo_arc(cr, x0 + rTop, y0 + rTop, rTop, kPi, 1.5 * kPi);
    cairo_close_path(cr);
}

void roundedRect(cairo_t* cr, double x0, double y0, double x1, double y1, double r) {
    roundedRect(cr, x0, y0, x1, y1, r, r);
}

// A linear gradient along the light: from the upper left (lit) to the lower right (shaded).
cairo_pattern_t* lightGradient(double x0, double y0, double x1, double y1) {
    return cairo_pattern_create_linear(x0, y0, x1, y1);
}

// Copies a rectangle of one surface into another at (dx, dy).
void blit(cairo_t* cr, Surface& from, double sx, double sy, double w, double h, double dx, double dy) {
    // The pattern origin is placed so that source point (sx, sy) lands on (dx, dy): trim frame 30
    // starts at source row 1380, and copying it to panel row 178 puts the origin at -1202.
    // Whole-number coordinates keep the copy exact. The current path must be empty on entry,
    // because the clip takes in whatever is already there.
    cairo_save(cr);
    cairo_rectangle(cr, dx, dy, w, h);
    cairo_clip(cr);
    // Replaces the destination instead of blending with it; the restore below brings back the
    // previous operator, clip and source.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, from.s, dx - sx, dy - sy);
    cairo_paint(cr);
    cairo_restore(cr);
}

// ---------------------------------------------------------------------------------------------
// Deterministic noise: an integer hash, so no library random generator can change the pictures.

uint32_t mix(uint32_t x) {
    // Shifts and multiplications by odd numbers are each reversible on 32 bits, so distinct inputs
    // give distinct outputs. Unsigned overflow wraps by definition, which makes the result the
    // same on every platform. Zero maps to zero.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

// Returns a value from 0 up to but not including 1. The row is hashed with the seed before the
// column is mixed in, so x and y are not interchangeable and another seed gives another pattern.
// Negative coordinates wrap in the cast and are accepted.
double noise(int x, int y, uint32_t seed) {
    return mix(static_cast<uint32_t>(x) * 0x9e3779b1u ^ mix(static_cast<uint32_t>(y) * 0x85ebca77u ^ seed)) /
           4294967296.0;
}

// Smooth value noise along x for one row: cosine interpolation between lattice points.
double rowNoise(double x, int y, double scale, uint32_t seed) {
    // With x = 23.5 and scale 47, u is 0.5, the lattice cell is 0 and t comes out as 0.5, the
    // plain average of lattice points 0 and 1. The cosine flattens the curve at the lattice
    // points, so neighbouring cells meet without a kink.
    const double u = x / scale;
    const int i = static_cast<int>(std::floor(u));
    const double f = u - i;
    const double t = (1 - std::cos(f * kPi)) / 2;
    return noise(i, y, seed) * (1 - t) + noise(i + 1, y, seed) * t;
}

// Takes three separate channels despite the name, which allows a slight tint. Clamping comes
// before the cast because converting a negative value to unsigned would be undefined; 0.5 becomes
// 127.5 and rounds to 128. The top byte stays zero.
uint32_t packGrey(double r, double g, double b) {
    auto c = [](double v) {
        const double q = std::round(std::fmin(1.0, std::fmax(0.0, v)) * 255.0);
        return static_cast<uint32_t>(q);
    };
    return (c(r) << 16) | (c(g) << 8) | c(b);
}

// Brushed aluminium: long horizontal streaks, a little grain and a soft sheen from the upper left.
void paintBrushedMetal(Surface& s) {
    for (int y = 0; y < s.h; ++y) {
        uint32_t* row = s.row(y);
        // One value for the whole row gives the brushed look. The second term uses y / 3, so three
        // rows in succession share it and form slightly wider bands.
        const double rowShade = (noise(0, y, 11) - 0.5) * 0.035 + (noise(0, y / 3, 12) - 0.5) * 0.02;
        for (int x = 0; x < s.w; ++x) {
            // Two streak lengths, 47 and 9 pixels, are laid over each other; the differing seeds
            // keep them from lining up.
            const double streak = (rowNoise(x, y, 47.0, 13) - 0.5) * 0.05 + (rowNoise(x, y, 9.0, 14) - 0.5) * 0.03;
            const double grain = (noise(x, y, 15) - 0.5) * 0.025;
            // The sheen is a slanted ridge, brightest where x = 120 + 0.55 y, so its centre moves
            // from x = 120 on row 0 to x = 230 on row 200.
            const double sheen = 0.05 * std::exp(-std::pow((x - 0.55 * y - 120.0) / 170.0, 2.0));
            const double light = 0.035 * (1.0 - x / double(kPanelW)) + 0.03 * (1.0 - y / double(kPanelH));
            // For a panel-sized surface the terms keep v between about 0.62 and 0.90, so the clamp
            // in packGrey never flattens the texture. Check that range again when raising a
            // weight.
            const double v = 0.70 + rowShade + streak + grain + sheen + light;
            // Red and green are held back a little, which gives the metal a cool tone.
            row[x] = packGrey(v * 0.985, v * 0.99, v * 1.0);
        }
    }
    // The pixels were written behind Cairo's back, so it has to be told before the surface is used
    // as a source.
    cairo_surface_mark_dirty(s.s);
}

// Fine-grained dark finish, as on a powder-coated or rubber surface; seed picks the grain pattern.
void paintDarkGrain(Surface& s, double base, double spread, uint32_t seed) {
    for (int y = 0; y < s.h; ++y) {
        uint32_t* row = s.row(y);
        for (int x = 0; x < s.w; ++x) {
            // The spread is the full width of the grain, half on either side of the base: 0.145
            // with 0.03 gives 0.13 to 0.16. The downward darkening is measured against the panel
            // height even on small surfaces, where it hardly shows.
            const double v = base + (noise(x, y, seed) - 0.5) * spread - 0.02 * (y / double(kPanelH));
            row[x] = packGrey(v, v, v * 1.05);
        }
    }
    cairo_surface_mark_dirty(s.s);
}

// ---------------------------------------------------------------------------------------------
// Lettering: FreeType faces loaded from named files, so the same glyphs are drawn everywhere.

struct Fonts {
    // The handles start as null so that the destructor can clean up after a load that stopped
    // halfway.
    FT_Library library = nullptr;
    FT_Face regularFace = nullptr, boldFace = nullptr;
    cairo_font_face_t* regular = nullptr;
    cairo_font_face_t* bold = nullptr;
    cairo_font_options_t* options = nullptr;

    // Stops at the first failure and returns false, leaving what was already opened for the
    // destructor. It is meant to be called once per object, as a second call would overwrite the
    // handles without releasing them.
    bool load(const std::string& dir) {
        if (FT_Init_FreeType(&library) != 0) return false;
        if (FT_New_Face(library, (dir + "/DejaVuSans.ttf").c_str(), 0, &regularFace) != 0) return false;
        if (FT_New_Face(library, (dir + "/DejaVuSans-Bold.ttf").c_str(), 0, &boldFace) != 0) return false;
        // The Cairo face refers to the FreeType face without taking it over, so the FreeType face
        // has to stay open for as long as the Cairo one is in use.
        regular = cairo_ft_font_face_create_for_ft_face(regularFace, 0);
        bold = cairo_ft_font_face_create_for_ft_face(boldFace, 0);
        options = cairo_font_options_create();
        // Unhinted outlines with grey anti-aliasing: independent of any desktop font setting.
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        // Without hinting the outlines and advances are not snapped to the pixel grid, which lets
        // fractional sizes, baselines and tracking take effect as written.
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_subpixel_order(options, CAIRO_SUBPIXEL_ORDER_DEFAULT);
        return true;
    }
    // Releases in reverse order of dependence: Cairo faces before the FreeType faces they use, and
    // the library last, because closing it would also free any face still open.
    ~Fonts() {
        if (options) cairo_font_options_destroy(options);
        if (regular) cairo_font_face_destroy(regular);
        if (bold) cairo_font_face_destroy(bold);
        if (regularFace) FT_Done_Face(regularFace);
        if (boldFace) FT_Done_Face(boldFace);
        if (library) FT_Done_FreeType(library);
    }
};

// Points to the Fonts object owned by main. It is dereferenced without a null check in useType, so
// it must be set before any lettering is drawn or measured.
Fonts* gFonts = nullptr;

// Tells whether the given x is the start, the middle or the end of the text.
enum class Align { Left, Centre, Right };

// One lettering style. Sizes are in panel pixels, since the drawing code applies no overall scale.
struct Type {
    bool bold;
    double size;
    double tracking;  // extra pixels after each letter
};

// Changes the context's font until the next call. Measuring and drawing both go through it, so
// their advances agree.
void useType(cairo_t* cr, const Type& t) {
    cairo_set_font_face(cr, t.bold ? gFonts->bold : gFonts->regular);
    cairo_set_font_size(cr, t.size);
    cairo_set_font_options(cr, gFonts->options);
}

// Splits UTF-8 text into its characters so that tracking can be added between them.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        size_t n = 1;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the sequence: 0xc2 starts two bytes and 0xe2 three. A
        // stray continuation byte counts as a character of its own, and a sequence cut off at the
        // end yields a shorter piece, since substr stops at the end of the string.
        if (c >= 0xf0)
            n = 4;
        else if (c >= 0xe0)
            n = 3;
        else if (c >= 0xc0)
            n = 2;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Adds up single-character advances, so no kerning is applied, matching how textPath sets the
// letters. It also leaves the font selected in the context.
double textWidth(cairo_t* cr, const Type& t, const std::string& text) {
    useType(cr, t);
    double w = 0;
    const auto chars = characters(text);
    for (const auto& ch : chars) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, ch.c_str(), &e);
        w += e.x_advance + t.tracking;
    }
    // The last letter has no gap after it: three letters with tracking 1.0 gain 2.0 pixels, not
    // 3.0. Empty text gives 0 rather than a negative width.
    return chars.empty() ? 0 : w - t.tracking;
}

void textPath(cairo_t* cr, const Type& t, double x, double baseline, Align align, const std::string& text) {
    // Needed for left-aligned text too, although the width is unused there, because this call
    // selects the font for the loop below.
    const double w = textWidth(cr, t, text);
    double pen = align == Align::Left ? x : align == Align::Centre ? x - w / 2 : x - w;
    for (const auto& ch : characters(text)) {
        cairo_text_extents_t e;
        cairo_text_extents(cr, ch.c_str(), &e);
        // Each letter is placed explicitly, since the point where Cairo ends the previous outline
        // does not include the tracking.
        cairo_move_to(cr, pen, baseline);
        cairo_text_path(cr, ch.c_str());
        pen += e.x_advance + t.tracking;
    }
}

// Clears any leftover path first, as it would otherwise be filled along with the letters. The
// whole text is then filled in one go.
void drawText(cairo_t* cr, const Type& t, double x, double baseline, Align align, const std::string& text,
              uint32_t colour, double alpha = 1.0) {
    cairo_new_path(cr);
    textPath(cr, t, x, baseline, align, text);
    setColour(cr, colour, alpha);
    cairo_fill(cr);
}

// Lettering engraved into metal: a bright lip below the stroke where the light catches the cut.
void engrave(cairo_t* cr, const Type& t, double x, double baseline, Align align, const std::string& text,
             uint32_t ink = 0x26282b) {
    // The lip is drawn first and 0.8 pixels lower, so the ink drawn next covers it except along
    // the lower edges.
    drawText(cr, t, x, baseline + 0.8, align, text, 0xffffff, 0.55);
    drawText(cr, t, x, baseline, align, text, ink);
}

// Light print on a dark surface with a faint shadow below.
void print(cairo_t* cr, const Type& t, double x, double baseline, Align align, const std::string& text,
           uint32_t ink = 0xecebe6) {
    // Same order as in engrave, but with black below the letters, which makes them appear to stand
    // on the surface.
    drawText(cr, t, x, baseline + 0.8, align, text, 0x000000, 0.6);
    drawText(cr, t, x, baseline, align, text, ink);
}

// ---------------------------------------------------------------------------------------------
// Panel parts

void drawScrew(cairo_t* cr, double x, double y, double slotAngle) {
    // The shadow is slightly larger than the head and shifted down and right, so a crescent of it
    // remains visible after the head is painted.
    circle(cr, x + 0.6, y + 0.9, 4.9);
    setColour(cr, 0x000000, 0.35);
    cairo_fill(cr);
    circle(cr, x, y, 4.5);
    // The inner circle of the gradient is moved towards the upper left, which puts the highlight
    // on the side the light comes from.
    cairo_pattern_t* p = cairo_pattern_create_radial(x - 1.6, y - 1.8, 0.5, x, y, 4.8);
    addStop(p, 0, 0xf4f4f2);
    addStop(p, 0.55, 0xb4b5b6);
    addStop(p, 1, 0x5d5f62);
    fillWith(cr, p);
    circle(cr, x, y, 4.5);
    cairo_set_line_width(cr, 0.7);
    setColour(cr, 0x2a2b2d, 0.8);
    cairo_stroke(cr);
    // A cross slot, with the lit lower edge of each cut.
    for (int i = 0; i < 2; ++i) {
        const double a = slotAngle + i * kPi / 2;
        // Half the slot length is 3.0 and the round cap adds 0.65, so the cut ends at 3.65, within
        // the head's radius of 4.5.
        const double dx = std::cos(a) * 3.0, dy = std::sin(a) * 3.0;
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_set_line_width(cr, 1.3);
        cairo_move_to(cr, x - dx + 0.35, y - dy + 0.45);
        cairo_line_to(cr, x + dx + 0.35, y + dy + 0.45);
        setColour(cr, 0xffffff, 0.5);
        cairo_stroke(cr);
        cairo_move_to(cr, x - dx, y - dy);
        cairo_line_to(cr, x + dx, y + dy);
        setColour(cr, 0x2b2c2e, 0.9);
        cairo_stroke(cr);
    }
}

// The dark title strip along the top; the about page leaves the right half for its return icon.
void drawTitleStrip(cairo_t* cr, bool aboutPage) {
    Surface grain(kPanelW, static_cast<int>(kTitleH));
    paintDarkGrain(grain, 0.145, 0.03, 21);
    // Outside its own area a surface source is transparent, so painting without a clip touches
    // just the 34 rows of the strip.
    cairo_set_source_surface(cr, grain.s, 0, 0);
    cairo_paint(cr);
    cairo_rectangle(cr, 0, 0, kPanelW, kTitleH);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, kTitleH);
    // A translucent overlay on the grain: a thin light band at the top fades out by 60 percent of
    // the height and then turns into shadow towards the lower edge.
    addStop(p, 0, 0xffffff, 0.10);
    addStop(p, 0.12, 0xffffff, 0.03);
    addStop(p, 0.6, 0x000000, 0.0);
    addStop(p, 1, 0x000000, 0.35);
    fillWith(cr, p);
    cairo_rectangle(cr, 0, 0, kPanelW, 1);
    setColour(cr, 0xffffff, 0.12);
    cairo_fill(cr);

    drawScrew(cr, 10, 17, 0.35);
    // On the about page this place is taken by the return icon, which covers x 345 to 365; the
    // right-aligned lettering below is left out for the same reason.
    if (!aboutPage) drawScrew(cr, 365, 17, 1.1);

    print(cr, Type{true, 18.5, 3.2}, 24, 25, Align::Left, "TAMBERLOW", 0xeeeae0);
    // A thin amber rule between the name and the model line.
    const double nameEnd = 24 + textWidth(cr, Type{true, 18.5, 3.2}, "TAMBERLOW");
    cairo_rectangle(cr, nameEnd + 10, 12, 1.2, 14);
    setColour(cr, 0xd89a2a);
    cairo_fill(cr);
    print(cr, Type{true, 8.2, 1.6}, nameEnd + 19, 18, Align::Left, "STEREO", 0xd89a2a);
    print(cr, Type{true, 8.2, 1.6}, nameEnd + 19, 27.5, Align::Left, "COMPRESSOR", 0xd89a2a);
    if (!aboutPage) {
        print(cr, Type{true, 8.2, 1.4}, 352, 18, Align::Right, "ORVANE LTD.", 0xb9b7b0);
        print(cr, Type{false, 7.4, 1.0}, 352, 27.5, Align::Right, "VERSION 1.0", 0x8d8b86);
    }
}

// The metal plate under the title strip, with curved corners and a lit top edge.
void plateOutline(cairo_t* cr) { roundedRect(cr, kPlateX0, kPlateY0, kPlateX1, kPlateY1, 3.5, 9); }

void drawPlate(cairo_t* cr) {
    // The metal is painted at full panel size, so its streaks and sheen are computed in panel
    // coordinates; the clip then cuts out the plate.
    Surface metal(kPanelW, kPanelH);
    paintBrushedMetal(metal);
    cairo_save(cr);
    plateOutline(cr);
    cairo_clip(cr);
    cairo_set_source_surface(cr, metal.s, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    // Bevel: the top edge catches the light, the lower edge falls into shadow.
    roundedRect(cr, kPlateX0 + 0.5, kPlateY0 + 0.5, kPlateX1 - 0.5, kPlateY1 - 0.5, 3, 8.5);
    cairo_set_line_width(cr, 1.0);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, kPlateY0, 0, kPlateY1);
    addStop(p, 0, 0xffffff, 0.75);
    addStop(p, 0.3, 0xffffff, 0.15);
    addStop(p, 0.7, 0x000000, 0.10);
    addStop(p, 1, 0x000000, 0.45);
    strokeWith(cr, p);
}

// A recessed circular well: a chamfer lit on its lower right, then the floor, then the shadow the
// upper-left edge throws into it.
void drawRoundRecess(cairo_t* cr, double cx, double cy, double r, double chamfer, Surface& floor, double floorX,
                     double floorY) {
    // The larger disc goes down first, and the floor painted over its middle leaves a ring of the
    // chamfer's width. Its gradient is dark at the upper left and light at the lower right, which
    // is what makes the shape read as sunken.
    circle(cr, cx, cy, r + chamfer);
    cairo_pattern_t* c = lightGradient(cx - r, cy - r, cx + r, cy + r);
    addStop(c, 0, 0x000000, 0.55);
    addStop(c, 0.5, 0x000000, 0.15);
    addStop(c, 1, 0xffffff, 0.85);
    fillWith(cr, c);
    cairo_save(cr);
    circle(cr, cx, cy, r);
    cairo_clip(cr);
    // floorX and floorY say where the top-left corner of the floor surface lands in the target;
    // the floor has to cover the whole circle.
    cairo_set_source_surface(cr, floor.s, floorX, floorY);
    cairo_paint(cr);
    circle(cr, cx, cy, r);
    // The gradient's centre is moved 0.15 r to the lower right. The upper-left edge is then 1.15 r
    // away, past the last stop at 1.12 r, and gets the full 0.8 shadow; the lower-right edge is
    // 0.85 r away, at offset 0.76, where the shadow is still zero.
    cairo_pattern_t* s =
        cairo_pattern_create_radial(cx + 0.09 * r, cy + 0.12 * r, 0, cx + 0.09 * r, cy + 0.12 * r, r * 1.12);
    addStop(s, 0, 0x000000, 0.0);
    addStop(s, 0.82, 0x000000, 0.0);
    addStop(s, 0.93, 0x000000, 0.45);
    addStop(s, 1, 0x000000, 0.8);
    fillWith(cr, s);
    cairo_restore(cr);
}

// A scale dot with a hint of relief.
void drawDot(cairo_t* cr, double x, double y, double r) {
    // The black disc is offset by a fraction of a pixel and drawn first, leaving a thin dark edge
    // at the lower right.
    circle(cr, x + 0.25, y + 0.35, r);
    setColour(cr, 0x000000, 0.5);
    cairo_fill(cr);
    circle(cr, x, y, r);
    setColour(cr, 0xf6f6f2);
    cairo_fill(cr);
}

// Point on a knob scale at value v: 225 degrees at 0, turning clockwise through 270 degrees.
void scalePoint(double cx, double cy, double r, double v, double& x, double& y) {
    // At v = 0.5 the angle is 225 - 135 = 90 degrees, which is straight above the centre; v = 1
    // gives -45 degrees, the lower right. The sine is subtracted because y grows downwards. With v
    // = frame / 60 this equals pointerRadians, so pointers meet the dots.
    const double a = (225.0 - 270.0 * v) * kPi / 180.0;
    x = cx + r * std::cos(a);
    y = cy - r * std::sin(a);
}

void drawCompressionWell(cairo_t* cr) {
    // One spare pixel on each side: the floor is 102 pixels wide and starts at (71, 84), while the
    // well itself starts at (72, 85). The antialiased edge therefore has floor beneath it.
    const int size = static_cast<int>(2 * kCompWellR) + 2;
    const int ox = static_cast<int>(kCompCx - kCompWellR) - 1, oy = static_cast<int>(kCompCy - kCompWellR) - 1;
    Surface floor(size, size);
    // Dark rubbery floor with faint machined rings.
    for (int y = 0; y < size; ++y) {
        uint32_t* row = floor.row(y);
        for (int x = 0; x < size; ++x) {
            // Distances are taken from the pixel's centre, hence the 0.5, and measured in panel
            // coordinates so that the rings are concentric with the well.
            const double dx = ox + x + 0.5 - kCompCx, dy = oy + y + 0.5 - kCompCy;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double rings = 0.012 * std::sin(r * 2.6);
            // Positive towards the upper left, where dx and dy are negative, and negative towards
            // the lower right.
            const double lit = 0.03 * (-(dx + dy) / (2 * kCompWellR));
            const double v = 0.165 + rings + lit + (noise(x, y, 31) - 0.5) * 0.045;
            row[x] = packGrey(v, v, v * 1.04);
        }
    }
    cairo_surface_mark_dirty(floor.s);
    drawRoundRecess(cr, kCompCx, kCompCy, kCompWellR, 2.2, floor, ox, oy);

    for (int i = 0; i <= 20; ++i) {
        double x, y;
        scalePoint(kCompCx, kCompCy, kCompDotR, i / 20.0, x, y);
        // Twenty-one dots in three sizes: 0, 10 and 20 are the largest, the other even ones
        // medium, and the odd ones small.
        drawDot(cr, x, y, i % 2 == 0 ? (i % 10 == 0 ? 1.9 : 1.55) : 0.85);
    }
    engrave(cr, Type{true, 8.0, 1.4}, 79, 190, Align::Centre, "LESS");
    engrave(cr, Type{true, 8.0, 1.4}, 166, 190, Align::Centre, "MORE");
    engrave(cr, Type{true, 8.6, 2.2}, kCompCx, 76.5, Align::Centre, "COMPRESSION");
}

// Meter window with its seven LEDs dark; lit LEDs are drawn over it frame by frame.
constexpr uint32_t kLedDark[3] = {0x3c1010, 0x3a3410, 0x12301a};  // red, yellow, green
// Gives 8 for the top LED and 104 for the bottom one, leaving 8 pixels at either end of the
// 112-pixel window. The window, the tick lines and the lit frames share this rule, which keeps
// them in register.
double ledCentreY(int fromTop) { return 8.0 + 16.0 * fromTop; }
// The index into both colour tables: the top LED is red, the second yellow, and the remaining five
// green.
int ledKind(int fromTop) { return fromTop == 0 ? 0 : fromTop == 1 ? 1 : 2; }
constexpr double kLedR = 4.9;

void drawMeterWindow(cairo_t* cr, double x, double y) {
    // Recessed bezel around the window, part of it outside the meter's rectangle.
    roundedRect(cr, x - 2.5, y - 2.5, x + kMeterW + 2.5, y + kMeterH + 2.5, 5.5);
    // The bezel colours are translucent, so the brushed metal shows through where the glass does
    // not cover it.
    cairo_pattern_t* c = lightGradient(x - 10, y - 5, x + kMeterW + 10, y + kMeterH + 5);
    addStop(c, 0, 0x000000, 0.6);
    addStop(c, 0.45, 0x000000, 0.25);
    addStop(c, 1, 0xffffff, 0.8);
    fillWith(cr, c);
    roundedRect(cr, x + 0.5, y + 0.5, x + kMeterW - 0.5, y + kMeterH - 0.5, 3.5);
    cairo_pattern_t* w = cairo_pattern_create_linear(x, 0, x + kMeterW, 0);
    addStop(w, 0, 0x060607);
    addStop(w, 0.5, 0x141518);
    addStop(w, 1, 0x0b0b0d);
    fillWith(cr, w);
    // Shadow of the bezel's upper edge inside the glass.
    roundedRect(cr, x + 0.5, y + 0.5, x + kMeterW - 0.5, y + kMeterH - 0.5, 3.5);
    cairo_pattern_t* s = cairo_pattern_create_linear(0, y, 0, y + 6);
    addStop(s, 0, 0x000000, 0.7);
    addStop(s, 1, 0x000000, 0.0);
    fillWith(cr, s);
    for (int i = 0; i < kMeterLeds; ++i) {
        const double cx = x + kMeterW / 2.0, cy = y + ledCentreY(i);
        // A socket 1.3 pixels wider than the lens, dark above and lighter below, so that the LED
        // sits in a small recess.
        circle(cr, cx, cy, kLedR + 1.3);
        cairo_pattern_t* b = lightGradient(cx - 6, cy - 6, cx + 6, cy + 6);
        addStop(b, 0, 0x000000);
        addStop(b, 1, 0x3a3b3e);
        fillWith(cr, b);
        circle(cr, cx, cy, kLedR);
        cairo_pattern_t* l = cairo_pattern_create_radial(cx - 1.2, cy - 1.5, 0.3, cx, cy, kLedR);
        const uint32_t dark = kLedDark[ledKind(i)];
        // Brightens the three channels with a single addition. This works because no byte
        // overflows into its neighbour: the largest, 0x3c, becomes 0x48. A dark colour with a byte
        // above 0xf3 would break it.
        addStop(l, 0, dark + 0x0c0c0c);
        addStop(l, 1, dark);
        fillWith(cr, l);
        // The small reflection on the dome lens, the same lit or dark.
        cairo_save(cr);
        cairo_translate(cr, cx - 1.6, cy - 1.9);
        // The scale turns the circle into an ellipse. Path points are transformed when they are
        // added, so the shape survives the restore that comes before the fill.
        cairo_scale(cr, 1.6, 1.0);
        circle(cr, 0, 0, 1.0);
        cairo_restore(cr);
        setColour(cr, 0xffffff, 0.35);
        cairo_fill(cr);
    }
}

void drawMeters(cairo_t* cr) {
    drawMeterWindow(cr, kMeterInX, kMeterY);
    drawMeterWindow(cr, kMeterOutX, kMeterY);
    // Tick lines joining the LED rows of the two meters.
    for (int i = 0; i < kMeterLeds; ++i) {
        const double y = kMeterY + ledCentreY(i);
        const double len = 8;
        // Two dashes per row: 256 to 264 beside the left meter and 298 to 306 beside the right
        // one, leaving the middle free for lettering.
        for (double x0 : {kMeterInX + kMeterW + 6.0, kMeterOutX - 6.0 - len}) {
            // The light line goes one pixel below the dark one, the same engraved effect as the
            // lettering.
            cairo_rectangle(cr, x0, y + 0.2, len, 1.0);
            setColour(cr, 0xffffff, 0.5);
            cairo_fill(cr);
            cairo_rectangle(cr, x0, y - 0.8, len, 1.0);
            setColour(cr, 0x2a2b2e, 0.85);
            cairo_fill(cr);
        }
    }
    // The centre between the outer edges of both meters: (228 + 312 + 22) / 2 = 281.
    const double mid = (kMeterInX + kMeterOutX + kMeterW) / 2.0;
    engrave(cr, Type{true, 7.6, 1.0}, mid, kMeterY + ledCentreY(0) + 3, Align::Centre, "PEAK", 0x8c1c14);
    engrave(cr, Type{true, 7.6, 1.0}, mid, kMeterY + ledCentreY(6) + 3, Align::Centre, "SIG", 0x24262a);
    // Comes to 166.5, just above the trim plate's recess, which starts at 168.
    const double legendY = kMeterY + kMeterH + 12.5;
    engrave(cr, Type{true, 7.6, 0.8}, kMeterInX + kMeterW / 2.0, legendY, Align::Centre, "0dB");
    engrave(cr, Type{true, 7.6, 0.8}, kMeterOutX + kMeterW / 2.0, legendY, Align::Centre, "0dB");
    engrave(cr, Type{true, 7.6, 1.1}, mid, legendY, Align::Centre, "GAIN TRIM");
}

// Colour of the trim plate's floor at panel row y; the trim tile uses the same rule.
void paintTrimPlateFloor(Surface& s, int originY, uint32_t seed) {
    for (int y = 0; y < s.h; ++y) {
        uint32_t* row = s.row(y);
        // originY is the panel row of the surface's first row. The tile passes 178 and the plate
        // 150, so tile row 0 and plate row 28 both compute the shade for panel row 178, and no
        // step in brightness shows at the tile's border.
        const double gy = originY + y;
        const double v = 0.15 + 0.02 * (gy - kTrimPlateY0) / (kTrimPlateY1 - kTrimPlateY0);
        for (int x = 0; x < s.w; ++x) {
            const double g = v + (noise(x, y, seed) - 0.5) * 0.03;
            row[x] = packGrey(g, g, g * 1.05);
        }
    }
    cairo_surface_mark_dirty(s.s);
}

// Paints a complete square including the plate floor around the well, so it can be copied over the
// plate without blending. Its coordinates start at the tile's own corner.
void drawTrimTile(Surface& tile) {
    paintTrimPlateFloor(tile, kTrimY, 41);
    Context cr(tile);
    Surface floor(kTrimSize, kTrimSize);
    paintDarkGrain(floor, 0.09, 0.05, 42);
    const double c = kTrimSize / 2.0;
    drawRoundRecess(cr, c, c, kTrimWellR, 1.4, floor, 0, 0);
    for (int i = 0; i <= 10; ++i) {
        double x, y;
        scalePoint(c, c, kTrimDotR, i / 10.0, x, y);
        // The middle dot is the largest, as it marks the centre position, and the two end dots are
        // slightly larger than the rest.
        drawDot(cr, x, y, i == 5 ? 1.35 : (i == 0 || i == 10) ? 1.25 : 0.95);
    }
}

void drawTrimPlate(cairo_t* cr) {
    // The plate sits in a shallow recess: a chamfer lit on its lower right.
    roundedRect(cr, kTrimPlateX0 - 2, kTrimPlateY0 - 2, kTrimPlateX1 + 2, kTrimPlateY1 + 2, 8);
    cairo_pattern_t* c = lightGradient(kTrimPlateX0, kTrimPlateY0, kTrimPlateX1, kTrimPlateY1);
    addStop(c, 0, 0x000000, 0.55);
    addStop(c, 0.6, 0x000000, 0.3);
    addStop(c, 1, 0xffffff, 0.8);
    fillWith(cr, c);
    // Covers panel rows 150 to 253, enough for the plate from 170 to 247; the source offset of 150
    // below puts it back in place.
    Surface floor(kPanelW, kPanelH - 150);
    paintTrimPlateFloor(floor, 150, 43);
    cairo_save(cr);
    roundedRect(cr, kTrimPlateX0, kTrimPlateY0, kTrimPlateX1, kTrimPlateY1, 6);
    cairo_clip(cr);
    cairo_set_source_surface(cr, floor.s, 0, 150);
    cairo_paint(cr);
    // Inner shadow along the upper and left edges.
    for (int i = 0; i < 3; ++i) {
        // The right and lower sides are pushed 8 pixels outwards, beyond the clip, so that just
        // the upper and left strokes show. Three passes, each a pixel further in, fade from 0.28
        // through 0.20 to 0.12.
        roundedRect(cr, kTrimPlateX0 + 1 + i, kTrimPlateY0 + 1 + i, kTrimPlateX1 + 8, kTrimPlateY1 + 8, 6);
        cairo_set_line_width(cr, 2.0);
        setColour(cr, 0x000000, 0.28 - 0.08 * i);
        cairo_stroke(cr);
    }
    cairo_restore(cr);

    Surface tile(kTrimSize, kTrimSize);
    drawTrimTile(tile);
    // Both copies land on whole pixels and replace what is there, so the two squares are
    // identical. This is what allows the trims to share one strip.
    blit(cr, tile, 0, 0, kTrimSize, kTrimSize, kTrimInX, kTrimY);
    blit(cr, tile, 0, 0, kTrimSize, kTrimSize, kTrimOutX, kTrimY);

    print(cr, Type{true, 7.8, 1.6}, kTrimInX + kTrimSize / 2.0, kTrimY + kTrimSize + 12, Align::Centre, "INPUT",
          0xe4e2dc);
    print(cr, Type{true, 7.8, 1.6}, kTrimOutX + kTrimSize / 2.0, kTrimY + kTrimSize + 12, Align::Centre, "OUTPUT",
          0xe4e2dc);
}

// The about key: a small raised square with a head-and-shoulders silhouette.
void drawAboutKey(cairo_t* cr) {
    const double x0 = kAboutKeyX, y0 = kAboutKeyY, x1 = x0 + kAboutKeySize, y1 = y0 + kAboutKeySize;
    roundedRect(cr, x0 + 0.5, y0 + 1.2, x1 + 0.8, y1 + 1.2, 3);
    setColour(cr, 0x000000, 0.35);
    cairo_fill(cr);
    roundedRect(cr, x0, y0, x1, y1, 3);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y1);
    addStop(p, 0, 0xe2e2de);
    addStop(p, 1, 0xa2a29e);
    fillWith(cr, p);
    roundedRect(cr, x0 + 0.5, y0 + 0.5, x1 - 0.5, y1 - 0.5, 2.6);
    cairo_set_line_width(cr, 1.0);
    cairo_pattern_t* b = lightGradient(x0, y0, x1, y1);
    addStop(b, 0, 0xffffff, 0.9);
    addStop(b, 1, 0x3c3c3c, 0.8);
    strokeWith(cr, b);
    cairo_save(cr);
    // The clip trims the shoulders to the key's face; their arc is centred 1.5 pixels below the
    // key and would otherwise run over its edge.
    roundedRect(cr, x0 + 2, y0 + 2, x1 - 2, y1 - 2, 2);
    cairo_clip(cr);
    const double cx = x0 + kAboutKeySize / 2.0;
    circle(cr, cx, y0 + 7.6, 3.3);
    cairo_new_sub_path(cr);
    // From pi to two pi is the upper half of the circle, because y points down. Closing the path
    // gives the flat base, and head and shoulders are filled together.
    cairo_arc(cr, cx, y1 + 1.5, 7.6, kPi, 2 * kPi);
    cairo_close_path(cr);
    setColour(cr, 0x34363a);
    cairo_fill(cr);
    cairo_restore(cr);
}

// Later parts paint over earlier ones, so the plate has to come before everything that is set into
// it. The two kinds of knob and the IN key are not drawn here: they exist in the strips, which
// start from this picture.
void drawBackground(Surface& panel) {
    Context cr(panel);
    setColour(cr, 0x111113);
    cairo_paint(cr);
    drawPlate(cr);
    drawTitleStrip(cr, false);
    drawCompressionWell(cr);
    drawMeters(cr);
    drawTrimPlate(cr);
    drawAboutKey(cr);
    drawScrew(cr, 11, 243, 0.7);
    drawScrew(cr, 364, 243, 0.2);
    engrave(cr, Type{true, 7.8, 1.1}, 18, 223, Align::Left, "BAND-LIMITED RMS COMPRESSOR");
    engrave(cr, Type{false, 7.2, 0.9}, 18, 235, Align::Left, "ORVANE LTD.  \xc2\xb7  VERSION 1.0");
}

// ---------------------------------------------------------------------------------------------
// Controls, each drawn into a frame whose origin is the control's top-left corner

double pointerRadians(int frame) { return (225.0 - 4.5 * frame) * kPi / 180.0; }

// The darkness falls just slightly over the first 78 percent of the radius and then drops to zero
// at the rim, so no hard edge appears. The shadow stays inside the given circle, which callers
// must keep within the frame.
void drawSoftShadow(cairo_t* cr, double cx, double cy, double r, double alpha) {
    circle(cr, cx, cy, r);
    cairo_pattern_t* p = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
    addStop(p, 0, 0x000000, alpha);
    addStop(p, 0.78, 0x000000, alpha * 0.9);
    addStop(p, 1, 0x000000, 0.0);
    fillWith(cr, p);
}

void drawCompressionKnob(cairo_t* cr, int frame) {
    const double c = kCompSize / 2.0;
    const double a = pointerRadians(frame);
    // Unit vector towards the pointer, with y flipped for the screen; frame 30 gives (0, -1).
    // Parts that turn use this vector or the angle, while gradients keep fixed positions, so the
    // light does not rotate with the knob.
    const double dx = std::cos(a), dy = -std::sin(a);
    drawSoftShadow(cr, c + 1.6, c + 2.4, 36.5, 0.6);

    // Skirt: a white disc with 36 rounded notches in its edge, turning with the knob.
    constexpr double kSkirtR = 33.0;
    cairo_new_path(cr);
    for (int i = 0; i < 720; ++i) {
        const double phi = i * 2 * kPi / 720;
        // The cosine peaks every 20 degrees, negative halves are cut to zero, and the tenth power
        // narrows what is left into short dips. Subtracting the pointer angle makes the pattern
        // turn with the knob and puts one dip in line with the pointer, where the radius is 33 -
        // 1.9 = 31.1.
        const double notch = std::pow(std::fmax(0.0, std::cos(18 * (phi - a))), 10.0);
        const double r = kSkirtR - 1.9 * notch;
        const double x = c + r * std::cos(phi), y = c - r * std::sin(phi);
        if (i == 0)
            cairo_move_to(cr, x, y);
        else
            cairo_line_to(cr, x, y);
    }
    cairo_close_path(cr);
    // Filling consumes the path, so a copy is kept for the outline; it must be destroyed after
    // use.
    cairo_path_t* skirt = cairo_copy_path(cr);
    cairo_pattern_t* s = lightGradient(c - 26, c - 26, c + 26, c + 26);
    addStop(s, 0, 0xffffff);
    addStop(s, 0.5, 0xe9e9e5);
    addStop(s, 1, 0x9d9d99);
    fillWith(cr, s);
    cairo_append_path(cr, skirt);
    cairo_set_line_width(cr, 0.8);
    setColour(cr, 0x4a4a48, 0.7);
    cairo_stroke(cr);
    cairo_path_destroy(skirt);
    // The skirt's slope towards the cap: a soft dark ring.
    circle(cr, c, c, 29.0);
    // Darkest at radius 25.5 and gone at 29.5. The cap of radius 25, drawn later, hides the inner
    // part and leaves a soft ring.
    cairo_pattern_t* slope = cairo_pattern_create_radial(c, c, 25.5, c, c, 29.5);
    addStop(slope, 0, 0x000000, 0.35);
    addStop(slope, 1, 0x000000, 0.0);
    fillWith(cr, slope);
    // Scale index on the skirt, in line with the pointer.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_width(cr, 2.0);
    cairo_move_to(cr, c + 27.0 * dx, c + 27.0 * dy);
    cairo_line_to(cr, c + 31.6 * dx, c + 31.6 * dy);
    setColour(cr, 0x1a1a1a);
    cairo_stroke(cr);

    // Cap: light grey dome with faint machining rings and a rim lit from the upper left.
    constexpr double kCapR = 25.0;
    circle(cr, c, c, kCapR);
    cairo_pattern_t* f = cairo_pattern_create_radial(c - 9, c - 11, 2, c, c, 34);
    addStop(f, 0, 0xe4e4e2);
    addStop(f, 0.55, 0xbdbdba);
    addStop(f, 1, 0x8c8c89);
    fillWith(cr, f);
    for (double r = 4.0; r < kCapR - 1; r += 1.6) {
        circle(cr, c, c, r);
        cairo_set_line_width(cr, 0.5);
        // Rings alternate between black and white: radius 4.0 gives 40 / 16 = 2, which is black,
        // and 5.6 gives 56 / 16 = 3, white. These quotients lie half a unit from a whole number,
        // so rounding errors in the growing radius cannot flip a colour.
        setColour(cr, (static_cast<int>(r * 10) / 16) % 2 ? 0xffffff : 0x000000, 0.035);
        cairo_stroke(cr);
    }
    circle(cr, c, c, kCapR - 0.6);
    cairo_set_line_width(cr, 1.2);
    cairo_pattern_t* rim = lightGradient(c - kCapR, c - kCapR, c + kCapR, c + kCapR);
    addStop(rim, 0, 0xffffff, 0.95);
    addStop(rim, 0.5, 0xffffff, 0.2);
    addStop(rim, 1, 0x505050, 0.6);
    strokeWith(cr, rim);

    // Pointer: a black line from near the centre to near the rim.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_width(cr, 3.4);
    cairo_move_to(cr, c + 8.0 * dx + 0.4, c + 8.0 * dy + 0.6);
    cairo_line_to(cr, c + 21.5 * dx + 0.4, c + 21.5 * dy + 0.6);
    setColour(cr, 0xffffff, 0.5);
    cairo_stroke(cr);
    cairo_move_to(cr, c + 8.0 * dx, c + 8.0 * dy);
    cairo_line_to(cr, c + 21.5 * dx, c + 21.5 * dy);
    setColour(cr, 0x121212);
    cairo_stroke(cr);

    // A soft highlight that stays put while the knob turns.
    cairo_save(cr);
    cairo_translate(cr, c - 8.5, c - 10.5);
    cairo_rotate(cr, -kPi / 4);
    cairo_scale(cr, 1.0, 0.55);
    circle(cr, 0, 0, 9.0);
    cairo_pattern_t* h = cairo_pattern_create_radial(0, 0, 0, 0, 0, 9.0);
    addStop(h, 0, 0xffffff, 0.55);
    addStop(h, 1, 0xffffff, 0.0);
    cairo_restore(cr);
    fillWith(cr, h);
}

// Works like the compression knob with the same angle rule, so a given frame number means the same
// position on both. The shadow reaches 23 + 1.5 + 16.6 = 41.1, inside the 46-pixel frame.
void drawTrimKnob(cairo_t* cr, int frame) {
    const double c = kTrimSize / 2.0;
    const double a = pointerRadians(frame);
    const double dx = std::cos(a), dy = -std::sin(a);
    drawSoftShadow(cr, c + 0.9, c + 1.5, 16.6, 0.6);

    // Light rim.
    circle(cr, c, c, 14.2);
    cairo_pattern_t* rim = lightGradient(c - 12, c - 12, c + 12, c + 12);
    addStop(rim, 0, 0xdfe6dc);
    addStop(rim, 0.5, 0xb5bfb2);
    addStop(rim, 1, 0x6c766a);
    fillWith(cr, rim);
    circle(cr, c, c, 14.2);
    cairo_set_line_width(cr, 0.7);
    setColour(cr, 0x202420, 0.6);
    cairo_stroke(cr);

    // Green cap.
    constexpr double kCapR = 12.1;
    circle(cr, c, c, kCapR);
    cairo_pattern_t* g = cairo_pattern_create_radial(c - 4, c - 5, 0.5, c, c, 16);
    addStop(g, 0, 0x6fd88a);
    addStop(g, 0.45, 0x2c9a4c);
    addStop(g, 1, 0x0f4f22);
    fillWith(cr, g);
    circle(cr, c, c, kCapR);
    cairo_set_line_width(cr, 0.8);
    setColour(cr, 0x0a2a12, 0.7);
    cairo_stroke(cr);

    // White pointer line.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_width(cr, 2.3);
    // Runs from radius 3 to 11 and so ends inside the green cap, whose radius is 12.1.
    cairo_move_to(cr, c + 3.0 * dx, c + 3.0 * dy);
    cairo_line_to(cr, c + 11.0 * dx, c + 11.0 * dy);
    setColour(cr, 0xffffff);
    cairo_stroke(cr);

    cairo_save(cr);
    cairo_translate(cr, c - 4.2, c - 5.0);
    cairo_rotate(cr, -kPi / 4);
    cairo_scale(cr, 1.0, 0.55);
    circle(cr, 0, 0, 4.5);
    cairo_pattern_t* h = cairo_pattern_create_radial(0, 0, 0, 0, 0, 4.5);
    addStop(h, 0, 0xffffff, 0.4);
    addStop(h, 1, 0xffffff, 0.0);
    cairo_restore(cr);
    fillWith(cr, h);
}

// The IN key with its lamp: frame 0 dark amber, frame 1 lit.
void drawOnOff(cairo_t* cr, int frame) {
    // Apart from the halo, the lens colours and the strength of the reflection, both frames are
    // drawn alike, so the key does not move when switched.
    const bool lit = frame == 1;
    const double kx0 = 4, ky0 = 3, kx1 = 30, ky1 = 29;
    const double lampX = kOnOffW / 2.0, lampY = 45.0;

    // Stem between key and lamp, a small polished cylinder.
    cairo_rectangle(cr, lampX - 2.2, ky1 - 1, 4.4, lampY - ky1 - 5);
    cairo_pattern_t* stem = cairo_pattern_create_linear(lampX - 2.2, 0, lampX + 2.2, 0);
    addStop(stem, 0, 0x3a3b3d);
    addStop(stem, 0.35, 0xb9babb);
    addStop(stem, 1, 0x303133);
    fillWith(cr, stem);

    // Key.
    roundedRect(cr, kx0 + 0.6, ky0 + 1.4, kx1 + 1.2, ky1 + 1.8, 3.5);
    setColour(cr, 0x000000, 0.28);
    cairo_fill(cr);
    roundedRect(cr, kx0 + 0.3, ky0 + 0.7, kx1 + 0.6, ky1 + 0.9, 3.5);
    setColour(cr, 0x000000, 0.3);
    cairo_fill(cr);
    roundedRect(cr, kx0, ky0, kx1, ky1, 3.5);
    cairo_pattern_t* body = cairo_pattern_create_linear(0, ky0, 0, ky1);
    addStop(body, 0, 0xdedfdc);
    addStop(body, 1, 0x8f908d);
    fillWith(cr, body);
    roundedRect(cr, kx0 + 2.2, ky0 + 2.0, kx1 - 2.2, ky1 - 2.6, 2.2);
    cairo_pattern_t* face = cairo_pattern_create_linear(0, ky0 + 2, 0, ky1 - 2.6);
    addStop(face, 0, 0xb9bab7);
    addStop(face, 1, 0xcfd0cd);
    fillWith(cr, face);
    roundedRect(cr, kx0 + 0.5, ky0 + 0.5, kx1 - 0.5, ky1 - 0.5, 3.1);
    cairo_set_line_width(cr, 1.0);
    cairo_pattern_t* edge = lightGradient(kx0, ky0, kx1, ky1);
    addStop(edge, 0, 0xffffff, 0.9);
    addStop(edge, 1, 0x303030, 0.7);
    strokeWith(cr, edge);
    engrave(cr, Type{true, 10.0, 0.6}, (kx0 + kx1) / 2.0 + 0.3, 20.2, Align::Centre, "IN", 0x1c1d1f);

    // Lamp: chrome bezel, then the lens.
    if (lit) {
        // Drawn before the bezel, so just the ring between radius 8.3 and 10.5 remains as a halo.
        // At 45 + 10.5 = 55.5 it ends inside the 58-pixel frame.
        circle(cr, lampX, lampY, 10.5);
        cairo_pattern_t* glow = cairo_pattern_create_radial(lampX, lampY, 6, lampX, lampY, 10.5);
        addStop(glow, 0, 0xffd23a, 0.55);
        addStop(glow, 1, 0xffd23a, 0.0);
        fillWith(cr, glow);
    }
    circle(cr, lampX, lampY, 8.3);
    cairo_pattern_t* bezel = lightGradient(lampX - 8, lampY - 8, lampX + 8, lampY + 8);
    addStop(bezel, 0, 0xf4f4f2);
    addStop(bezel, 0.5, 0x8a8b8d);
    addStop(bezel, 1, 0x2c2d2f);
    fillWith(cr, bezel);
    circle(cr, lampX, lampY, 6.6);
    cairo_pattern_t* inner = lightGradient(lampX - 6, lampY - 6, lampX + 6, lampY + 6);
    addStop(inner, 0, 0x202122);
    addStop(inner, 1, 0xd0d0ce);
    fillWith(cr, inner);
    circle(cr, lampX, lampY, 5.8);
    cairo_pattern_t* lens = cairo_pattern_create_radial(lampX - 1.3, lampY - 1.6, 0.3, lampX, lampY, 6.2);
    if (lit) {
        addStop(lens, 0, 0xfffbe6);
        addStop(lens, 0.35, 0xffe55a);
        addStop(lens, 1, 0xe8a000);
    } else {
        addStop(lens, 0, 0x7a5414);
        addStop(lens, 0.5, 0x553606);
        addStop(lens, 1, 0x2e1c03);
    }
    fillWith(cr, lens);
    cairo_save(cr);
    cairo_translate(cr, lampX - 2.0, lampY - 2.4);
    cairo_scale(cr, 1.5, 1.0);
    circle(cr, 0, 0, 1.4);
    cairo_restore(cr);
    // The restore has already undone the scaling, but the ellipse keeps its shape because the path
    // was built while the scale was active.
    setColour(cr, 0xffffff, lit ? 0.8 : 0.45);
    cairo_fill(cr);
}

// Lit LEDs: lens and a glow that stays inside the window glass.
constexpr uint32_t kLedLit[3][3] = {
    {0xffe0d0, 0xff3a22, 0xa80c00},
    {0xfff8d0, 0xffd81c, 0xb08600},
    {0xe0ffd6, 0x46e85a, 0x0c8a20},
};

void drawMeterFrame(cairo_t* cr, int frame) {
    const double cx = kMeterW / 2.0;
    // The glow stays on the glass and clear of the two border pixels the strip shares with the panel.
    cairo_save(cr);
    // Needed because the glow has radius 9.9 around x = 11 and would otherwise reach x = 1.1, and
    // above the top LED it would leave the frame.
    roundedRect(cr, 2, 2, kMeterW - 2, kMeterH - 2, 2.5);
    cairo_clip(cr);
    for (int i = 0; i < kMeterLeds; ++i) {
        // LEDs are numbered from the top but light from the bottom. For frame 3, indexes 6, 5 and
        // 4 give 0, 1 and 2 and are lit, while index 3 gives 3 and is skipped. Frame 0 draws
        // nothing and frame 7 lights the red one as well.
        const int fromBottom = kMeterLeds - 1 - i;
        if (fromBottom >= frame) continue;
        const double cy = ledCentreY(i);
        const auto& col = kLedLit[ledKind(i)];
        circle(cr, cx, cy, kLedR + 5.0);
        // A glow ends 9.9 pixels from its centre and the next lens begins at 16 - 4.9 = 11.1, so a
        // glow never tints the neighbouring lens, although two glows may overlap between them.
        cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, kLedR, cx, cy, kLedR + 5.0);
        addStop(glow, 0, col[1], 0.45);
        addStop(glow, 1, col[1], 0.0);
        fillWith(cr, glow);
        circle(cr, cx, cy, kLedR);
        cairo_pattern_t* l = cairo_pattern_create_radial(cx - 1.2, cy - 1.5, 0.3, cx, cy, kLedR + 0.4);
        addStop(l, 0, col[0]);
        addStop(l, 0.45, col[1]);
        addStop(l, 1, col[2]);
        fillWith(cr, l);
        cairo_save(cr);
        cairo_translate(cr, cx - 1.6, cy - 1.9);
        cairo_scale(cr, 1.6, 1.0);
        circle(cr, 0, 0, 1.0);
        cairo_restore(cr);
        setColour(cr, 0xffffff, 0.6);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

// Builds a strip: each frame starts as the background at (x, y), then the control draws itself.
template <typename Draw>
void buildStrip(Surface& strip, Surface& background, int x, int y, int w, int h, int frames, Draw draw) {
    // One context serves the whole strip. The save and restore around each frame return the
    // translation, the clip and settings such as line width to their starting values, so no frame
    // depends on the one before.
    Context cr(strip);
    for (int k = 0; k < frames; ++k) {
        // Copied before the translation, since blit takes its target in strip coordinates: frame 2
        // of the compression strip starts at row 172.
        blit(cr, background, x, y, w, h, 0, k * h);
        cairo_save(cr);
        cairo_translate(cr, 0, k * h);
        cairo_rectangle(cr, 0, 0, w, h);
        // Keeps a control that draws past its cell from marking the frame above or below.
        cairo_clip(cr);
        draw(cr.cr, k);
        cairo_restore(cr);
    }
}

// ---------------------------------------------------------------------------------------------
// About page

void drawScope(cairo_t* cr, double x0, double y0, double x1, double y1) {
    // Bezel and screen.
    roundedRect(cr, x0 - 3, y0 - 3, x1 + 3, y1 + 3, 7);
    cairo_pattern_t* bezel = lightGradient(x0, y0, x1, y1);
    addStop(bezel, 0, 0x5a5c60);
    addStop(bezel, 1, 0x17181a);
    fillWith(cr, bezel);
    roundedRect(cr, x0, y0, x1, y1, 5);
    // The gradient starts at the middle of the screen and reaches 0.75 of its width, which darkens
    // the corners most.
    cairo_pattern_t* screen =
        cairo_pattern_create_radial((x0 + x1) / 2, (y0 + y1) / 2, 5, (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) * 0.75);
    addStop(screen, 0, 0x12261c);
    addStop(screen, 1, 0x050b08);
    fillWith(cr, screen);
    // Everything up to the matching restore is confined to the rounded screen, including the
    // traces and the reflection.
    cairo_save(cr);
    roundedRect(cr, x0, y0, x1, y1, 5);
    cairo_clip(cr);
    const double w = x1 - x0, h = y1 - y0;
    // Graticule.
    cairo_set_line_width(cr, 0.6);
    // Seven vertical and five horizontal lines make 8 by 6 divisions. They are stroked as one
    // path, so the translucent crossings do not come out brighter.
    for (int i = 1; i < 8; ++i) {
        cairo_move_to(cr, x0 + w * i / 8.0, y0);
        cairo_line_to(cr, x0 + w * i / 8.0, y1);
    }
    for (int i = 1; i < 6; ++i) {
        cairo_move_to(cr, x0, y0 + h * i / 6.0);
        cairo_line_to(cr, x1, y0 + h * i / 6.0);
    }
    setColour(cr, 0x5fbf8a, 0.16);
    cairo_stroke(cr);
    // Input: a phrase with loud bursts; output: the same phrase, band-limited and evened out.
    const double top = y0 + h * 0.27, bottom = y0 + h * 0.76;
    // A floor of 0.12 with two bell-shaped bursts on top; the level peaks at about 0.97 near t =
    // 0.2 and 0.82 near t = 0.62.
    auto envelope = [](double t) {
        const double burst1 = std::exp(-std::pow((t - 0.2) / 0.07, 2.0));
        const double burst2 = std::exp(-std::pow((t - 0.62) / 0.11, 2.0));
        return 0.12 + 0.85 * burst1 + 0.7 * burst2;
    };
    for (int trace = 0; trace < 2; ++trace) {
        const double mid = trace == 0 ? top : bottom;
        const double amp = h * 0.2;
        cairo_new_path(cr);
        // The fastest component has 73 cycles across the trace, so 600 segments leave about 8
        // points per cycle; far fewer would distort the wave.
        for (int i = 0; i <= 600; ++i) {
            const double t = i / 600.0;
            const double e = envelope(t);
            const double carrier = std::sin(t * 2 * kPi * 31.0) * 0.7 + std::sin(t * 2 * kPi * 73.0 + 1.0) * 0.3;
            // The second trace passes the envelope through tanh to squeeze its range: 0.97 becomes
            // about 0.67 and 0.12 about 0.24, so a ratio of 8 to 1 shrinks to under 3 to 1. It
            // also swaps the 73-cycle component for one of 47 cycles.
            const double v =
                trace == 0 ? e * carrier
                           : (0.62 * std::tanh(e * 2.6) / std::tanh(2.6) + 0.05) *
                                 (std::sin(t * 2 * kPi * 31.0) * 0.85 + std::sin(t * 2 * kPi * 47.0 + 0.4) * 0.15);
            const double x = x0 + 4 + (w - 8) * t, y = mid - amp * std::fmin(1.05, std::fmax(-1.05, v));
            if (i == 0)
                cairo_move_to(cr, x, y);
            else
                cairo_line_to(cr, x, y);
        }
        // Each trace is stroked twice from the same path, first wide and faint as a glow, then
        // thin and bright. The first stroke consumes the path, hence the copy.
        cairo_path_t* path = cairo_copy_path(cr);
        const uint32_t colour = trace == 0 ? 0x86a898 : 0xffc04a;
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
        cairo_set_line_width(cr, 3.0);
        setColour(cr, colour, 0.18);
        cairo_stroke(cr);
        cairo_append_path(cr, path);
        cairo_set_line_width(cr, 0.9);
        setColour(cr, colour, 0.95);
        cairo_stroke(cr);
        cairo_path_destroy(path);
    }
    drawText(cr, Type{true, 7.0, 1.0}, x0 + 6, y0 + 11, Align::Left, "IN", 0x9cc2ae);
    drawText(cr, Type{true, 7.0, 1.0}, x0 + 6, y0 + h * 0.5 + 11, Align::Left, "OUT", 0xffc04a);
    // Glass reflection across the upper half.
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y0);
    cairo_line_to(cr, x1, y0 + h * 0.18);
    cairo_curve_to(cr, x0 + w * 0.6, y0 + h * 0.32, x0 + w * 0.3, y0 + h * 0.42, x0, y0 + h * 0.46);
    cairo_close_path(cr);
    // Fades to nothing at 46 percent of the height, the same level at which the curved edge meets
    // the left side, so the reflection has no visible lower end there.
    cairo_pattern_t* glare = cairo_pattern_create_linear(0, y0, 0, y0 + h * 0.46);
    addStop(glare, 0, 0xffffff, 0.10);
    addStop(glare, 1, 0xffffff, 0.0);
    fillWith(cr, glare);
    cairo_restore(cr);
}

// Uses the same shading as the about key for a square of any size, though its corner radii and the
// arrowhead are in fixed pixels and suit a size near 20.
void drawReturnIcon(cairo_t* cr, double x0, double y0, double size) {
    roundedRect(cr, x0 + 0.5, y0 + 1.2, x0 + size + 0.8, y0 + size + 1.2, 3);
    setColour(cr, 0x000000, 0.45);
    cairo_fill(cr);
    roundedRect(cr, x0, y0, x0 + size, y0 + size, 3);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y0, 0, y0 + size);
    addStop(p, 0, 0xe2e2de);
    addStop(p, 1, 0xa2a29e);
    fillWith(cr, p);
    roundedRect(cr, x0 + 0.5, y0 + 0.5, x0 + size - 0.5, y0 + size - 0.5, 2.6);
    cairo_set_line_width(cr, 1.0);
    cairo_pattern_t* b = lightGradient(x0, y0, x0 + size, y0 + size);
    addStop(b, 0, 0xffffff, 0.9);
    addStop(b, 1, 0x3c3c3c, 0.8);
    strokeWith(cr, b);
    // Circular arrow: an open ring with its head pointing anticlockwise at the top.
    const double cx = x0 + size / 2, cy = y0 + size / 2 + 0.5, r = size * 0.28;
    cairo_set_line_width(cr, 1.9);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_new_path(cr);
    // Runs clockwise on screen from -45 to 261 degrees, leaving a gap of 54 degrees at the top
    // right. The arrowhead is attached to the starting end.
    cairo_arc(cr, cx, cy, r, -0.25 * kPi, 1.45 * kPi);
    setColour(cr, 0x2c2e32);
    cairo_stroke(cr);
    // Here the sine is added rather than subtracted, because the angle is already in Cairo's
    // sense, where -45 degrees lies to the upper right.
    const double ex = cx + r * std::cos(-0.25 * kPi), ey = cy + r * std::sin(-0.25 * kPi);
    cairo_move_to(cr, ex + 3.3, ey - 0.6);
    cairo_line_to(cr, ex - 0.4, ey - 3.4);
    cairo_line_to(cr, ex - 0.9, ey + 1.6);
    cairo_close_path(cr);
    cairo_fill(cr);
}

void drawAbout(Surface& page) {
    Context cr(page);
    setColour(cr, 0x111113);
    cairo_paint(cr);
    // A dark slate plate in place of the metal, the title strip kept.
    roundedRect(cr, kPlateX0, kPlateY0, kPlateX1, kPlateY1, 3.5, 9);
    cairo_pattern_t* slate = cairo_pattern_create_linear(0, kPlateY0, 0, kPlateY1);
    addStop(slate, 0, 0x2a2e35);
    addStop(slate, 1, 0x16181c);
    fillWith(cr, slate);
    roundedRect(cr, kPlateX0 + 0.5, kPlateY0 + 0.5, kPlateX1 - 0.5, kPlateY1 - 0.5, 3, 8.5);
    cairo_set_line_width(cr, 1.0);
    cairo_pattern_t* edge = cairo_pattern_create_linear(0, kPlateY0, 0, kPlateY1);
    addStop(edge, 0, 0xffffff, 0.3);
    addStop(edge, 1, 0x000000, 0.4);
    strokeWith(cr, edge);
    // Must precede the return icon, which sits on top of the strip.
    drawTitleStrip(cr, true);
    drawReturnIcon(cr, 345, 7, 20);

    drawScope(cr, 16, 50, 178, 158);
    print(cr, Type{false, 7.2, 0.5}, 97, 172, Align::Centre, "loud phrase in  \xe2\x86\x92  even phrase out", 0x9a9ca2);

    const double tx = 196;
    print(cr, Type{true, 13.0, 1.2}, tx, 63, Align::Left, "Version 1.0", 0xf2eee4);
    print(cr, Type{true, 9.0, 1.4}, tx, 78, Align::Left, "ORVANE LTD.", 0xe0a23a);
    cairo_rectangle(cr, tx, 87, 162, 1);
    setColour(cr, 0xe0a23a, 0.6);
    cairo_fill(cr);
    const Type small{false, 8.0, 0.1};
    // Literals are split after some escapes because a hexadecimal escape swallows any hex digit
    // that follows; without the break, the 4 of 48 would be read as part of the character.
    const char* facts[] = {
        "High-pass 340 Hz, low-pass 4 kHz",
        "Feedback RMS compressor",
        "Attack 2.5 ms, release 25 ms",
        "Threshold 0 dB to \xe2\x88\x92"
        "48 dB",
        "Up to 40 dB of gain reduction",
        "Input and output trim \xc2\xb1"
        "20 dB",
    };
    // Six lines at steps of 12.2 put the last baseline at 163, clear of the paragraph that starts
    // at 194.
    double y = 102;
    for (const char* line : facts) {
        circle(cr, tx + 2, y - 2.8, 1.3);
        setColour(cr, 0xe0a23a);
        cairo_fill(cr);
        print(cr, small, tx + 8, y, Align::Left, line, 0xc4c6cc);
        y += 12.2;
    }

    const Type body{false, 8.0, 0.1};
    print(cr, body, 16, 194, Align::Left, "Tamberlow narrows a stereo signal to its core band and evens out its level.",
          0xaeb0b6);
    print(cr, body, 16, 207, Align::Left,
          "Turn COMPRESSION up for a denser, more forward sound; IN switches the effect on.", 0xaeb0b6);
    cairo_rectangle(cr, 16, 222, 343, 1);
    setColour(cr, 0xffffff, 0.08);
    cairo_fill(cr);
    print(cr, Type{false, 7.4, 0.4}, 16, 238, Align::Left, "\xc2\xa9 Orvane Ltd.  \xc2\xb7  Tamberlow 1.0", 0x7d8088);
    print(cr, Type{false, 7.4, 0.4}, 359, 238, Align::Right, "click anywhere to return", 0x7d8088);
}

// ---------------------------------------------------------------------------------------------
// Output

void put16(std::vector<unsigned char>& b, uint32_t v) {
    // Low byte first, as the bitmap format requires, whatever the byte order of the machine. Bits
    // above the lower 16 are dropped.
    b.push_back(v & 0xff);
    b.push_back((v >> 8) & 0xff);
}
void put32(std::vector<unsigned char>& b, uint32_t v) {
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

// An uncompressed 24-bit Windows bitmap: file header, BITMAPINFOHEADER, bottom-up rows padded to 4 bytes.
bool writeBmp(Surface& s, const std::string& path) {
    // Completes any pending drawing, so that the memory read through row() holds the final
    // picture.
    cairo_surface_flush(s.s);
    // Rounds up to a multiple of four: a 22-pixel meter row has 66 bytes and becomes 68, a
    // 375-pixel panel row grows from 1125 to 1128.
    const uint32_t rowBytes = (static_cast<uint32_t>(s.w) * 3 + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(s.h);
    std::vector<unsigned char> b;
    b.reserve(54 + imageBytes);
    b.push_back('B');
    b.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header. It serves as part of the file
    // size here and as the offset of the pixel data below.
    put32(b, 54 + imageBytes);
    put32(b, 0);
    put32(b, 54);
    put32(b, 40);
    put32(b, static_cast<uint32_t>(s.w));
    // A positive height declares the rows to be stored from the bottom up, which is why the loop
    // below starts at the last row.
    put32(b, static_cast<uint32_t>(s.h));
    put16(b, 1);
    put16(b, 24);
    put32(b, 0);  // BI_RGB
    put32(b, imageBytes);
    put32(b, 2835);  // 72 dots per inch
    put32(b, 2835);
    put32(b, 0);
    put32(b, 0);
    for (int y = s.h - 1; y >= 0; --y) {
        const uint32_t* row = s.row(y);
        for (int x = 0; x < s.w; ++x) {
            // The format wants blue, green, red, which is the order of the pixel word from its low
            // byte upwards; the unused top byte is skipped.
            b.push_back(row[x] & 0xff);
            b.push_back((row[x] >> 8) & 0xff);
            b.push_back((row[x] >> 16) & 0xff);
        }
        for (uint32_t pad = static_cast<uint32_t>(s.w) * 3; pad < rowBytes; ++pad) b.push_back(0);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // The file is closed even after a short write, since fclose stands first in the condition. Its
    // result counts as well, because buffered data may fail to reach the disk only at that point.
    return std::fclose(f) == 0 && ok;
}

bool writePng(Surface& s, const std::string& path) {
    return cairo_surface_write_to_png(s.s, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Returns 2 for a wrong number of arguments, 1 when a restart, the fonts or an output file fails,
// and 0 on success. Neither directory is created here, so both must exist.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s <bitmap directory> [<preview directory>]\n", argv[0]);
        return 2;
    }
    // Only pixman's portable C paths, so the bytes do not depend on the processor's vector units.
    // pixman picks its paths when it is loaded, so the setting takes a fresh start of this program.
    static const char kPlainPixman[] = "mmx sse2 ssse3 avx2 vmx arm-simd arm-neon arm-iwmmxt mips-dspr2 loongson-mmi";
    const char* pixman = std::getenv("PIXMAN_DISABLE");
    // The comparison is with the exact list, so a different value set by the user is replaced. The
    // restarted process finds the matching value and carries on, which limits this to one restart.
    if (!pixman || std::string(pixman) != kPlainPixman) {
        setenv("PIXMAN_DISABLE", kPlainPixman, 1);
        // The proc link names the running executable itself, so the restart works even if argv[0]
        // is a bare or relative name. execv returns only on failure, so the lines after it are the
        // error path.
        execv("/proc/self/exe", argv);
        std::perror("cannot restart with PIXMAN_DISABLE set");
        return 1;
    }

    Fonts fonts;
    if (!fonts.load(TAMBERLOW_FONT_DIR)) {
        std::fprintf(stderr, "cannot load the DejaVu fonts from %s (Debian package fonts-dejavu-core)\n",
                     TAMBERLOW_FONT_DIR);
        return 1;
    }
    // The object lives until main returns, which is longer than any drawing that uses the pointer.
    gFonts = &fonts;

    const std::string out = argv[1];
    Surface background(kPanelW, kPanelH);
    drawBackground(background);
    Surface about(kPanelW, kPanelH);
    drawAbout(about);
    Surface onOff(kOnOffW, kOnOffH * kOnOffFrames);
    buildStrip(onOff, background, kOnOffX, kOnOffY, kOnOffW, kOnOffH, kOnOffFrames, drawOnOff);
    Surface trim(kTrimSize, kTrimSize * kKnobFrames);
    // Built from the input trim's position but used for both trims, which holds as long as the two
    // background squares stay identical.
    buildStrip(trim, background, kTrimInX, kTrimY, kTrimSize, kTrimSize, kKnobFrames, drawTrimKnob);
    Surface compression(kCompSize, kCompSize * kKnobFrames);
    buildStrip(compression, background, kCompX, kCompY, kCompSize, kCompSize, kKnobFrames, drawCompressionKnob);
    Surface inputMeter(kMeterW, kMeterH * kMeterFrames);
    buildStrip(inputMeter, background, kMeterInX, kMeterY, kMeterW, kMeterH, kMeterFrames, drawMeterFrame);
    // The meters get a strip each, because the metal grain showing through their bezels differs
    // between the two positions.
    Surface outputMeter(kMeterW, kMeterH * kMeterFrames);
    buildStrip(outputMeter, background, kMeterOutX, kMeterY, kMeterW, kMeterH, kMeterFrames, drawMeterFrame);

    // Pairs each finished surface with its file name; the pointers refer to the local surfaces
    // above and own nothing.
    struct Output {
        Surface* surface;
        const char* name;
    } outputs[] = {
        {&background, "background.bmp"},
        {&onOff, "onoff.bmp"},
        {&about, "about.bmp"},
        {&trim, "trim_knob.bmp"},
        {&compression, "compression_knob.bmp"},
        {&inputMeter, "input_meter.bmp"},
        {&outputMeter, "output_meter.bmp"},
    };
    for (const Output& o : outputs) {
        // Stops at the first file that cannot be written, so files from earlier turns of the loop
        // remain on disk.
        if (!writeBmp(*o.surface, out + "/" + o.name)) {
            std::fprintf(stderr, "cannot write %s/%s\n", out.c_str(), o.name);
            return 1;
        }
    }

    if (argc == 3) {
        // The panel as a host first shows it: compression 0, both trims at 0 dB, IN lit, meters dark.
        const std::string docs = argv[2];
        Surface panel(kPanelW, kPanelH);
        {
            // The inner block ends the context's life before the picture is written.
            Context cr(panel);
            blit(cr, background, 0, 0, kPanelW, kPanelH, 0, 0);
            // A source row of one frame height selects frame 1, the lit state.
            blit(cr, onOff, 0, kOnOffH, kOnOffW, kOnOffH, kOnOffX, kOnOffY);
            // Frame 30 is the middle of the 61 and points straight up, so it stands for a trim of
            // zero.
            blit(cr, trim, 0, 30 * kTrimSize, kTrimSize, kTrimSize, kTrimInX, kTrimY);
            blit(cr, trim, 0, 30 * kTrimSize, kTrimSize, kTrimSize, kTrimOutX, kTrimY);
            blit(cr, compression, 0, 0, kCompSize, kCompSize, kCompX, kCompY);
            blit(cr, inputMeter, 0, 0, kMeterW, kMeterH, kMeterInX, kMeterY);
            blit(cr, outputMeter, 0, 0, kMeterW, kMeterH, kMeterOutX, kMeterY);
        }
        if (!writePng(panel, docs + "/panel.png") || !writePng(about, docs + "/about.png")) {
            std::fprintf(stderr, "cannot write the previews into %s\n", docs.c_str());
            return 1;
        }
    }
    return 0;
}
