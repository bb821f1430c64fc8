// A ring of chunks passed from the reader to the plug-in instances and on to the caller, one lock for the
// hand-overs (a few thousand per ten minutes of audio), the work itself outside it.
#include "tools/render/render_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace render {

namespace {

// About 370 ms at 44.1 kHz: few hand-overs, and a chunk's buffers still fit in a core's cache.
constexpr std::size_t kChunkFrames = 16384;
constexpr int kChunksInFlight = 4;

using Planar = std::vector<std::vector<float>>;

struct Chunk {
    enum class State { kFree, kRead, kProcessed };
    State state = State::kFree;
    std::size_t sequence = 0;  // which chunk of the file this is
    int instancesLeft = 0;     // instances still processing it
    bool last = false;         // nothing follows
    std::vector<int> blocks;   // frames of each processing call, as they were read
    std::size_t frames = 0;
    std::vector<float> interleaved;
    Planar inputs, outputs, references;
};

// Points `to` at each channel from `offset` on.
void point(std::vector<float*>& to, Planar& channels, std::size_t offset) {
    to.resize(channels.size());
    for (std::size_t c = 0; c < channels.size(); ++c) to[c] = channels[c].data() + offset;
}

}  // namespace

RenderPipeline::RenderPipeline(AudioSource& audio, int blockSize, int inputs, int outputs)
    : source(audio), block(blockSize), inputCount(inputs), outputCount(outputs) {}

bool RenderPipeline::run(const Process& main, const Process& reference, const Consume& consume) {
    const int channels = source.channels;
    const std::size_t blocksPerChunk = std::max<std::size_t>(1, kChunkFrames / static_cast<std::size_t>(block));
    const std::size_t chunkFrames = blocksPerChunk * static_cast<std::size_t>(block);
    std::vector<Chunk> ring(kChunksInFlight);
    for (Chunk& c : ring) {
        c.interleaved.resize(chunkFrames * static_cast<std::size_t>(channels));
        c.inputs.assign(inputCount, std::vector<float>(chunkFrames, 0.0f));
        c.outputs.assign(outputCount, std::vector<float>(chunkFrames, 0.0f));
        if (reference) c.references.assign(outputCount, std::vector<float>(chunkFrames, 0.0f));
        c.blocks.reserve(blocksPerChunk);
    }

    // One condition for each kind of waiter, so that a hand-over wakes only the stage that takes it.
    std::mutex mutex;
    std::condition_variable freed, read, processed;
    bool stopped = false;
    auto conditionFor = [&](Chunk::State state) -> std::condition_variable& {
        return state == Chunk::State::kFree ? freed : state == Chunk::State::kRead ? read : processed;
    };
    // Waits until chunk `sequence` is in `state`; false when the render stopped instead.
    auto await = [&](std::size_t sequence, Chunk::State state) {
        Chunk& c = ring[sequence % ring.size()];
        std::unique_lock<std::mutex> lock(mutex);
        conditionFor(state).wait(lock, [&] { return stopped || (c.state == state && c.sequence == sequence); });
        return !stopped;
    };
    auto hand = [&](Chunk& c, Chunk::State state) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            c.state = state;
        }
        conditionFor(state).notify_all();
    };

    std::thread reader([&] {
        for (std::size_t sequence = 0;; ++sequence) {
            Chunk& c = ring[sequence % ring.size()];
            // The slot is free once the chunk a ring earlier has been consumed.
            if (sequence >= ring.size() && !await(sequence - ring.size(), Chunk::State::kFree)) return;
            // A read comes back short only at the end of the file (or on an error, which also ends it); the
            // plug-in gets full blocks and then the rest, as a block-by-block loop would give them.
            c.frames = source.read(c.interleaved.data(), chunkFrames);
            c.last = c.frames < chunkFrames;
            c.blocks.clear();
            for (std::size_t done = 0; done < c.frames; done += static_cast<std::size_t>(block))
                c.blocks.push_back(static_cast<int>(std::min(c.frames - done, static_cast<std::size_t>(block))));
            // A mono file feeds both inputs.
            for (int ch = 0; ch < 2; ++ch) {
                float* to = c.inputs[ch].data();
                const float* from = c.interleaved.data() + (channels == 1 ? 0 : ch);
                for (std::size_t n = 0; n < c.frames; ++n) to[n] = from[n * channels];
            }
            {
                std::lock_guard<std::mutex> lock(mutex);
                c.sequence = sequence;
                c.instancesLeft = reference ? 2 : 1;
                c.state = Chunk::State::kRead;
            }
            read.notify_all();
            if (c.last) return;
        }
    });

    // Each instance takes every chunk in order; the last one done passes it on.
    auto instance = [&](const Process& process, bool isReference) {
        std::vector<float*> in, out;
        for (std::size_t sequence = 0;; ++sequence) {
            if (!await(sequence, Chunk::State::kRead)) return;
            Chunk& c = ring[sequence % ring.size()];
            std::size_t offset = 0;
            for (int frames : c.blocks) {
                point(in, c.inputs, offset);
                point(out, isReference ? c.references : c.outputs, offset);
                process(in.data(), out.data(), frames);
                offset += static_cast<std::size_t>(frames);
            }
            const bool last = c.last;
            bool passOn = false;
            {
                std::lock_guard<std::mutex> lock(mutex);
                passOn = --c.instancesLeft == 0;
                if (passOn) c.state = Chunk::State::kProcessed;
            }
            if (passOn) processed.notify_all();
            if (last) return;
        }
    };
    std::thread mainThread(instance, std::cref(main), false);
    std::thread referenceThread;
    if (reference) referenceThread = std::thread(instance, std::cref(reference), true);

    bool ok = true;
    std::vector<float*> in, out, ref;
    for (std::size_t sequence = 0;; ++sequence) {
        if (!await(sequence, Chunk::State::kProcessed)) break;
        Chunk& c = ring[sequence % ring.size()];
        if (c.frames > 0) {
            point(in, c.inputs, 0);
            point(out, c.outputs, 0);
            point(ref, reference ? c.references : c.outputs, 0);
            ok = consume(in.data(), out.data(), ref.data(), c.frames);
        }
        const bool last = c.last;
        hand(c, Chunk::State::kFree);
        if (!ok) {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stopped = true;
            }
            for (auto* condition : {&freed, &read, &processed}) condition->notify_all();
            break;
        }
        if (last) break;
    }
    reader.join();
    mainThread.join();
    if (referenceThread.joinable()) referenceThread.join();
    return ok;
}

}  // namespace render
