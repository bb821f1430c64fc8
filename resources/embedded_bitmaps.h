// The seven panel BMP files compiled into the Linux module, found by their resource ID.
#pragma once

#include <cstddef>

struct EmbeddedBitmap {
    int id;
    const unsigned char* bytes;
    std::size_t size;
};  // the whole .bmp file

const EmbeddedBitmap* findEmbeddedBitmap(int id);  // null when there is no such resource
