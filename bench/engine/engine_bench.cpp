// Cost of one engine sample, of processReplacing per stereo frame on program material and on silence, and of each of
// the loop's paths.
#include <benchmark/benchmark.h>

#include <vector>

#include "dsp/audio_loop.h"
#include "dsp/compressor_engine.h"
#include "plugin/compressor_effect.h"
#include "tests/support/program_signal.h"
#include "tests/support/recording_host.h"

namespace {

// Ten seconds of the suites' program signal.
const std::vector<float>& programSignal(int channel) {
    // The static is built on the first call, both channels at once, and later calls return
    // references to the same vectors. The benchmarks below call this before their timed loops, so
    // generating the signal stays out of the measured time.
    static const testing_support::Stereo signal = testing_support::programSignal(441000, 44100.0f);
    return signal.channel[channel];
}

// Feeds one channel a sample at a time to a single engine that lives through the whole run, so the
// reported items are samples, not stereo frames.
void BM_ProcessSample(benchmark::State& state) {
    CompressorEngine engine;
    engine.setSampleRate(44100);
    const std::vector<float>& in = programSignal(0);
    std::size_t n = 0;
    for (auto _ : state) {
        // The result is used nowhere else; without DoNotOptimize the compiler could drop the work
        // being timed.
        benchmark::DoNotOptimize(engine.processSample(in[n], 0.5f, 0));
        if (++n == in.size()) n = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessSample);

// Times the whole effect, constructed through the recording host, with the block size taken from
// the benchmark's argument.
void runBlocks(benchmark::State& state, bool silence) {
    const int block = static_cast<int>(state.range(0));
    host::Host hostSide;
    const auto effect = testing_support::construct<CompressorEffect>(hostSide);
    effect->setParameter(kCompression, 0.5f);
    std::vector<float> zeros(static_cast<std::size_t>(block), 0.0f);
    std::vector<float> out[2] = {std::vector<float>(block), std::vector<float>(block)};
    float* outputs[2] = {out[0].data(), out[1].data()};
    // The last start from which a full block still fits. With 441000 samples and blocks of 512 it
    // is 440488: the block at 440320 is read, the next start of 440832 is past the limit, and
    // position returns to 0.
    const std::size_t length = programSignal(0).size() - static_cast<std::size_t>(block);
    std::size_t position = 0;
    for (auto _ : state) {
        float* inputs[2];
        // Both channels share the one block of zeros, so position must not be added there. The
        // cast only meets the non-const parameter type: the signal is shared by all benchmarks,
        // and a write to it would change later runs.
        for (int ch = 0; ch < 2; ++ch)
            inputs[ch] = silence ? zeros.data() : const_cast<float*>(programSignal(ch).data()) + position;
        effect->processReplacing(inputs, outputs, block);
        benchmark::DoNotOptimize(out[0].data());
        position += static_cast<std::size_t>(block);
        if (position > length) position = 0;
    }
    // Counting frames rather than calls makes the rates of different block sizes comparable: 1000
    // iterations at 512 count as 512000.
    state.SetItemsProcessed(state.iterations() * block);  // stereo frames
}

void BM_ProcessReplacingProgram(benchmark::State& state) { runBlocks(state, false); }
void BM_ProcessReplacingSilence(benchmark::State& state) { runBlocks(state, true); }
BENCHMARK(BM_ProcessReplacingProgram)->Arg(64)->Arg(512)->Arg(4096);
BENCHMARK(BM_ProcessReplacingSilence)->Arg(64)->Arg(512)->Arg(4096);

// The loop's paths in blocks of 512 frames at compression 0.5: 0 portable, 1 plain SSE2, 2 fused
// multiply-adds (skipped where the processor has none); on program material or on silence.
void runLoopPath(benchmark::State& state, bool silence) {
    const int path = static_cast<int>(state.range(0));
    // The return has to follow SkipWithError, so that the timed loop is never entered for a path
    // this processor cannot run.
    if (path == 2 && !CompressorEngine::processorHasFusedMultiplyAdd()) {
        state.SkipWithError("no fused multiply-add here");
        return;
    }
    constexpr int block = 512;
    // The loop's fields are filled in directly and no effect is constructed, so only the loop and
    // its engine are timed. The peak hold is derived for 44100 Hz, the rate the engine gets below.
    AudioLoopFields f;
    f.fOnOff = 1.0f;
    f.fCompression = 0.5f;
    f.peakHoldSamples = peakHoldSamplesForRate(44100.0f);
    CompressorEngine engine;
    engine.setSampleRate(44100);
    // Paths 1 and 2 both go through runAudioLoop and differ only in this permission; path 0 calls
    // the portable loop by name.
    engine.allowFusedMultiplyAdd(path == 2);
    std::vector<float> zeros(block, 0.0f);
    std::vector<float> out[2] = {std::vector<float>(block), std::vector<float>(block)};
    float* outputs[2] = {out[0].data(), out[1].data()};
    const std::size_t length = programSignal(0).size() - block;
    std::size_t position = 0;
    for (auto _ : state) {
        float* inputs[2];
        for (int ch = 0; ch < 2; ++ch)
            inputs[ch] = silence ? zeros.data() : const_cast<float*>(programSignal(ch).data()) + position;
        // This choice is made once per block, so its cost is spread over 512 frames.
        if (path == 0)
            runAudioLoopPortable<ReplaceOutput>(f, engine, inputs, outputs, block);
        else
            runAudioLoop<ReplaceOutput>(f, engine, inputs, outputs, block);
        benchmark::DoNotOptimize(out[0].data());
        position += block;
        if (position > length) position = 0;
    }
    state.SetItemsProcessed(state.iterations() * block);  // stereo frames
}

void BM_LoopPathProgram(benchmark::State& state) { runLoopPath(state, false); }
void BM_LoopPathSilence(benchmark::State& state) { runLoopPath(state, true); }
// The arguments here are path numbers, not block sizes as in the benchmarks above.
BENCHMARK(BM_LoopPathProgram)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_LoopPathSilence)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
