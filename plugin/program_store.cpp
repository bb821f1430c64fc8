// The effect's parameter and program operations: storing values, their texts, and the one program.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugin/compressor_effect.h"
#include "vst2/aeffeditor.h"

const CompressorEffect::ParameterFields CompressorEffect::kParameterFields[kNumParams] = {
    {kInputGain, &CompressorProgram::fInputGain, &CompressorEffect::fInputGain, &CompressorEffect::inputGainLinear},
    {kOutputGain, &CompressorProgram::fOutputGain, &CompressorEffect::fOutputGain, &CompressorEffect::outputGainLinear},
    {kCompression, &CompressorProgram::fCompression, &CompressorEffect::fCompression, nullptr},
    {kOnOff, &CompressorProgram::fOnOff, &CompressorEffect::fOnOff, nullptr},
};

const CompressorEffect::ParameterFields* CompressorEffect::fieldsOf(VstInt32 index) {
    for (const ParameterFields& fields : kParameterFields)
        if (fields.index == index) return &fields;
    return nullptr;
}

void CompressorEffect::setParameter(VstInt32 index, float value) {
    // Stored, a NaN or infinity would poison every later output sample and the host's mix with it.
    if (!std::isfinite(value)) return;
    if (const ParameterFields* fields = fieldsOf(index)) {
        constexpr auto relaxed = std::memory_order_relaxed;
        (programs[curProgram].*fields->record).store(value, relaxed);
        (this->*fields->current).store(value, relaxed);
        if (const auto derive = kParameterTable[index].derivedValue)
            (this->*fields->derived).store(derive(value), relaxed);
    }
    if (editor) {
        editor->postUpdate();
        editor->setParameter(index, value);
    }
}

float CompressorEffect::getParameter(VstInt32 index) {
    const ParameterFields* fields = fieldsOf(index);
    return fields ? (this->*fields->current).load(std::memory_order_relaxed) : 0.0f;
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
    curProgram = program;
    const CompressorProgram& record = programs[curProgram];
    // In the record's order, not the index order.
    for (const ParameterFields& fields : kParameterFields)
        setParameter(fields.index, (record.*fields.record).load(std::memory_order_relaxed));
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
