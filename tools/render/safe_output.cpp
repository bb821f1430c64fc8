// Destination checks for the renderer's output files: what each name is, and whether two names are one file.
#include "tools/render/safe_output.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace render {

namespace {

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

}  // namespace render
