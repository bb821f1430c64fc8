// Real-time safety of the audio callbacks: no heap call, no lock and no system call on the audio thread while it
// processes.
//
// This program replaces malloc and its relatives and the pthread lock entries with thin
// forwarders that note a call made while the watched thread processes. The module links its C++
// runtime statically, but new and delete end in libc's malloc and free, and its lock calls go
// through libc's pthread entries, so both resolve to these definitions. System calls are caught
// by a seccomp filter that traps every call but exit_group on a thread of a child process that
// runs the audio work alone. Built only without sanitizers, which bring their own allocator.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <functional>
#include <thread>

#include "tests/conformance/conformance_support.h"

#if defined(TAMBERLOW_HAVE_X11)
#include <X11/Xlib.h>
#endif
#if defined(TAMBERLOW_LV2_DSP_MODULE)
#include <lv2/core/lv2.h>
#endif

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace {

// What the watched work did; lives in memory shared with the child that runs it.
struct Findings {
    std::atomic<int> heapCalls;
    std::atomic<const char*> firstHeapCall;
    std::atomic<int> lockCalls;
    std::atomic<const char*> firstLockCall;
    std::atomic<int> systemCalls;
    std::atomic<int> firstSystemCall;
    std::atomic<int> filterInstalled;
    std::atomic<int> finished;
    std::atomic<int> moduleHeapCalls;
};

Findings* findings = nullptr;
thread_local bool watching = false;

void noteHeap(const char* what) {
    if (!watching || !findings) return;
    const char* none = nullptr;
    findings->firstHeapCall.compare_exchange_strong(none, what);
    findings->heapCalls.fetch_add(1);
}

void noteLock(const char* what) {
    if (!watching || !findings) return;
    const char* none = nullptr;
    findings->firstLockCall.compare_exchange_strong(none, what);
    findings->lockCalls.fetch_add(1);
}

template <class Fn>
Fn realFunction(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
    noteHeap("malloc");
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    noteHeap("calloc");
    return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) {
    noteHeap("realloc");
    return __libc_realloc(block, size);
}
void free(void* block) {
    noteHeap("free");
    __libc_free(block);
}
void* memalign(std::size_t alignment, std::size_t size) {
    noteHeap("memalign");
    return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
    noteHeap("aligned_alloc");
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    noteHeap("posix_memalign");
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *block = p;
    return 0;
}

int pthread_mutex_lock(pthread_mutex_t* m) {
    noteLock("pthread_mutex_lock");
    static auto real = realFunction<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    return real(m);
}
int pthread_mutex_trylock(pthread_mutex_t* m) {
    noteLock("pthread_mutex_trylock");
    static auto real = realFunction<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    return real(m);
}
int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    noteLock("pthread_rwlock_rdlock");
    static auto real = realFunction<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    return real(l);
}
int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    noteLock("pthread_rwlock_wrlock");
    static auto real = realFunction<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    return real(l);
}
int pthread_spin_lock(pthread_spinlock_t* l) {
    noteLock("pthread_spin_lock");
    static auto real = realFunction<int (*)(pthread_spinlock_t*)>("pthread_spin_lock");
    return real(l);
}
int sem_wait(sem_t* s) {
    noteLock("sem_wait");
    static auto real = realFunction<int (*)(sem_t*)>("sem_wait");
    return real(s);
}

}  // extern "C"

namespace conformance {
namespace {

void onTrappedSystemCall(int, siginfo_t* info, void*) {
    int none = -1;
    findings->firstSystemCall.compare_exchange_strong(none, info->si_syscall);
    findings->systemCalls.fetch_add(1);
}

// From here on every system call of this thread but exit_group (and the return from the handler
// that notes a trapped one) is refused and noted.
bool trapSystemCalls() {
    struct sigaction action = {};
    action.sa_sigaction = onTrappedSystemCall;
    action.sa_flags = SA_SIGINFO;
    if (sigaction(SIGSYS, &action, nullptr) != 0) return false;
#if defined(__x86_64__)
    constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
    constexpr unsigned kArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
    constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#endif
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_rt_sigreturn, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_TRAP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter = {static_cast<unsigned short>(sizeof program / sizeof *program), program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) == 0;
}

// The audio thread's whole repertoire: both callbacks with every block size, parameter changes
// made on the audio thread (hosts do that for automation), reads, and input that is not finite.
void audioWork(const Instance& fx, const Stereo& input, Stereo& output) {
    const VstInt32 blocks[] = {512, 0, 1, 2, 3, 7, 64, 511, 513, 4096, 8192, 512};
    const float values[] = {0.0f, 0.3f, 1.0f, -1.0f, 1.5f, 1e30f, NAN, INFINITY, 0.5f};
    int turn = 0;
    for (int round = 0; round < 3; ++round) {
        for (VstInt32 frames : blocks) {
            const VstInt32 index = turn % 4;
            fx.setParameter(index, values[turn % 9]);
            (void)fx.getParameter(index);
            ++turn;
            processBlock(fx, input, output, 0, frames, round == 1 ? Callback::Accumulating : Callback::Replacing);
        }
        for (VstInt32 i = 0; i < 4; ++i) fx.setParameter(i, i == 3 ? 1.0f : 0.5f);
    }
}

// Runs work on a new thread of a forked child, the thread's system calls trapped and its heap and
// lock calls noted; the child ends from that thread with exit_group, the one call left to it.
// Returns false when the child did not get through the work.
bool watchInChild(const std::function<void()>& before, const std::function<void()>& work) {
    findings->firstSystemCall.store(-1);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        std::thread audioThread([&] {
            if (before) before();
            findings->filterInstalled.store(trapSystemCalls() ? 1 : 0);
            watching = true;
            work();
            watching = false;
            findings->finished.store(1);
            syscall(SYS_exit_group, 0);
        });
        audioThread.join();  // never returns: the audio thread ends the process
        _exit(3);
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && findings->finished.load() == 1;
}

class RealTimeSafety : public ::testing::Test {
protected:
    void SetUp() override {
        shared = mmap(nullptr, sizeof(Findings), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(shared, MAP_FAILED);
        findings = new (shared) Findings{};
        input = programSignal(8192, 44100.0f, 41);
        input.channel[1][100] = NAN;
        input.channel[0][3000] = INFINITY;
        output = Stereo(8192);
    }
    void TearDown() override {
        findings = nullptr;
        if (shared != MAP_FAILED) munmap(shared, sizeof(Findings));
    }

    void expectNothingNoted() {
        const char* heap = findings->firstHeapCall.load();
        EXPECT_EQ(findings->heapCalls.load(), 0) << "first: " << (heap ? heap : "?");
        const char* lock = findings->firstLockCall.load();
        EXPECT_EQ(findings->lockCalls.load(), 0) << "first: " << (lock ? lock : "?");
        if (findings->filterInstalled.load())
            EXPECT_EQ(findings->systemCalls.load(), 0) << "first: system call " << findings->firstSystemCall.load();
        else
            std::printf("seccomp is not available here: system calls were not checked\n");
        RecordProperty("system_calls_checked", findings->filterInstalled.load());
    }

    void* shared = MAP_FAILED;
    Stereo input, output;
};

TEST_F(RealTimeSafety, AudioThreadMakesNoHeapLockOrSystemCall) {
    // Everything the work needs is made here; the first process call happens on the watched thread.
    Instance fx;
    ASSERT_TRUE(fx);
    EXPECT_TRUE(watchInChild(nullptr, [&] { audioWork(fx, input, output); })) << "the audio work did not finish";
    expectNothingNoted();
}

#if defined(TAMBERLOW_HAVE_X11)
// With the editor open on this (the user-interface) thread, a parameter change from the audio
// thread reaches the editor too: that path may not draw, allocate or talk to the X server either.
TEST_F(RealTimeSafety, AudioThreadStaysCleanWithTheEditorOpen) {
    Instance fx;
    ASSERT_TRUE(fx);
    if (!fx.hasEditor()) GTEST_SKIP() << "the module has no editor yet";
    Display* display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "no X display (run under xvfb-run)";
    const int screen = DefaultScreen(display);
    const Window parent = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 375, 254, 0,
                                              BlackPixel(display, screen), WhitePixel(display, screen));
    XMapWindow(display, parent);
    XSync(display, False);
    ASSERT_EQ(fx.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 1);
    for (int i = 0; i < 5; ++i) {
        XSync(display, False);
        fx.dispatch(effEditIdle);
    }
    EXPECT_TRUE(watchInChild(nullptr, [&] { audioWork(fx, input, output); })) << "the audio work did not finish";
    expectNothingNoted();
    fx.dispatch(effEditIdle);
    fx.dispatch(effEditClose);
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
}
#endif

#if defined(TAMBERLOW_LV2_DSP_MODULE)
// The LV2 edition's run() is held to the same rules: every block size, every control moved between runs, input
// that is not finite. Its instance is made and its ports connected here, before the watch.
TEST_F(RealTimeSafety, Lv2RunMakesNoHeapLockOrSystemCall) {
    void* module = dlopen(TAMBERLOW_LV2_DSP_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto entry = reinterpret_cast<const LV2_Descriptor* (*)(std::uint32_t)>(dlsym(module, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    const LV2_Descriptor* d = entry(0);
    const LV2_Feature* const none[] = {nullptr};
    LV2_Handle plugin = d->instantiate(d, 44100.0, "", none);
    ASSERT_NE(plugin, nullptr);
    float controls[6] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
    for (std::uint32_t port = 0; port < 6; ++port) d->connect_port(plugin, 4 + port, &controls[port]);
    d->connect_port(plugin, 0, input.channel[0].data());
    d->connect_port(plugin, 1, input.channel[1].data());
    d->connect_port(plugin, 2, output.channel[0].data());
    d->connect_port(plugin, 3, output.channel[1].data());
    d->activate(plugin);
    const auto work = [&] {
        const std::uint32_t blocks[] = {512, 0, 1, 7, 4096, 8192, 64};
        const float values[] = {0.0f, 30.0f, 100.0f, -20.0f, 20.0f, 1e30f, NAN, -INFINITY, 1.0f};
        int turn = 0;
        for (int round = 0; round < 3; ++round)
            for (std::uint32_t frames : blocks) {
                controls[turn % 4] = values[turn % 9];
                ++turn;
                d->run(plugin, frames);
            }
    };
    EXPECT_TRUE(watchInChild(nullptr, work)) << "the audio work did not finish";
    expectNothingNoted();
    d->deactivate(plugin);
    d->cleanup(plugin);
}
#endif

// The watch itself works: the module's own allocations (its new ends in malloc) are seen, and so
// are a heap call, a lock and a system call made on the watched thread.
TEST_F(RealTimeSafety, TheWatchSeesWhatItLooksFor) {
    host::Host hostSide;
    const bool done = watchInChild(
        [&] {
            watching = true;
            AEffect* effect = module().instantiate(hostSide);
            watching = false;
            findings->moduleHeapCalls.store(effect ? findings->heapCalls.load() : -1);
            findings->heapCalls.store(0);
            findings->lockCalls.store(0);  // the recording host locks its log
        },
        [] {
            void* volatile p = malloc(16);
            free(p);
            pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
            pthread_mutex_lock(&m);
            (void)syscall(SYS_getpid);
        });
    EXPECT_TRUE(done);
    EXPECT_GT(findings->moduleHeapCalls.load(), 0) << "the module's allocations bypass this program's malloc";
    EXPECT_EQ(findings->heapCalls.load(), 2);
    EXPECT_EQ(findings->lockCalls.load(), 1);
    if (findings->filterInstalled.load()) {
        EXPECT_EQ(findings->systemCalls.load(), 1);
        EXPECT_EQ(findings->firstSystemCall.load(), SYS_getpid);
    }
}

}  // namespace
}  // namespace conformance
