// The render's stages on threads of their own: reading the file (and splitting its channels), each plug-in
// instance, and on the calling thread whatever the caller does with the results (analysis and writing).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "tools/render/audio_io.h"

namespace render {

// Moves the audio through in chunks of whole blocks, a few chunks in flight, so the plug-in gets exactly the
// calls a single loop would make (full blocks, the last one short) while the stages overlap.
class RenderPipeline {
public:
    // One processing call: `frames` of planar inputs to planar outputs.
    using Process = std::function<void(float** inputs, float** outputs, int frames)>;
    // A chunk's results, in order, on the calling thread: the file's channels as read (planar), the main
    // instance's outputs and the reference instance's (the outputs themselves when there is no reference
    // pass). False stops the render.
    using Consume = std::function<bool(const float* const* inputs, const float* const* outputs,
                                       const float* const* references, std::size_t frames)>;

    RenderPipeline(AudioSource& source, int blockSize, int inputCount, int outputCount);

    // `reference` may be empty. Returns false when `consume` did.
    bool run(const Process& main, const Process& reference, const Consume& consume);

private:
    AudioSource& source;
    int block;
    int inputCount;
    int outputCount;
};

}  // namespace render
