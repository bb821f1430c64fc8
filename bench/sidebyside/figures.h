// The side-by-side report: every case in interleaved rounds, the many-instances case in fresh processes,
// medians and same-run ratios against the baseline, as tables or as rows for a script to gather.
#pragma once

#include <string>
#include <vector>

#include "bench/sidebyside/contenders.h"

namespace sidebyside {

struct Options {
    Paths paths = defaultPaths();
    bool figures = false;
    int rounds = 21;
    std::vector<int> blocks{512, 32, 1};
    int instances = 128;
    int instanceRounds = 7;  // 0: no many-instances case
    std::string rowsLabel;   // not empty: print label-tagged rows instead of tables
    std::string childPath;   // not empty: this run is the measuring process for that module
};

// Takes the options below out of argv, leaving the rest (Google Benchmark's) in place; false with a message
// on stderr for a malformed value.
//   --figures  --rounds N  --blocks N,N,...  --instances N  --instance-rounds N  --rows LABEL
//   --plugin PATH  --baseline PATH  --lsp PATH  --iem PATH  (an empty path leaves that contender out)
//   --instances-child PATH  (internal: the measuring process of the many-instances case)
bool takeOptions(int& argc, char** argv, Options& options);

// Runs what the options ask for (the report or the measuring process); the program's exit status.
int runFigures(const Options& options);

}  // namespace sidebyside
