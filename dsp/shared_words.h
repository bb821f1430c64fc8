// Relaxed whole-word reads and writes of the floats another thread shares with the audio thread.
#pragma once

#include <atomic>
#include <type_traits>

#include "dsp/compiler.h"

// What std::atomic<float>'s load and store do, one relaxed 32-bit access, but by the builtin itself: the
// processing code is also compiled for other instruction sets, and such a compilation must instantiate no
// member of std::atomic, whose out-of-line copies (an unoptimised build makes them) are weak symbols that every
// other object defines too; the linker may keep either. The float is the atomic's only member, so the two share
// an address.
static_assert(sizeof(std::atomic<float>) == sizeof(float) && std::is_standard_layout_v<std::atomic<float>>);

TAMBERLOW_ALWAYS_INLINE float loadRelaxed(const std::atomic<float>& word) {
#if defined(__GNUC__) || defined(__clang__)
    float value;
    __atomic_load(reinterpret_cast<const float*>(&word), &value, __ATOMIC_RELAXED);
    return value;
#else
    return word.load(std::memory_order_relaxed);
#endif
}

TAMBERLOW_ALWAYS_INLINE void storeRelaxed(std::atomic<float>& word, float value) {
#if defined(__GNUC__) || defined(__clang__)
    __atomic_store(reinterpret_cast<float*>(&word), &value, __ATOMIC_RELAXED);
#else
    word.store(value, std::memory_order_relaxed);
#endif
}
