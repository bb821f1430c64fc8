// Level statistics of a render, the report printed at its end, and the SVG plot of levels and gain reduction.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace render {

// Levels over one short stretch of time (10 ms), as mean squares and peaks of linear samples.
struct LevelWindow {
    float inputPeak = 0, inputMeanSquare = 0;
    float outputPeak = 0, outputMeanSquare = 0;
    float referenceMeanSquare = 0;  // the same module with no compression, when measured
};

// Gathers whole-file and per-window levels. Gain reduction is the level of a second instance of the module
// with the same settings but compression 0 over the level of the rendered output: the module does not
// tell its gain, and this ratio is what the compression took away.
class LevelAnalysis {
public:
    LevelAnalysis(int sampleRate, bool withReference);

    // One block: `inputs` are the channels read from the file, `outputs` the channels written to the output,
    // `references` the reference instance's matching channels (ignored without a reference; the outputs
    // themselves when the main instance is the reference).
    void add(const float* const* inputs, int inputChannels, const float* const* outputs, const float* const* references,
             int outputChannels, std::size_t frames);
    void finish();

    std::int64_t frames = 0;
    double inputPeak = 0, outputPeak = 0;
    double inputSumSquares = 0, outputSumSquares = 0;
    std::int64_t inputSamples = 0, outputSamples = 0;
    std::int64_t overFullScale = 0;  // finite output samples whose magnitude exceeds 1.0
    // NaN and infinite samples, which carry no level: counted here and left out of every level.
    std::int64_t inputNonFinite = 0, outputNonFinite = 0;

    bool hasReduction = false;
    double largestReductionDb = 0, averageReductionDb = 0;

    int windowFrames = 0;
    std::vector<LevelWindow> windows;

private:
    // Frames within one window, summed in the order of the samples, frame by frame.
    template <int kChannels>
    bool addFinite(const float* const* inputs, const float* const* outputs, const float* const* references,
                   std::size_t first, std::size_t count);
    void addChecked(const float* const* inputs, int inputChannels, const float* const* outputs,
                    const float* const* references, int outputChannels, std::size_t first, std::size_t count);
    void closeWindow();

    double windowInputSum = 0, windowOutputSum = 0, windowReferenceSum = 0;
    float windowInputPeak = 0, windowOutputPeak = 0;
    int windowInputSamples = 0, windowOutputSamples = 0, windowReferenceSamples = 0, framesInWindow = 0;
};

// Decibels relative to full scale of a linear amplitude; "-inf" for silence.
std::string formatDbfs(double linear);

struct ReportFacts {
    std::string input, output, plot, module, moduleName;
    std::vector<std::string> settings;  // one "Name: display label" per parameter, as the module shows them
    std::string inputFormat, outputFormat;
    int channels = 2;
    int sampleRate = 0;
    int blockSize = 0;
    bool bypassed = false;
    int integerBits = 0;          // nonzero when the output was quantized
    bool limited = false;         // an encoding that the renderer limits to full scale (u-law, A-law, ...)
    bool keepsOver = false;       // an encoding that keeps values above full scale (floating point, Vorbis)
    bool keepsNonFinite = false;  // floating point: NaN and infinity are written as they are, elsewhere as 0
    std::int64_t clipped = 0;
};

void printReport(std::FILE* out, const ReportFacts& facts, const LevelAnalysis& levels);

// The plot as SVG text: input level, output level and gain reduction over time, one panel each.
std::string makePlotSvg(const ReportFacts& facts, const LevelAnalysis& levels);

}  // namespace render
