// Entry points of the host's check groups, one per command of the test host.
#pragma once

#include <string>

namespace winhost {

// Boundary checks of the module at modulePath; with writeReference the rendered input and output are
// written to referenceDir instead of being compared with the files there.
int runBoundaryChecks(const std::string& modulePath, const std::string& referenceDir, bool writeReference);

#if defined(_WIN32)
// Version resource and the seven bitmap resources, compared with the BMP files in resourceDir.
int runResourceChecks(const std::string& modulePath, const std::string& resourceDir);
// The editor in a window of this host, driven by synthesized mouse input; screenshots are written to
// outputDir and compared with the Linux build's in referenceDir.
int runEditorChecks(const std::string& modulePath, const std::string& referenceDir, const std::string& outputDir);
#endif

}  // namespace winhost
