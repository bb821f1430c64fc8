// Cost of one engine sample, of processReplacing per stereo frame on program material and on silence, and of each of
// the loop's paths.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "dsp/audio_loop.h"
#include "dsp/compressor_engine.h"
#include "plugin/compressor_effect.h"

namespace {

VstIntPtr benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// Ten seconds of a program-like stereo signal: a kick, a bass line and a pad with a slow swell.
const std::vector<float>& programSignal(int channel) {
    static std::vector<float> signal[2];
    if (signal[0].empty()) {
        const int frames = 441000;
        for (int ch = 0; ch < 2; ++ch) signal[ch].resize(frames);
        for (int n = 0; n < frames; ++n) {
            const double t = n / 44100.0;
            const double beat = std::fmod(t, 0.5);
            const double kick =
                0.9 * std::exp(-beat * 30.0) * std::sin(2 * M_PI * (50 + 80 * std::exp(-beat * 40)) * beat);
            const double bass = 0.35 * std::sin(2 * M_PI * 55 * t) * (0.6 + 0.4 * std::sin(2 * M_PI * 0.25 * t));
            const double pad = 0.2 *
                               (std::sin(2 * M_PI * 440 * t) + std::sin(2 * M_PI * 554.37 * t + 0.3) +
                                std::sin(2 * M_PI * 659.25 * t + 0.7)) *
                               (0.5 + 0.5 * std::sin(2 * M_PI * 0.1 * t));
            signal[0][n] = static_cast<float>(kick + bass + pad);
            signal[1][n] = static_cast<float>(kick + 0.8 * bass + pad * 0.9);
        }
    }
    return signal[channel];
}

void BM_ProcessSample(benchmark::State& state) {
    CompressorEngine engine;
    engine.setSampleRate(44100);
    const std::vector<float>& in = programSignal(0);
    std::size_t n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(engine.processSample(in[n], 0.5f, 0));
        if (++n == in.size()) n = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProcessSample);

void runBlocks(benchmark::State& state, bool silence) {
    const int block = static_cast<int>(state.range(0));
    CompressorEffect effect(benchHost);
    effect.setParameter(kCompression, 0.5f);
    std::vector<float> zeros(static_cast<std::size_t>(block), 0.0f);
    std::vector<float> out[2] = {std::vector<float>(block), std::vector<float>(block)};
    float* outputs[2] = {out[0].data(), out[1].data()};
    const std::size_t length = programSignal(0).size() - static_cast<std::size_t>(block);
    std::size_t position = 0;
    for (auto _ : state) {
        float* inputs[2];
        for (int ch = 0; ch < 2; ++ch)
            inputs[ch] = silence ? zeros.data() : const_cast<float*>(programSignal(ch).data()) + position;
        effect.processReplacing(inputs, outputs, block);
        benchmark::DoNotOptimize(out[0].data());
        position += static_cast<std::size_t>(block);
        if (position > length) position = 0;
    }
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
    if (path == 2 && !CompressorEngine::processorHasFusedMultiplyAdd()) {
        state.SkipWithError("no fused multiply-add here");
        return;
    }
    constexpr int block = 512;
    AudioLoopFields f;
    f.fOnOff = 1.0f;
    f.fCompression = 0.5f;
    f.peakHoldSamples = peakHoldSamplesForRate(44100.0f);
    CompressorEngine engine;
    engine.setSampleRate(44100);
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
BENCHMARK(BM_LoopPathProgram)->Arg(0)->Arg(1)->Arg(2);
BENCHMARK(BM_LoopPathSilence)->Arg(0)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
