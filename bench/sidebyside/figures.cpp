// The side-by-side report: cases and contenders in interleaved rounds, medians, ratios against the baseline.
#include "bench/sidebyside/figures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "bench/sidebyside/measure.h"

namespace sidebyside {

namespace {

// Program and heavy use the same input and differ in the contenders' setting; silence keeps the
// standard setting and replaces the input with zeros.
enum class Material { program, heavy, silence };

// One combination of material and block size. title() heads the printed table, while key() is the
// short section name in rows, such as "heavy/64".
struct Case {
    Material material;
    int blockFrames;
    Setting setting() const { return material == Material::heavy ? Setting::heavy : Setting::standard; }
    std::string title() const {
        const char* what = material == Material::program ? "program material, compression 0.5"
                           : material == Material::heavy ? "program material, heavy (input +10 dB, compression 1.0)"
                                                         : "digital silence, compression 0.5";
        return std::string(what) + ", blocks of " + std::to_string(blockFrames) + " frames";
    }
    std::string key() const {
        const char* what = material == Material::program ? "program"
                           : material == Material::heavy ? "heavy"
                                                         : "silence";
        return std::string(what) + "/" + std::to_string(blockFrames);
    }
};

// Accepts a decimal number only if it fills the whole text and lies between low and 1000000, so
// "12x" and empty text are refused. The upper limit makes the cast to int lossless. `out` is left
// alone on failure.
bool parseCount(const char* text, int low, int& out) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < low || value > 1000000) return false;
    out = static_cast<int>(value);
    return true;
}

// Splits at commas and refuses the whole list if one entry is bad or above kMaxBlockFrames. `out`
// is cleared first, so a failure can leave it partly filled.
bool parseBlocks(const std::string& text, std::vector<int>& out) {
    out.clear();
    std::size_t at = 0;
    // The comparison includes the end of the text so that an empty last entry is seen: "64,"
    // leaves at equal to the length 3, the entry is empty and the list is refused. "64,512" ends
    // with at = 7, past its length of 6.
    while (at <= text.size()) {
        const std::size_t comma = std::min(text.find(',', at), text.size());
        int block = 0;
        if (!parseCount(text.substr(at, comma - at).c_str(), 1, block) || block > kMaxBlockFrames) return false;
        out.push_back(block);
        at = comma + 1;
    }
    return !out.empty();
}

// Prints "label section contender metric value" rows or, with no label, nothing: the tables do the rest.
void row(const Options& o, const std::string& section, const std::string& contender, const char* metric, double value) {
    // Tabs separate the columns because the labels and contender names can contain spaces.
    if (!o.rowsLabel.empty())
        std::printf("%s\t%s\t%s\t%s\t%.6g\n", o.rowsLabel.c_str(), section.c_str(), contender.c_str(), metric, value);
}

// Both outer lists follow the order of the case's contenders, so an index k means the same
// contender in all of them. The ratios stay empty when there is no baseline.
struct CaseTimes {
    std::vector<std::vector<PassTime>> passes;  // per contender, one per round
    std::vector<std::vector<double>> ratios;    // per contender, its time over the baseline's in the same round
};

// Writes either a table or, with a rows label, machine-readable rows, never both. The tick figures
// appear only where the counter is available.
void printCase(const Options& o, const Case& c, const std::vector<std::unique_ptr<Contender>>& contenders,
               const CaseTimes& t) {
    const bool cycles = tickClock().available;
    if (o.rowsLabel.empty()) {
        std::printf("\n%s\n", c.title().c_str());
        std::printf("  %-30s %10s %10s %10s %10s %10s\n", "contender", "ns/frame", cycles ? "cyc/frame" : "", "min",
                    "max", "x baseline");
    }
    for (std::size_t k = 0; k < contenders.size(); ++k) {
        std::vector<double> ns, ticks;
        for (const PassTime& p : t.passes[k]) {
            ns.push_back(p.nsPerFrame);
            ticks.push_back(p.ticksPerFrame);
        }
        // The median of the ratios taken round by round, not the ratio of the two medians. Where
        // it comes out as NaN, the row is left out and the table shows a dash.
        const double ratio = median(t.ratios[k]);
        const std::string& name = contenders[k]->name;
        row(o, c.key(), name, "ns/frame", median(ns));
        if (cycles) row(o, c.key(), name, "cycles/frame", median(ticks));
        if (!std::isnan(ratio)) row(o, c.key(), name, "x baseline", ratio);
        if (!o.rowsLabel.empty()) continue;
        // Both iterators are dereferenced below, so there must be at least one round; takeOptions
        // refuses a --rounds value below 1.
        const auto [low, high] = std::minmax_element(ns.begin(), ns.end());
        std::printf("  %-30s %10.2f ", name.c_str(), median(ns));
        if (cycles)
            std::printf("%10.1f", median(ticks));
        else
            std::printf("%10s", "");
        std::printf(" %10.2f %10.2f ", *low, *high);
        if (std::isnan(ratio))
            std::printf("%10s\n", "-");
        else
            std::printf("%9.3fx\n", ratio);
    }
}

// Every case's contenders in one round after the other, each round starting with a different contender, so
// drifts of the machine's speed fall on all of them alike.
void runCases(const Options& o, const ProgramSignal& signal) {
    // Both calls below append to this one list, so a module that is absent is reported once for
    // each setting.
    std::vector<std::string> skipped;
    // The two settings get separate instances, all alive at the same time, so no parameter has to
    // change between timed passes. Program and silence cases share the standard ones.
    std::vector<std::unique_ptr<Contender>> bySetting[2];
    bySetting[0] = makeContenders(o.paths, Setting::standard, skipped);
    bySetting[1] = makeContenders(o.paths, Setting::heavy, skipped);
    for (const std::string& why : skipped) std::fprintf(stderr, "skipped %s\n", why.c_str());

    // The position in this list also indexes `times`, so its order must not change after this.
    std::vector<Case> cases;
    for (Material m : {Material::program, Material::heavy, Material::silence})
        for (int block : o.blocks) cases.push_back(Case{m, block});
    // As long as the signal, so a pass over silence covers the same number of frames as one over
    // program material.
    const std::vector<float> zeros(signal.frames(), 0.0f);
    const auto contendersOf = [&](const Case& c) -> std::vector<std::unique_ptr<Contender>>& {
        return bySetting[c.setting() == Setting::heavy ? 1 : 0];
    };
    const auto input = [&](const Case& c, bool right) -> const std::vector<float>& {
        if (c.material == Material::silence) return zeros;
        return right ? signal.right : signal.left;
    };

    // Measured before the timing starts and kept in contender order for the settings list at the
    // end.
    std::vector<double> rms[2];
    for (int s = 0; s < 2; ++s)
        for (auto& contender : bySetting[s]) rms[s].push_back(outputRmsDb(*contender, signal));  // also a warm-up

    std::vector<CaseTimes> times(cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::size_t n = contendersOf(cases[i]).size();
        times[i].passes.resize(n);
        times[i].ratios.resize(n);
    }
    // The rounds are the outer loop, so the passes of one case are spread over the whole run
    // instead of following each other directly.
    for (int r = 0; r < o.rounds; ++r)
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            auto& contenders = contendersOf(c);
            const std::size_t n = contenders.size();
            std::vector<PassTime> round(n);
            for (std::size_t k = 0; k < n; ++k) {
                // Rotates the starting contender: with three contenders, round 1 runs them as 1,
                // 2, 0. The plain copy is in each list, so n is not zero.
                const std::size_t at = (k + static_cast<std::size_t>(r)) % n;
                // Stored under the contender's own index, not its place in the running order; the
                // loops below depend on that.
                round[at] = timePass(*contenders[at], input(c, false), input(c, true), c.blockFrames);
            }
            // The baseline is looked up only after the whole round, since the rotation can run it
            // after contenders that need its time.
            const Contender* baseline = nullptr;
            double baselineNs = NAN;
            for (std::size_t k = 0; k < n; ++k)
                if (contenders[k]->isBaseline) baseline = contenders[k].get(), baselineNs = round[k].nsPerFrame;
            for (std::size_t k = 0; k < n; ++k) {
                times[i].passes[k].push_back(round[k]);
                // Dividing within a round cancels a slowdown that hits both: 10 against 5 ns and
                // 20 against 10 ns both give 2. The baseline's own ratio is 1.
                if (baseline) times[i].ratios[k].push_back(round[k].nsPerFrame / baselineNs);
            }
        }

    for (std::size_t i = 0; i < cases.size(); ++i) printCase(o, cases[i], contendersOf(cases[i]), times[i]);
    // The legend and the settings list are for readers of the tables and would break up the rows.
    if (!o.rowsLabel.empty()) return;
    std::printf(
        "\n(ns/frame: nanoseconds per stereo frame, or per call at 1-frame blocks; cyc/frame: time-stamp counter "
        "ticks\n"
        " per frame; min, max: the fastest and slowest pass in ns/frame; x baseline: the median over the rounds of "
        "its\n"
        " time over the baseline's in the same round, below 1 is cheaper than the baseline)\n");
    std::printf("\nSettings and output RMS over the signal:\n");
    for (int s = 0; s < 2; ++s) {
        std::printf("  %s\n", settingName(s ? Setting::heavy : Setting::standard));
        for (std::size_t k = 0; k < bySetting[s].size(); ++k)
            std::printf("    %-30s %7.1f dBFS  %s\n", bySetting[s][k]->name.c_str(), rms[s][k],
                        bySetting[s][k]->settings.c_str());
    }
}

// The many-instances case: each contender's module in a fresh process per round, the rounds interleaved.
void runInstances(const Options& o) {
    // Unlike the frame cases, this lists LSP once, as no detector is chosen here, and leaves out
    // the plain copy, which has no module to load.
    const struct {
        const char* name;
        const std::string& path;
        bool baseline;
    } modules[] = {
        {"Tamberlow 5588d9a (baseline)", o.paths.baseline, true},
        {"Tamberlow", o.paths.ours, false},
        {"LSP Compressor Stereo", o.paths.lsp, false},
        {"IEM OmniCompressor", o.paths.iem, false},
    };
    // Figures gathered for one module over all rounds. The ratio lists can be shorter than
    // `rounds`, as a round without a usable baseline adds none.
    struct Figures {
        std::string name;
        std::string path;
        bool baseline;
        std::vector<InstanceFigures> rounds;
        std::vector<double> mainRatio, residentRatio;
    };
    std::vector<Figures> all;
    for (const auto& m : modules) {
        if (m.path.empty()) continue;
        // Opening the file only tests that it can be read; a module that cannot be is left out of
        // the table.
        FILE* exists = std::fopen(m.path.c_str(), "rb");
        if (!exists) continue;  // the frame cases have said why
        std::fclose(exists);
        all.push_back(Figures{m.name, m.path, m.baseline, {}, {}, {}});
    }
    // With no module left there is nothing to head a table for.
    if (all.empty()) return;
    const std::size_t n = all.size();
    for (int r = 0; r < o.instanceRounds; ++r) {
        std::vector<InstanceFigures> round(n);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t at = (k + static_cast<std::size_t>(r)) % n;
            // Each measurement gets its own child process, so memory and libraries left by one
            // module cannot affect the next. A failure is printed at once and the other modules
            // carry on.
            round[at] = measureInstancesInChild(all[at].path, o.instances);
            if (!round[at].ok) std::fprintf(stderr, "%s\n", round[at].error.c_str());
        }
        // Points into this round's vector and is found anew each round. If the baseline failed
        // this time, the others still keep their absolute figures but get no ratio.
        const InstanceFigures* baseline = nullptr;
        for (std::size_t k = 0; k < n; ++k)
            if (all[k].baseline && round[k].ok) baseline = &round[k];
        for (std::size_t k = 0; k < n; ++k) {
            if (!round[k].ok) continue;
            all[k].rounds.push_back(round[k]);
            if (!baseline) continue;
            // Both ratios use the figures for the further instances, so the one-time cost of a
            // module's first instance does not enter them.
            all[k].mainRatio.push_back(round[k].furtherMainUs / baseline->furtherMainUs);
            all[k].residentRatio.push_back(round[k].residentKiBPerFurther / baseline->residentKiBPerFurther);
        }
    }

    if (o.rowsLabel.empty()) {
        std::printf(
            "\n%d instances in one process, a fresh process per module and round, editor closed; each made by\n"
            "main, then effOpen, rate, block size, resume and one 512-frame block; median of %d rounds\n",
            o.instances, o.instanceRounds);
        std::printf("  %-30s %10s %10s %10s %12s %10s %12s %12s\n", "contender", "main us", "x baseline", "first us",
                    "KiB/inst", "x baseline", "alloc KiB", "first KiB");
    }
    for (const Figures& f : all) {
        // A module that failed in every round has no medians to show and is left out.
        if (f.rounds.empty()) continue;
        std::vector<double> mainUs, firstUs, resident, allocated, firstKiB;
        for (const InstanceFigures& r : f.rounds) {
            mainUs.push_back(r.furtherMainUs);
            firstUs.push_back(r.firstMainUs);
            resident.push_back(r.residentKiBPerFurther);
            allocated.push_back(r.allocatedKiBPerFurther);
            firstKiB.push_back(r.firstResidentKiB);
        }
        const std::string section = "instances/" + std::to_string(o.instances);
        row(o, section, f.name, "main us", median(mainUs));
        row(o, section, f.name, "first main us", median(firstUs));
        row(o, section, f.name, "KiB/instance", median(resident));
        row(o, section, f.name, "alloc KiB/instance", median(allocated));
        row(o, section, f.name, "first KiB", median(firstKiB));
        // Both ratio lists are filled together, so testing one of them is enough.
        if (!f.mainRatio.empty()) {
            row(o, section, f.name, "main x baseline", median(f.mainRatio));
            row(o, section, f.name, "KiB x baseline", median(f.residentRatio));
        }
        if (!o.rowsLabel.empty()) continue;
        // Formats a median ratio such as "0.950x", or a dash for a module that was never measured
        // beside a working baseline.
        const auto ratio = [](const std::vector<double>& v) {
            if (v.empty()) return std::string("-");
            char text[32];
            std::snprintf(text, sizeof text, "%.3fx", median(v));
            return std::string(text);
        };
        std::printf("  %-30s %10.1f %10s %10.1f %12.1f %10s %12.1f %12.1f\n", f.name.c_str(), median(mainUs),
                    ratio(f.mainRatio).c_str(), median(firstUs), median(resident), ratio(f.residentRatio).c_str(),
                    median(allocated), median(firstKiB));
    }
    if (o.rowsLabel.empty())
        std::printf(
            "\n(main us: median time of one main call, over the 2nd to the last instance; first us: the first\n"
            " instance's; KiB/inst: growth of resident memory from the first instance to the last, per further\n"
            " instance (Windows: the working set); alloc KiB: the same for the bytes allocated from the C\n"
            " runtime's heap; first KiB: resident growth from the loaded module to the first instance done)\n");
}

}  // namespace

// Takes its own options out of argv and moves the rest up in their order, so another parser can
// read what remains: "prog --rounds 5 --other" becomes "prog --other" with argc 2. On a bad value
// it prints a message and returns false with argc unchanged.
bool takeOptions(int& argc, char** argv, Options& o) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        const auto bad = [&] {
            std::fprintf(stderr, "sidebyside_bench: %s needs a valid value\n", arg.c_str());
            return false;
        };
        if (arg == "--figures") {
            o.figures = true;
        } else if (arg == "--rounds") {
            if (!hasValue || !parseCount(argv[++i], 1, o.rounds)) return bad();
        } else if (arg == "--blocks") {
            if (!hasValue || !parseBlocks(argv[++i], o.blocks)) return bad();
        } else if (arg == "--instances") {
            // At least two, because the figures per further instance need an instance after the
            // first.
            if (!hasValue || !parseCount(argv[++i], 2, o.instances)) return bad();
        } else if (arg == "--instance-rounds") {
            // Zero is allowed here and makes runFigures leave out the many-instances case.
            if (!hasValue || !parseCount(argv[++i], 0, o.instanceRounds)) return bad();
        } else if (arg == "--rows" || arg == "--plugin" || arg == "--baseline" || arg == "--lsp" || arg == "--iem" ||
                   arg == "--instances-child") {
            if (!hasValue) return bad();
            // The last branch catches whatever is not named before it, so an option added to the
            // condition above also needs its own branch here, or its value would land in
            // childPath. The value is taken as it stands, even if it starts with dashes.
            std::string& target = arg == "--rows"       ? o.rowsLabel
                                  : arg == "--plugin"   ? o.paths.ours
                                  : arg == "--baseline" ? o.paths.baseline
                                  : arg == "--lsp"      ? o.paths.lsp
                                  : arg == "--iem"      ? o.paths.iem
                                                        : o.childPath;
            target = argv[++i];
        } else {
            // kept never exceeds i, so this overwrites only arguments that have already been read.
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return true;
}

// Runs the report, or only the instance measurement of a single module when a child path was
// given. That check comes first so that a child neither builds the signal nor prints the report's
// heading.
int runFigures(const Options& o) {
    if (!o.childPath.empty()) return runInstancesChild(o.childPath, o.instances);
    const ProgramSignal signal = makeProgramSignal();
    const TickClock& clock = tickClock();
    if (clock.available) row(o, "clock", "time-stamp counter", "GHz", clock.ticksPerNanosecond);
    if (o.rowsLabel.empty()) {
        std::printf("Side by side: %.1f s program signal, %d Hz, one thread, median of %d interleaved rounds\n",
                    static_cast<double>(signal.frames()) / kSampleRate, kSampleRate, o.rounds);
        if (clock.available)
            std::printf("Time-stamp counter: %.4f GHz, counted against the steady clock over %.2f s\n",
                        clock.ticksPerNanosecond, clock.calibratedOverSeconds);
        if (o.paths.baseline.empty())
            std::printf("No baseline module given (--baseline): no ratios. run.sh builds it.\n");
    }
    // The frame cases go first because they report the modules that cannot be loaded; runInstances
    // passes over an unreadable file without a word.
    runCases(o, signal);
    if (o.instanceRounds > 0) runInstances(o);
    std::fflush(stdout);
    return 0;
}

}  // namespace sidebyside
