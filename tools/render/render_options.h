// Command-line options of tamberlow-render: what the user asked for, in panel units turned into normalized values.
#pragma once

#include <string>
#include <vector>

namespace render {

// Exit codes, one per kind of thing the user has to fix.
enum ExitCode : int {
    kExitOk = 0,
    kExitFailure = 1,  // an unexpected failure while rendering
    kExitUsage = 2,    // a wrong option or a value out of range
    kExitInput = 3,    // the input is missing, unreadable or has more than two channels
    kExitOutput = 4,   // the output exists, cannot be written, or its format is not possible
    kExitModule = 5,   // the plug-in module does not load, or its entry refuses
};

// The module's parameter indices, as a host sees them: what the panel-unit options set. Everything else
// about a parameter (its name, its text, whether it reads as off) the renderer asks the module.
constexpr int kCompressionIndex = 0;
constexpr int kInputGainIndex = 1;
constexpr int kOutputGainIndex = 2;
constexpr int kOnOffIndex = 3;

// One parameter to set, as the normalized value the host interface carries.
struct ParameterSetting {
    int index;
    float value;
    std::string given;  // the option as typed, for messages
};

struct RenderOptions {
    std::string input;  // empty with the demo signal
    std::string output;
    std::string pluginPath;  // empty: next to the executable
    std::string plotPath;
    std::string format;         // empty: the input's format
    bool demo = false;          // the generated demo signal is the input
    bool implicitDemo = false;  // no files named: fixed file names in the current directory, replaced on each run
    bool force = false;
    bool dither = false;
    bool help = false;
    bool version = false;
    int blockSize = 512;
    std::vector<ParameterSetting> parameters;  // in the order given; later ones win
};

constexpr int kMaxBlockSize = 65536;
constexpr const char* kDemoOutput = "tamberlow-demo.wav";
constexpr const char* kDemoPlot = "tamberlow-demo.svg";
// The demo shows the compressor working unless the user sets the compression.
constexpr float kDemoCompressionPercent = 60.0f;

// Fills options from argv; on a mistake returns false with a message that says what to type instead.
bool parseOptions(int argc, char** argv, RenderOptions& options, std::string& error);

std::string usageText();
std::string versionText();

}  // namespace render
