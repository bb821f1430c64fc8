// CompressorEngine::Block: the engine's block form in plain C++, one channel's sample at a time; what builds without
// SSE2 run, and what the SSE2 block is held to, bit for bit.
#pragma once

#include <cstdint>

#include "dsp/compiler.h"
#include "dsp/compressor_engine.h"

class CompressorEngine::Block {
public:
    explicit Block(CompressorEngine& owner)
        : engine(owner), c(owner.coefficients()), lanes{owner.channels[0], owner.channels[1]} {}

    // One sample of one channel. The channel is a template argument so that both channels' states stay in
    // registers.
    template <int Channel>
    TAMBERLOW_ALWAYS_INLINE float process(float input, float amount) {
        if (!engine.knee.madeFor(amount)) engine.knee.renew(amount);
        ChannelState& s = lanes[Channel];
        const float out = filterAndGain(input, c, s.highPassState, s.lowPassState, s.gain);
        s.envelope = envelopeStep(out, s.envelope, c);
        // A negative envelope falls through every region (its pattern lies above 0x7F800000) to settle(), which
        // keeps it non-negative before anything reads it, so the common paths carry no extra step.
        if (!engine.regionGain(bitsOf(s.envelope), s.gain)) engine.settle(s);
        return out;
    }

    // Stores the states back.
    void finish() {
        engine.channels[0] = lanes[0];
        engine.channels[1] = lanes[1];
    }

private:
    CompressorEngine& engine;
    const Coefficients<float> c;
    ChannelState lanes[kNumChannels];
};
