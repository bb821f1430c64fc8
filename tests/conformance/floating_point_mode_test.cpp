// The host's floating-point mode survives every call into the module: a plug-in may change it for a block but must put
// it back.
#include <gtest/gtest.h>

#if defined(__SSE__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

#include <cmath>

#include "tests/conformance/conformance_support.h"

namespace conformance {
namespace {

#if defined(__SSE__) || defined(_M_X64)
// Control bits of MXCSR: rounding, flush-to-zero, denormals-are-zero and the exception masks. The
// six status bits are sticky flags that any arithmetic may raise, so they are not compared.
constexpr unsigned kControlBits = 0xFFC0u;

TEST(FloatingPointMode, EveryCallLeavesTheHostsModeAsItWas) {
    const unsigned saved = _mm_getcsr();
    const struct {
        const char* name;
        unsigned mxcsr;
    } modes[] = {
        {"default", 0x1F80u},
        {"host flushes to zero and treats denormals as zero", 0x9FC0u},
        {"host rounds toward zero", 0x7F80u},
        {"host rounds down, flush to zero off", 0x3F80u},
    };
    const Stereo input = programSignal(9000, 44100.0f, 47);
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.name);
        Instance fx;
        Stereo output(input.frames());
        auto check = [&](const char* call) {
            const unsigned now = _mm_getcsr();
            EXPECT_EQ(now & kControlBits, mode.mxcsr & kControlBits) << "after " << call;
            _mm_setcsr(mode.mxcsr);
        };
        _mm_setcsr(mode.mxcsr);
        std::size_t offset = 0;
        for (VstInt32 frames : {0, 1, 64, 512, 4096, 7}) {
            processBlock(fx, input, output, offset, frames, Callback::Replacing);
            check("processReplacing");
            processBlock(fx, input, output, offset, frames, Callback::Accumulating);
            check("process");
            offset += static_cast<std::size_t>(frames);
        }
        fx.setParameter(1, 0.8f);
        check("setParameter");
        (void)fx.getParameter(1);
        check("getParameter");
        fx.setSampleRate(48000.0f);
        check("effSetSampleRate");
        char text[64] = {};
        fx.dispatch(effGetParamDisplay, 1, 0, text);
        check("effGetParamDisplay");
        fx.dispatch(effEditIdle);
        check("effEditIdle");
        fx.dispatch(effMainsChanged, 0, 1);
        check("effMainsChanged");
        _mm_setcsr(saved);
    }
    _mm_setcsr(saved);
}
#endif

}  // namespace
}  // namespace conformance
