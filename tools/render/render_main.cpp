// tamberlow-render: loads the plug-in through its entry point as a host does and runs audio files or the demo through
// it.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/plugin_host.h"
#include "tools/render/audio_io.h"
#include "tools/render/demo_signal.h"
#include "tools/render/render_options.h"
#include "tools/render/render_pipeline.h"
#include "tools/render/render_report.h"
#include "tools/render/safe_output.h"

namespace render {
namespace {

// Files shorter than this finish too fast for a progress bar to help.
constexpr double kProgressMinimumSeconds = 5.0;

// Hands back the code it is given, so a caller can print and leave with one `return fail(...)`.
// Messages go to stderr, which keeps stdout for the report, the help text and the version.
int fail(int code, const std::string& message) {
    std::fprintf(stderr, "tamberlow-render: error: %s\n", message.c_str());
    return code;
}

// Follows symbolic links, as stat does. A path that cannot be examined counts as absent, whatever
// the reason, and isDirectory is then left untouched, so the caller sets it beforehand.
bool pathExists(const std::string& path, bool& isDirectory) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return false;
    isDirectory = S_ISDIR(status.st_mode);
    return true;
}

// The host side of the renderer: tells the plug-in who is asking.
class RenderHost : public host::Host {
public:
    // run passes the same rate and block here and to Instance::start, so the host's fields and the
    // values dispatched to the plug-in agree.
    RenderHost(float rate, int block) {
        sampleRate = rate;
        blockSize = block;
    }
    VstIntPtr onCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                         float opt) override {
        // A request without a buffer goes on to the base class like the other opcodes.
        if (opcode == audioMasterGetProductString && ptr) {
            // The callback is told no buffer size, so the name has to stay short: this one takes
            // 17 bytes with its terminator.
            std::strcpy(static_cast<char*>(ptr), "tamberlow-render");
            return 1;
        }
        return host::Host::onCallback(effect, opcode, index, value, ptr, opt);
    }
};

// One effect instance, prepared as a host prepares one before playback, and closed when done.
class Instance {
public:
    // An Instance owns its effect, so one pointer belongs in one Instance. The effect is switched
    // off before it is closed; this also happens when run leaves between create and start. After a
    // failed create the pointer is null and nothing is dispatched.
    ~Instance() {
        if (effect) {
            host::dispatch(effect, effMainsChanged, 0, 0);
            host::closeEffect(effect);
        }
    }
    // Checks the record from the outside in: a pointer, then the magic number, then the functions.
    // On each failure effect ends up null, which keeps the destructor from dispatching through a
    // bad record. run appends the module's path to the error text.
    bool create(host::Module& module, host::Host& host, std::string& error) {
        effect = module.instantiate(host);
        if (!effect) {
            error = "the plug-in's entry refused to create an effect (main returned no instance)";
            return false;
        }
        // The magic number is compared before other fields are read, since in a foreign record
        // those fields would mean nothing.
        if (effect->magic != kEffectMagic) {
            error = "the plug-in's entry returned something that is not an effect record";
            effect = nullptr;
            return false;
        }
        // Every function the renderer calls must be there; such a record cannot even be closed.
        const char* missing = !effect->dispatcher        ? "dispatcher"
                              : !effect->setParameter    ? "setParameter"
                              : !effect->getParameter    ? "getParameter"
                              : !processFunction(effect) ? "process function"
                                                         : nullptr;
        if (missing) {
            error = std::string("the plug-in's effect record has no ") + missing;
            effect = nullptr;
            return false;
        }
        // Opening comes after the checks because it already goes through the dispatcher.
        host::dispatch(effect, effOpen);
        return true;
    }
    // Rate and block size are sent while the effect is still off, because a plug-in may size its
    // buffers or compute its coefficients when it is switched on. run sets the parameters before
    // calling this, so processing starts with them in place.
    void start(float rate, int block) {
        host::dispatch(effect, effSetSampleRate, 0, 0, nullptr, rate);
        host::dispatch(effect, effSetBlockSize, 0, block);
        host::dispatch(effect, effMainsChanged, 0, 1);
    }
    // processReplacing where the record offers it, else the accumulating process on cleared outputs.
    static AEffectProcessProc processFunction(AEffect* effect) {
        return (effect->flags & effFlagsCanReplacing) && effect->processReplacing ? effect->processReplacing
                                                                                  : effect->process;
    }
    // Makes the same choice as processFunction, whose result create tested for null. The two
    // conditions must change together, or a function that was not tested could be called.
    void process(float** inputs, float** outputs, int frames, int outputCount) {
        if ((effect->flags & effFlagsCanReplacing) && effect->processReplacing) {
            effect->processReplacing(effect, inputs, outputs, frames);
        } else {
            // The accumulating call adds to what the buffers hold: a leftover 0.2 under a new 0.3
            // would come out as 0.5. outputCount has to cover the channels the effect writes to.
            for (int c = 0; c < outputCount; ++c) std::fill_n(outputs[c], frames, 0.0f);
            effect->process(effect, inputs, outputs, frames);
        }
    }
    AEffect* effect = nullptr;
};

// Draws a bar on stderr by overwriting one terminal line. run calls finish before it prints a
// message or returns, so that text does not land behind the bar.
class Progress {
public:
    // The bar needs a terminal and more than five seconds of audio, which is 220500 frames at
    // 44100 Hz. The test for a positive total also keeps update from dividing by zero.
    Progress(std::int64_t totalFrames, int rate)
        : total(totalFrames),
          enabled(isatty(STDERR_FILENO) && totalFrames > 0 && totalFrames > kProgressMinimumSeconds * rate) {}
    void update(std::int64_t done) {
        if (!enabled) return;
        // done is the running total, not the size of the last block. The product is formed in 64
        // bits, and the cap covers an input that yields more frames than its stated total.
        const int percent = static_cast<int>(std::min<std::int64_t>(100, done * 100 / total));
        // Redrawing on a changed percentage alone keeps small blocks from flooding the terminal.
        if (percent == shown) return;
        shown = percent;
        constexpr int kWidth = 40;
        char bar[kWidth + 1];
        // Integer division rounds down: 50 % fills 20 of the 40 places and 99 % fills 39, so the
        // bar is full at 100 % and not before.
        const int filled = percent * kWidth / 100;
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kWidth] = 0;
        std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
        std::fflush(stderr);
    }
    void finish() {
        // The drawn line is 47 characters wide (40 for the bar, 7 around it), so 48 blanks cover
        // it. A wider bar needs a larger number here. If update drew nothing, shown is still -1
        // and nothing is erased.
        if (enabled && shown >= 0) std::fprintf(stderr, "\r%*s\r", 48, "");
    }

private:
    std::int64_t total;
    bool enabled;
    // Differs from each real percentage, so the first update draws even at 0 %.
    int shown = -1;
};

// Joins the plug-in's own texts, so a name "Compression", display "60" and label "%" give
// "Compression 60 %". Without a label there is no trailing space.
std::string parameterSummary(AEffect* effect, int index) {
    const std::string name = host::dispatchText(effect, effGetParamName, index);
    const std::string display = host::dispatchText(effect, effGetParamDisplay, index);
    const std::string label = host::dispatchText(effect, effGetParamLabel, index);
    return name + " " + display + (label.empty() ? "" : " " + label);
}

// The plot's text, written whole and flushed to the disk.
bool writeText(SafeOutput& output, const std::string& text, std::string& error) {
    const int fd = output.descriptor();
    std::size_t done = 0;
    while (done < text.size()) {
        // write may accept less than it was offered, so the loop continues from the bytes already
        // taken.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 sets no errno, so it is reported as a full disk; going round again could
        // loop forever.
        if (n <= 0) {
            error = "cannot write plot '" + output.destination().given + "': " + std::strerror(n < 0 ? errno : ENOSPC);
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    struct stat status {};
    if (!output.flush(error)) return false;
    // The size matches only if the file was empty before the first write, so writeText may be
    // called once per output.
    if (fstat(fd, &status) != 0 || status.st_size != static_cast<off_t>(text.size())) {
        error = "plot '" + output.destination().given + "' does not read back complete";
        return false;
    }
    return true;
}

// Goes from cheap checks to costly work: options, input, destinations, module, then rendering.
// Results reach their final names in the commitTogether call near the end, so each earlier return
// comes before that step. Each failure returns the exit code for the kind of thing the user has to
// fix.
int run(int argc, char** argv) {
    RenderOptions options;
    std::string error;
    if (!parseOptions(argc, argv, options, error)) return fail(kExitUsage, error + " (see --help)");
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return kExitOk;
    }
    if (options.version) {
        std::fputs(versionText().c_str(), stdout);
        return kExitOk;
    }

    // Tested before a file is opened, so a mistyped format is a usage error (2), while a valid
    // format that does not suit this audio fails later as an output error (4).
    if (!options.format.empty() && !validFormatText(options.format, error)) return fail(kExitUsage, error);

    // The input first: a missing file is the most likely mistake.
    std::unique_ptr<AudioSource> source;
    // A borrowed pointer to the object source owns, null for the demo. The later tests on it skip
    // the checks that make sense for a real file alone.
    FileSource* inputFile = nullptr;
    if (options.demo) {
        source = std::make_unique<MemorySource>(makeDemoSignal(), 2, kDemoSampleRate, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    } else {
        auto file = std::make_unique<FileSource>();
        if (!file->open(options.input, error)) return fail(kExitInput, error);
        // Taken before the move, which leaves `file` empty.
        inputFile = file.get();
        source = std::move(file);
    }
    if (source->sampleRate <= 0) return fail(kExitInput, "input '" + options.input + "' has no valid sample rate");

    int outputFormat = 0;
    if (!chooseOutputFormat(source->format, options.format, options.output, source->channels, source->sampleRate,
                            outputFormat, error))
        return fail(kExitOutput, error);
    const bool plotting = !options.plotPath.empty();
    Destination output, plot;
    if (!inspectDestination(options.output, "output", output, error)) return fail(kExitOutput, error);
    if (plotting && !inspectDestination(options.plotPath, "plot", plot, error)) return fail(kExitOutput, error);
    // However they are spelled, and whatever --force says, no result replaces the input or the other result.
    if (inputFile && isFile(output, inputFile->device, inputFile->inode))
        return fail(kExitUsage, "output '" + options.output + "' is the input file; give the output another name");
    if (plotting && inputFile && isFile(plot, inputFile->device, inputFile->inode))
        return fail(kExitUsage, "plot '" + options.plotPath + "' is the input file; give the plot another name");
    if (plotting && sameFile(output, plot))
        return fail(kExitUsage,
                    "plot '" + options.plotPath + "' is the output file; give the plot and the output different names");
    // The demo's own files are replaced on every run, so the one-command demo can be run again.
    const bool replace = options.force || options.implicitDemo;
    for (const Destination* d : {&output, &plot}) {
        if (d->exists && !replace)
            return fail(kExitOutput, d->what + " '" + d->given + "' already exists; use --force to replace it");
    }
    // A note and not an error: the render goes on without rounding, so there is nothing for dither
    // to act on. integerBits gives 0 for formats that are not integer.
    if (options.dither && integerBits(outputFormat) == 0)
        std::fprintf(stderr, "tamberlow-render: note: --dither applies to integer formats only; %s is written as is\n",
                     describeFormat(outputFormat).c_str());

    const std::string modulePath = options.pluginPath.empty() ? host::defaultModulePath(argv[0]) : options.pluginPath;
    // Without a slash the loader would search its own path: the file meant is the one in this folder.
    const std::string loadPath = modulePath.find('/') == std::string::npos ? "./" + modulePath : modulePath;
    bool isDirectory = false;
    // Looked up before loading so that a missing module gets advice on building or naming it, in
    // place of the loader's own message.
    if (!pathExists(loadPath, isDirectory) || isDirectory)
        return fail(kExitModule, "plug-in module '" + modulePath +
                                     "' not found; build it (cmake --build build) or give its path with --plugin");
    // Declared before both instances. Locals are destroyed in reverse order, so the effects are
    // closed while the module and renderHost still exist.
    host::Module module;
    if (!module.load(loadPath))
        return fail(kExitModule, "cannot load plug-in module '" + modulePath + "': " + module.error());

    const int block = options.blockSize;
    // The host interface carries the rate as a float, which holds whole numbers exactly up to
    // 16777216, well above usual sample rates.
    const float rate = static_cast<float>(source->sampleRate);
    RenderHost renderHost(rate, block);
    Instance main;
    if (!main.create(module, renderHost, error)) return fail(kExitModule, error + " in '" + modulePath + "'");
    AEffect* effect = main.effect;
    if (effect->numInputs < 2 || effect->numOutputs < 2)
        return fail(kExitModule, "'" + modulePath + "' has " + std::to_string(effect->numInputs) + " inputs and " +
                                     std::to_string(effect->numOutputs) +
                                     " outputs; tamberlow-render needs a stereo effect");
    // Settings are applied in order, so the last one for an index wins. The upper bound is tested
    // here because the parameter count is known only once the effect exists; parseOptions has
    // already refused negative indices.
    for (const ParameterSetting& setting : options.parameters) {
        if (setting.index >= effect->numParams)
            return fail(kExitUsage,
                        setting.given + ": the plug-in has parameters 0 to " + std::to_string(effect->numParams - 1));
        effect->setParameter(effect, setting.index, setting.value);
    }
    main.start(rate, block);
    // Asks the plug-in for its display text after the settings are applied, so --bypass and
    // --param 3=0 are recognised alike. A module with fewer than four parameters counts as not
    // bypassed.
    const bool bypassed =
        effect->numParams > kOnOffIndex && host::dispatchText(effect, effGetParamDisplay, kOnOffIndex) == "Off";

    // Gain reduction is measured against a second instance without compression (see LevelAnalysis). At 0 %
    // the main instance is that instance: same settings, same calls, so the same samples.
    Instance reference;
    // --plugin can name another module, so the parameter's name is checked too: without a
    // "Compression" at index 0 no gain reduction is measured.
    const bool measureReduction = !bypassed && effect->numParams > kCompressionIndex &&
                                  host::dispatchText(effect, effGetParamName, kCompressionIndex) == "Compression";
    const bool referencePass = measureReduction && effect->getParameter(effect, kCompressionIndex) != 0.0f;
    if (referencePass) {
        if (!reference.create(module, renderHost, error)) return fail(kExitModule, error + " in '" + modulePath + "'");
        for (int i = 0; i < effect->numParams; ++i)
            reference.effect->setParameter(reference.effect, i, effect->getParameter(effect, i));
        // Has to follow the loop, which copies the main instance's compression along with the
        // rest. What remains is the same effect with compression as the one difference.
        reference.effect->setParameter(reference.effect, kCompressionIndex, 0.0f);
        reference.start(rate, block);
    }

    // Both files exist, unseen, before the long part starts, so a plot that cannot be written is found now.
    SafeOutput audioFile, plotFile;
    // Created after the options, destinations, module and parameters have passed their checks, so
    // those failures leave no half-made file to remove.
    if (!audioFile.create(output, error)) return fail(kExitOutput, error);
    if (plotting && !plotFile.create(plot, error)) return fail(kExitOutput, error);
    AudioWriter writer;
    const int channels = source->channels;
    if (!writer.open(audioFile.descriptor(), options.output, outputFormat, channels, source->sampleRate, options.dither,
                     error))
        return fail(kExitOutput, error);

    LevelAnalysis levels(source->sampleRate, measureReduction);
    Progress progress(source->frames, source->sampleRate);
    // Plug-ins with more than two channels get silence on the others.
    const int inputCount = std::max(2, static_cast<int>(effect->numInputs));
    const int outputCount = std::max(2, static_cast<int>(effect->numOutputs));
    RenderPipeline pipeline(*source, block, inputCount, outputCount);
    RenderPipeline::Process processMain = [&](float** in, float** out, int frames) {
        main.process(in, out, frames, outputCount);
    };
    // Stays empty when there is no reference pass, including at 0 % compression, where
    // measureReduction is still true.
    RenderPipeline::Process processReference;
    if (referencePass)
        processReference = [&](float** in, float** out, int frames) {
            reference.process(in, out, frames, outputCount);
        };
    // The output keeps the file's channel count (the left output for a mono file).
    std::vector<float> written;
    const bool rendered =
        pipeline.run(processMain, processReference,
                     [&](const float* const* in, const float* const* out, const float* const* ref, std::size_t frames) {
                         // Comes before the progress update, which reads the frame count that
                         // levels keeps.
                         levels.add(in, channels, out, ref, channels, frames);
                         // Frames are interleaved again at n * channels + c, so the right sample
                         // of stereo frame 3 goes to index 7. With one channel the loop copies
                         // out[0] alone.
                         written.resize(frames * static_cast<std::size_t>(channels));
                         for (int c = 0; c < channels; ++c)
                             for (std::size_t n = 0; n < frames; ++n) written[n * channels + c] = out[c][n];
                         // Returning false stops the pipeline, and the writer's message stays in
                         // error for the failure branch below.
                         if (!writer.write(written.data(), frames, error)) return false;
                         progress.update(levels.frames);
                         return true;
                     });
    if (!rendered) {
        progress.finish();
        return fail(kExitOutput, error);
    }
    progress.finish();
    // A true result from the pipeline does not prove the input was read to its end, so the source
    // is asked separately. This comes before the output is completed.
    error = source->readError();
    if (!error.empty()) return fail(kExitInput, error);
    // The writer is closed first, so that what it still has to write is in the file when the flush
    // sends it to the disk.
    if (!writer.close(error) || !audioFile.flush(error)) return fail(kExitOutput, error);
    // Completes the analysis before makePlotSvg and printReport read it.
    levels.finish();
    if (inputFile && inputFile->truncated())
        std::fprintf(stderr,
                     "tamberlow-render: warning: input '%s' is shorter than its header says; rendered the %lld "
                     "frames it holds\n",
                     options.input.c_str(), static_cast<long long>(levels.frames));

    ReportFacts facts;
    facts.input = options.demo ? "demo signal (drums, bass and pads)" : options.input;
    facts.output = options.output;
    facts.plot = options.plotPath;
    facts.module = modulePath;
    facts.moduleName = host::dispatchText(effect, effGetEffectName);
    if (facts.moduleName.empty()) facts.moduleName = "plug-in";
    // Read back from the effect, so the report shows the values in force, including those no
    // option set.
    for (int i = 0; i < effect->numParams; ++i) facts.settings.push_back(parameterSummary(effect, i));
    facts.inputFormat = describeFormat(source->format);
    facts.outputFormat = describeFormat(outputFormat);
    facts.channels = channels;
    facts.sampleRate = source->sampleRate;
    facts.blockSize = block;
    facts.bypassed = bypassed;
    facts.integerBits = integerBits(outputFormat);
    // One classification sets three facts: a float format keeps both values over full scale and
    // non-finite ones, a lossy format keeps the former alone, and a limited format sets just the
    // limited flag.
    const SampleHandling handling = sampleHandling(outputFormat);
    facts.limited = handling == SampleHandling::kLimited;
    facts.keepsOver = handling == SampleHandling::kFloat || handling == SampleHandling::kLossy;
    facts.keepsNonFinite = handling == SampleHandling::kFloat;
    facts.clipped = writer.clippedSamples();

    // The plot needs the finished levels, so it is written after the audio, still to its unseen
    // file.
    if (plotting && !writeText(plotFile, makePlotSvg(facts, levels), error)) return fail(kExitOutput, error);
    std::vector<SafeOutput*> results = {&audioFile};
    if (plotting) results.push_back(&plotFile);
    // Both results go in one call so that they are put in place together; two separate commits
    // could leave a new audio file beside an old plot.
    if (!commitTogether(results, replace, error)) return fail(kExitOutput, error);

    // Printed after the commit, so a report on stdout means the named files are in place.
    printReport(stdout, facts, levels);
    return kExitOk;
}

}  // namespace
}  // namespace render

int main(int argc, char** argv) { return render::run(argc, argv); }
