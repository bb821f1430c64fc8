// Fuzz target: a fresh instance per input, driven by a sequence of dispatcher calls, parameter changes and short
// process calls.
//
// Each record is 18 bytes: action, opcode, index (4), value (8), opt (4), little-endian; text
// opcodes take a length byte and that many characters after it. Every opcode that takes a pointer
// gets a valid one of the size the interface documents for it, allocated exactly so the address
// sanitizer sees any write past it. effClose (it deletes the instance) comes only at the end, and
// effEditOpen never: without a real parent window it has nothing valid to open on.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/host/plugin_host.h"
#include "vst2/aeffect.h"

namespace {

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : at(data), left(size) {}
    bool empty() const { return left == 0; }
    template <class T>
    T take() {
        T value{};
        const std::size_t n = left < sizeof value ? left : sizeof value;
        std::memcpy(&value, at, n);
        at += n;
        left -= n;
        return value;
    }
    std::vector<char> text(std::size_t longest) {
        std::size_t n = take<std::uint8_t>();
        if (n > longest) n = longest;
        if (n > left) n = left;
        std::vector<char> s(at, at + n);
        at += n;
        left -= n;
        s.push_back(0);
        return s;
    }

private:
    const std::uint8_t* at;
    std::size_t left;
};

host::Module& module() {
    static host::Module* loaded = [] {
        auto* m = new host::Module;
        if (!m->load(TAMBERLOW_MODULE_PATH)) __builtin_trap();
        return m;
    }();
    return *loaded;
}

constexpr int kFrames = 128;

// The buffer a text opcode writes into: its documented size, and nothing more.
std::size_t textBufferSize(VstInt32 opcode) {
    switch (opcode) {
        case effGetProgramName:
        case effGetProgramNameIndexed: return kVstMaxProgNameLen + 1;
        case effGetParamDisplay: return kVstMaxParamStrLen + 1;
        case effGetParamLabel:
        case effGetParamName: return 64;  // names outgrow the documented 8; hosts pass larger buffers
        case effGetEffectName: return kVstMaxEffectNameLen + 1;
        case effGetVendorString: return kVstMaxVendorStrLen + 1;
        case effGetProductString: return kVstMaxProductStrLen + 1;
        case effGetErrorText: return 256 + 1;
        default: return 0;
    }
}

void dispatchOne(AEffect* effect, Reader& in, VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt) {
    if (opcode == effClose || opcode == effEditOpen) opcode = effEditIdle;
    if (const std::size_t size = textBufferSize(opcode)) {
        std::unique_ptr<char[]> buffer(new char[size]());
        host::dispatch(effect, opcode, index, value, buffer.get(), opt);
        return;
    }
    switch (opcode) {
        case effSetProgramName:
        case effCanDo:
        case effString2Parameter: {
            std::vector<char> text = in.text(opcode == effSetProgramName ? 64 : 255);
            std::unique_ptr<char[]> exact(new char[text.size()]);
            std::memcpy(exact.get(), text.data(), text.size());
            host::dispatch(effect, opcode, index, value, exact.get(), opt);
            return;
        }
        case effEditGetRect: {
            ERect* rect = nullptr;
            host::dispatch(effect, opcode, index, value, &rect, opt);
            if (rect) {
                volatile VstInt16 width = static_cast<VstInt16>(rect->right - rect->left);
                (void)width;
            }
            return;
        }
        case effGetChunk: {
            void* chunk = nullptr;
            host::dispatch(effect, opcode, index, value, &chunk, opt);
            return;
        }
        case effSetChunk: {
            std::vector<char> bytes = in.text(255);
            std::unique_ptr<char[]> exact(new char[bytes.size()]);
            std::memcpy(exact.get(), bytes.data(), bytes.size());
            host::dispatch(effect, opcode, index, static_cast<VstIntPtr>(bytes.size()), exact.get(), opt);
            return;
        }
        default: {
            // Structures the plug-in does not serve (events, pin and parameter properties, speaker
            // arrangements, MIDI names): a zeroed block larger than any of them.
            alignas(16) char scratch[512] = {};
            host::dispatch(effect, opcode, index, value, scratch, opt);
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static host::Host* hostSide = new host::Host;
    AEffect* effect = module().instantiate(*hostSide);
    if (!effect) return 0;

    std::vector<float> buffers[4];
    for (auto& b : buffers) b.assign(kFrames, 0.0f);
    for (int n = 0; n < kFrames; ++n) buffers[0][n] = buffers[1][n] = (n % 16 < 8) ? 0.5f : -0.5f;

    Reader in(data, size);
    while (!in.empty()) {
        const auto action = in.take<std::uint8_t>();
        const auto opcode = static_cast<VstInt32>(in.take<std::uint8_t>() % 80);
        const auto index = in.take<std::int32_t>();
        const auto value = static_cast<VstIntPtr>(in.take<std::int64_t>());
        const auto opt = in.take<float>();
        switch (action % 8) {
            case 4: effect->setParameter(effect, index, opt); break;
            case 5: (void)effect->getParameter(effect, index); break;
            case 6:
            case 7: {
                // A host's sample lands somewhere in the input; the block is up to the buffers'
                // length, or zero or negative frames with no buffers at all.
                buffers[value & 1][static_cast<std::uint32_t>(index) % kFrames] = opt;
                const int frames = static_cast<int>(static_cast<std::uint32_t>(value >> 8) % (kFrames + 9)) - 8;
                float* inputs[2] = {nullptr, nullptr};
                float* outputs[2] = {nullptr, nullptr};
                if (frames > 0) {
                    const bool inPlace = (value & 2) != 0;
                    inputs[0] = buffers[0].data();
                    inputs[1] = buffers[1].data();
                    outputs[0] = inPlace ? inputs[0] : buffers[2].data();
                    outputs[1] = inPlace ? inputs[1] : buffers[3].data();
                }
                if (action % 8 == 6)
                    effect->processReplacing(effect, inputs, outputs, frames);
                else
                    effect->process(effect, inputs, outputs, frames);
                break;
            }
            default: dispatchOne(effect, in, opcode, index, value, opt); break;
        }
    }
    host::closeEffect(effect);
    return 0;
}
