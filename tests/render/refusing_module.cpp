// A stand-in module whose VST 2 entry answers every host with no instance, as a plug-in that refuses does.
#include "vst2/aeffect.h"

extern "C" __attribute__((visibility("default"))) AEffect* refusingEntry(audioMasterCallback) __asm__("main");

AEffect* refusingEntry(audioMasterCallback) { return nullptr; }
