// The Win32 back end's one module-wide value: the module handle its bitmaps and window class belong to.
//
//   extern void* hInstance    set by the module's DllMain; null in a program without one, where the back end
//                             uses the module that holds its own code
#pragma once

extern void* hInstance;
