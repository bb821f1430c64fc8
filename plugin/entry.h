// The VST 2 entry under its C++ name; the module exports it as the plain symbol "main".
#pragma once

#include "vst2/aeffect.h"

#if defined(_WIN32)
// The module-definition file maps the export "main" to this name.
extern "C" AEffect* VSTCALLBACK tamberlowPluginMain(audioMasterCallback audioMaster);
#else
// A C++ function cannot be called main; the assembler label gives the symbol that name.
extern "C" __attribute__((visibility("default"))) AEffect* tamberlowPluginMain(audioMasterCallback audioMaster) __asm__(
    "main");
#endif
