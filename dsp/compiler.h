// What the dsp code asks of the compiler: forced inlining or none, a branch hint, and whether the SSE2 block path is
// built.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
// Also keeps a function out of the objects that inline it: a processor-specific compilation must not emit
// copies of shared inline functions (see audio_loop_fused.cpp).
#define TAMBERLOW_ALWAYS_INLINE inline __attribute__((always_inline))
// A function kept out of its callers, so that their frames stay small.
#define TAMBERLOW_NOINLINE __attribute__((noinline))
// Code layout only: the expected branch falls through.
#define TAMBERLOW_LIKELY(condition) __builtin_expect(!!(condition), 1)
// A type whose accesses may alias any object's, as char's do.
#define TAMBERLOW_MAY_ALIAS __attribute__((may_alias))
#else
#define TAMBERLOW_ALWAYS_INLINE inline
#define TAMBERLOW_NOINLINE
#define TAMBERLOW_LIKELY(condition) (condition)
#define TAMBERLOW_MAY_ALIAS
#endif

// SSE2 is part of every x86 build (the 32-bit one is compiled for it); elsewhere the block path runs
// channel by channel in plain C++.
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <immintrin.h>
#define TAMBERLOW_STEREO_SSE2 1
#endif
