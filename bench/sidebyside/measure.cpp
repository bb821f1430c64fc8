// The calibrated counter, timed passes, memory readings and the many-instances measurement, on Linux and Windows.
#include "bench/sidebyside/measure.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/sidebyside/contenders.h"
#include "tools/host/plugin_host.h"

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define SIDEBYSIDE_HAVE_TSC 1
#define SIDEBYSIDE_HAVE_MXCSR 1
#endif

#if defined(_WIN32)
#include <malloc.h>
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#else
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace sidebyside {

// Without a counter both readings of a pass are 0, so its tick difference is 0 too;
// TickClock::available is what tells that apart from a measurement.
std::uint64_t readTicks() {
#ifdef SIDEBYSIDE_HAVE_TSC
    _mm_lfence();  // the passes are long; this only keeps earlier work from leaking past the reading
    return __rdtsc();
#else
    return 0;
#endif
}

const TickClock& tickClock() {
    // The static runs the lambda once, even with several threads calling. That first call spins
    // for the whole calibration, so it belongs outside a timed pass.
    static const TickClock clock = [] {
        TickClock c;
#ifdef SIDEBYSIDE_HAVE_TSC
        using Steady = std::chrono::steady_clock;
        const auto start = Steady::now();
        const std::uint64_t first = readTicks();
        auto now = start;
        while (now - start < std::chrono::milliseconds(250)) now = Steady::now();
        const std::uint64_t last = readTicks();
        const double ns = std::chrono::duration<double, std::nano>(now - start).count();
        c.available = true;
        // For example, 750,000,000 ticks over 250,000,000 ns give 3.0 ticks per nanosecond. The
        // few instructions between the paired clock and counter readings vanish against an
        // interval this long.
        c.ticksPerNanosecond = static_cast<double>(last - first) / ns;
        c.calibratedOverSeconds = ns * 1e-9;
#endif
        return c;
    }();
    return clock;
}

// The frame count comes from left alone, so right must be at least as long. blockFrames must be
// above 0, or the loop would not advance, and empty input would divide by zero frames.
PassTime timePass(Contender& contender, const std::vector<float>& left, const std::vector<float>& right,
                  int blockFrames) {
#ifdef SIDEBYSIDE_HAVE_MXCSR
    const unsigned int mode = _mm_getcsr();
#endif
    const std::size_t frames = left.size();
    const std::size_t block = static_cast<std::size_t>(blockFrames);
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t firstTick = readTicks();
    for (std::size_t at = 0; at < frames; at += block) {
        // The last block may be short: 1000 frames in blocks of 512 run as 512 and then 488, so no
        // frame is read past the end.
        const int n = static_cast<int>(std::min(block, frames - at));
        contender.process(left.data() + at, right.data() + at, n);
    }
    const std::uint64_t lastTick = readTicks();
    const auto end = std::chrono::steady_clock::now();
#ifdef SIDEBYSIDE_HAVE_MXCSR
    // Restored only after both closing readings, so the cost of the write stays out of the pass.
    _mm_setcsr(mode);
#endif
    PassTime t;
    t.nsPerFrame = std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(frames);
    t.ticksPerFrame = static_cast<double>(lastTick - firstTick) / static_cast<double>(frames);
    return t;
}

// Takes its own copy because it sorts: {3, 1, 2} gives 2, and {4, 1, 3, 2} gives the mean of the
// middle pair, 2.5. Empty input gives NaN. The values must hold no NaN, which would break the
// ordering std::sort relies on.
double median(std::vector<double> values) {
    if (values.empty()) return NAN;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// A reading that fails leaves its field at 0 and is not reported. The figures are made from
// differences between two of these snapshots.
MemoryUse memoryUse() {
    MemoryUse use;
#if defined(_WIN32)
    PROCESS_MEMORY_COUNTERS_EX counters{};
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters)) {
        use.resident = static_cast<double>(counters.WorkingSetSize);
    }
    // Wine leaves the private commit at 0; the C runtime's heap walk counts what is allocated there too.
    _HEAPINFO entry{};
    while (_heapwalk(&entry) == _HEAPOK)
        if (entry._useflag == _USEDENTRY) use.allocated += static_cast<double>(entry._size);
#else
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        long size = 0, resident = 0;
        // The first two fields of statm are total and resident size in pages, hence the
        // multiplication: 1000 resident pages of 4096 bytes are 4,096,000 bytes.
        if (std::fscanf(statm, "%ld %ld", &size, &resident) == 2)
            use.resident = static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
        std::fclose(statm);
    }
    const struct mallinfo2 heap = mallinfo2();
    // uordblks covers the blocks in use inside the allocator's arenas, hblkhd those it maps
    // directly. Large allocations appear only in the second, so both are needed.
    use.allocated = static_cast<double>(heap.uordblks + heap.hblkhd);
#endif
    return use;
}

InstanceFigures measureInstances(const std::string& path, int count) {
    InstanceFigures figures;
    // The per-instance growth divides by count - 1 and the later median needs at least one value,
    // so a single instance cannot give these figures.
    if (count < 2) {
        figures.error = "at least two instances are needed";
        return figures;
    }
    host::Module module;  // declared first: unloaded after the instances are closed
    if (!module.load(path)) {
        figures.error = module.error();
        return figures;
    }
    host::Host hostSide;
    hostSide.sampleRate = kSampleRate;
    hostSide.blockSize = kMaxBlockFrames;

    // One block of a 1 kHz tone, loud enough to reach any threshold; every channel reads the same input and
    // writes the same output buffer.
    std::vector<float> input(kMaxBlockFrames), output(kMaxBlockFrames);
    for (int i = 0; i < kMaxBlockFrames; ++i)
        input[static_cast<std::size_t>(i)] =
            0.5f * static_cast<float>(std::sin(2 * 3.14159265358979 * 1000.0 * i / kSampleRate));
    std::vector<float*> inputs, outputs;
    std::vector<AEffect*> effects;
    // Both vectors get their full storage before the first memory reading, so their growth is not
    // charged to the instances.
    effects.reserve(static_cast<std::size_t>(count));
    std::vector<double> mainUs;
    mainUs.reserve(static_cast<std::size_t>(count));

    // Read after the module is loaded and before any instance exists, so what loading itself took
    // stays out of the first instance's growth.
    const MemoryUse loaded = memoryUse();
    MemoryUse afterFirst;
    for (int i = 0; i < count; ++i) {
        const auto start = std::chrono::steady_clock::now();
        AEffect* effect = module.instantiate(hostSide);
        const auto end = std::chrono::steady_clock::now();
        if (!effect) {
            figures.error = path + ": main gave no effect for instance " + std::to_string(i + 1);
            // Leaves the loop without returning, so the instances already made are still closed
            // below.
            break;
        }
        effects.push_back(effect);
        mainUs.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        host::dispatch(effect, effOpen);
        host::dispatch(effect, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kSampleRate));
        host::dispatch(effect, effSetBlockSize, 0, kMaxBlockFrames);
        host::dispatch(effect, effMainsChanged, 0, 1);
        // At least two pointers each way, even if the effect reports fewer channels. The vectors
        // keep their capacity between instances, so equal channel counts allocate nothing new
        // here.
        inputs.assign(static_cast<std::size_t>(std::max(effect->numInputs, 2)), input.data());
        outputs.assign(static_cast<std::size_t>(std::max(effect->numOutputs, 2)), output.data());
        if (effect->flags & effFlagsCanReplacing)
            effect->processReplacing(effect, inputs.data(), outputs.data(), kMaxBlockFrames);
        else
            effect->process(effect, inputs.data(), outputs.data(), kMaxBlockFrames);
        // Taken after the first block, so memory touched only by opening or processing counts for
        // the first instance and not for the further ones.
        if (i == 0) afterFirst = memoryUse();
    }
    // Must come before the closing loop, while all instances are still held.
    const MemoryUse afterAll = memoryUse();
    for (AEffect* effect : effects) {
        host::dispatch(effect, effMainsChanged, 0, 0);
        host::closeEffect(effect);
    }
    if (!figures.error.empty()) return figures;

    // With 128 instances the divisor is 127: growth of 13,004,800 bytes after the first is 12,700
    // KiB, or 100 KiB for each further instance.
    const double further = count - 1;
    figures.ok = true;
    figures.firstMainUs = mainUs.front();
    figures.furtherMainUs = median(std::vector<double>(mainUs.begin() + 1, mainUs.end()));
    figures.firstResidentKiB = (afterFirst.resident - loaded.resident) / 1024.0;
    figures.residentKiBPerFurther = (afterAll.resident - afterFirst.resident) / 1024.0 / further;
    figures.allocatedKiBPerFurther = (afterAll.allocated - afterFirst.allocated) / 1024.0 / further;
    return figures;
}

namespace {

// Marks the figures' line, so the parent finds it even if something else was printed to standard
// output before it.
constexpr const char* kChildPrefix = "instances:";

#if defined(_WIN32)
std::string ownExecutable() {
    char path[MAX_PATH * 4] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A length equal to the buffer size means the path was cut off; that and a failed call both
    // give an empty string.
    return length > 0 && length < sizeof path ? std::string(path, length) : std::string();
}

// Quotes one argument as the C runtime splits a command line: backslashes double only before a quote.
std::string quoted(const std::string& argument) {
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // A quote after one backslash comes out as three backslashes and the quote: two stand for
        // the backslash, the third escapes the quote. Before other characters the run is copied
        // unchanged.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // A trailing run is doubled, since otherwise its last backslash would escape the closing
    // quote.
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// Runs this program again with the arguments and returns what it printed; false when it did not run or failed.
bool runSelf(const std::vector<std::string>& arguments, std::string& printed) {
    std::string commandLine = quoted(ownExecutable());
    for (const std::string& a : arguments) commandLine += " " + quoted(a);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return false;
    // The pipe was created inheritable for the child's sake; the child needs only the write end.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION child{};
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back('\0');
    const BOOL started =
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    // The parent's copy must go before reading: while it is open, ReadFile would not see the end
    // of the pipe after the child exits.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return false;
    }
    // Drained before waiting for the process, because a child that fills the pipe blocks until
    // someone reads.
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0) printed.append(buffer, got);
    CloseHandle(readEnd);
    WaitForSingleObject(child.hProcess, INFINITE);
    // Starts as a failure, so an exit code that cannot be fetched does not pass for success.
    DWORD status = 1;
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    return status == 0;
}
#else
bool runSelf(const std::vector<std::string>& arguments, std::string& printed) {
    std::vector<std::string> all{"/proc/self/exe"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of all, which must not change until the spawn is done.
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only standard output goes to the pipe; standard error stays shared, so the child's messages
    // still reach the user.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // As long as the parent held this end, the read loop below would never reach end of file.
    close(pipeEnds[1]);
    if (failed) {
        close(pipeEnds[0]);
        return false;
    }
    char buffer[4096];
    ssize_t got;
    while ((got = read(pipeEnds[0], buffer, sizeof buffer)) > 0) printed.append(buffer, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal counts as failed, as does a nonzero exit.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
#endif

}  // namespace

int runInstancesChild(const std::string& path, int count) {
    const InstanceFigures f = measureInstances(path, count);
    if (!f.ok) {
        std::fprintf(stderr, "%s\n", f.error.c_str());
        return 1;
    }
    // The order of the five values must match the sscanf in measureInstancesInChild.
    std::printf("%s %.6g %.6g %.6g %.6g %.6g\n", kChildPrefix, f.firstMainUs, f.furtherMainUs, f.firstResidentKiB,
                f.residentKiBPerFurther, f.allocatedKiBPerFurther);
    return 0;
}

InstanceFigures measureInstancesInChild(const std::string& path, int count) {
    InstanceFigures f;
    std::string printed;
    if (!runSelf({"--instances-child", path, "--instances", std::to_string(count)}, printed)) {
        f.error = "the measuring process for " + path + " failed";
        return f;
    }
    const std::size_t at = printed.find(kChildPrefix);
    if (at == std::string::npos ||
        std::sscanf(printed.c_str() + at + std::char_traits<char>::length(kChildPrefix), "%lf %lf %lf %lf %lf",
                    &f.firstMainUs, &f.furtherMainUs, &f.firstResidentKiB, &f.residentKiBPerFurther,
                    &f.allocatedKiBPerFurther) != 5) {
        f.error = "the measuring process for " + path + " printed no figures";
        return f;
    }
    // Set only once all five values are parsed. After a partial parse some fields may already be
    // filled, so callers go by ok.
    f.ok = true;
    return f;
}

}  // namespace sidebyside
