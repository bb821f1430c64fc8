// Output files of tamberlow-render: checked before rendering, written where nobody sees them, and put in place
// together only when every one is complete, so no failure and no signal leaves a half-written or a lost file.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace render {

// A destination as found before rendering: the regular file it names now (through a symbolic link, the
// link's target, which is then the file replaced, as cp does) or a new name in an existing folder.
struct Destination {
    std::string given;    // as typed, for messages
    std::string what;     // "output" or "plot"
    std::string folder;   // the folder the file goes into
    std::string name;     // its name there
    bool exists = false;  // a regular file is there now
    dev_t device = 0;     // the file's identity; for a new name, its folder's
    ino_t inode = 0;
};

// Fills `destination`; refuses an empty name, a folder, a dangling link and anything that is not a regular
// file (a device or a FIFO is never replaced, whatever --force says).
bool inspectDestination(const std::string& path, const char* what, Destination& destination, std::string& error);

// Whether two destinations are one file, whatever the spelling (./name, hard or symbolic links).
bool sameFile(const Destination& a, const Destination& b);
// Whether a destination is the existing file with this identity.
bool isFile(const Destination& destination, dev_t device, ino_t inode);

// One output file in the making. Where the file system allows, it is an unnamed file in the destination's
// folder that gets its name only at the commit, so even SIGKILL leaves nothing behind; elsewhere it is a
// hidden file with a short name, which the handlers of every catchable terminating signal remove before
// the process ends as the signal would have ended it.
class SafeOutput {
public:
    SafeOutput() = default;
    ~SafeOutput();  // discards the file unless committed
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    bool create(const Destination& destination, std::string& error);
    // Open for reading and writing until the commit; the writer must not close it.
    int descriptor() const { return fd; }
    const Destination& destination() const { return target; }
    // Flushes the finished file to the disk.
    bool flush(std::string& error);
    void discard();

private:
    friend bool commitTogether(const std::vector<SafeOutput*>& outputs, bool replace, std::string& error);
    enum class Placed { kNot, kNew, kExchanged, kReplaced };
    bool place(bool replace, std::string& error);
    bool placeNew(std::string& error);
    bool placeOver(std::string& error);
    bool nameIt(std::string& error);
    void unplace();
    void settle();
    bool failed(int code, std::string& error) const;

    Destination target;
    int folderFd = -1;
    int fd = -1;
    bool unnamed = false;
    char tempName[32] = {};  // the hidden name, while it has one
    int slot = -1;           // its place in the signal handler's list
    Placed placed = Placed::kNot;
};

// Puts every file in place, or none: on a failure each destination is left as it was, and a file being
// replaced stays until every new file has its place. Without `replace`, a destination that appeared while
// rendering is an error.
bool commitTogether(const std::vector<SafeOutput*>& outputs, bool replace, std::string& error);

}  // namespace render
