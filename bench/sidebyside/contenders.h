// The side-by-side contenders: our module, two peer compressors and a plain copy, driven through one host.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace sidebyside {

constexpr int kSampleRate = 44100;
constexpr int kBlockFrames = 512;

// The program signal every contender gets: the renderer's demo, deinterleaved.
struct ProgramSignal {
    std::vector<float> left, right;
    std::size_t frames() const { return left.size(); }
};
ProgramSignal makeProgramSignal();

class Contender {
public:
    virtual ~Contender() = default;
    std::string name;
    std::string settings;  // what it was set to, as it displays its parameters
    // One block of stereo frames; the outputs are the contender's own buffers.
    virtual void process(const float* left, const float* right, int frames) = 0;
    virtual const float* outputLeft() const = 0;
    virtual const float* outputRight() const = 0;
};

struct Paths {
    std::string ours;
    std::string lsp = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";
    std::string iem = "/usr/lib/x86_64-linux-gnu/iem-plugin-suite/vst/libOmniCompressor.so";
};

// Every contender that could be loaded; a peer whose module is absent or refuses is left out and its
// reason appended to `skipped`.
std::vector<std::unique_ptr<Contender>> makeContenders(const Paths& paths, std::vector<std::string>& skipped);

// One pass over the whole signal in blocks of kBlockFrames; nanoseconds per stereo frame. The processor's
// floating-point mode is restored after each pass, so a contender that changes it cannot help or hurt
// the next one.
double timePass(Contender& contender, const ProgramSignal& signal);

// RMS of the contender's output over one pass, in dBFS: shows that it is doing its work.
double outputRmsDb(Contender& contender, const ProgramSignal& signal);

}  // namespace sidebyside
