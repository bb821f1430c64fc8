// The module's entry points: the VST 2 entry exported as "main", and DllMain on Windows.
#include "plugin/entry.h"
#include "plugin/compressor_effect.h"

#include <new>

AEffect* VSTCALLBACK tamberlowPluginMain(audioMasterCallback audioMaster) {
    if (!audioMaster) return nullptr;
    if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
    CompressorEffect* effect = new (std::nothrow) CompressorEffect(audioMaster);
    if (!effect) return nullptr;
    if (outOfMemory.load()) {
        delete effect;
        return nullptr;
    }
    return effect->getAeffect();
}

#if defined(_WIN32)
#include <windows.h>

#include "view/platform_win32.h"

// The Win32 back end's hInstance: the editor's bitmaps and window class come from this module, not the host.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
    hInstance = instance;
    return TRUE;
}
#endif
