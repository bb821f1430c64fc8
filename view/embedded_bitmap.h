// The Linux back ends' bitmap resources: the .bmp files embedded into the module, found by resource ID.
#pragma once

#include "resources/embedded_bitmaps.h"
#include "view/platform.h"

namespace view_platform {

// The whole file of the embedded bitmap with this ID, or size 0 when there is none.
inline BitmapBytes embeddedBitmap(int resourceId) {
    const EmbeddedBitmap* embedded = findEmbeddedBitmap(resourceId);
    return embedded ? BitmapBytes{embedded->bytes, embedded->size, true} : BitmapBytes{};
}

}  // namespace view_platform
