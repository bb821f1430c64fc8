// Built into the out-of-memory test and into a build of the module for it: on request the effect's
// editor cannot be allocated, as when memory runs out.
#pragma once

extern "C" __attribute__((visibility("default"))) void tamberlowRefuseEditorAllocation(bool refuse);
