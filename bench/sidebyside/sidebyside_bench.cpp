// Side-by-side benchmark: our module, two peer compressors and a copy, as Google Benchmark cases or (--figures) as
// medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/sidebyside/contenders.h"

namespace {

using sidebyside::Contender;

struct Setup {
    sidebyside::Paths paths;
    bool figures = false;
    int rounds = 21;
};

// Our own options are taken out of argv before Google Benchmark sees it.
Setup takeOptions(int& argc, char** argv) {
    Setup setup;
    setup.paths.ours = TAMBERLOW_MODULE_PATH;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& out) {
            if (i + 1 < argc) out = argv[++i];
        };
        if (arg == "--figures") {
            setup.figures = true;
        } else if (arg == "--rounds" && i + 1 < argc) {
            setup.rounds = std::max(1, std::atoi(argv[++i]));
        } else if (arg == "--plugin") {
            value(setup.paths.ours);
        } else if (arg == "--lsp") {
            value(setup.paths.lsp);
        } else if (arg == "--iem") {
            value(setup.paths.iem);
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return setup;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// Rounds interleave the contenders, starting each round with a different one, so drifts of the
// machine's speed fall on all of them alike.
int printFigures(std::vector<std::unique_ptr<Contender>>& contenders, const sidebyside::ProgramSignal& signal,
                 int rounds) {
    const std::size_t count = contenders.size();
    std::vector<double> rms(count);
    for (std::size_t c = 0; c < count; ++c) rms[c] = sidebyside::outputRmsDb(*contenders[c], signal);  // warm-up
    std::vector<std::vector<double>> times(count);
    for (int r = 0; r < rounds; ++r)
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t c = (k + static_cast<std::size_t>(r)) % count;
            times[c].push_back(sidebyside::timePass(*contenders[c], signal));
        }
    std::vector<double> medians(count);
    double ours = NAN;
    for (std::size_t c = 0; c < count; ++c) {
        medians[c] = median(times[c]);
        if (contenders[c]->name == "Tamberlow") ours = medians[c];
    }

    std::printf("Side by side: %.1f s program signal, %d Hz, blocks of %d frames, one thread, median of %d rounds\n\n",
                static_cast<double>(signal.frames()) / sidebyside::kSampleRate, sidebyside::kSampleRate,
                sidebyside::kBlockFrames, rounds);
    std::printf("%-24s %14s %12s %12s %14s\n", "contender", "ns/frame", "min", "max", "ours/it");
    for (std::size_t c = 0; c < count; ++c) {
        const auto [low, high] = std::minmax_element(times[c].begin(), times[c].end());
        std::printf("%-24s %14.2f %12.2f %12.2f %13.2fx\n", contenders[c]->name.c_str(), medians[c], *low, *high,
                    ours / medians[c]);
    }
    std::printf(
        "\n(ns/frame: nanoseconds per stereo frame; ours/it: our time over its time, below 1 means ours is faster)\n");
    std::printf("\nSettings and output RMS over the signal:\n");
    for (std::size_t c = 0; c < count; ++c)
        std::printf("  %-22s %7.1f dBFS  %s\n", contenders[c]->name.c_str(), rms[c], contenders[c]->settings.c_str());
    return 0;
}

void runContender(benchmark::State& state, Contender* contender, const sidebyside::ProgramSignal* signal) {
    std::size_t at = 0;
    for (auto _ : state) {
        if (at + sidebyside::kBlockFrames > signal->frames()) at = 0;
        contender->process(signal->left.data() + at, signal->right.data() + at, sidebyside::kBlockFrames);
        benchmark::DoNotOptimize(contender->outputLeft()[0]);
        at += sidebyside::kBlockFrames;
    }
    const double frames = static_cast<double>(state.iterations()) * sidebyside::kBlockFrames;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
    // Seconds per stereo frame; Google Benchmark prints it with an "n" for nanoseconds.
    state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
    Setup setup = takeOptions(argc, argv);
    std::vector<std::string> skipped;
    auto contenders = sidebyside::makeContenders(setup.paths, skipped);
    for (const std::string& why : skipped) std::fprintf(stderr, "skipped %s\n", why.c_str());
    if (!skipped.empty())
        std::fprintf(stderr, "(the peers come from the Debian packages lsp-plugins-vst and iem-plugin-suite-vst)\n");
    const sidebyside::ProgramSignal signal = sidebyside::makeProgramSignal();

    if (setup.figures) return printFigures(contenders, signal, setup.rounds);

    for (auto& c : contenders) {
        const std::string name = "SideBySide/" + c->name;
        benchmark::RegisterBenchmark(name.c_str(), runContender, c.get(), &signal);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
