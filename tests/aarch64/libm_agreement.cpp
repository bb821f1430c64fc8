// glibc's exp, pow and log10f on the inputs the engine gives them, on two architectures: built for x86_64 it writes a
// digest of every result, chunk by chunk; cross-built for aarch64 it computes the same and names the chunks that
// differ. The differences known today are listed below: each side checks its own half of them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "dsp/compressor_engine.h"

#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
#include <sys/platform/x86.h>
#endif

namespace {

constexpr std::uint64_t kChunk = 1u << 16;

template <class T>
std::uint64_t bitsOf(T value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof value);
    return bits;
}

float floatFromBits(std::uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// log10f results that differ between Debian 12's glibc 2.36 on x86_64 and on aarch64: each by one step, at inputs
// whose exact logarithm lies all but halfway between two floats. These are the envelopes of the engine's exact
// path (amounts 0..1); over all positive floats there are 124 such inputs.
struct KnownDifference {
    std::uint32_t input, x86_64, aarch64;
};
constexpr KnownDifference kLog10fDifferences[] = {
    {0x387f71ceu, 0xc086e442u, 0xc086e441u},  // 6.0902727e-05: -4.2153635 on x86_64, -4.2153630 on aarch64
    {0x387f79b4u, 0xc086e3d4u, 0xc086e3d3u},  // 6.0910083e-05
    {0x387fabfdu, 0xc086e118u, 0xc086e117u},  // 6.0956914e-05
};

#if defined(__x86_64__)
constexpr bool kReferenceSide = true;
#else
constexpr bool kReferenceSide = false;
#endif

// One function over one range of inputs: input(i) for i in [0, count) gives the result's bits.
struct Sweep {
    std::string name;
    std::uint64_t count;
    std::function<std::uint64_t(std::uint64_t)> result;
};

// The arguments are those compressor_engine.cpp and knee_table.cpp form.
std::vector<Sweep> sweeps() {
    std::vector<Sweep> list;
    const double twoPi = static_cast<double>(6.28318530717958647692f);
    // Every whole sample rate to 2^20 Hz, then a geometric run to the largest: the filter coefficients.
    list.push_back({"exp, filter coefficients, rates 1 to 2^20", 1u << 20, [=](std::uint64_t i) {
                        const double fs = static_cast<double>(i + 1);
                        return bitsOf(std::exp(-twoPi * 340.0 / fs)) ^ (bitsOf(std::exp(-twoPi * 4000.0 / fs)) * 3);
                    }});
    list.push_back({"exp, filter coefficients, rates 2^20 to 2^31", 1u << 16, [=](std::uint64_t i) {
                        const double fs = std::floor(1048576.0 * std::pow(2048.0, static_cast<double>(i) / 65535.0));
                        return bitsOf(std::exp(-twoPi * 340.0 / fs)) ^ (bitsOf(std::exp(-twoPi * 4000.0 / fs)) * 3);
                    }});
    // Thresholds from every 256th amount from 0 to 1: the corners in the power domain and the knee's scale.
    list.push_back({"pow, corners and knee scale, amounts 0 to 1", (0x3F800000u >> 8) + 1, [](std::uint64_t i) {
                        const float threshold =
                            floatFromBits(static_cast<std::uint32_t>(i << 8)) * CompressorEngine::kThresholdRangeDb;
                        const double low = std::pow(10.0, static_cast<double>(threshold) / 10.0);
                        const double high =
                            std::pow(10.0, static_cast<double>(threshold + CompressorEngine::kKneeWidthDb) / 10.0);
                        const double scale =
                            std::pow(10.0, -static_cast<double>(0.05f) * CompressorEngine::kReductionSlope * threshold);
                        return bitsOf(low) ^ (bitsOf(high) * 3) ^ (bitsOf(scale) * 7);
                    }});
    list.push_back({"pow, knee segments and exponent steps", 258, [](std::uint64_t i) {
                        const double p = KneeTable::kKneeExponent;
                        if (i == 256) return bitsOf(std::pow(2.0, p));
                        if (i == 257) return bitsOf(std::pow(2.0, p * (1 - 127)));
                        const int count = 1 << KneeTable::kSegmentBits;
                        return bitsOf(std::pow(1.0 + (static_cast<double>(i) + 0.5) / count, p));
                    }});
    // The reduction rule's power of ten, 10^x for x from -2.0001 to 0: every 64th float, and every float in the
    // last 1e-4 before -2 (the top corner).
    list.push_back({"pow, reduction rule, every 64th x in [-2.0001, 0]", (0x40000347u >> 6) + 1, [](std::uint64_t i) {
                        const float x = -floatFromBits(static_cast<std::uint32_t>(i << 6));
                        return bitsOf(std::pow(10.0, static_cast<double>(x)));
                    }});
    const std::uint32_t nearTwo = static_cast<std::uint32_t>(bitsOf(1.9999f));
    list.push_back({"pow, reduction rule, every x in [-2.0001, -1.9999]",
                    static_cast<std::uint32_t>(bitsOf(2.0001f)) - nearTwo + 1, [=](std::uint64_t i) {
                        const float x = -floatFromBits(nearTwo + static_cast<std::uint32_t>(i));
                        return bitsOf(std::pow(10.0, static_cast<double>(x)));
                    }});
    // Every envelope that takes the exact path at some amount in 0..1: from under the lowest threshold's corner to
    // above the highest knee top; with the known differences replaced by the reference's results.
    const std::uint32_t lowest = KneeTable::boundsForAmount(1.0f).belowBits;
    const std::uint32_t highest = KneeTable::boundsForAmount(0.0f).aboveBits;
    const std::uint64_t envelopes = highest - lowest + 1;
    for (int half = 0; half < 2; ++half) {
        const std::uint32_t from = lowest + static_cast<std::uint32_t>(half * (envelopes / 2));
        const std::uint64_t count = half == 0 ? envelopes / 2 : envelopes - envelopes / 2;
        list.push_back({std::string("log10f, envelopes of the exact path, ") + (half ? "upper" : "lower") + " half",
                        count, [=](std::uint64_t i) {
                            const std::uint32_t input = from + static_cast<std::uint32_t>(i);
                            const std::uint32_t result =
                                static_cast<std::uint32_t>(bitsOf(std::log10(floatFromBits(input))));
                            for (const KnownDifference& d : kLog10fDifferences) {
                                if (input != d.input) continue;
                                const std::uint32_t mine = kReferenceSide ? d.x86_64 : d.aarch64;
                                // One that is gone (or changed) shows as a digest unlike the other side's.
                                return static_cast<std::uint64_t>(result == mine ? d.x86_64 : ~result);
                            }
                            return static_cast<std::uint64_t>(result);
                        }});
    }
    return list;
}

std::uint64_t digest(const Sweep& sweep, std::uint64_t chunk) {
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const std::uint64_t end = std::min(sweep.count, (chunk + 1) * kChunk);
    for (std::uint64_t i = chunk * kChunk; i < end; ++i) {
        hash = (hash ^ sweep.result(i)) * 0x100000001b3ull;
        hash ^= hash >> 29;
    }
    return hash;
}

// "<sweep index> <chunk> <digest>" lines, the sweeps' chunks shared out to a few threads.
std::vector<std::string> digests() {
    const std::vector<Sweep> list = sweeps();
    std::vector<std::future<std::vector<std::string>>> parts;
    for (std::size_t s = 0; s < list.size(); ++s) {
        parts.push_back(std::async(std::launch::async, [&list, s] {
            std::vector<std::string> lines;
            const std::uint64_t chunks = (list[s].count + kChunk - 1) / kChunk;
            for (std::uint64_t c = 0; c < chunks; ++c) {
                char line[64];
                std::snprintf(line, sizeof line, "%zu %llu %016llx", s, static_cast<unsigned long long>(c),
                              static_cast<unsigned long long>(digest(list[s], c)));
                lines.push_back(line);
            }
            return lines;
        }));
    }
    std::vector<std::string> all;
    for (auto& part : parts) {
        std::vector<std::string> lines = part.get();
        all.insert(all.end(), lines.begin(), lines.end());
    }
    return all;
}

int checkOwnKnownDifferences() {
    int wrong = 0;
    for (const KnownDifference& d : kLog10fDifferences) {
        const std::uint32_t result = static_cast<std::uint32_t>(bitsOf(std::log10(floatFromBits(d.input))));
        const std::uint32_t expected = kReferenceSide ? d.x86_64 : d.aarch64;
        if (result != expected) {
            std::printf("log10f(%.9g) is %08x here, the list says %08x\n", floatFromBits(d.input), result, expected);
            ++wrong;
        }
    }
    return wrong;
}

// glibc's x86_64 exp and pow take code with fused multiply-adds where the processor has FMA and AVX2; aarch64
// always fuses. Without them x86_64 rounds some results one step differently (never so that their float roundings,
// which the engine keeps, differ), so a reference made there cannot be held to aarch64's double results.
// glibc's own view of the processor, as its choice of code sees it (tunables included).
bool referenceUsesFusedMathCode() {
#if defined(__x86_64__) && __has_include(<sys/platform/x86.h>)
    return CPU_FEATURE_ACTIVE(FMA) && CPU_FEATURE_ACTIVE(AVX2);
#else
    return true;
#endif
}

constexpr const char* kFusedHeader = "x86_64 exp and pow with FMA: ";

int write(const std::string& path) {
    if (checkOwnKnownDifferences() != 0) return 1;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    const bool fused = referenceUsesFusedMathCode();
    if (!fused) std::printf("this processor lacks FMA or AVX2: glibc's exp and pow run their plain x86_64 code\n");
    std::fprintf(file, "%s%s\n", kFusedHeader, fused ? "yes" : "no");
    const std::vector<std::string> lines = digests();
    for (const std::string& line : lines) std::fprintf(file, "%s\n", line.c_str());
    if (std::fclose(file) != 0) return 1;
    std::printf("wrote %zu chunk digests to %s\n", lines.size(), path.c_str());
    return 0;
}

int compare(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::vector<std::string> reference;
    char line[128];
    bool referenceFused = true;
    if (std::fgets(line, sizeof line, file)) referenceFused = std::string(line) == std::string(kFusedHeader) + "yes\n";
    while (std::fgets(line, sizeof line, file)) {
        std::string text(line);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        reference.push_back(text);
    }
    std::fclose(file);

    int failed = checkOwnKnownDifferences();
    const std::vector<Sweep> list = sweeps();
    const std::vector<std::string> mine = digests();
    if (mine.size() != reference.size()) {
        std::printf("%zu digests here, %zu in the reference\n", mine.size(), reference.size());
        return 1;
    }
    std::vector<std::uint64_t> differing(list.size(), 0);
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (mine[i] == reference[i]) continue;
        std::size_t s = 0;
        unsigned long long chunk = 0;
        std::sscanf(mine[i].c_str(), "%zu %llu", &s, &chunk);
        if (differing[s]++ < 5)
            std::printf(
                "%s: chunk %llu (inputs %llu to %llu) differs: tamberlow-libm-agreement dump %zu %llu on "
                "both sides shows where\n",
                list[s].name.c_str(), chunk, chunk * kChunk, chunk * kChunk + kChunk - 1, s, chunk);
    }
    for (std::size_t s = 0; s < list.size(); ++s) {
        // See referenceUsesFusedMathCode: only log10f is held to the same bits against such a reference.
        const bool excused = !referenceFused && list[s].name.compare(0, 6, "log10f") != 0;
        std::printf("%-52s %12llu inputs: %s\n", list[s].name.c_str(), static_cast<unsigned long long>(list[s].count),
                    !differing[s] ? "the same results"
                    : excused     ? "different (the reference ran glibc's x86_64 code without FMA)"
                                  : "DIFFERENT");
        if (differing[s] && !excused) ++failed;
    }
    std::printf("known log10f differences (one step each, x86_64 -> aarch64):");
    for (const KnownDifference& d : kLog10fDifferences)
        std::printf(" %.9g: %.9g -> %.9g", floatFromBits(d.input), floatFromBits(d.x86_64), floatFromBits(d.aarch64));
    std::printf("\n");
    return failed ? 1 : 0;
}

// Every input and result of one chunk, for a diff of the two sides.
int dump(std::size_t sweep, std::uint64_t chunk) {
    const std::vector<Sweep> list = sweeps();
    if (sweep >= list.size()) return 2;
    const std::uint64_t end = std::min(list[sweep].count, (chunk + 1) * kChunk);
    for (std::uint64_t i = chunk * kChunk; i < end; ++i)
        std::printf("%llu %016llx\n", static_cast<unsigned long long>(i),
                    static_cast<unsigned long long>(list[sweep].result(i)));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "write" && argc == 3) return write(argv[2]);
    if (command == "compare" && argc == 3) return compare(argv[2]);
    if (command == "dump" && argc == 4) return dump(std::stoul(argv[2]), std::stoull(argv[3]));
    std::fprintf(stderr,
                 "usage: tamberlow-libm-agreement write <digests>     (x86_64: the reference)\n"
                 "       tamberlow-libm-agreement compare <digests>   (aarch64: the same results?)\n"
                 "       tamberlow-libm-agreement dump <sweep> <chunk>\n");
    return 2;
}
