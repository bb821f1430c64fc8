// The test host's command line: one check group per run, so CTest can time and report each alone.
#include <cstdio>
#include <cstring>
#include <string>

#include "tests/windows/boundary_checks.h"

namespace {

// Picks one check group from the first argument and returns that group's result as the exit code.
// The boundary and write-reference commands share one function and differ only in its last
// argument. Anything unrecognized, or with too few arguments, prints the usage and exits with 2.
int usage() {
    std::fprintf(stderr,
                 "usage: tamberlow-winhost boundary <module> <reference dir>\n"
                 "       tamberlow-winhost write-reference <module> <reference dir>\n"
#if defined(_WIN32)
                 "       tamberlow-winhost resources <module> <resources dir>\n"
                 "       tamberlow-winhost editor <module> <reference dir> <output dir>\n"
#endif
    );
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string command = argv[1];
    if (command == "boundary") return winhost::runBoundaryChecks(argv[2], argv[3], false);
    if (command == "write-reference") return winhost::runBoundaryChecks(argv[2], argv[3], true);
#if defined(_WIN32)
    if (command == "resources") return winhost::runResourceChecks(argv[2], argv[3]);
    // argc counts the program name, so editor needs 5; with 4 it falls through to the usage.
    if (command == "editor" && argc >= 5) return winhost::runEditorChecks(argv[2], argv[3], argv[4]);
#endif
    return usage();
}
