// When a parameter change made in the middle of a block is heard, on whichever frame loop the module picks for this
// processor. The change is made at the store that completes frame k: channel 1's output for frame k is the first
// float of a read-only page, and the fault handler changes the parameter through the record before it lets the
// store complete. The loop's next frame must then hear the new value, as if the block had ended after frame k.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/conformance/conformance_support.h"

namespace conformance {
namespace {

// What the handler does at the fault, set up before the block and read in the handler on the same thread.
struct Trap {
    char* page = nullptr;
    std::size_t pageSize = 0;
    AEffect* effect = nullptr;
    VstInt32 index = 0;
    float value = 0.0f;
    volatile sig_atomic_t faults = 0;
};
Trap trap;
struct sigaction previousAction;

void onFault(int signal, siginfo_t* info, void*) {
    char* at = static_cast<char*>(info->si_addr);
    if (trap.page == nullptr || at < trap.page || at >= trap.page + trap.pageSize) {
        // Not the planted fault: the previous action takes it when the instruction runs again.
        sigaction(signal, &previousAction, nullptr);
        return;
    }
    trap.effect->setParameter(trap.effect, trap.index, trap.value);
    mprotect(trap.page, trap.pageSize, PROT_READ | PROT_WRITE);
    trap.faults = trap.faults + 1;
}

// The handler for the scope of one test; restores what was there before.
class FaultHandler {
public:
    FaultHandler() {
        struct sigaction action {};
        action.sa_sigaction = onFault;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        sigaction(SIGSEGV, &action, &previousAction);
        struct sigaction now {};
        sigaction(SIGSEGV, nullptr, &now);
        installed = (now.sa_flags & SA_SIGINFO) != 0 && now.sa_sigaction == onFault;
    }
    ~FaultHandler() { sigaction(SIGSEGV, &previousAction, nullptr); }
    FaultHandler(const FaultHandler&) = delete;
    FaultHandler& operator=(const FaultHandler&) = delete;
    // False where a runtime keeps the signal for itself and ignores the request.
    bool installed = false;
};

// Channel 1's output in its own mapping, placed so that frame `guarded` begins a page.
class GuardedChannel {
public:
    GuardedChannel(std::size_t frames, std::size_t guarded)
        : pageSize(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
        const std::size_t before = (guarded * sizeof(float) + pageSize - 1) / pageSize * pageSize;
        const std::size_t after = ((frames - guarded) * sizeof(float) + pageSize - 1) / pageSize * pageSize;
        length = before + after;
        void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = mapped == MAP_FAILED ? nullptr : static_cast<char*>(mapped);
        if (base) {
            guardedPage = base + before;
            samples = reinterpret_cast<float*>(guardedPage) - guarded;
        }
    }
    ~GuardedChannel() {
        if (base) munmap(base, length);
    }
    GuardedChannel(const GuardedChannel&) = delete;
    GuardedChannel& operator=(const GuardedChannel&) = delete;

    explicit operator bool() const { return base != nullptr; }
    bool protect() const { return mprotect(guardedPage, pageSize, PROT_READ) == 0; }

    const std::size_t pageSize;
    char* guardedPage = nullptr;
    float* samples = nullptr;

private:
    char* base = nullptr;
    std::size_t length = 0;
};

using testing_support::tones;

float trim(double decibels) { return static_cast<float>(decibels / 40.0 + 0.5); }

// The record's parameter indices.
constexpr VstInt32 kCompression = 0, kInputGain = 1, kOutputGain = 2, kOnOff = 3;

struct Change {
    const char* name;
    VstInt32 index;
    float from, to;
    // Frames from the one the change was made in to the first output it moves: the engine applies the gain it
    // derives from a frame's level, and so the compression read for it, from the frame after.
    std::size_t heardAfter;
};
// Compression deep enough in the other cases that the trims and the switch change what the compressor does.
const Change kChanges[] = {
    {"compression", kCompression, 0.2f, 0.9f, 2},
    {"input gain", kInputGain, trim(0.0), trim(18.0), 1},
    {"output gain", kOutputGain, trim(0.0), trim(-10.5), 1},
    {"off", kOnOff, 1.0f, 0.0f, 1},
    {"on", kOnOff, 0.0f, 1.0f, 1},
};
constexpr float kOtherCompression = 0.6f;

// The first frame of channel `ch` whose bits differ, or frames() where none does.
std::size_t firstDifference(const Stereo& a, const Stereo& b, int ch) {
    for (std::size_t n = 0; n < a.frames(); ++n)
        if (std::memcmp(&a.channel[ch][n], &b.channel[ch][n], sizeof(float)) != 0) return n;
    return a.frames();
}

void setUp(const Instance& fx, const Change& c) {
    if (c.index != kCompression) fx.setParameter(kCompression, kOtherCompression);
    fx.setParameter(c.index, c.from);
}

// A change made while frame k is delivered is heard from frame k + 1, just as if the block had ended after frame k
// and the change come between two blocks: in the middle of a long block, and at the end and start of one of the
// loop's runs of 64 frames.
TEST(ParameterTiming, AChangeDuringABlockIsHeardFromTheNextFrame) {
    constexpr std::size_t kBlock = 512;
    const Stereo in = tones(kBlock);
    FaultHandler handler;
    if (!handler.installed) GTEST_SKIP() << "the fault handler could not be installed";

    // One case; its fatal failures end it, not the table.
    auto check = [&](std::size_t k, const Change& c) {
        Instance during, between, unchanged;
        for (const Instance* fx : {&during, &between, &unchanged}) setUp(*fx, c);

        GuardedChannel right(kBlock, k);
        ASSERT_TRUE(right);
        Stereo heard(kBlock);
        ASSERT_TRUE(right.protect());
        trap = Trap{right.guardedPage, right.pageSize, during.effect(), c.index, c.to};
        float* inputs[2] = {const_cast<float*>(in.channel[0].data()), const_cast<float*>(in.channel[1].data())};
        float* outputs[2] = {heard.channel[0].data(), right.samples};
        during.effect()->processReplacing(during.effect(), inputs, outputs, static_cast<VstInt32>(kBlock));
        const int faults = trap.faults;
        trap = Trap{};
        ASSERT_EQ(faults, 1);
        std::memcpy(heard.channel[1].data(), right.samples, kBlock * sizeof(float));
        EXPECT_EQ(during.getParameter(c.index), c.to);

        Stereo expected(kBlock);
        processBlock(between, in, expected, 0, static_cast<VstInt32>(k + 1));
        between.setParameter(c.index, c.to);
        processBlock(between, in, expected, k + 1, static_cast<VstInt32>(kBlock - k - 1));
        const Stereo unheard = render(unchanged, in, BlockPlan{{static_cast<VstInt32>(kBlock)}});

        for (int ch = 0; ch < 2; ++ch) {
            const std::size_t n = firstDifference(heard, expected, ch);
            ASSERT_EQ(n, kBlock) << "channel " << ch << " frame " << n << ": " << heard.channel[ch][n]
                                 << " where a change between blocks gives " << expected.channel[ch][n];
            // Nothing before the change moves; the frame that first hears it does.
            EXPECT_EQ(firstDifference(heard, unheard, ch), k + c.heardAfter) << "channel " << ch;
        }
    };
    for (const std::size_t k : {std::size_t{100}, std::size_t{63}, std::size_t{64}}) {
        for (const Change& c : kChanges) {
            SCOPED_TRACE(std::string(c.name) + " during frame " + std::to_string(k));
            check(k, c);
        }
    }
}

}  // namespace
}  // namespace conformance
