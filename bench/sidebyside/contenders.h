// The side-by-side contenders: our module, its frozen baseline, two peer compressors and a plain copy, driven
// through one host.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sidebyside {

constexpr int kSampleRate = 44100;
constexpr int kMaxBlockFrames = 512;  // what the host announces; passes use this or smaller blocks

// The program signal every contender gets: the renderer's demo, deinterleaved.
struct ProgramSignal {
    std::vector<float> left, right;
    std::size_t frames() const { return left.size(); }
};
ProgramSignal makeProgramSignal();

// How hard each contender compresses. Standard: ours at compression 0.5, the peers' threshold at -24 dB.
// Heavy: ours with the input trim at +10 dB and compression 1.0 (threshold -48 dB); the peers' threshold
// at -58 dB, the same level relation, or the nearest they reach.
enum class Setting { standard, heavy };
const char* settingName(Setting setting);

class Contender {
public:
    virtual ~Contender() = default;
    std::string name;
    std::string settings;  // what it was set to, as it displays its parameters
    bool isBaseline = false;
    // One block of stereo frames, at most kMaxBlockFrames; the outputs are the contender's own buffers.
    virtual void process(const float* left, const float* right, int frames) = 0;
    virtual const float* outputLeft() const = 0;
    virtual const float* outputRight() const = 0;
};

// Module paths; an empty one leaves that contender out.
struct Paths {
    std::string ours;
    std::string baseline;
    std::string lsp;
    std::string iem;
};
Paths defaultPaths();  // ours as built beside the benchmark, the peers where Debian installs them

// Every contender that could be loaded, set up for the setting; one whose module is absent or refuses is
// left out and its reason appended to `skipped`.
std::vector<std::unique_ptr<Contender>> makeContenders(const Paths& paths, Setting setting,
                                                       std::vector<std::string>& skipped);

// RMS of the contender's output over one pass in 512-frame blocks, in dBFS: shows that it is doing its work.
double outputRmsDb(Contender& contender, const ProgramSignal& signal);

}  // namespace sidebyside
