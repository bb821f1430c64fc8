// The side-by-side figures as a Windows program, for the Windows modules under Wine: no Google Benchmark there.
#include "bench/sidebyside/figures.h"

int main(int argc, char** argv) {
    sidebyside::Options options;
    if (!sidebyside::takeOptions(argc, argv, options)) return 2;
    return sidebyside::runFigures(options);
}
