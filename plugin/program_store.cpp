// The effect's parameter and program operations: storing values, their texts, and the one program.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugin/compressor_effect.h"
#include "vst2/aeffeditor.h"

void CompressorEffect::setParameter(VstInt32 index, float value) {
    // Stored, a NaN or infinity would poison every later output sample and the host's mix with it.
    if (!std::isfinite(value)) return;
    constexpr auto relaxed = std::memory_order_relaxed;
    CompressorProgram& program = programs[curProgram];
    switch (index) {
        case kCompression:
            program.fCompression.store(value, relaxed);
            fCompression.store(value, relaxed);
            break;
        case kInputGain:
            program.fInputGain.store(value, relaxed);
            fInputGain.store(value, relaxed);
            inputGainLinear.store(trimGainLinear(value), relaxed);
            break;
        case kOutputGain:
            program.fOutputGain.store(value, relaxed);
            fOutputGain.store(value, relaxed);
            outputGainLinear.store(trimGainLinear(value), relaxed);
            break;
        case kOnOff:
            program.fOnOff.store(value, relaxed);
            fOnOff.store(value, relaxed);
            break;
        default: break;
    }
    if (editor) {
        editor->postUpdate();
        editor->setParameter(index, value);
    }
}

float CompressorEffect::getParameter(VstInt32 index) {
    constexpr auto relaxed = std::memory_order_relaxed;
    switch (index) {
        case kCompression: return fCompression.load(relaxed);
        case kInputGain: return fInputGain.load(relaxed);
        case kOutputGain: return fOutputGain.load(relaxed);
        case kOnOff: return fOnOff.load(relaxed);
        default: return 0.0f;
    }
}

void CompressorEffect::getParameterName(VstInt32 index, char* text) {
    if (isParameterIndex(index)) std::strcpy(text, kParameterTable[index].name);
}

void CompressorEffect::getParameterLabel(VstInt32 index, char* label) {
    if (isParameterIndex(index)) std::strcpy(label, kParameterTable[index].label);
}

void CompressorEffect::getParameterDisplay(VstInt32 index, char* text) {
    if (isParameterIndex(index)) formatParameterDisplay(kParameterTable[index].display, getParameter(index), text);
}

void CompressorEffect::setProgram(VstInt32 program) {
    constexpr auto relaxed = std::memory_order_relaxed;
    curProgram = program;
    const CompressorProgram& p = programs[curProgram];
    // The record's order, not the index order.
    setParameter(kInputGain, p.fInputGain.load(relaxed));
    setParameter(kOutputGain, p.fOutputGain.load(relaxed));
    setParameter(kCompression, p.fCompression.load(relaxed));
    setParameter(kOnOff, p.fOnOff.load(relaxed));
}

void CompressorEffect::setProgramName(char* name) {
    // The record holds 23 characters; a longer name from the host is cut, never written past the field,
    // and never read past those 23 either: the host's text need not be terminated within its buffer.
    char* field = programs[curProgram].name;
    std::size_t length = 0;
    while (length < kProgramNameSize - 1 && name[length] != 0) ++length;
    std::memmove(field, name, length);
    field[length] = 0;
}

void CompressorEffect::getProgramName(char* name) {
    const char* stored = programs[curProgram].name;
    // The stored name is "Init" here, so the text is "Init" and the program's number counted from 1.
    if (std::strcmp(stored, "Init") == 0)
        std::snprintf(name, kProgramNameSize, "Init %d", static_cast<int>(curProgram + 1));
    else
        std::strcpy(name, stored);
}

bool CompressorEffect::getProgramNameIndexed(VstInt32 /*category*/, VstInt32 index, char* text) {
    if (index < 0 || index >= kNumPrograms) return false;
    std::strcpy(text, programs[index].name);
    return true;
}
