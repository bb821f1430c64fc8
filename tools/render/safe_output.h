// Output files of tamberlow-render, checked before rendering: what each name is, and which names are one file.
#pragma once

#include <sys/types.h>

#include <string>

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

}  // namespace render
