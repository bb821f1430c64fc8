// Parses tamberlow-render's command line and turns panel units into the module's normalized parameter values.
#include "tools/render/render_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace render {

namespace {

// Any number strtod reads: one too small for a double is next to zero, and one too large comes back
// infinite, which every range check then refuses as out of range.
bool parseNumber(const std::string& text, double& value) {
    // On empty text strtod stops at the terminator at once, which would pass the test below as a
    // complete number with value 0.
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be used up, so "6dB" is refused. NaN is refused here because it compares
    // false with both limits and would slip through a range check.
    return end && *end == 0 && !std::isnan(value);
}

bool parseInteger(const std::string& text, long& value) {
    if (text.empty()) return false;
    // strtol reports overflow through errno and does not clear it on success, so an old error
    // would make a good number fail.
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return errno == 0 && end && *end == 0;
}

// A value in [low, high], or an error naming the range and the unit.
bool parseRanged(const std::string& option, const std::string& text, double low, double high, const char* unit,
                 double& value, std::string& error) {
    // The limits are printed as whole numbers, for example "from -20 to 20 dB"; a fractional limit
    // would be cut off in the message though still applied in the comparison.
    const std::string range =
        "from " + std::to_string(static_cast<int>(low)) + " to " + std::to_string(static_cast<int>(high)) + " " + unit;
    if (!parseNumber(text, value)) {
        error = option + " needs a number " + range + ", not '" + text + "'";
        return false;
    }
    // Both limits are allowed values. The comparison also catches the infinity that an oversized
    // number or the text "inf" produces.
    if (value < low || value > high) {
        error = option + " " + text + " is out of range: give a value " + range;
        return false;
    }
    return true;
}

}  // namespace

// Works in two passes: the loop reads the options and collects file names, then the names are
// judged together, since their meaning depends on --demo, which may come after them. On failure
// options may be partly filled, so the caller should use nothing but the error.
bool parseOptions(int argc, char** argv, RenderOptions& options, std::string& error) {
    std::vector<std::string> files;
    bool compressionGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string value;
        bool hasInlineValue = false;
        if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
            // Splits at the first '=', so --param=0=0.6 becomes the option --param with the value
            // 0=0.6. Short options and file names are left whole, which lets a file name contain
            // '='.
            const std::size_t equals = arg.find('=');
            if (equals != std::string::npos) {
                value = arg.substr(equals + 1);
                arg = arg.substr(0, equals);
                hasInlineValue = true;
            }
        }
        // The value of an option that takes one: after '=' or in the next argument.
        auto takeValue = [&](std::string& out) {
            if (hasInlineValue) {
                out = value;
                if (out.empty()) error = arg + " needs a value, not an empty one";
                return !out.empty();
            }
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            // Advancing i here keeps the loop from reading the value again as a file or option.
            // The value may begin with '-', which is what makes `--input-gain -6` work.
            out = argv[++i];
            if (out.empty()) {
                error = arg + " needs a value, not an empty one";
                return false;
            }
            return true;
        };
        auto noValue = [&]() {
            // The flag is tested and not the text, so `--force=` is refused as well as
            // `--force=yes`.
            if (hasInlineValue) error = arg + " takes no value";
            return !hasInlineValue;
        };

        if (arg == "-h" || arg == "--help") {
            if (!noValue()) return false;
            options.help = true;
        } else if (arg == "--version") {
            if (!noValue()) return false;
            options.version = true;
        } else if (arg == "--force") {
            if (!noValue()) return false;
            options.force = true;
        } else if (arg == "--dither") {
            if (!noValue()) return false;
            options.dither = true;
        } else if (arg == "--demo") {
            if (!noValue()) return false;
            options.demo = true;
        } else if (arg == "--bypass") {
            if (!noValue()) return false;
            // Bypass is an ordinary setting in the list, so a later `--param 3=1` switches the
            // effect on again.
            options.parameters.push_back({kOnOffIndex, 0.0f, arg});
        } else if (arg == "--plugin") {
            if (!takeValue(options.pluginPath)) return false;
        } else if (arg == "--plot") {
            if (!takeValue(options.plotPath)) return false;
        } else if (arg == "--format") {
            if (!takeValue(options.format)) return false;
        } else if (arg == "--block") {
            std::string text;
            if (!takeValue(text)) return false;
            long frames = 0;
            // The range is tested on the long, before the cast to int. Text that is not a whole
            // number, such as 1.5, gets the same message.
            if (!parseInteger(text, frames) || frames < 1 || frames > kMaxBlockSize) {
                error = "--block " + text + " is out of range: give a whole number of frames from 1 to " +
                        std::to_string(kMaxBlockSize);
                return false;
            }
            options.blockSize = static_cast<int>(frames);
        } else if (arg == "--compression") {
            std::string text;
            double percent = 0;
            if (!takeValue(text) || !parseRanged(arg, text, 0, 100, "percent", percent, error)) return false;
            // 60 percent becomes 0.6. The third field keeps the option as typed, so run can quote
            // it if the plug-in lacks that parameter.
            options.parameters.push_back({kCompressionIndex, static_cast<float>(percent / 100.0), arg + " " + text});
            compressionGiven = true;
        } else if (arg == "--input-gain" || arg == "--output-gain") {
            std::string text;
            double db = 0;
            // The limits map exactly onto the normalized range: -20 dB gives 0, 0 dB gives 0.5, +6
            // dB gives 0.65 and +20 dB gives 1. Widening them would send values outside 0 to 1.
            if (!takeValue(text) || !parseRanged(arg, text, -20, 20, "dB", db, error)) return false;
            // A trim's value v means (v - 0.5) x 40 dB.
            options.parameters.push_back({arg == "--input-gain" ? kInputGainIndex : kOutputGainIndex,
                                          static_cast<float>(db / 40.0 + 0.5), arg + " " + text});
        } else if (arg == "--param") {
            std::string text;
            if (!takeValue(text)) return false;
            const std::size_t equals = text.find('=');
            long index = -1;
            double normalized = 0;
            // The order of the tests matters: without an '=' the two substr calls would have no
            // valid split point. For "0=0.6" they yield index 0 and value 0.6.
            if (equals == std::string::npos || !parseInteger(text.substr(0, equals), index) ||
                !parseNumber(text.substr(equals + 1), normalized)) {
                error = "--param needs INDEX=VALUE, for example --param 0=0.6, not '" + text + "'";
                return false;
            }
            // This ceiling just keeps the cast to int in range; run compares the index with the
            // plug-in's real parameter count.
            if (index < 0 || index > 1000000) {
                error = "--param " + text + ": the index must be a parameter number from 0";
                return false;
            }
            if (normalized < 0.0 || normalized > 1.0) {
                error = "--param " + text + " is out of range: give a normalized value from 0 to 1";
                return false;
            }
            options.parameters.push_back({static_cast<int>(index), static_cast<float>(normalized), "--param " + text});
            // Setting index 0 directly counts as choosing the compression, so the demo default
            // stays out.
            if (index == kCompressionIndex) compressionGiven = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option '" + arg + "'";
            return false;
        } else {
            // A lone "-" and an empty argument end up here too. Empty names are reported after the
            // loop, when it is known whether they stand for the input or the output.
            files.push_back(arg);
        }
    }

    // Skips the file checks, so --help works with any number of files. A wrong option elsewhere on
    // the line has already failed in the loop.
    if (options.help || options.version) return true;
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (files[f].empty()) {
            // With --demo the files can only be outputs; otherwise the second name is the output.
            const bool output = options.demo || f == 1;
            error = std::string("the ") + (output ? "output" : "input") + " file name is empty";
            return false;
        }
    }
    if (options.demo) {
        if (files.size() > 1) {
            error = "--demo takes at most one file, the output";
            return false;
        }
        // With no file the output stays empty, which the test for the implicit demo below relies
        // on. An empty name given by the user was refused above, so it cannot be mistaken for that
        // case.
        if (files.size() == 1) options.output = files[0];
    } else if (files.empty()) {
        options.demo = true;
    } else if (files.size() == 2) {
        options.input = files[0];
        options.output = files[1];
    } else {
        error = files.size() == 1 ? "give an output file after '" + files[0] + "'"
                                  : "too many files: give one input and one output";
        return false;
    }
    // Reached by a bare --demo and by a command line without files. Setting implicitDemo lets run
    // replace existing results without --force. A plot path the user gave is kept, and `--demo
    // out.wav` gets neither the default plot nor the automatic replacement.
    if (options.demo && options.output.empty()) {
        options.implicitDemo = true;
        options.output = kDemoOutput;
        if (options.plotPath.empty()) options.plotPath = kDemoPlot;
    }
    if (options.demo && !compressionGiven) {
        // Goes in front because settings are applied in order, so what the user typed comes after
        // it. The value is 60 / 100 = 0.6.
        options.parameters.insert(options.parameters.begin(),
                                  {kCompressionIndex, kDemoCompressionPercent / 100.0f, "demo default"});
    }
    return true;
}

// The demo's file names, its 60 %, the block limit of 65536 and the default of 512 are written out
// in this text, so a change to those values in the header has to be repeated here.
std::string usageText() {
    return R"(Usage: tamberlow-render [options] INPUT OUTPUT
       tamberlow-render [options] --demo [OUTPUT]
       tamberlow-render [options]

Runs an audio file through the Tamberlow plug-in, loaded through its entry point as a host does.
A mono file feeds both of its inputs and gets the left output; files keep their sample rate.
With no files it renders a generated demo signal (drums, bass and pads) to tamberlow-demo.wav and
draws tamberlow-demo.svg in the current directory, replacing them; the demo uses 60 % compression
unless --compression or --param 0=... says otherwise.

Parameters, in the panel's units:
  --compression PERCENT   0 to 100 (default 0)
  --input-gain DB         -20 to +20 (default 0)
  --output-gain DB        -20 to +20 (default 0)
  --bypass                switch the effect off: the input passes through
  --param INDEX=VALUE     set parameter INDEX to a normalized VALUE from 0 to 1

Files and processing:
  --format FORMAT         output format: a container (wav, aiff, flac, ogg, caf, w64, rf64, au),
                          an encoding (pcm8, pcm16, pcm24, pcm32, float, double, vorbis, ulaw, alaw)
                          or both as CONTAINER:ENCODING; default: the input's format
  --dither                add triangular dither before rounding to an integer format
  --block N               frames per processing call, 1 to 65536 (default 512)
  --plot FILE.svg         draw input level, output level and gain reduction over time
  --plugin PATH           the module to load (default: Tamberlow.so next to this program, else the
                          installed ../lib/vst/Tamberlow.so); a name without a slash is the file
                          of that name in the current directory
  --force                 replace an existing output or plot file (only a regular file; through a
                          symbolic link, the file it points to)
  -h, --help              show this text
  --version               show the version

Output and plot are written unseen next to their destinations and put in place together when both
are complete: a failure, or a signal that ends the program, leaves both paths as they were.

Exit codes: 0 done (with a warning on stderr when the input is shorter than its header says),
2 wrong option or value (also an output or plot that is the input, or both the same file),
3 input problem, 4 output problem (an existing output without --force, one that is not a regular
file, a full disk), 5 plug-in module problem, 1 anything else.
)";
}

// Ends with a newline of its own because run prints it with fputs, which adds none.
std::string versionText() { return std::string("tamberlow-render ") + TAMBERLOW_VERSION + "\n"; }

}  // namespace render
