// End-to-end tests of tamberlow-render: the built tool and module on real files in a temporary directory.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tools/host/plugin_host.h"
#include "tools/render/demo_signal.h"

namespace {

using Parameters = std::vector<std::pair<int, float>>;

// Carries a file's contents between the helpers. A default one has no channels, so frames()
// answers 0 instead of dividing by zero; that is also what a failed readFloat returns. The format
// is libsndfile's container and subtype combined.
struct Audio {
    int channels = 0;
    int rate = 0;
    int format = 0;
    std::vector<float> samples;  // interleaved
    std::size_t frames() const { return channels ? samples.size() / channels : 0; }
};

// A tool that exits by itself sets exitCode and leaves signal at 0; one ended by a signal leaves
// exitCode at -1. A test that expects a particular exit code therefore fails on a crash too.
struct RunResult {
    int exitCode = -1;
    int signal = 0;  // the signal that ended the tool, if one did
    std::string out, err;
};

// How the tool is started, beyond its arguments.
struct Launch {
    // Set with overwriting, so a variable given here replaces one inherited from the test process.
    std::vector<std::pair<std::string, std::string>> environment;  // added to the tool's
    // RLIM_INFINITY leaves the inherited limit as it is. A finite value applies to whatever the
    // process writes, its captured stdout and stderr included.
    rlim_t fileSizeLimit = RLIM_INFINITY;                          // bytes per file (RLIMIT_FSIZE)
    bool ignoreFileSizeSignal = true;  // writes past the limit fail with EFBIG rather than raise SIGXFSZ
    bool withoutUnnamedFiles = false;  // as on a file system without O_TMPFILE
};

// A file that cannot be opened reads as an empty string, so comparing the result with "keep" also
// catches a file that has vanished. The stream-buffer iterators take the bytes as they are, white
// space included.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The format comes from the parameter, not from audio.format, so the same samples can be written
// to several containers. The assertions return from this helper alone; the calling test goes on,
// already marked as failed.
void writeFloat(const std::string& path, const Audio& audio, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.channels = audio.channels;
    info.samplerate = audio.rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // libsndfile counts frames here, not samples: 300 interleaved samples of three channels are
    // 100 frames.
    ASSERT_EQ(sf_writef_float(file, audio.samples.data(), static_cast<sf_count_t>(audio.frames())),
              static_cast<sf_count_t>(audio.frames()));
    sf_close(file);
}

// Integer samples, left-aligned in 32 bits as libsndfile takes them for every width.
void writeInts(const std::string& path, const std::vector<int>& samples, int channels, int rate, int format) {
    // The caller shifts narrower samples up: for 16 bits the value 1 is passed as 65536, and for
    // 24 bits as 256. The file's subtype then decides how many of the upper bits are stored.
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const sf_count_t frames = static_cast<sf_count_t>(samples.size() / channels);
    ASSERT_EQ(sf_writef_int(file, samples.data(), frames), frames);
    sf_close(file);
}

// An unreadable file gives an empty Audio without a failure of its own, so the caller's check of
// the frame count, format or samples is what reports it. Integer files come back scaled to the
// range from -1 to 1.
Audio readFloat(const std::string& path) {
    Audio audio;
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return audio;
    audio.channels = info.channels;
    audio.rate = info.samplerate;
    audio.format = info.format;
    audio.samples.resize(static_cast<std::size_t>(info.frames) * info.channels);
    sf_readf_float(file, audio.samples.data(), info.frames);
    sf_close(file);
    return audio;
}

// The counterpart of writeInts, with samples left-aligned in 32 bits again; callers that want
// 16-bit codes shift right by 16. When the file cannot be opened, format keeps the caller's value
// and the result is empty.
std::vector<int> readInts(const std::string& path, int& format) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    format = info.format;
    std::vector<int> samples(static_cast<std::size_t>(info.frames) * info.channels);
    sf_readf_int(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
}

// Program material with compression work to do: the renderer's own demo signal, made shorter.
Audio programSignal(int channels, int rate, double seconds) {
    // The generator returns interleaved stereo. For mono the loop steps by two and keeps indices
    // 0, 2, 4 and so on, which is the left channel.
    const std::vector<float> stereo = render::makeDemoSignal(rate, seconds);
    Audio audio;
    audio.channels = channels;
    audio.rate = rate;
    audio.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    if (channels == 2) {
        audio.samples = stereo;
    } else {
        for (std::size_t i = 0; i < stereo.size(); i += 2) audio.samples.push_back(stereo[i]);
    }
    return audio;
}

// What the module itself gives for the input in the same blocks, driven directly through main and
// processReplacing; a mono input feeds both inputs and the left output is kept.
Audio renderDirect(const Audio& input, int block, const Parameters& parameters) {
    // This is the expected side of the comparisons: it reaches the module without the tool's file
    // handling or option parsing. On failure it records the error and returns an empty Audio, so
    // the sample comparison that follows fails on the size.
    Audio output;
    host::Module module;
    if (!module.load(TAMBERLOW_MODULE_PATH)) {
        ADD_FAILURE() << module.error();
        return output;
    }
    host::Host host;
    host.sampleRate = static_cast<float>(input.rate);
    host.blockSize = block;
    AEffect* effect = module.instantiate(host);
    if (!effect) {
        ADD_FAILURE() << "main refused";
        return output;
    }
    // The effect is opened first and processing is switched on last, because a VST 2 effect takes
    // its sample rate and block size while suspended. Only the listed parameters are touched; the
    // others keep the module's defaults.
    host::dispatch(effect, effOpen);
    for (const auto& [index, value] : parameters) effect->setParameter(effect, index, value);
    host::dispatch(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(input.rate));
    host::dispatch(effect, effSetBlockSize, 0, block);
    host::dispatch(effect, effMainsChanged, 0, 1);

    output.channels = input.channels;
    output.rate = input.rate;
    const std::size_t frames = input.frames();
    // The buffers hold one full block and are reused, so the pointer arrays stay valid for the
    // whole loop. A short last block fills just the front and passes its own length, so older
    // samples behind it are not processed.
    std::vector<float> inL(block), inR(block), outL(block), outR(block);
    float* ins[] = {inL.data(), inR.data()};
    float* outs[] = {outL.data(), outR.data()};
    for (std::size_t start = 0; start < frames; start += block) {
        // For 65537 frames in blocks of 1000 this gives 1000 for 65 rounds and 537 for the last,
        // when start is 65000.
        const std::size_t n = std::min<std::size_t>(block, frames - start);
        for (std::size_t i = 0; i < n; ++i) {
            inL[i] = input.samples[(start + i) * input.channels];
            // The offset is channels - 1: for stereo it is 1, the right sample of the frame; for
            // mono it is 0, the same sample the left input got.
            inR[i] = input.samples[(start + i) * input.channels + (input.channels - 1)];
        }
        effect->processReplacing(effect, ins, outs, static_cast<VstInt32>(n));
        for (std::size_t i = 0; i < n; ++i) {
            output.samples.push_back(outL[i]);
            if (input.channels == 2) output.samples.push_back(outR[i]);
        }
    }
    // Processing is switched off before the effect is closed, and both happen while the module and
    // host objects are still in scope, since the effect's code belongs to the module.
    host::dispatch(effect, effMainsChanged, 0, 0);
    host::closeEffect(effect);
    return output;
}

// Bit-for-bit comparison, reporting the first difference.
void expectSameSamples(const Audio& actual, const Audio& expected) {
    // A size mismatch must stop here, because the loop indexes both vectors with the actual one's
    // length.
    ASSERT_EQ(actual.samples.size(), expected.samples.size());
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < actual.samples.size(); ++i) {
        // Comparing bytes is stricter than == for zeros, where 0.0 and -0.0 differ, and more
        // lenient for NaN, which matches itself when the bits agree.
        if (std::memcmp(&actual.samples[i], &expected.samples[i], sizeof(float)) != 0) {
            if (differing++ == 0) first = i;
        }
    }
    // The message is evaluated only when the check fails, so two empty vectors do not lead to
    // reading element 0.
    EXPECT_EQ(differing, 0u) << "first at sample " << first << ": " << actual.samples[first] << " instead of "
                             << expected.samples[first];
}

// GoogleTest builds a new fixture object for each test, so each gets its own temporary root. The
// tool works in a subfolder and its captured output lies one level above, which lets listing()
// show exactly what the test and the tool put there.
class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/tamberlow-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // Assigned only after mkdtemp succeeded. An empty root tells TearDown that there is
        // nothing to remove.
        root = pattern;
        dir = root + "/work";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    }
    void TearDown() override {
        const std::string command = "rm -rf '" + root + "'";
        if (!root.empty()) { EXPECT_EQ(std::system(command.c_str()), 0); }
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    // Runs the built tool in the work directory; its output is captured outside it.
    RunResult run(const std::vector<std::string>& args, const Launch& launch = {}) const {
        // Forks, prepares the child's folder, output, environment and limits, then replaces it
        // with the tool. The settings are made in the child so that the test process keeps its
        // own. The parent waits for the end before it reads the captured files, so the result is
        // complete.
        RunResult result;
        const std::string outPath = root + "/stdout.txt", errPath = root + "/stderr.txt";
        const pid_t pid = fork();
        if (pid == 0) {
            // Tests pass relative names, and the messages they look for repeat those names, so the
            // tool has to start in the work folder. The child leaves through _exit, which skips
            // the test process's exit handlers and stream flushing; 126 marks a failed preparation
            // and 127 a failed start.
            if (chdir(dir.c_str()) != 0) _exit(126);
            // Truncating drops what an earlier run in the same test printed, which would otherwise
            // satisfy or spoil a later check.
            const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || err < 0) _exit(126);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            for (const auto& [name, value] : launch.environment) setenv(name.c_str(), value.c_str(), 1);
            if (launch.withoutUnnamedFiles) {
                // Set after the launch's own variables, so it takes precedence over an LD_PRELOAD
                // given there.
                setenv("LD_PRELOAD", NO_TMPFILE_SHIM_PATH, 1);
                // A sanitized tool wants its runtime first; the shim only wraps open.
                const char* asan = std::getenv("ASAN_OPTIONS");
                // Existing options are kept and joined with a colon: "a=1" becomes
                // "a=1:verify_asan_link_order=0". With none set, the option stands alone, without
                // a leading colon.
                const std::string options =
                    std::string(asan ? asan : "") + (asan ? ":" : "") + "verify_asan_link_order=0";
                setenv("ASAN_OPTIONS", options.c_str(), 1);
            }
            // No core files in the listing of a tool that a signal ends.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            // Soft and hard limit are equal, so the tool cannot raise the limit back without
            // privileges.
            const rlimit size{launch.fileSizeLimit, launch.fileSizeLimit};
            if (launch.fileSizeLimit != RLIM_INFINITY) setrlimit(RLIMIT_FSIZE, &size);
            // An ignored signal stays ignored across exec, which is how this choice reaches the
            // tool. Setting the default explicitly undoes an ignore inherited from whatever
            // started the tests.
            signal(SIGXFSZ, launch.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
            // Where the tests run under an emulator, the tool runs under the same one: its command words come
            // first.
            std::vector<std::string> words;
            // The variable is split at white space: "emu -x 1" gives three words before the tool's
            // path. Unset or empty, it yields no words and the tool is started directly.
            std::istringstream emulator(std::getenv("TAMBERLOW_TEST_EMULATOR") ? std::getenv("TAMBERLOW_TEST_EMULATOR")
                                                                               : "");
            for (std::string word; emulator >> word;) words.push_back(word);
            words.push_back(TAMBERLOW_RENDER_PATH);
            words.insert(words.end(), args.begin(), args.end());
            std::vector<char*> argv;
            // The pointers refer into the strings of words, so that vector must not change from
            // here on. exec needs the closing null pointer to find the end of the list.
            for (std::string& w : words) argv.push_back(w.data());
            argv.push_back(nullptr);
            // A name without a slash is looked up in PATH, so the emulator can be given as a bare
            // command. Control returns here only if the start fails.
            execvp(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // The status word encodes either an exit or a signal, and each value may be extracted only
        // after its matching test.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        result.out = readFile(outPath);
        result.err = readFile(errPath);
        return result;
    }

    // Hidden names are included, since only the two folder entries themselves are skipped; a
    // leftover dot file therefore breaks a comparison of listings. The set makes the comparison
    // independent of directory order. A folder that cannot be opened gives an empty set.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* entry = readdir(d))
                if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) names.insert(entry->d_name);
            closedir(d);
        }
        return names;
    }

    std::string root, dir;
};

// args and parameters state the same settings twice, once for the tool and once for renderDirect.
// A change to one needs the same change in the other, and block must agree with any --block among
// the args.
struct MatchCase {
    const char* name;
    int channels;
    int rate;
    int block;
    std::vector<std::string> args;
    Parameters parameters;  // what the options above mean as normalized values
};

TEST_F(RenderTool, FloatWavOutputEqualsProcessReplacingInTheSameBlocks) {
    // Percentages map to 0..1 by dividing by 100, and gains by (dB + 20) / 40: 3 dB gives 23 / 40
    // = 0.575, and -1.5 dB gives 18.5 / 40 = 0.4625. Without --block both sides use 512 frames.
    // The last case covers both spellings of --param, with a space and with an equals sign.
    const MatchCase cases[] = {
        {"default settings", 2, 44100, 512, {}, {}},
        {"mono input", 1, 44100, 512, {"--compression", "60"}, {{0, 0.6f}}},
        {"48 kHz, trims, 300-frame blocks",
         2,
         48000,
         300,
         {"--compression", "60", "--input-gain", "3", "--output-gain", "-1.5", "--block", "300"},
         {{0, 0.6f}, {1, 0.575f}, {2, 0.4625f}}},
        {"normalized values", 2, 44100, 512, {"--param", "0=0.25", "--param=2=0.75"}, {{0, 0.25f}, {2, 0.75f}}},
    };
    for (const MatchCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 1.3 s: not a whole number of blocks, so the last block is a short one.
        const Audio input = programSignal(c.channels, c.rate, 1.3);
        writeFloat(path("in.wav"), input);
        // The cases share one output name, so from the second on the file already exists and would
        // be refused without --force.
        std::vector<std::string> args = {"in.wav", "out.wav", "--force"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;

        const Audio output = readFloat(path("out.wav"));
        EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        EXPECT_EQ(output.channels, c.channels);
        EXPECT_EQ(output.rate, c.rate);
        // The reference uses the input held in memory, not the file read back, so a fault in
        // reading the WAV file would show up as a difference as well.
        expectSameSamples(output, renderDirect(input, c.block, c.parameters));
        EXPECT_NE(result.out.find("duration         1.300 s"), std::string::npos) << result.out;
    }
}

TEST_F(RenderTool, LongerFilesEqualProcessReplacingInTheSameBlocks) {
    // Lengths on and beside powers of two, where reading in large pieces ends on a boundary or just past
    // one; blocks that divide them and blocks that do not; a block longer than most files.
    struct LengthCase {
        const char* name;
        std::size_t frames;
        int block;
        std::vector<std::string> args;
        Parameters parameters;
    };
    // 32768 frames are exactly 64 blocks of 512. 65537 frames leave a last block of 537 after 65
    // blocks of 1000, and 70000 frames leave 4464 after a single block of 65536.
    const LengthCase cases[] = {
        {"32768 frames, 60 %", 32768, 512, {"--compression", "60"}, {{0, 0.6f}}},
        {"32768 frames, 0 %", 32768, 512, {}, {}},
        {"65537 frames, blocks of 1000", 65537, 1000, {"--compression", "35", "--block", "1000"}, {{0, 0.35f}}},
        {"70000 frames, blocks of 65536", 70000, 65536, {"--compression", "80", "--block", "65536"}, {{0, 0.8f}}},
    };
    // Two seconds at 44100 Hz are about 88200 frames, more than the longest case needs, so the
    // resize below cuts the signal and does not pad it with silence.
    const Audio program = programSignal(2, 44100, 2.0);
    for (const LengthCase& c : cases) {
        SCOPED_TRACE(c.name);
        Audio input = program;
        // Two samples per frame, as the signal is interleaved stereo.
        input.samples.resize(c.frames * 2);
        writeFloat(path("in.wav"), input);
        std::vector<std::string> args = {"in.wav", "out.wav", "--force"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        expectSameSamples(readFloat(path("out.wav")), renderDirect(input, c.block, c.parameters));
        // The report must count frames, not samples. The check after it can name exact figures for
        // the case without parameters; for the others it just looks for the line.
        EXPECT_NE(result.out.find("(" + std::to_string(c.frames) + " frames)"), std::string::npos) << result.out;
        // At 0 % the output is its own reference.
        EXPECT_NE(result.out.find(c.parameters.empty() ? "gain reduction   largest 0.0 dB, average 0.0 dB"
                                                       : "gain reduction   largest"),
                  std::string::npos)
            << result.out;
    }
}

TEST_F(RenderTool, BypassGivesTheInputBack) {
    // Integer formats come back exactly: the guard offset is far below their last bit.
    const Audio program = programSignal(2, 44100, 0.5);
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_16, SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                       SF_FORMAT_FLAC | SF_FORMAT_PCM_16, SF_FORMAT_AIFF | SF_FORMAT_PCM_24}) {
        SCOPED_TRACE(format);
        const bool flac = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
        const bool aiff = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF;
        // Just the two widths in the list occur, so whatever is not 16-bit is 24-bit.
        const int bits = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16 ? 16 : 24;
        std::vector<int> samples;
        // Scales to the width's highest code, rounds, then moves the code to the top of 32 bits.
        // At 16 bits 0.5 becomes 16383.5, rounds to 16384 and is multiplied by 65536. Multiplying
        // also works for negative codes, where a left shift was undefined before C++20.
        for (float x : program.samples)
            samples.push_back(static_cast<int>(std::lround(x * ((1 << (bits - 1)) - 1))) * (1 << (32 - bits)));
        const std::string in = flac ? "in.flac" : aiff ? "in.aiff" : "in.wav";
        const std::string out = flac ? "out.flac" : aiff ? "out.aiff" : "out.wav";
        writeInts(path(in), samples, 2, 44100, format);
        // The option comes before the file names here and after them in the float run below, so
        // both orders are exercised.
        const RunResult result = run({"--bypass", in, out, "--force"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        int outFormat = 0;
        // The comparison covers all 32 bits of each left-aligned sample, so even a change in the
        // lowest stored bit fails it. Without --format the output is expected in the input's own
        // container and width.
        EXPECT_EQ(readInts(path(out), outFormat), samples);
        EXPECT_EQ(outFormat, format);
        EXPECT_NE(result.out.find("clipped          0 samples at " + std::to_string(bits) + " bits"), std::string::npos)
            << result.out;
    }
    // A float file differs only by the offset, at most 1.35e-20 in magnitude.
    writeFloat(path("in.wav"), program);
    const RunResult result = run({"in.wav", "float.wav", "--bypass"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Audio output = readFloat(path("float.wav"));
    // The loop below indexes both vectors, so the sizes have to agree first.
    ASSERT_EQ(output.samples.size(), program.samples.size());
    float largest = 0;
    for (std::size_t i = 0; i < program.samples.size(); ++i)
        largest = std::max(largest, std::fabs(output.samples[i] - program.samples[i]));
    EXPECT_LE(largest, 1.35e-20f);
}

TEST_F(RenderTool, IntegerOutputIsClippedAndCounted) {
    Audio input;
    input.channels = 1;
    input.rate = 44100;
    // Values inside the range, beyond it on both sides, exactly on both ends, and the largest
    // float below 1. The expected codes are the values times 32768, rounded and limited: 1.5 would
    // be 49152 and becomes 32767, while -1.0 is exactly -32768 and fits.
    input.samples = {0.5f, 1.5f, -2.0f, 1.0f, -1.0f, 0.25f, std::nextafter(1.0f, 0.0f)};
    writeFloat(path("hot.wav"), input);
    const RunResult result = run({"hot.wav", "hot16.wav", "--bypass", "--format", "pcm16"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    int format = 0;
    const std::vector<int> expected = {16384, 32767, -32768, 32767, -32768, 8192, 32767};
    std::vector<int> actual = readInts(path("hot16.wav"), format);
    // Brings the left-aligned samples down to 16-bit codes; the sign is kept, so -32768 stays
    // -32768.
    for (int& s : actual) s >>= 16;
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // +1.0 and the float just below it round to 32768, one step above the highest 16-bit code: clipped too,
    // though not over full scale.
    EXPECT_NE(result.out.find("over full scale  2 samples"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("clipped          4 samples at 16 bits"), std::string::npos) << result.out;
}

TEST_F(RenderTool, DitherMovesSamplesByAStepOrTwoAndIsReproducible) {
    writeFloat(path("in.wav"), programSignal(2, 44100, 0.3));
    std::vector<std::vector<int>> renders;
    // One render without dither as the reference, then two with identical options, which must
    // agree with each other sample for sample.
    for (const char* name : {"plain.wav", "dither1.wav", "dither2.wav"}) {
        std::vector<std::string> args = {"in.wav", name, "--bypass", "--format", "pcm16"};
        if (std::string(name) != "plain.wav") args.push_back("--dither");
        const RunResult result = run(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        int format = 0;
        renders.push_back(readInts(path(name), format));
        for (int& s : renders.back()) s >>= 16;
    }
    ASSERT_EQ(renders[1].size(), renders[0].size());
    // Equal renders mean that the dither noise does not depend on time, process or output name.
    EXPECT_EQ(renders[1], renders[2]);
    int changed = 0, largest = 0;
    for (std::size_t i = 0; i < renders[0].size(); ++i) {
        const int step = std::abs(renders[1][i] - renders[0][i]);
        largest = std::max(largest, step);
        changed += step != 0;
    }
    EXPECT_LE(largest, 2);  // triangular dither spans one step either side of the value before rounding
    // Guards against dither that is accepted but does nothing: more than a tenth of the samples
    // must have moved.
    EXPECT_GT(changed, static_cast<int>(renders[0].size() / 10));
}

TEST_F(RenderTool, DemoWithoutArgumentsRendersTheGeneratedSignalThroughTheModule) {
    for (int run_ = 0; run_ < 2; ++run_) {  // the second run replaces the first run's files
        const RunResult result = run({});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(result.out.find("tamberlow-demo.wav"), std::string::npos);
        EXPECT_NE(result.out.find("gain reduction   largest"), std::string::npos) << result.out;
    }
    // An exact set, so a temporary file left by either run fails here even if it is hidden.
    EXPECT_EQ(listing(), (std::set<std::string>{"tamberlow-demo.svg", "tamberlow-demo.wav"}));

    Audio demo;
    demo.channels = 2;
    demo.rate = render::kDemoSampleRate;
    // The reference is generated in the test process, so the comparison also depends on the
    // generator giving the same samples in both programs. The expected result has compression at
    // 60 % in blocks of 512.
    demo.samples = render::makeDemoSignal();
    const Audio output = readFloat(path("tamberlow-demo.wav"));
    EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    EXPECT_EQ(output.rate, 44100);
    EXPECT_EQ(output.frames(), static_cast<std::size_t>(8 * 44100));
    expectSameSamples(output, renderDirect(demo, 512, {{0, 0.6f}}));

    const std::string svg = readFile(path("tamberlow-demo.svg"));
    // rfind limited to position 0 is a prefix test: the XML declaration must be the very first
    // thing in the file.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    for (const char* title : {"Input level", "Output level", "Gain reduction", "</svg>"})
        EXPECT_NE(svg.find(title), std::string::npos) << title;
}

TEST_F(RenderTool, ForceReplacesAnExistingOutputAndPlot) {
    writeFloat(path("in.wav"), programSignal(2, 44100, 0.3));
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the tool starts.
    std::ofstream(path("out.wav")) << "keep";
    std::ofstream(path("plot.svg")) << "keep";
    const RunResult result = run({"in.wav", "out.wav", "--plot", "plot.svg", "--force"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // A frame count matching the input shows that the placeholder text was replaced by a complete
    // render.
    EXPECT_EQ(readFloat(path("out.wav")).frames(), static_cast<std::size_t>(0.3 * 44100));
    EXPECT_NE(readFile(path("plot.svg")).find("<svg"), std::string::npos);
    EXPECT_EQ(listing(), (std::set<std::string>{"in.wav", "out.wav", "plot.svg"}));
}

// One command line with the exit code it must give. The message is a fragment that has to occur
// somewhere in stderr, not the full text.
struct ErrorCase {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    const char* message;
};

TEST_F(RenderTool, ErrorsExitNonZeroWithAMessageAndLeaveNoOutput) {
    const std::string refusing = REFUSING_MODULE_PATH;
    // The exit codes form groups: 2 for the command line, 3 for the input, 4 for the output, plot
    // or format of the file, and 5 for the plug-in. An unknown format name is a command-line
    // error, while a known one that the container cannot hold belongs to the output.
    const ErrorCase cases[] = {
        {"missing input", {"absent.wav", "out.wav"}, 3, "cannot read input 'absent.wav'"},
        {"input that is not audio", {"text.wav", "out.wav"}, 3, "cannot read input 'text.wav'"},
        {"three channels", {"three.wav", "out.wav"}, 3, "has 3 channels; tamberlow-render takes mono or stereo"},
        {"existing output", {"in.wav", "taken.wav"}, 4, "output 'taken.wav' already exists; use --force"},
        {"existing plot", {"in.wav", "out.wav", "--plot", "taken.svg"}, 4, "plot 'taken.svg' already exists"},
        {"output directory missing", {"in.wav", "no/such/out.wav"}, 4, "cannot write output 'no/such/out.wav'"},
        {"name of another format", {"in.wav", "out.flac"}, 4, "add --format flac"},
        {"impossible format", {"in.wav", "out.wav", "--format", "wav:vorbis"}, 4, "choose another with --format"},
        {"unknown format", {"in.wav", "out.wav", "--format", "mp9"}, 2, "--format mp9 is not a format"},
        {"module missing", {"in.wav", "out.wav", "--plugin", "absent.so"}, 5, "plug-in module 'absent.so' not found"},
        {"module that does not load", {"in.wav", "out.wav", "--plugin", "text.so"}, 5, "cannot load plug-in module"},
        {"entry that refuses", {"in.wav", "out.wav", "--plugin", refusing}, 5, "entry refused to create an effect"},
        {"compression above 100",
         {"in.wav", "out.wav", "--compression", "101"},
         2,
         "--compression 101 is out of range: give a value from 0 to 100 percent"},
        {"input gain below -20", {"in.wav", "out.wav", "--input-gain", "-21"}, 2, "from -20 to 20 dB"},
        {"output gain not a number",
         {"in.wav", "out.wav", "--output-gain", "loud"},
         2,
         "--output-gain needs a number from -20 to 20 dB"},
        {"normalized value above 1", {"in.wav", "out.wav", "--param", "1=1.5"}, 2, "normalized value from 0 to 1"},
        {"parameter index beyond the module's", {"in.wav", "out.wav", "--param", "4=0.5"}, 2, "parameters 0 to 3"},
        {"block of 0 frames", {"in.wav", "out.wav", "--block", "0"}, 2, "from 1 to 65536"},
        {"unknown option", {"in.wav", "out.wav", "--louder"}, 2, "unknown option '--louder'"},
        {"input without output", {"in.wav"}, 2, "give an output file after 'in.wav'"},
    };
    writeFloat(path("in.wav"), programSignal(2, 44100, 0.2));
    Audio three;
    three.channels = 3;
    three.rate = 44100;
    // 100 frames of three channels, enough to make a valid file that is refused for its channel
    // count alone.
    three.samples.assign(300, 0.1f);
    writeFloat(path("three.wav"), three);
    std::ofstream(path("text.wav")) << "not audio";
    std::ofstream(path("text.so")) << "not a module";
    std::ofstream(path("taken.wav")) << "keep";
    std::ofstream(path("taken.svg")) << "keep";
    // Taken once the test's own files are in place and before the first run, so what a failing run
    // leaves behind shows as a difference in that case.
    const std::set<std::string> before = listing();

    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        // The prefix must open stderr, so nothing may be printed ahead of it.
        EXPECT_EQ(result.err.rfind("tamberlow-render: error: ", 0), 0u) << result.err;
        EXPECT_TRUE(result.out.empty()) << result.out;
        // Nothing written, nothing half-written, nothing replaced.
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(readFile(path("taken.wav")), "keep");
        EXPECT_EQ(readFile(path("taken.svg")), "keep");
    }
}

TEST_F(RenderTool, OutputInputAndPlotAreNeverOneFile) {
    writeFloat(path("in.wav"), programSignal(2, 44100, 0.2));
    std::ofstream(path("taken.wav")) << "keep";
    // A hard link is a second name for the same file, and the symbolic link leads to it by another
    // path. Comparing names would miss both; the files themselves have to be compared.
    ASSERT_EQ(link(path("in.wav").c_str(), path("hard.wav").c_str()), 0);
    ASSERT_EQ(symlink("in.wav", path("soft.wav").c_str()), 0);
    // The bytes are kept because the listing alone would not reveal an input that was overwritten
    // in place.
    const std::string input = readFile(path("in.wav"));
    const std::set<std::string> before = listing();
    // Most cases give --force, so permission to replace does not lift the rule. Where the plot
    // meets a new output, no file exists yet to be compared. The last case expects 2 and not 4:
    // being the input is reported ahead of merely existing.
    const ErrorCase cases[] = {
        {"output spelled another way", {"in.wav", "./in.wav", "--force"}, 2, "output './in.wav' is the input file"},
        {"output through a hard link", {"in.wav", "hard.wav", "--force"}, 2, "output 'hard.wav' is the input file"},
        {"output through a symbolic link", {"in.wav", "soft.wav", "--force"}, 2, "output 'soft.wav' is the input"},
        {"plot on the input", {"in.wav", "o.wav", "--plot", "in.wav", "--force"}, 2, "plot 'in.wav' is the input"},
        {"plot on a new output", {"in.wav", "o.wav", "--plot", "o.wav", "--force"}, 2, "plot 'o.wav' is the output"},
        {"plot on a new output, spelled another way",
         {"in.wav", "o.wav", "--plot", "./o.wav", "--force"},
         2,
         "plot './o.wav' is the output"},
        {"plot on an existing output", {"in.wav", "taken.wav", "--plot", "./taken.wav", "--force"}, 2, "is the output"},
        {"same without --force", {"in.wav", "./in.wav"}, 2, "output './in.wav' is the input file"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(readFile(path("in.wav")), input);
        EXPECT_EQ(readFile(path("taken.wav")), "keep");
    }
}

TEST_F(RenderTool, OnlyRegularFilesAreReplaced) {
    writeFloat(path("in.wav"), programSignal(2, 44100, 0.2));
    // Opening a FIFO for writing waits until somebody reads, and nobody does here, so a tool that
    // simply opened it would hang the test.
    ASSERT_EQ(mkfifo(path("fifo.wav").c_str(), 0644), 0);
    ASSERT_EQ(symlink("nowhere.wav", path("dangling.wav").c_str()), 0);
    const std::set<std::string> before = listing();
    // Special files give 4 as output errors, and empty names give 2 as command-line errors. The
    // dangling link is refused with and without --force.
    const ErrorCase cases[] = {
        {"a FIFO", {"in.wav", "fifo.wav", "--force"}, 4, "output 'fifo.wav' is a FIFO"},
        {"a FIFO as the plot", {"in.wav", "o.wav", "--plot", "fifo.wav", "--force"}, 4, "plot 'fifo.wav' is a FIFO"},
        {"a dangling link", {"in.wav", "dangling.wav", "--force"}, 4, "a symbolic link to a file that does not exist"},
        {"a dangling link, no --force", {"in.wav", "dangling.wav"}, 4, "a symbolic link to a file that does not"},
        {"an empty output name", {"in.wav", ""}, 2, "the output file name is empty"},
        {"an empty demo output name", {"--demo", ""}, 2, "the output file name is empty"},
        {"an empty plot name", {"in.wav", "o.wav", "--plot", ""}, 2, "--plot needs a value, not an empty one"},
        {"an empty plot name after =", {"in.wav", "o.wav", "--plot="}, 2, "--plot needs a value, not an empty one"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult result = run(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(listing(), before);
        struct stat status {};
        // lstat looks at the entry itself. With stat the dangling link would be followed and the
        // call would fail.
        ASSERT_EQ(lstat(path("fifo.wav").c_str(), &status), 0);
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        ASSERT_EQ(lstat(path("dangling.wav").c_str(), &status), 0);
        EXPECT_TRUE(S_ISLNK(status.st_mode));
    }

    // A link to a regular file stays a link; its target is what gets replaced, as cp does.
    std::ofstream(path("target.wav")) << "old";
    // The target is relative, so it is resolved from the folder the link lies in.
    ASSERT_EQ(symlink("target.wav", path("link.wav").c_str()), 0);
    const RunResult result = run({"in.wav", "link.wav", "--force"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // readlink does not terminate the text. The zeroed array, with one byte held back from the
    // size, makes it a proper string for the comparison.
    char target[64] = {};
    ASSERT_GT(readlink(path("link.wav").c_str(), target, sizeof target - 1), 0);
    EXPECT_STREQ(target, "target.wav");
    // Read under the target's own name, which shows that the render went through the link.
    EXPECT_EQ(readFloat(path("target.wav")).frames(), static_cast<std::size_t>(0.2 * 44100));
}

TEST_F(RenderTool, LongOutputNamesWork) {
    writeFloat(path("in.wav"), programSignal(2, 44100, 0.1));
    // 255 bytes is the usual limit for one name on Linux file systems. A temporary name made by
    // adding to the output's name would be too long, so such a name must fail here.
    for (std::size_t length : {240u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name = std::string(length - 4, 'n') + ".wav";
        for (const char* force : {"", "--force"}) {  // a new file, then replacing it
            std::vector<std::string> args = {"in.wav", name};
            // An empty string would itself be an argument, so the first round leaves the option
            // out altogether.
            if (*force) args.push_back(force);
            const RunResult result = run(args);
            ASSERT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(readFloat(path(name)).frames(), static_cast<std::size_t>(0.1 * 44100));
            EXPECT_EQ(listing(), (std::set<std::string>{"in.wav", name}));
        }
        // Removed so that the next length starts with a new file and the exact listing holds
        // again.
        ASSERT_EQ(unlink(path(name).c_str()), 0);
    }
}

// Renders `input` once without limits to learn the complete file's size, and removes it again.
off_t completeSize(const RunResult& result, const std::string& file) {
    // The run itself happens in the caller's argument, so the file exists by now and is given by
    // its full path. The checks are not fatal; if the file is missing the size stays 0 from the
    // initialization, and the assertions in the callers stop there.
    struct stat status {};
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(stat(file.c_str(), &status), 0);
    unlink(file.c_str());
    return status.st_size;
}

TEST_F(RenderTool, AudioAndPlotAreCommittedTogether) {
    // The whole scenario runs twice, the second time with the shim refusing unnamed files. The
    // same promises must hold for both ways of keeping unfinished output.
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed files" : "hidden files");
        Launch launch;
        launch.withoutUnnamedFiles = !unnamed;
        // 5 ms of audio is under two kilobytes; its plot is larger.
        writeFloat(path("in.wav"), programSignal(2, 44100, 0.005));
        // 0.005 s is 220 stereo frames, 1760 bytes of float samples plus the header. The helper
        // removes the file it measured, so the second run can write size.wav again without
        // --force; that one is then removed separately.
        const off_t audioSize = completeSize(run({"in.wav", "size.wav"}), path("size.wav"));
        const off_t plotSize = completeSize(run({"in.wav", "size.wav", "--plot", "size.svg"}), path("size.svg"));
        unlink(path("size.wav").c_str());
        ASSERT_LT(audioSize + 512, plotSize);

        std::ofstream(path("out.wav")) << "keep";
        std::ofstream(path("plot.svg")) << "keep";
        // The limit lies between the two sizes: the audio fits with 256 bytes to spare, while the
        // plot is more than 256 bytes too long. The failure therefore comes when the audio could
        // already be written, which is what shows whether the old audio survives.
        launch.fileSizeLimit = static_cast<rlim_t>(audioSize + 256);
        RunResult result = run({"in.wav", "out.wav", "--plot", "plot.svg", "--force"}, launch);
        EXPECT_EQ(result.exitCode, 4) << result.err;
        EXPECT_NE(result.err.find("cannot write plot 'plot.svg': File too large"), std::string::npos) << result.err;
        EXPECT_EQ(readFile(path("out.wav")), "keep");
        EXPECT_EQ(readFile(path("plot.svg")), "keep");
        EXPECT_EQ(listing(), (std::set<std::string>{"in.wav", "out.wav", "plot.svg"}));

        // A plot that appears while rendering takes the audio back with it.
        ASSERT_EQ(unlink(path("out.wav").c_str()), 0);
        ASSERT_EQ(unlink(path("plot.svg").c_str()), 0);
        // The same Launch is used again, so the limit has to be lifted or it would stop the plot
        // before the name conflict arises.
        launch.fileSizeLimit = RLIM_INFINITY;
        // The module creates plot.svg in the work folder during its first processing call, after
        // rendering has begun with that name free.
        launch.environment = {{"TAMBERLOW_TEST_FAULT", "create:plot.svg"}};
        result = run({"in.wav", "out.wav", "--plot", "plot.svg", "--plugin", FAULTY_MODULE_PATH}, launch);
        EXPECT_EQ(result.exitCode, 4) << result.err;
        EXPECT_NE(result.err.find("plot 'plot.svg' appeared while rendering"), std::string::npos) << result.err;
        EXPECT_EQ(readFile(path("plot.svg")), "theirs");
        // out.wav must be absent: the audio was complete, yet it may not stay when its plot cannot
        // take its place.
        EXPECT_EQ(listing(), (std::set<std::string>{"in.wav", "plot.svg"}));
        // With --force both are replaced.
        result = run({"in.wav", "out.wav", "--plot", "plot.svg", "--plugin", FAULTY_MODULE_PATH, "--force"}, launch);
        // The variable is still set, so the module writes its text into the existing plot again
        // before --force replaces it.
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(readFile(path("plot.svg")).find("</svg>"), std::string::npos);
        // 0.005 times 44100 is 220.5, and the conversion drops the half frame, so 220 are
        // expected.
        EXPECT_EQ(readFloat(path("out.wav")).frames(), static_cast<std::size_t>(0.005 * 44100));
        EXPECT_EQ(listing(), (std::set<std::string>{"in.wav", "out.wav", "plot.svg"}));
        // Leaves just in.wav for the second round, whose size-measuring runs and exact listings
        // depend on it.
        ASSERT_EQ(unlink(path("out.wav").c_str()), 0);
        ASSERT_EQ(unlink(path("plot.svg").c_str()), 0);
    }
}

TEST_F(RenderTool, NoTemporaryFileOutlivesASignal) {
    writeFloat(path("in.wav"), programSignal(2, 44100, 0.5));
    std::ofstream(path("taken.wav")) << "keep";
    const std::set<std::string> before = listing();
    for (bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed files" : "hidden files");
        // Raised by the plug-in in the middle of the render: a crash, a user's keys, kill and abort.
        std::vector<int> signals = {SIGSEGV, SIGBUS, SIGQUIT, SIGINT, SIGTERM, SIGHUP, SIGABRT, SIGUSR1, SIGALRM};
        if (unnamed) signals.push_back(SIGKILL);  // uncatchable: only an unnamed file survives it cleanly
        // The module raises the signal at its third processing call. Half a second is about 22050
        // frames, over 43 blocks of 512, so that call falls well before the end of the render.
        for (int signalNumber : signals) {
            SCOPED_TRACE(strsignal(signalNumber));
            Launch launch;
            launch.withoutUnnamedFiles = !unnamed;
            launch.environment = {{"TAMBERLOW_TEST_FAULT", "signal:" + std::to_string(signalNumber)}};
            const RunResult result =
                run({"in.wav", "taken.wav", "--plot", "p.svg", "--plugin", FAULTY_MODULE_PATH, "--force"}, launch);
            // The tool must end by the very signal it received. Cleaning up and then exiting with
            // a code would leave signal at 0 and fail here.
            EXPECT_EQ(result.signal, signalNumber) << result.exitCode << " " << result.err;
            EXPECT_EQ(listing(), before);
            EXPECT_EQ(readFile(path("taken.wav")), "keep");
        }
        // A file-size limit whose signal is not ignored.
        Launch launch;
        launch.withoutUnnamedFiles = !unnamed;
        // Half a second of stereo float audio is about 176400 bytes, so the limit is crossed while
        // the audio is being written.
        launch.fileSizeLimit = 65536;
        // With the default action the kernel ends the tool at the write past the limit, so this
        // takes the signal path and not the error path tested elsewhere.
        launch.ignoreFileSizeSignal = false;
        const RunResult result = run({"in.wav", "out.wav"}, launch);
        EXPECT_EQ(result.signal, SIGXFSZ) << result.exitCode << " " << result.err;
        EXPECT_EQ(listing(), before);
    }
}

TEST_F(RenderTool, AFullFileSystemIsAnErrorForEveryContainer) {
    writeFloat(path("in.wav"), programSignal(2, 44100, 1.0));
    std::ofstream(path("taken.wav")) << "keep";
    const std::set<std::string> before = listing();
    // A file-size limit takes the place of a full disk. Its signal is ignored by default in
    // Launch, so the writes fail with EFBIG, whose text is the "File too large" looked for below.
    for (const char* container : {"wav", "flac", "ogg", "aiff"}) {
        const std::string out = std::string("out.") + container;
        // No --force, so each run also depends on the one before having left no output under this
        // name.
        const std::vector<std::string> args = {"in.wav", out, "--format", container};
        const off_t size = completeSize(run(args), path(out));
        // Keeps the fixed limit of 8192 below the complete size; otherwise that run would succeed.
        ASSERT_GT(size, 8192);
        // A few bytes short falls in the final flush or header update; the others in the middle and early on.
        for (off_t limit : {size - 3, size - 100, size / 2, off_t{8192}}) {
            SCOPED_TRACE(out + " limited to " + std::to_string(limit) + " of " + std::to_string(size) + " bytes");
            Launch launch;
            launch.fileSizeLimit = static_cast<rlim_t>(limit);
            const RunResult result = run(args, launch);
            EXPECT_EQ(result.exitCode, 4) << result.err;
            EXPECT_NE(result.err.find("File too large"), std::string::npos) << result.err;
            // No report may appear for a render that failed, even when just the last three bytes
            // were missing.
            EXPECT_TRUE(result.out.empty()) << result.out;
            EXPECT_EQ(listing(), before);
        }
        // Replacing an existing file under the same limit keeps it.
        Launch launch;
        // Three bytes short is the latest of the failures above, when nearly all of the new file
        // has been written.
        launch.fileSizeLimit = static_cast<rlim_t>(size - 3);
        const RunResult replacing = run({"in.wav", "taken.wav", "--format", container, "--force"}, launch);
        EXPECT_EQ(replacing.exitCode, 4) << replacing.err;
        EXPECT_EQ(readFile(path("taken.wav")), "keep");
        // The complete size is enough.
        launch.fileSizeLimit = static_cast<rlim_t>(size);
        // Success at exactly this limit shows that the limited runs failed for want of space and
        // for no other reason. It also means nothing is written beyond the final size on the way.
        EXPECT_EQ(run(args, launch).exitCode, 0) << out;
        unlink(path(out).c_str());
    }
}

TEST_F(RenderTool, PluginNameWithoutASlashIsTheFileInThisFolder) {
    // The loader's search path offers a module of the same name that refuses every host.
    const std::string libraries = root + "/libraries";
    ASSERT_EQ(mkdir(libraries.c_str(), 0755), 0);
    // Copies the refusing module byte for byte under the name the test will ask for; the stream
    // closes with the statement, so the copy is complete before the run.
    std::ofstream(libraries + "/plugin.so", std::ios::binary) << readFile(REFUSING_MODULE_PATH);
    std::ofstream(path("plugin.so"), std::ios::binary) << readFile(TAMBERLOW_MODULE_PATH);
    writeFloat(path("in.wav"), programSignal(2, 44100, 0.1));
    Launch launch;
    // The dynamic loader consults this path for names without a slash. Had the tool passed the
    // bare name on, the refusing copy would be loaded and the run would end in an error, not in a
    // render.
    launch.environment = {{"LD_LIBRARY_PATH", libraries}};
    const RunResult result = run({"in.wav", "out.wav", "--plugin", "plugin.so"}, launch);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("plug-in          Tamberlow (plugin.so)"), std::string::npos) << result.out;
}

// Formats a level as the report does, with one decimal: 1.5 gives 3.5 dBFS. The amplitude must be
// above zero, as the logarithm of 0 is minus infinity.
std::string dbfsText(double amplitude) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dBFS", 20 * std::log10(amplitude));
    return text;
}

TEST_F(RenderTool, TheReportSaysWhatHappenedToEverySample) {
    // Mono at 0.5 but for three samples that are not numbers or infinite and ten at 1.5, rendered bypassed.
    Audio input;
    input.channels = 1;
    input.rate = 44100;
    // Three samples become non-finite and ten become 1.5, which leaves 987 at 0.5. The squares add
    // up to 246.75 + 22.5 = 269.25, and over 997 samples that is an RMS of about 0.52, or -5.7
    // dBFS.
    input.samples.assign(1000, 0.5f);
    input.samples[10] = NAN;
    input.samples[20] = INFINITY;
    input.samples[30] = -INFINITY;
    for (int i = 40; i < 50; ++i) input.samples[i] = 1.5f;
    writeFloat(path("hot.wav"), input);
    // The levels are those of the 997 finite samples.
    const std::string levels = "peak " + dbfsText(1.5) + ", RMS " + dbfsText(std::sqrt((987 * 0.25 + 10 * 2.25) / 997));

    // One output format with the report lines it must produce and the values expected on reading
    // back. The lines are fragments; those ending in a newline also require that nothing such as
    // "kept" follows.
    struct Case {
        const char* format;
        std::vector<std::string> lines;
        float nonFinite;  // what a NaN reads back as; NaN for "kept"
        float hot;        // what 1.5 reads back as, within 0.02
    };
    const Case cases[] = {
        {"wav:float",
         {"not finite       input 3, output 3 samples (NaN or infinite): no level, written as they are",
          "over full scale  10 samples, kept (WAV 32-bit float)"},
         NAN,
         1.5f},
        {"wav:pcm16",
         {"not finite       input 3, output 3 samples (NaN or infinite): no level, written as 0",
          "over full scale  10 samples\n", "clipped          10 samples at 16 bits"},
         0.0f,
         1.0f},
        // u-law wraps values above full scale unless they are limited first.
        {"wav:ulaw",
         {"written as 0", "over full scale  10 samples\n", "clipped          10 samples at full scale"},
         0.0f,
         0.98f},
        {"ogg", {"written as 0", "over full scale  10 samples, kept (Ogg Vorbis)"}, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // Among these formats only "ogg" starts with an o; the rest are WAV variants and share
        // out.wav, hence --force in the run.
        const std::string out = std::string("out.") + (c.format[0] == 'o' ? "ogg" : "wav");
        const RunResult result = run({"hot.wav", out, "--bypass", "--format", c.format, "--force"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Input and output levels agree because the run is bypassed. The peak stays at 1.5 even
        // for 16-bit output, so the levels describe the samples before they are limited for the
        // file.
        EXPECT_NE(result.out.find("input            " + levels), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("output           " + levels), std::string::npos) << result.out;
        for (const std::string& line : c.lines) EXPECT_NE(result.out.find(line), std::string::npos) << result.out;
        EXPECT_EQ(result.out.find("by the encoder"), std::string::npos) << result.out;
        if (c.format[0] == 'o') continue;  // lossy: the samples are not there to compare
        const Audio output = readFloat(path(out));
        ASSERT_EQ(output.samples.size(), input.samples.size());
        // NaN is unequal even to itself, so the marker for "kept" can be recognized only with
        // isnan.
        if (std::isnan(c.nonFinite)) {
            EXPECT_TRUE(std::isnan(output.samples[10]));
            EXPECT_EQ(output.samples[20], INFINITY);
        } else {
            // The indices are those of the NaN and the two infinities, which these formats cannot
            // hold and which are written as 0.
            for (int i : {10, 20, 30}) EXPECT_NEAR(output.samples[i], 0.0f, 0.01f) << i;
        }
        // Index 45 lies in the middle of the ten hot samples. The tolerance covers the coarse top
        // steps of u-law and the highest 16-bit code, which reads back as 32767 / 32768.
        EXPECT_NEAR(output.samples[45], c.hot, 0.02f);
    }
}

TEST_F(RenderTool, ATruncatedInputIsRenderedWithAWarning) {
    const Audio program = programSignal(2, 44100, 1.0);
    for (int format : {SF_FORMAT_WAV | SF_FORMAT_FLOAT, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                       SF_FORMAT_AIFF | SF_FORMAT_PCM_24, SF_FORMAT_FLAC | SF_FORMAT_PCM_16}) {
        SCOPED_TRACE(format);
        const int major = format & SF_FORMAT_TYPEMASK;
        const std::string extension = major == SF_FORMAT_FLAC ? ".flac" : major == SF_FORMAT_AIFF ? ".aiff" : ".wav";
        // The float samples are converted to the subtype by libsndfile, so one signal serves the
        // float, integer and FLAC files.
        writeFloat(path("full" + extension), program, format);
        const std::string whole = readFile(path("full" + extension));
        // Only the first half of the bytes is kept. The header is at the front and still states
        // the full length, which is the mismatch the warning is about.
        std::ofstream(path("cut" + extension), std::ios::binary) << whole.substr(0, whole.size() / 2);

        // The whole file goes first as a control: its stderr must be empty, so the warning for the
        // cut file cannot be one that appears anyway.
        RunResult result = run({"full" + extension, "out" + extension, "--bypass", "--force"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
        result = run({"cut" + extension, "out" + extension, "--bypass", "--force"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Where the cut falls in frames depends on the container, so the number is taken from the
        // rendered file. The warning and the report must both name that same number.
        const std::size_t frames = readFloat(path("out" + extension)).frames();
        EXPECT_GT(frames, 0u);
        EXPECT_LT(frames, program.frames());
        EXPECT_NE(result.err.find("tamberlow-render: warning: input 'cut" + extension +
                                  "' is shorter than its header says; rendered the " + std::to_string(frames) +
                                  " frames it holds"),
                  std::string::npos)
            << result.err;
        EXPECT_NE(result.out.find("(" + std::to_string(frames) + " frames)"), std::string::npos) << result.out;
    }
}

TEST_F(RenderTool, NumbersFormatsAndRecordsAtTheEdges) {
    writeFloat(path("in.wav"), programSignal(2, 44100, 0.1));
    // A number too small for a double is next to zero, and in range; one too large is out of range.
    RunResult result = run({"in.wav", "tiny.wav", "--compression", "1e-320"});
    // 1e-320 is below the smallest normal double and 1e400 above the largest, and a C number
    // conversion may report a range error for both. The two runs together require that only the
    // overflow is refused.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("Compression 0 %"), std::string::npos) << result.out;
    result = run({"in.wav", "huge.wav", "--compression", "1e400"});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find("--compression 1e400 is out of range"), std::string::npos) << result.err;

    // WAV's 8-bit PCM is unsigned.
    result = run({"in.wav", "eight.wav", "--format", "pcm8", "--bypass"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("WAV 32-bit float -> WAV 8-bit unsigned"), std::string::npos) << result.out;
    const Audio eight = readFloat(path("eight.wav"));
    // The output must carry libsndfile's unsigned 8-bit subtype, which is separate from its signed
    // one.
    EXPECT_EQ(eight.format, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    const Audio program = readFloat(path("in.wav"));
    ASSERT_EQ(eight.samples.size(), program.samples.size());
    // Eight bits divide the range from -1 to 1 into 256 steps of 1/128, so correct rounding is off
    // by at most half a step, 1/256.
    for (std::size_t i = 0; i < eight.samples.size(); ++i)
        ASSERT_NEAR(eight.samples[i], program.samples[i], 1.0 / 256) << i;

    // A record without a dispatcher is refused, not called.
    const std::set<std::string> before = listing();
    Launch launch;
    launch.environment = {{"TAMBERLOW_TEST_FAULT", "null-dispatcher"}};
    result = run({"in.wav", "out.wav", "--plugin", FAULTY_MODULE_PATH}, launch);
    // An exit code is what separates refusal from a crash here: calling through the null pointer
    // would end the tool by a signal and leave -1.
    EXPECT_EQ(result.exitCode, 5) << result.err;
    EXPECT_NE(result.err.find("the plug-in's effect record has no dispatcher"), std::string::npos) << result.err;
    EXPECT_EQ(listing(), before);

    // One pointer to the help.
    result = run({"--louder"});
    EXPECT_EQ(result.exitCode, 2);
    // Finds the first hint, then searches again from one character later; a second hit would mean
    // that the hint was added twice on the way to the user.
    const std::size_t first = result.err.find("(see --help)");
    ASSERT_NE(first, std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("(see --help)", first + 1), std::string::npos) << result.err;
}

}  // namespace
