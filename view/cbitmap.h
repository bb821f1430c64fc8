// CBitmap: a reference-counted 24-bit image loaded by resource ID, drawn opaquely one rectangle at a time.
//
// Public API:
//   CBitmap(int resourceId)   loads the module's bitmap resource (Linux: the embedded .bmp found by
//                             findEmbeddedBitmap; Windows: the BITMAP resource of hInstance). A missing or
//                             unreadable resource gives a 0 x 0 bitmap that draws nothing.
//   CBitmap(int width, int height, const uint8_t* rgb)   an image from memory (rows top down, R G B),
//                             for tests; a null rgb gives black.
//   getWidth(), getHeight()
//   remember() / forget()     the count starts at 1; forget() at 1 deletes the bitmap
//   getNbReference()          the current count
//   pixel(x, y)               pointer to the R G B bytes of one pixel (tests)
//   draw(context, dest, offset)   copies the image part starting at offset to dest, opaquely, clipped
//   CBitmap::liveCount()      bitmaps alive in the module, for leak checks in tests
//   decodeBmp(bytes, size, hasFileHeader, ...)   the reader: 24-bit uncompressed only, either row order
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "view/view_types.h"

class CDrawContext;

class CBitmap {
public:
    explicit CBitmap(int resourceId);
    CBitmap(int width, int height, const std::uint8_t* rgb);

    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    int getWidth() const { return width; }
    int getHeight() const { return height; }
    const std::uint8_t* pixel(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }

    void remember() { ++references; }
    void forget();  // deletes this bitmap when the last reference goes
    int getNbReference() const { return references; }

    void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint());

    static int liveCount() { return live.load(std::memory_order_relaxed); }

    // Reads a 24-bit uncompressed BMP (bottom-up or top-down) into top-down R G B rows; false otherwise.
    static bool decodeBmp(const std::uint8_t* bytes, std::size_t size, bool hasFileHeader, int& width, int& height,
                          std::vector<std::uint8_t>& rgb);

private:
    ~CBitmap();  // only forget() ends a bitmap: every holder releases its own reference

    int width = 0;
    int height = 0;
    int references = 1;
    std::vector<std::uint8_t> rgb;  // width * height * 3 bytes

    static std::atomic<int> live;
};
