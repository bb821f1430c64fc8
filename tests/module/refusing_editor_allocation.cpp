// The allocation the out-of-memory tests refuse: the effect's editor, while armed.
#include "tests/module/refusing_editor_allocation.h"

#include <cstddef>
#include <new>

#include "editor/compressor_editor.h"

namespace {
bool refuseEditor = false;
}  // namespace

void tamberlowRefuseEditorAllocation(bool refuse) { refuseEditor = refuse; }

// The effect allocates its parts with the non-throwing form; refuse the editor's size while armed.
// Everything else comes from the ordinary operator new, so the ordinary delete matches it.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (refuseEditor && size == sizeof(CompressorEditor)) return nullptr;
    try {
        return ::operator new(size);
    } catch (...) { return nullptr; }
}
