// Output files that appear complete or not at all: destination checks, unnamed or hidden temporary files,
// the signal handlers that remove hidden ones, and the commit that places every file or none.
#include "tools/render/safe_output.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace render {

namespace {

// Signals whose default action ends the process. SIGPROF and SIGVTALRM are left to a profiler that may
// own them; nothing else sends them.
constexpr int kTerminatingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                                       SIGFPE,    SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM,
                                       SIGSTKFLT, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSYS};

bool isFaultSignal(int signalNumber) {
    return signalNumber == SIGSEGV || signalNumber == SIGBUS || signalNumber == SIGFPE || signalNumber == SIGILL ||
           signalNumber == SIGTRAP || signalNumber == SIGSYS;
}

template <typename Visit>
void forEachTerminatingSignal(Visit visit) {
    for (int s : kTerminatingSignals) visit(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) visit(s);
}

// Hidden files that exist now, for the signal handler, which can only unlink them. A slot is never reused,
// so the handler never reads a name while it is being written.
struct TrackedFile {
    std::atomic<int> folder{-1};
    std::atomic<bool> live{false};
    char name[32];
};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the signal handler reads these");
constexpr int kTrackedSlots = 32;
TrackedFile tracked[kTrackedSlots];
std::atomic<int> trackedCount{0};

extern "C" void removeHiddenFilesAndEnd(int signalNumber) {
    const int count = std::min(trackedCount.load(std::memory_order_acquire), kTrackedSlots);
    for (int i = 0; i < count; ++i)
        if (tracked[i].live.load(std::memory_order_acquire))
            unlinkat(tracked[i].folder.load(std::memory_order_relaxed), tracked[i].name, 0);
    // SA_RESETHAND has restored the default action: let the signal end the process as it would have.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

void installSignalHandlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = removeHiddenFilesAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    forEachTerminatingSignal([&](int s) { sigaddset(&action.sa_mask, s); });
    forEachTerminatingSignal([&](int s) {
        struct sigaction previous {};
        // A signal the caller ignores (nohup, or SIGXFSZ so that writes fail instead) stays ignored.
        if (sigaction(s, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) sigaction(s, &action, nullptr);
    });
}

// Holds back the signals that come from outside while a file changes hands, so that the handler sees
// either the hidden file or the finished one.
class OutsideSignalsHeld {
public:
    OutsideSignalsHeld() {
        sigset_t held;
        sigemptyset(&held);
        forEachTerminatingSignal([&](int s) {
            if (!isFaultSignal(s)) sigaddset(&held, s);
        });
        pthread_sigmask(SIG_BLOCK, &held, &saved);
    }
    ~OutsideSignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
    OutsideSignalsHeld(const OutsideSignalsHeld&) = delete;
    OutsideSignalsHeld& operator=(const OutsideSignalsHeld&) = delete;

private:
    sigset_t saved;
};

int track(int folder, const char* name) {
    const int slot = trackedCount.fetch_add(1, std::memory_order_acq_rel);
    if (slot >= kTrackedSlots) return -1;  // far more files than one run makes; such a file is merely not removed
    std::snprintf(tracked[slot].name, sizeof tracked[slot].name, "%s", name);
    tracked[slot].folder.store(folder, std::memory_order_relaxed);
    tracked[slot].live.store(true, std::memory_order_release);
    return slot;
}

void untrack(int& slot) {
    if (slot >= 0) tracked[slot].live.store(false, std::memory_order_release);
    slot = -1;
}

// ".tamberlow-" and six random letters or digits: short, whatever the destination's name.
void makeHiddenName(char* out, std::size_t size) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6];
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        static unsigned counter = 0;
        const unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u + ++counter * 40503u;
        for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
    char suffix[sizeof random + 1];
    for (std::size_t i = 0; i < sizeof random; ++i) suffix[i] = kLetters[random[i] % (sizeof kLetters - 1)];
    suffix[sizeof random] = 0;
    std::snprintf(out, size, ".tamberlow-%s", suffix);
}

bool renameUnsupported(int code) { return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP; }

std::string describeType(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

}  // namespace

bool inspectDestination(const std::string& path, const char* what, Destination& d, std::string& error) {
    d = Destination();
    d.given = path;
    d.what = what;
    const std::string quoted = std::string(what) + " '" + path + "'";
    if (path.empty()) {
        error = std::string("the ") + what + " file name is empty";
        return false;
    }
    std::string resolved = path;
    struct stat link {};
    if (lstat(path.c_str(), &link) == 0) {
        if (S_ISLNK(link.st_mode)) {
            struct stat file {};
            if (stat(path.c_str(), &file) != 0) {
                error = errno == ENOENT ? quoted + " is a symbolic link to a file that does not exist"
                                        : "cannot write " + quoted + ": " + std::strerror(errno);
                return false;
            }
            link = file;
            // The link stays; its target is the file replaced.
            char* target = realpath(path.c_str(), nullptr);
            if (!target) {
                error = "cannot write " + quoted + ": " + std::strerror(errno);
                return false;
            }
            resolved = target;
            std::free(target);
        }
        if (S_ISDIR(link.st_mode)) {
            error = quoted + " is a directory; give a file name";
            return false;
        }
        if (!S_ISREG(link.st_mode)) {
            error = quoted + " is " + describeType(link.st_mode) +
                    "; tamberlow-render writes and replaces only regular files";
            return false;
        }
        d.exists = true;
        d.device = link.st_dev;
        d.inode = link.st_ino;
    } else if (errno != ENOENT) {
        error = "cannot write " + quoted + ": " + std::strerror(errno);
        return false;
    }

    const std::size_t slash = resolved.rfind('/');
    d.folder = slash == std::string::npos ? "." : slash == 0 ? "/" : resolved.substr(0, slash);
    d.name = slash == std::string::npos ? resolved : resolved.substr(slash + 1);
    if (d.name.empty() || d.name == "." || d.name == "..") {
        error = quoted + " is not a file name";
        return false;
    }
    if (!d.exists) {
        struct stat folder {};
        if (stat(d.folder.c_str(), &folder) != 0) {
            error = "cannot write " + quoted + ": " + std::strerror(errno);
            return false;
        }
        if (!S_ISDIR(folder.st_mode)) {
            error = "cannot write " + quoted + ": " + std::strerror(ENOTDIR);
            return false;
        }
        d.device = folder.st_dev;
        d.inode = folder.st_ino;
    }
    return true;
}

bool sameFile(const Destination& a, const Destination& b) {
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && (a.exists || a.name == b.name);
}

bool isFile(const Destination& d, dev_t device, ino_t inode) {
    return d.exists && d.device == device && d.inode == inode;
}

SafeOutput::~SafeOutput() { discard(); }

bool SafeOutput::failed(int code, std::string& error) const {
    error = "cannot write " + target.what + " '" + target.given + "': " + std::strerror(code);
    return false;
}

bool SafeOutput::create(const Destination& destination, std::string& error) {
    discard();
    target = destination;
    installSignalHandlers();
    folderFd = open(target.folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0 && errno == EACCES) folderFd = open(target.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return failed(errno, error);

    fd = openat(folderFd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (fd >= 0) {
        // It is named later through /proc; without /proc it could never be named.
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        struct stat viaProc {
        }, direct{};
        if (stat(proc, &viaProc) == 0 && fstat(fd, &direct) == 0 && viaProc.st_ino == direct.st_ino) {
            unnamed = true;
            return true;
        }
        close(fd);
        fd = -1;
    }
    // The file system has no unnamed files: a hidden one, removed on every way out.
    for (int attempt = 0; attempt < 100; ++attempt) {
        makeHiddenName(tempName, sizeof tempName);
        OutsideSignalsHeld held;
        fd = openat(folderFd, tempName, O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0666);
        if (fd >= 0) {
            slot = track(folderFd, tempName);
            return true;
        }
        if (errno != EEXIST) break;
    }
    tempName[0] = 0;
    return failed(errno, error);
}

bool SafeOutput::flush(std::string& error) {
    if (fsync(fd) != 0) return failed(errno, error);
    return true;
}

void SafeOutput::discard() {
    if (tempName[0]) {
        OutsideSignalsHeld held;
        unlinkat(folderFd, tempName, 0);
        untrack(slot);
        tempName[0] = 0;
    }
    if (fd >= 0) close(fd);
    if (folderFd >= 0) close(folderFd);
    fd = folderFd = -1;
    unnamed = false;
    placed = Placed::kNot;
}

// Gives an unnamed file a hidden name, so that it can be renamed over an existing file.
bool SafeOutput::nameIt(std::string& error) {
    char proc[64];
    std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    for (int attempt = 0; attempt < 100; ++attempt) {
        makeHiddenName(tempName, sizeof tempName);
        if (linkat(AT_FDCWD, proc, folderFd, tempName, AT_SYMLINK_FOLLOW) == 0) {
            slot = track(folderFd, tempName);
            return true;
        }
        if (errno != EEXIST) break;
    }
    tempName[0] = 0;
    error = "cannot move the rendered file to '" + target.given + "': " + std::strerror(errno);
    return false;
}

bool SafeOutput::placeNew(std::string& error) {
    int result = 0;
    if (unnamed) {
        char proc[64];
        std::snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
        // A link never replaces: an existing name makes it fail.
        result = linkat(AT_FDCWD, proc, folderFd, target.name.c_str(), AT_SYMLINK_FOLLOW);
    } else {
        result = renameat2(folderFd, tempName, folderFd, target.name.c_str(), RENAME_NOREPLACE);
        if (result != 0 && renameUnsupported(errno)) {
            result = linkat(folderFd, tempName, folderFd, target.name.c_str(), 0);
            if (result == 0) {
                unlinkat(folderFd, tempName, 0);
            } else if (errno != EEXIST) {
                // No hard links either: check, then rename (the file system leaves no atomic way).
                struct stat status {};
                if (fstatat(folderFd, target.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
                    errno = EEXIST;
                } else {
                    result = renameat(folderFd, tempName, folderFd, target.name.c_str());
                }
            }
        }
        if (result == 0) {
            untrack(slot);
            tempName[0] = 0;
        }
    }
    if (result != 0) {
        error = errno == EEXIST
                    ? target.what + " '" + target.given + "' appeared while rendering; use --force to replace it"
                    : "cannot move the rendered file to '" + target.given + "': " + std::strerror(errno);
        return false;
    }
    placed = Placed::kNew;
    return true;
}

bool SafeOutput::placeOver(std::string& error) {
    if (unnamed && !tempName[0] && !nameIt(error)) return false;
    // Swapped, the replaced file waits under the hidden name until every new file has its place.
    if (renameat2(folderFd, tempName, folderFd, target.name.c_str(), RENAME_EXCHANGE) == 0) {
        struct stat old {};
        if (fstatat(folderFd, tempName, &old, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(old.st_mode)) {
            renameat2(folderFd, tempName, folderFd, target.name.c_str(), RENAME_EXCHANGE);
            error = target.what + " '" + target.given + "' became " + describeType(old.st_mode) +
                    " while rendering; it is left as it is";
            return false;
        }
        placed = Placed::kExchanged;
        return true;
    }
    if (errno == ENOENT) return placeNew(error);  // the file went away meanwhile
    if (!renameUnsupported(errno)) {
        error = "cannot move the rendered file to '" + target.given + "': " + std::strerror(errno);
        return false;
    }
    // No exchange on this file system: a plain rename, which cannot be undone.
    if (renameat(folderFd, tempName, folderFd, target.name.c_str()) != 0) {
        error = "cannot move the rendered file to '" + target.given + "': " + std::strerror(errno);
        return false;
    }
    untrack(slot);
    tempName[0] = 0;
    placed = Placed::kReplaced;
    return true;
}

bool SafeOutput::place(bool replace, std::string& error) { return replace ? placeOver(error) : placeNew(error); }

void SafeOutput::unplace() {
    switch (placed) {
        case Placed::kNew: {
            // Removed only while the name still holds this file.
            struct stat named {
            }, own{};
            if (fstatat(folderFd, target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &own) == 0 &&
                named.st_dev == own.st_dev && named.st_ino == own.st_ino)
                unlinkat(folderFd, target.name.c_str(), 0);
            break;
        }
        case Placed::kExchanged:
            // The replaced file back at its name; this one under the hidden name, which discard removes.
            renameat2(folderFd, tempName, folderFd, target.name.c_str(), RENAME_EXCHANGE);
            break;
        case Placed::kReplaced:
        case Placed::kNot: break;
    }
    placed = Placed::kNot;
}

// After the commit: the replaced file goes, and the folder's new entry is flushed (as far as it can be).
void SafeOutput::settle() {
    if (placed == Placed::kExchanged && tempName[0]) {
        unlinkat(folderFd, tempName, 0);
        untrack(slot);
        tempName[0] = 0;
    }
    fsync(folderFd);
}

bool commitTogether(const std::vector<SafeOutput*>& outputs, bool replace, std::string& error) {
    OutsideSignalsHeld held;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (!outputs[i]->place(replace, error)) {
            for (std::size_t j = i; j-- > 0;) {
                if (outputs[j]->placed == SafeOutput::Placed::kReplaced)
                    error += " (" + outputs[j]->target.what + " '" + outputs[j]->target.given +
                             "' was replaced already: its file system cannot swap two files)";
                outputs[j]->unplace();
            }
            return false;
        }
    }
    for (SafeOutput* output : outputs) output->settle();
    return true;
}

}  // namespace render
