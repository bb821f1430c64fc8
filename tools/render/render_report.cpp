// Measures the levels of a render, prints its end report and draws the SVG plot of what the compressor did.
#include "tools/render/render_report.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace render {

namespace {

// Windows whose reference level is below this carry no meaningful gain reduction (about -70 dBFS).
constexpr double kSilentMeanSquare = 1e-7;

// A mean square is a power, hence the factor 10: 0.25 gives -6.02 dB, the same as an amplitude of
// 0.5 in dbOfAmplitude with its factor 20. Zero becomes minus infinity, which the plot's yOf later
// clamps to the bottom of the panel.
double dbOfMeanSquare(double meanSquare) { return meanSquare > 0 ? 10 * std::log10(meanSquare) : -INFINITY; }
double dbOfAmplitude(double amplitude) { return amplitude > 0 ? 20 * std::log10(amplitude) : -INFINITY; }

// Both arguments are mean squares over the same stretch of time. A reference of 0.04 against an
// output of 0.01 is a ratio of 4, so 6.02 dB of reduction; an output louder than its reference
// counts as 0, never as a negative reduction.
double reductionDb(double referenceMeanSquare, double outputMeanSquare) {
    if (referenceMeanSquare < kSilentMeanSquare) return 0;
    // The ratio would be infinite here, and one such window would make the average, the maximum
    // and the plot's range infinite too.
    if (outputMeanSquare <= 0) return 0;
    return std::max(0.0, 10 * std::log10(referenceMeanSquare / outputMeanSquare));
}

// The buffer bounds the text: a longer number is cut at 63 characters but still terminated. An
// infinity comes out as a word instead of digits.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Works byte by byte, which leaves UTF-8 intact because the replaced characters are all ASCII. The
// apostrophe stays as it is, so the result suits element text and double-quoted attributes, not
// single-quoted ones.
std::string escapeXml(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Whole minutes are cut off, not rounded, and the rest keeps its milliseconds: 75.5 becomes "1 min
// 15.500 s".
std::string formatDuration(double seconds) {
    if (seconds < 60) return fixed(seconds, 3) + " s";
    const int minutes = static_cast<int>(seconds / 60);
    return std::to_string(minutes) + " min " + fixed(seconds - 60.0 * minutes, 3) + " s";
}

}  // namespace

// A hundredth of the rate is 10 ms: 441 frames at 44100 Hz. The minimum of 1 matters for rates
// below 100, where a window of 0 frames would keep the loop in add from ever advancing.
LevelAnalysis::LevelAnalysis(int sampleRate, bool withReference)
    : hasReduction(withReference), windowFrames(std::max(1, sampleRate / 100)) {}

// Cuts each block at the window boundaries, so the windows do not depend on the block size. With
// windows of 441 frames and blocks of 512, the first call closes one window and leaves 71 frames
// in the next; the second call begins with the 370 that complete it. The last partial window stays
// open until finish.
void LevelAnalysis::add(const float* const* inputs, int inputChannels, const float* const* outputs,
                        const float* const* references, int outputChannels, std::size_t frameCount) {
    for (std::size_t first = 0; first < frameCount;) {
        const std::size_t count = std::min(frameCount - first, static_cast<std::size_t>(windowFrames - framesInWindow));
        // Nearly always every sample is finite: the quick pass sums them, and a NaN or an infinity (which
        // no sum of finite squares reaches) sends the stretch through the sample-by-sample checks instead.
        bool done = false;
        // The quick pass has its channel count fixed at compile time and uses it for inputs and
        // outputs alike, so unequal counts, or more than two channels, go to addChecked.
        if (inputChannels == outputChannels && inputChannels == 2)
            done = addFinite<2>(inputs, outputs, references, first, count);
        else if (inputChannels == outputChannels && inputChannels == 1)
            done = addFinite<1>(inputs, outputs, references, first, count);
        // A failed quick pass has changed no member, so the same stretch can be measured again
        // without counting anything twice.
        if (!done) addChecked(inputs, inputChannels, outputs, references, outputChannels, first, count);
        first += count;
        framesInWindow += static_cast<int>(count);
        // Closing at once keeps framesInWindow below windowFrames at the top of the loop, so each
        // stretch has at least one frame.
        if (framesInWindow == windowFrames) closeWindow();
    }
    frames += static_cast<std::int64_t>(frameCount);
}

// Works on local copies of the window's totals and stores them only once the whole stretch has
// proved finite. Any new total must follow the same pattern, or the fallback to addChecked would
// count it twice.
template <int kChannels>
bool LevelAnalysis::addFinite(const float* const* inputs, const float* const* outputs, const float* const* references,
                              std::size_t first, std::size_t count) {
    // Compares the channel pointers, not the samples. If every channel is shared, the third sum is
    // skipped and the output's is reused; a single differing channel makes the reference separate.
    // Without a reference the pointers are not even read.
    bool referenceIsOutput = hasReduction;
    for (int c = 0; c < kChannels && hasReduction; ++c)
        referenceIsOutput = referenceIsOutput && references[c] == outputs[c];
    const bool separateReference = hasReduction && !referenceIsOutput;
    // The sums continue from the window's running totals instead of from zero. Floating-point
    // addition depends on its order, so a separate subtotal added afterwards could round
    // differently from addChecked, which adds sample by sample to the totals.
    double inSum = windowInputSum, outSum = windowOutputSum, refSum = windowReferenceSum;
    float inPeak = windowInputPeak, outPeak = windowOutputPeak;
    std::int64_t over = 0;
    for (std::size_t n = first; n < first + count; ++n) {
        for (int c = 0; c < kChannels; ++c) {
            // Squaring in double is what makes the later test reliable: the largest float squared
            // is about 1e77, far from overflow, so only a NaN or an infinite sample can make a sum
            // non-finite.
            const double x = inputs[c][n];
            inPeak = std::max(inPeak, std::fabs(inputs[c][n]));
            inSum += x * x;
        }
        for (int c = 0; c < kChannels; ++c) {
            const double y = outputs[c][n];
            const float magnitude = std::fabs(outputs[c][n]);
            // Adds 1 when the comparison holds. A sample of exactly 1.0 is not over full scale.
            over += magnitude > 1.0f;
            outPeak = std::max(outPeak, magnitude);
            outSum += y * y;
            if (separateReference) {
                const double r = references[c][n];
                refSum += r * r;
            }
        }
    }
    // NaN and infinity persist through the additions, so one test after the loop covers every
    // sample. The peaks need no test of their own, as they are dropped together with the sums.
    if (!std::isfinite(inSum) || !std::isfinite(outSum) || !std::isfinite(refSum)) return false;
    windowInputSum = inSum;
    windowOutputSum = outSum;
    // The main instance at 0 % is its own reference: the same squares added in the same order.
    windowReferenceSum = referenceIsOutput ? outSum : refSum;
    windowInputPeak = inPeak;
    windowOutputPeak = outPeak;
    inputPeak = std::max(inputPeak, static_cast<double>(inPeak));
    outputPeak = std::max(outputPeak, static_cast<double>(outPeak));
    overFullScale += over;
    const int samples = static_cast<int>(count) * kChannels;
    windowInputSamples += samples;
    windowOutputSamples += samples;
    if (hasReduction) windowReferenceSamples += samples;
    return true;
}

// The slow counterpart of addFinite: it judges each sample on its own and writes straight to the
// members. A non-finite sample enters neither the sum nor the sample count, so the mean is taken
// over the finite ones: 10 stereo frames with one NaN give 19 samples.
void LevelAnalysis::addChecked(const float* const* inputs, int inputChannels, const float* const* outputs,
                               const float* const* references, int outputChannels, std::size_t first,
                               std::size_t count) {
    for (std::size_t n = first; n < first + count; ++n) {
        for (int c = 0; c < inputChannels; ++c) {
            const double x = inputs[c][n];
            if (!std::isfinite(x)) {
                // Skips only this channel's sample; the frame's other channels still count.
                ++inputNonFinite;
                continue;
            }
            const double magnitude = std::fabs(x);
            inputPeak = std::max(inputPeak, magnitude);
            windowInputPeak = std::max(windowInputPeak, static_cast<float>(magnitude));
            windowInputSum += x * x;
            ++windowInputSamples;
        }
        for (int c = 0; c < outputChannels; ++c) {
            const double y = outputs[c][n];
            if (!std::isfinite(y)) {
                ++outputNonFinite;
            } else {
                const double magnitude = std::fabs(y);
                if (magnitude > 1.0) ++overFullScale;
                outputPeak = std::max(outputPeak, magnitude);
                windowOutputPeak = std::max(windowOutputPeak, static_cast<float>(magnitude));
                windowOutputSum += y * y;
                ++windowOutputSamples;
            }
            // The reference is tested apart from the output, so a NaN in one does not remove the
            // other's sample. Non-finite reference samples are left out without being counted in
            // any total.
            if (hasReduction) {
                const double r = references[c][n];
                if (std::isfinite(r)) {
                    windowReferenceSum += r * r;
                    ++windowReferenceSamples;
                }
            }
        }
    }
}

// Turns the running totals into one LevelWindow, adds them to the whole-file sums and starts
// afresh. The divisor of at least 1 gives a level of 0 to a window without finite samples, and to
// the reference when there is none.
void LevelAnalysis::closeWindow() {
    LevelWindow w;
    w.inputPeak = windowInputPeak;
    w.outputPeak = windowOutputPeak;
    w.inputMeanSquare = static_cast<float>(windowInputSum / std::max(1, windowInputSamples));
    w.outputMeanSquare = static_cast<float>(windowOutputSum / std::max(1, windowOutputSamples));
    w.referenceMeanSquare = static_cast<float>(windowReferenceSum / std::max(1, windowReferenceSamples));
    windows.push_back(w);
    // The file's sums take the double totals, not the means just rounded to float, so the overall
    // RMS loses no precision to the windows. Unlike the peaks, which are updated at once, these
    // sums lag until the window closes.
    inputSumSquares += windowInputSum;
    outputSumSquares += windowOutputSum;
    inputSamples += windowInputSamples;
    outputSamples += windowOutputSamples;
    windowInputSum = windowOutputSum = windowReferenceSum = 0;
    windowInputPeak = windowOutputPeak = 0;
    windowInputSamples = windowOutputSamples = windowReferenceSamples = framesInWindow = 0;
}

// Call it after the last add and before reading the results: the sums behind the RMS lack the
// final partial window until then, and the reduction figures are still 0. The average is the mean
// of the windows' decibel values, and a short last window weighs as much as a full one.
void LevelAnalysis::finish() {
    if (framesInWindow > 0) closeWindow();
    if (!hasReduction) return;
    double sum = 0;
    int counted = 0;
    for (const LevelWindow& w : windows) {
        // Silence would otherwise enter as 0 dB and dilute the average: 6 dB throughout the music
        // in a file that is half silent stays 6 instead of becoming 3.
        if (w.referenceMeanSquare < kSilentMeanSquare) continue;
        const double reduction = reductionDb(w.referenceMeanSquare, w.outputMeanSquare);
        largestReductionDb = std::max(largestReductionDb, reduction);
        sum += reduction;
        ++counted;
    }
    averageReductionDb = counted ? sum / counted : 0;
}

// The negated comparison also catches NaN, which fails every comparison. An amplitude of 0.5 gives
// "-6.0 dBFS".
std::string formatDbfs(double linear) {
    if (!(linear > 0)) return "-inf dBFS";
    return fixed(dbOfAmplitude(linear), 1) + " dBFS";
}

// Reads the totals as they stand, so finish must have run on `levels` first.
void printReport(std::FILE* out, const ReportFacts& facts, const LevelAnalysis& levels) {
    const double seconds = facts.sampleRate > 0 ? static_cast<double>(levels.frames) / facts.sampleRate : 0;
    // With no finite samples the result is 0, which formatDbfs prints as silence, instead of a
    // division by zero.
    auto rms = [](double sum, std::int64_t count) { return count > 0 ? std::sqrt(sum / count) : 0.0; };
    std::fprintf(out, "%s -> %s\n", facts.input.c_str(), facts.output.c_str());
    std::fprintf(out, "  plug-in          %s (%s)\n", facts.moduleName.c_str(), facts.module.c_str());
    std::string settings;
    for (const std::string& s : facts.settings) settings += (settings.empty() ? "" : ", ") + s;
    std::fprintf(out, "  settings         %s\n", settings.c_str());
    std::fprintf(out, "  audio            %s, %d Hz, %s -> %s, blocks of %d frames\n",
                 facts.channels == 1 ? "mono" : "stereo", facts.sampleRate, facts.inputFormat.c_str(),
                 facts.outputFormat.c_str(), facts.blockSize);
    std::fprintf(out, "  duration         %s (%lld frames)\n", formatDuration(seconds).c_str(),
                 static_cast<long long>(levels.frames));
    std::fprintf(out, "  input            peak %s, RMS %s\n", formatDbfs(levels.inputPeak).c_str(),
                 formatDbfs(rms(levels.inputSumSquares, levels.inputSamples)).c_str());
    std::fprintf(out, "  output           peak %s, RMS %s\n", formatDbfs(levels.outputPeak).c_str(),
                 formatDbfs(rms(levels.outputSumSquares, levels.outputSamples)).c_str());
    // Bypass takes precedence over a measured reduction; with neither, the line is left out
    // altogether.
    if (facts.bypassed) {
        std::fprintf(out, "  gain reduction   none (bypassed)\n");
    } else if (levels.hasReduction) {
        std::fprintf(out, "  gain reduction   largest %s dB, average %s dB\n",
                     fixed(levels.largestReductionDb, 1).c_str(), fixed(levels.averageReductionDb, 1).c_str());
    }
    if (levels.inputNonFinite > 0 || levels.outputNonFinite > 0)
        std::fprintf(out, "  not finite       input %lld, output %lld samples (NaN or infinite): no level, %s\n",
                     static_cast<long long>(levels.inputNonFinite), static_cast<long long>(levels.outputNonFinite),
                     facts.keepsNonFinite ? "written as they are" : "written as 0");
    // The joined string is a temporary, but it lives until the end of the full expression, so its
    // c_str() is still valid while fprintf runs.
    std::fprintf(out, "  over full scale  %lld samples%s\n", static_cast<long long>(levels.overFullScale),
                 levels.overFullScale > 0 && facts.keepsOver ? (", kept (" + facts.outputFormat + ")").c_str() : "");
    // A quantized output names its bit depth, a limited one speaks of full scale, and for any
    // other encoding no clipping line appears.
    if (facts.integerBits > 0)
        std::fprintf(out, "  clipped          %lld samples at %d bits\n", static_cast<long long>(facts.clipped),
                     facts.integerBits);
    else if (facts.limited)
        std::fprintf(out, "  clipped          %lld samples at full scale\n", static_cast<long long>(facts.clipped));
    if (!facts.plot.empty()) std::fprintf(out, "  plot             %s\n", facts.plot.c_str());
}

// Reduces the windows to columns first, because the scale of the reduction panel depends on their
// maximum, and then draws the three panels from the same columns. Like printReport, it needs
// `levels` finished.
std::string makePlotSvg(const ReportFacts& facts, const LevelAnalysis& levels) {
    constexpr int kWidth = 1000, kLeft = 70, kRight = 24, kTop = 84, kPanelHeight = 190, kGap = 48;
    constexpr int kPlotWidth = kWidth - kLeft - kRight;
    constexpr int kHeight = kTop + 3 * kPanelHeight + 2 * kGap + 40;
    constexpr double kLevelFloor = -60, kLevelTop = 6;

    // Aggregate the windows into at most one column per pixel.
    const std::size_t count = levels.windows.size();
    // At least one column exists even without windows, so `columns - 1` cannot wrap around and
    // `cols` is never empty.
    const std::size_t columns = std::max<std::size_t>(1, std::min<std::size_t>(count, kPlotWidth));
    struct Column {
        double inPeak = 0, inMs = 0, outPeak = 0, outMs = 0, refMs = 0;
    };
    std::vector<Column> cols(columns);
    for (std::size_t c = 0; c < columns && count > 0; ++c) {
        // Integer division shares the windows out with no gap or overlap, as each column ends
        // where the next begins. For 2000 windows in 906 columns, column 0 takes windows 0 and 1,
        // while column 4 takes 8 to 10.
        const std::size_t first = c * count / columns, last = std::max(first + 1, (c + 1) * count / columns);
        Column& col = cols[c];
        for (std::size_t i = first; i < last; ++i) {
            const LevelWindow& w = levels.windows[i];
            // Peaks take the maximum, so a single loud window survives the merging, while the mean
            // squares are averaged as powers before any conversion to decibels.
            col.inPeak = std::max(col.inPeak, static_cast<double>(w.inputPeak));
            col.outPeak = std::max(col.outPeak, static_cast<double>(w.outputPeak));
            col.inMs += w.inputMeanSquare;
            col.outMs += w.outputMeanSquare;
            col.refMs += w.referenceMeanSquare;
        }
        const double n = static_cast<double>(last - first);
        col.inMs /= n;
        col.outMs /= n;
        col.refMs /= n;
    }
    double maxReduction = 0;
    for (const Column& col : cols) maxReduction = std::max(maxReduction, reductionDb(col.refMs, col.outMs));
    // Rounds up to a multiple of 6 dB so that the scale ends on a round value: 7.5 dB gives a
    // range of 12, and no reduction at all still gives 6.
    const double reductionRange = std::max(6.0, std::ceil(maxReduction / 6.0) * 6.0);

    const double seconds = facts.sampleRate > 0 ? static_cast<double>(levels.frames) / facts.sampleRate : 0;
    // The first column lies on the left edge and the last on the right; a lone column stays at the
    // left, avoiding a division by zero.
    auto xOf = [&](std::size_t column) {
        return kLeft + (columns > 1 ? static_cast<double>(column) * kPlotWidth / (columns - 1) : 0.0);
    };

    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << kWidth << "\" height=\"" << kHeight
        << "\" viewBox=\"0 0 " << kWidth << ' ' << kHeight << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    std::string settings;
    for (const std::string& s : facts.settings) settings += (settings.empty() ? "" : ", ") + s;
    svg << "<text x=\"" << kLeft << "\" y=\"24\" font-size=\"16\" font-weight=\"bold\">" << escapeXml(facts.moduleName)
        << ": " << escapeXml(facts.input) << "</text>\n"
        << "<text x=\"" << kLeft << "\" y=\"46\" fill=\"#444444\">" << escapeXml(settings) << "</text>\n";

    // Time ticks at a step that gives at most a dozen of them.
    const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1800, 3600};
    // Starts from the largest step, which remains when even that gives more than 12 intervals. The
    // list must stay ascending, since the first fit wins: 200 s is too long for 15 (13.3
    // intervals) and takes 30.
    double tick = steps[std::size(steps) - 1];
    for (double s : steps)
        if (seconds / s <= 12) {
            tick = s;
            break;
        }

    struct Panel {
        const char* title;
        const char* unit;
        double low, high;  // value range, low at the bottom
        bool reduction;
    };
    // The order matters: the drawing below takes index 0 as the input and picks data and colour by
    // it. Reduction is plotted as negative values up to 0, so it hangs down from the top edge.
    const Panel panels[] = {
        {"Input level (RMS filled, peak line)", "dBFS", kLevelFloor, kLevelTop, false},
        {"Output level (RMS filled, peak line)", "dBFS", kLevelFloor, kLevelTop, false},
        {"Gain reduction", "dB", -reductionRange, 0, true},
    };
    for (int p = 0; p < 3; ++p) {
        const Panel& panel = panels[p];
        const int top = kTop + p * (kPanelHeight + kGap);
        const int bottom = top + kPanelHeight;
        // SVG's y grows downwards, hence the subtraction from `bottom`. In the first panel, from
        // 84 to 274, a level of -27 dB is halfway between -60 and 6 and lands at 179. The clamp
        // also brings the minus infinity of silence to the lower edge.
        auto yOf = [&](double value) {
            value = std::clamp(value, panel.low, panel.high);
            return bottom - (value - panel.low) / (panel.high - panel.low) * kPanelHeight;
        };
        svg << "<text x=\"" << kLeft << "\" y=\"" << top - 8 << "\" font-weight=\"bold\">" << panel.title << "</text>\n"
            << "<rect x=\"" << kLeft << "\" y=\"" << top << "\" width=\"" << kPlotWidth << "\" height=\""
            << kPanelHeight << "\" fill=\"#f7f7f7\" stroke=\"#999999\"/>\n";
        // Value grid every 6 or 12 dB.
        const double gridStep = (panel.high - panel.low) > 30 ? 12 : 6;
        // Starts at the first multiple of the step inside the range: the level panels span 66 dB
        // and get lines from -60 to 0 every 12. The small tolerance keeps a last line that
        // rounding has pushed just past the top.
        for (double v = std::ceil(panel.low / gridStep) * gridStep; v <= panel.high + 1e-9; v += gridStep) {
            const double y = yOf(v);
            svg << "<line x1=\"" << kLeft << "\" y1=\"" << fixed(y, 1) << "\" x2=\"" << kLeft + kPlotWidth << "\" y2=\""
                << fixed(y, 1) << "\" stroke=\"#dddddd\"/>\n"
                << "<text x=\"" << kLeft - 6 << "\" y=\"" << fixed(y + 4, 1) << "\" text-anchor=\"end\">"
                << fixed(panel.reduction ? std::fabs(v) : v, 0) << "</text>\n";
        }
        svg << "<text x=\"14\" y=\"" << (top + bottom) / 2 << "\" transform=\"rotate(-90 14 " << (top + bottom) / 2
            << ")\" text-anchor=\"middle\">" << panel.unit << "</text>\n";
        // The test on `seconds` guards the division below: an unknown sample rate or an empty
        // render gets no time ticks.
        for (double t = 0; seconds > 0 && t <= seconds + 1e-9; t += tick) {
            const double x = kLeft + t / seconds * kPlotWidth;
            svg << "<line x1=\"" << fixed(x, 1) << "\" y1=\"" << top << "\" x2=\"" << fixed(x, 1) << "\" y2=\""
                << bottom << "\" stroke=\"#e4e4e4\"/>\n"
                << "<text x=\"" << fixed(x, 1) << "\" y=\"" << bottom + 16 << "\" text-anchor=\"middle\">"
                << fixed(t, tick < 1 ? 1 : 0) << " s</text>\n";
        }
        // An empty render still gets its frames, grids and titles, only no curves.
        if (count == 0) continue;
        if (panel.reduction && (!levels.hasReduction || facts.bypassed)) {
            svg << "<text x=\"" << kLeft + kPlotWidth / 2 << "\" y=\"" << (top + bottom) / 2
                << "\" text-anchor=\"middle\" fill=\"#666666\">"
                << (facts.bypassed ? "bypassed: no gain reduction" : "not measured for this module") << "</text>\n";
            continue;
        }
        // The filled area: from the panel's base line (bottom for levels, top for reduction) to the value.
        std::ostringstream area, line;
        const double base = panel.reduction ? top : bottom;
        // The outline starts and ends on the base line, below or above the first and last columns,
        // so the polygon closes along it.
        area << fixed(xOf(0), 1) << ',' << fixed(base, 1);
        for (std::size_t c = 0; c < columns; ++c) {
            const Column& col = cols[c];
            double filled = 0, peak = 0;
            if (panel.reduction) {
                filled = -reductionDb(col.refMs, col.outMs);
            } else {
                filled = dbOfMeanSquare(p == 0 ? col.inMs : col.outMs);
                peak = dbOfAmplitude(p == 0 ? col.inPeak : col.outPeak);
                line << (c ? " " : "") << fixed(xOf(c), 1) << ',' << fixed(yOf(peak), 1);
            }
            area << ' ' << fixed(xOf(c), 1) << ',' << fixed(yOf(filled), 1);
        }
        area << ' ' << fixed(xOf(columns - 1), 1) << ',' << fixed(base, 1);
        const char* fill = panel.reduction ? "#d9534f" : (p == 0 ? "#5b8fd1" : "#4caf7a");
        svg << "<polygon points=\"" << area.str() << "\" fill=\"" << fill
            << "\" fill-opacity=\"0.55\" stroke=\"none\"/>\n";
        if (!panel.reduction)
            svg << "<polyline points=\"" << line.str() << "\" fill=\"none\" stroke=\"" << fill
                << "\" stroke-width=\"1\"/>\n";
        // The dashed line marks 0 dBFS, below the panel's top at 6 dB, so peaks over full scale
        // show above it. It comes after the fill and the peak line because SVG paints later
        // elements on top.
        if (!panel.reduction) {
            const double y = yOf(0);
            svg << "<line x1=\"" << kLeft << "\" y1=\"" << fixed(y, 1) << "\" x2=\"" << kLeft + kPlotWidth << "\" y2=\""
                << fixed(y, 1) << "\" stroke=\"#aa3333\" stroke-dasharray=\"4 3\"/>\n";
        }
    }
    svg << "</svg>\n";
    return svg.str();
}

}  // namespace render
