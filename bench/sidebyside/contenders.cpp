// Loads and sets up the side-by-side contenders through the shared host library.
#include "bench/sidebyside/contenders.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tools/host/plugin_host.h"
#include "tools/render/demo_signal.h"

namespace sidebyside {

namespace {

// Our settings, and those each peer gets as close to ours as its parameters allow.
constexpr int kOurCompression = 0;
// This index and the one before it go to setByIndex without a name lookup, so they must follow the
// order of our module's parameters.
constexpr int kOurInputGain = 1;
constexpr float kStandardCompression = 0.5f;  // threshold -24 dB
constexpr float kHeavyCompression = 1.0f;     // threshold -48 dB
constexpr float kHeavyInputGain = 0.75f;      // +10 dB
constexpr double kStandardThresholdDb = -24.0;
constexpr double kHeavyThresholdDb = -58.0;  // our -48 dB threshold behind our +10 dB input trim
constexpr double kAttackMs = 2.5;
constexpr double kReleaseMs = 25.0;
constexpr double kRatio = 16.0;  // the highest finite ratio of the IEM peer; LSP goes higher

// The cost of merely moving two channels through the same virtual call as the others. Its buffers
// hold kMaxBlockFrames, so a longer block would write past their end.
class CopyContender : public Contender {
public:
    CopyContender() : left(kMaxBlockFrames), right(kMaxBlockFrames) {
        name = "plain copy (floor)";
        settings = "memcpy of both channels";
    }
    void process(const float* inLeft, const float* inRight, int frames) override {
        std::memcpy(left.data(), inLeft, sizeof(float) * frames);
        std::memcpy(right.data(), inRight, sizeof(float) * frames);
    }
    const float* outputLeft() const override { return left.data(); }
    const float* outputRight() const override { return right.data(); }

private:
    std::vector<float> left, right;
};

// A VST 2 module, loaded through its entry as any host loads it. Plug-ins with more channels than two
// (the IEM peer has 64) get the stereo signal on their first two inputs and silence on the rest.
class PluginContender : public Contender {
public:
    // Suspends before closing. The effect is null when load() failed up to its magic check, and
    // then there is nothing to close. This body runs before the members are destroyed, so the
    // module's code is still loaded during both calls.
    ~PluginContender() override {
        if (effect) {
            host::dispatch(effect, effMainsChanged, 0, 0);
            host::closeEffect(effect);
        }
    }

    // Returns false with the reason in `why` at the first step that fails; an object that failed
    // is meant to be dropped, not loaded again. On success the effect is open but still suspended,
    // ready for its parameters and then start().
    bool load(const std::string& path, std::string& why) {
        // Checked apart from loading, so that a module that is absent is reported differently from
        // one that is there but does not load.
        struct stat status {};
        if (stat(path.c_str(), &status) != 0) {
            why = path + " is not installed";
            return false;
        }
        if (!module.load(path)) {
            why = "cannot load " + path + ": " + module.error();
            return false;
        }
        // Set before the entry runs, because a plug-in may ask its host for the rate and block
        // size while it is being created.
        host.sampleRate = kSampleRate;
        host.blockSize = kMaxBlockFrames;
        effect = module.instantiate(host);
        // An effect without the magic number cannot be dispatched to, so the pointer is cleared to
        // keep the destructor away from it.
        if (!effect || effect->magic != kEffectMagic) {
            effect = nullptr;
            why = path + ": the entry gave no effect";
            return false;
        }
        // More channels than two are accepted, fewer are not: process() fills the first two input
        // pointers and the output getters read the first two buffers.
        if (effect->numInputs < 2 || effect->numOutputs < 2) {
            why = path + " is not a stereo effect";
            return false;
        }
        host::dispatch(effect, effOpen);
        host::dispatch(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kSampleRate));
        host::dispatch(effect, effSetBlockSize, 0, kMaxBlockFrames);
        // One full-size buffer per channel. The pointers are taken only after both lists have
        // their final size, since a later resize would leave them dangling.
        silent.assign(effect->numInputs, std::vector<float>(kMaxBlockFrames, 0.0f));
        outputs.assign(effect->numOutputs, std::vector<float>(kMaxBlockFrames, 0.0f));
        for (auto& b : silent) inputPointers.push_back(b.data());
        for (auto& b : outputs) outputPointers.push_back(b.data());
        return true;
    }

    // Compares the whole name exactly and returns the first match, or -1. It needs a loaded
    // effect.
    int find(const std::string& parameterName) const {
        for (int i = 0; i < effect->numParams; ++i)
            if (host::dispatchText(effect, effGetParamName, i) == parameterName) return i;
        return -1;
    }

    // Sets a numeric parameter to the value whose display is closest to the target, searching the
    // normalized range; the parameter's mapping is the plug-in's own affair.
    bool setNumber(const std::string& parameterName, double target, std::string& why) {
        // Fails only when the parameter is missing or shows no number at an end of its range. A
        // target out of reach is no failure: the nearest end is taken, and `settings` shows what
        // was reached.
        const int index = find(parameterName);
        if (index < 0) return missing(parameterName, why);
        // Each call really sets the parameter, as the display can only be read for the current
        // value. strtod takes the leading number and ignores what follows, so "-24.0 dB" gives
        // -24; text that does not start with a number gives NaN.
        auto shown = [&](float v) {
            effect->setParameter(effect, index, v);
            const std::string text = host::dispatchText(effect, effGetParamDisplay, index);
            char* end = nullptr;
            const double value = std::strtod(text.c_str(), &end);
            return end == text.c_str() ? NAN : value;
        };
        const double atLow = shown(0.0f), atHigh = shown(1.0f);
        if (std::isnan(atLow) || std::isnan(atHigh)) {
            why = parameterName + " does not display a number";
            return false;
        }
        // The displays at the two ends tell the direction of the mapping; the search relies on it
        // being monotonic in between.
        const bool rising = atHigh > atLow;
        float low = 0.0f, high = 1.0f;
        // Halves the bracket 40 times, down to about the resolution of a float. For a display
        // running linearly from -60 to 0 and a target of -24, 0.5 shows -30 and becomes low, 0.75
        // shows -15 and becomes high, and both close in on 0.6.
        for (int step = 0; step < 40; ++step) {
            const float middle = 0.5f * (low + high);
            const bool below = shown(middle) < target;
            // On a rising display a value below the target moves low up; on a falling one it moves
            // high down. Comparing the two flags covers both.
            if (below == rising)
                low = middle;
            else
                high = middle;
        }
        // Displays are often rounded, so both ends of the bracket are compared and a tie goes to
        // low. Trying high leaves the parameter there, which is why the chosen value has to be set
        // again afterwards.
        const float chosen = std::fabs(shown(low) - target) <= std::fabs(shown(high) - target) ? low : high;
        effect->setParameter(effect, index, chosen);
        note(index);
        return true;
    }

    // Sets an enumerated parameter to the middle of the range whose display starts with `prefix`.
    bool setChoice(const std::string& parameterName, const std::string& prefix, std::string& why) {
        const int index = find(parameterName);
        if (index < 0) return missing(parameterName, why);
        std::vector<float> matching;
        // Tries 1001 evenly spaced values and keeps those whose display begins with the prefix; a
        // choice narrower than one step could be missed.
        for (int k = 0; k <= 1000; ++k) {
            const float v = k / 1000.0f;
            effect->setParameter(effect, index, v);
            if (host::dispatchText(effect, effGetParamDisplay, index).rfind(prefix, 0) == 0) matching.push_back(v);
        }
        if (matching.empty()) {
            why = parameterName + " has no choice " + prefix;
            return false;
        }
        // The middle stays clear of the borders between choices. If the upper half of the range
        // matches, that is 501 values from 0.5 to 1.0, and entry 250 is 0.75.
        effect->setParameter(effect, index, matching[matching.size() / 2]);
        note(index);
        return true;
    }

    // The index is not checked and no display is searched, so this suits only a module whose
    // parameter order and mapping are known.
    void setByIndex(int index, float value) {
        effect->setParameter(effect, index, value);
        note(index);
    }

    // Resumes the effect. makeContenders calls it once the parameters are set, and process() must
    // not run before it.
    void start() { host::dispatch(effect, effMainsChanged, 0, 1); }

    // Only the first two input pointers change from block to block; the others keep pointing to
    // the silent buffers made in load().
    void process(const float* left, const float* right, int frames) override {
        inputPointers[0] = const_cast<float*>(left);
        inputPointers[1] = const_cast<float*>(right);
        if (effect->flags & effFlagsCanReplacing) {
            effect->processReplacing(effect, inputPointers.data(), outputPointers.data(), frames);
        } else {
            // The older process call adds to its outputs, so they are cleared first; otherwise
            // each block would pile onto the one before. The clearing counts towards this
            // contender's time.
            for (float* out : outputPointers) std::fill_n(out, frames, 0.0f);
            effect->process(effect, inputPointers.data(), outputPointers.data(), frames);
        }
    }
    const float* outputLeft() const override { return outputs[0].data(); }
    const float* outputRight() const override { return outputs[1].data(); }

private:
    // Returns false so that callers can return it directly. The text uses `name`, which therefore
    // has to be set before any setup runs.
    bool missing(const std::string& parameterName, std::string& why) {
        why = name + " has no parameter '" + parameterName + "'";
        return false;
    }
    // Appends the parameter as the plug-in itself displays it, so it must be called after the
    // final value is set. The entries read like "Ratio 16.0, Knee 0.0 dB".
    void note(int index) {
        const std::string label = host::dispatchText(effect, effGetParamLabel, index);
        settings += (settings.empty() ? "" : ", ") + host::dispatchText(effect, effGetParamName, index) + " " +
                    host::dispatchText(effect, effGetParamDisplay, index) + (label.empty() ? "" : " " + label);
    }

    host::Module module;  // declared first: unloaded after the effect is closed
    host::Host host;
    AEffect* effect = nullptr;
    std::vector<std::vector<float>> silent, outputs;
    std::vector<float*> inputPointers, outputPointers;
};

using Setup = bool (*)(PluginContender&, Setting, std::string&);

// Cannot fail, so the reason stays unused. At the standard setting the input gain is left at the
// module's own default.
bool setUpOurs(PluginContender& c, Setting setting, std::string&) {
    const bool heavy = setting == Setting::heavy;
    c.setByIndex(kOurCompression, heavy ? kHeavyCompression : kStandardCompression);
    if (heavy) c.setByIndex(kOurInputGain, kHeavyInputGain);
    return true;
}

double thresholdDb(Setting setting) { return setting == Setting::heavy ? kHeavyThresholdDb : kStandardThresholdDb; }

// Its feedback RMS detector is the nearest to ours, but LSP runs it about three times slower than its
// feed-forward one, so both are measured.
bool setUpLspCommon(PluginContender& c, Setting setting, std::string& why) {
    // The chain stops at the first parameter that fails, so `why` keeps that one's reason and the
    // later ones are not touched.
    return c.setChoice("scm", "RMS", why) && c.setChoice("cm", "Down", why) &&
           c.setNumber("al", thresholdDb(setting), why) && c.setNumber("at", kAttackMs, why) &&
           c.setNumber("rt", kReleaseMs, why) && c.setNumber("cr", kRatio, why) && c.setNumber("kn", 0.0, why);
}

// The two detector names share "Feed-", so each prefix has to reach the first letters that differ.
bool setUpLspFeedback(PluginContender& c, Setting setting, std::string& why) {
    return c.setChoice("sct", "Feed-ba", why) && setUpLspCommon(c, setting, why);
}

bool setUpLspFeedForward(PluginContender& c, Setting setting, std::string& why) {
    return c.setChoice("sct", "Feed-fo", why) && setUpLspCommon(c, setting, why);
}

bool setUpIem(PluginContender& c, Setting setting, std::string& why) {
    // First order: the W, Y, Z, X channels, of which we feed the first two.
    return c.setChoice("Ambisonics Order", "1st", why) && c.setNumber("Threshold", thresholdDb(setting), why) &&
           c.setNumber("Attack Time", kAttackMs, why) && c.setNumber("Release Time", kReleaseMs, why) &&
           c.setNumber("Ratio", kRatio, why) && c.setNumber("Knee", 0.0, why) && c.setChoice("LookAhead", "OFF", why);
}

}  // namespace

const char* settingName(Setting setting) {
    return setting == Setting::heavy ? "heavy (ours: input +10 dB, compression 1.0)" : "compression 0.5";
}

// The baseline has no default, so it takes part only when a path is given. Any path left empty
// here leaves its contender out without a message.
Paths defaultPaths() {
    Paths paths;
#ifdef TAMBERLOW_MODULE_PATH
    paths.ours = TAMBERLOW_MODULE_PATH;
#endif
#if !defined(_WIN32)
    paths.lsp = "/usr/lib/vst/lsp-plugins/compressor-stereo.so";
    paths.iem = "/usr/lib/x86_64-linux-gnu/iem-plugin-suite/vst/libOmniCompressor.so";
#endif
    return paths;
}

ProgramSignal makeProgramSignal() {
    const std::vector<float> interleaved = render::makeDemoSignal(kSampleRate, render::kDemoSeconds);
    ProgramSignal signal;
    // Takes the samples in pairs, left then right. The bound i + 1 drops a single sample left over
    // at the end, so both channels have the same length.
    for (std::size_t i = 0; i + 1 < interleaved.size(); i += 2) {
        signal.left.push_back(interleaved[i]);
        signal.right.push_back(interleaved[i + 1]);
    }
    return signal;
}

std::vector<std::unique_ptr<Contender>> makeContenders(const Paths& paths, Setting setting,
                                                       std::vector<std::string>& skipped) {
    std::vector<std::unique_ptr<Contender>> contenders;
    contenders.push_back(std::make_unique<CopyContender>());
    // The paths are references into the caller's `paths` and the table lives only for this call.
    // The LSP module is listed twice and gets an instance for each detector, so if it is absent it
    // is reported twice.
    const struct {
        const char* name;
        const std::string& path;
        Setup setup;
        bool baseline;
    } plugins[] = {
        {"Tamberlow 5588d9a (baseline)", paths.baseline, setUpOurs, true},
        {"Tamberlow", paths.ours, setUpOurs, false},
        {"LSP feedback", paths.lsp, setUpLspFeedback, false},
        {"LSP feed-forward", paths.lsp, setUpLspFeedForward, false},
        {"IEM OmniCompressor", paths.iem, setUpIem, false},
    };
    for (const auto& p : plugins) {
        // An empty path is a choice and is passed over silently; a module that fails below is
        // reported in `skipped`.
        if (p.path.empty()) continue;
        auto plugin = std::make_unique<PluginContender>();
        plugin->name = p.name;
        plugin->isBaseline = p.baseline;
        std::string why;
        // Setup runs only after a successful load, because it uses the effect. On failure `plugin`
        // goes out of scope at the continue, which closes the effect and unloads its module.
        if (!plugin->load(p.path, why) || !p.setup(*plugin, setting, why)) {
            skipped.push_back(std::string(p.name) + ": " + why);
            continue;
        }
        plugin->start();
        contenders.push_back(std::move(plugin));
    }
    return contenders;
}

// Runs the contender over the whole signal and so moves its internal state on.
double outputRmsDb(Contender& contender, const ProgramSignal& signal) {
    double sum = 0;
    const std::size_t frames = signal.frames();
    for (std::size_t at = 0; at < frames; at += kMaxBlockFrames) {
        // The last block is cut to what is left: 1000 frames run as 512 and 488.
        const int n = static_cast<int>(std::min<std::size_t>(kMaxBlockFrames, frames - at));
        contender.process(signal.left.data() + at, signal.right.data() + at, n);
        for (int i = 0; i < n; ++i) {
            sum += static_cast<double>(contender.outputLeft()[i]) * contender.outputLeft()[i];
            sum += static_cast<double>(contender.outputRight()[i]) * contender.outputRight()[i];
        }
    }
    // The sum covers both channels, hence 2 * frames. A constant 0.5 on both gives a mean square
    // of 0.25, about -6.0 dB. Silence or an empty signal gives minus infinity without taking the
    // logarithm of zero or dividing by it.
    return sum > 0 ? 10 * std::log10(sum / (2.0 * frames)) : -INFINITY;
}

}  // namespace sidebyside
