// Linked into every Linux module: what the statically linked C++ runtime reserves is given back at unload.
#include <cstddef>  // the C++ runtime's own configuration, which says whether it is libstdc++

#if defined(__GLIBCXX__) && !defined(_WIN32)
// The statically linked C++ runtime reserves a pool for exceptions when the module loads and never
// frees it; a host that unloads and reloads the module (a plug-in scan does) would lose it each time.
namespace __gnu_cxx {
void __freeres() noexcept;
}
namespace {
__attribute__((destructor)) void releaseRuntimeReserves() { __gnu_cxx::__freeres(); }
}  // namespace
#endif
