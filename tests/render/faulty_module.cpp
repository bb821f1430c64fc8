// A stand-in stereo module that passes its input through and then fails as TAMBERLOW_TEST_FAULT says, for the
// renderer's error paths:
//   null-dispatcher  the entry returns a record without a dispatcher
//   signal:N         the third processing call raises signal N, as a crashing plug-in or a user's kill would
//   create:PATH      the first processing call writes PATH, as another program might while the render runs
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vst2/aeffect.h"

namespace {

int raiseAtCall = -1;
int signalToRaise = 0;
const char* fileToCreate = nullptr;
int calls = 0;

VstIntPtr dispatcher(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }
void setParameter(AEffect*, VstInt32, float) {}
float getParameter(AEffect*, VstInt32) { return 0.0f; }

void processReplacing(AEffect*, float** inputs, float** outputs, VstInt32 frames) {
    ++calls;
    if (calls == 1 && fileToCreate) {
        if (std::FILE* file = std::fopen(fileToCreate, "w")) {
            std::fputs("theirs", file);
            std::fclose(file);
        }
    }
    if (calls == raiseAtCall) raise(signalToRaise);
    for (int c = 0; c < 2; ++c) std::memcpy(outputs[c], inputs[c], sizeof(float) * static_cast<std::size_t>(frames));
}

AEffect record;

}  // namespace

extern "C" __attribute__((visibility("default"))) AEffect* faultyEntry(audioMasterCallback) __asm__("main");

AEffect* faultyEntry(audioMasterCallback) {
    const char* fault = std::getenv("TAMBERLOW_TEST_FAULT");
    fault = fault ? fault : "";
    record = AEffect{};
    record.magic = kEffectMagic;
    record.dispatcher = std::strcmp(fault, "null-dispatcher") == 0 ? nullptr : dispatcher;
    record.setParameter = setParameter;
    record.getParameter = getParameter;
    record.numInputs = 2;
    record.numOutputs = 2;
    record.flags = effFlagsCanReplacing;
    record.processReplacing = processReplacing;
    if (std::strncmp(fault, "signal:", 7) == 0) {
        raiseAtCall = 3;
        signalToRaise = std::atoi(fault + 7);
    }
    if (std::strncmp(fault, "create:", 7) == 0) fileToCreate = fault + 7;
    return &record;
}
