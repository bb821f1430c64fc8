// Side-by-side benchmark: our module, its baseline, two peer compressors and a copy, as Google Benchmark cases or
// (--figures) as medians and ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/sidebyside/figures.h"

namespace {

using sidebyside::Contender;

// Both pointers are borrowed and must outlive the benchmark run.
void runContender(benchmark::State& state, Contender* contender, const sidebyside::ProgramSignal* signal) {
    const int block = static_cast<int>(state.range(0));
    const std::size_t step = static_cast<std::size_t>(block);
    std::size_t at = 0;
    for (auto _ : state) {
        // Wraps before a block would overrun, skipping a shorter tail: with 1000 frames and blocks
        // of 512, the second start gives 1024, so it returns to 0. The signal must hold at least
        // one block.
        if (at + step > signal->frames()) at = 0;
        contender->process(signal->left.data() + at, signal->right.data() + at, block);
        // Makes the output count as used, so the compiler cannot drop the work behind it.
        benchmark::DoNotOptimize(contender->outputLeft()[0]);
        at += step;
    }
    const double frames = static_cast<double>(state.iterations()) * block;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    // Seconds per stereo frame; Google Benchmark prints it with an "n" for nanoseconds.
    state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
    sidebyside::Options options;
    // Runs before Google Benchmark sees argv, which would otherwise report these options as
    // unrecognized.
    if (!sidebyside::takeOptions(argc, argv, options)) return 2;
    // The measuring process is started without --figures, so its path alone must also lead here.
    if (options.figures || !options.childPath.empty()) return sidebyside::runFigures(options);

    std::vector<std::string> skipped;
    auto contenders = sidebyside::makeContenders(options.paths, sidebyside::Setting::standard, skipped);
    for (const std::string& why : skipped) std::fprintf(stderr, "skipped %s\n", why.c_str());
    const sidebyside::ProgramSignal signal = sidebyside::makeProgramSignal();
    for (auto& c : contenders) {
        const std::string name = "SideBySide/" + c->name;
        // The cases keep raw pointers to contenders and signal, which therefore live in main until
        // the run is over.
        benchmark::RegisterBenchmark(name.c_str(), runContender, c.get(), &signal)
            ->ArgName("block")
            ->Arg(1)
            ->Arg(32)
            ->Arg(sidebyside::kMaxBlockFrames);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
