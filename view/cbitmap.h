// CBitmap: a reference-counted 24-bit image loaded by resource ID, drawn opaquely one rectangle at a time.
//
// Public API:
//   CBitmap(int resourceId)   finds the module's bitmap resource (Linux: the embedded .bmp found by
//                             findEmbeddedBitmap; Windows: the BITMAP resource of hInstance) and reads its size
//                             from the header; the pixels are decoded on first use. A missing or unreadable
//                             resource gives a 0 x 0 bitmap that draws nothing.
//   CBitmap(int width, int height, const uint8_t* rgb)   an image from memory (rows top down, R G B),
//                             for tests; a null rgb gives black.
//   getWidth(), getHeight()   from the header: no decoding
//   remember() / forget()     the count starts at 1; forget() at 1 deletes the bitmap. Each CBitmap has its
//                             own count, whoever else shows the same resource
//   getNbReference()          the current count
//   pixel(x, y)               pointer to the R G B bytes of one pixel; null when the bitmap has no pixels
//   draw(context, dest, offset)   copies the image part starting at offset to dest, opaquely, clipped
//   CBitmap::liveCount()      bitmaps alive in the module, for leak checks in tests
//   decodeBmp(bytes, size, hasFileHeader, ...)   the reader: 24-bit uncompressed only, either row order
//
// Pixels of a resource are decoded once per module and shared by every CBitmap of that resource that is
// alive; the last one to go frees them, and a later one decodes again. Any thread may load and draw
// bitmaps (one thread per CBitmap's holder, as with any object); the first use takes a module-wide lock,
// which the audio thread never reaches. CBitmap::decodeCount() (decodes so far) and
// CBitmap::liveImageCount() (decoded resource images alive) let tests see it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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
    const std::uint8_t* pixel(int x, int y) const;

    void remember() { ++references; }
    void forget();  // deletes this bitmap when the last reference goes
    int getNbReference() const { return references; }

    void draw(CDrawContext* context, const CRect& dest, const CPoint& offset = CPoint());

    static int liveCount() { return live.load(std::memory_order_relaxed); }
    static int decodeCount();
    static int liveImageCount();

    // Reads a 24-bit uncompressed BMP (bottom-up or top-down) into top-down R G B rows; false otherwise.
    static bool decodeBmp(const std::uint8_t* bytes, std::size_t size, bool hasFileHeader, int& width, int& height,
                          std::vector<std::uint8_t>& rgb);

private:
    ~CBitmap();  // only forget() ends a bitmap: every holder releases its own reference

    const std::uint8_t* pixels() const;  // decodes or finds the shared image on the first call

    int width = 0;
    int height = 0;
    int references = 1;
    // The resource's bytes, which live as long as the module; null for an image from memory or none.
    const std::uint8_t* sourceBytes = nullptr;
    std::size_t sourceSize = 0;
    bool sourceHasFileHeader = true;
    // width * height * 3 bytes, top down, shared with the other holders of the resource. Set once, under the
    // module's image lock; `ready` publishes it to lock-free readers.
    mutable std::shared_ptr<const std::uint8_t> image;
    mutable std::atomic<const std::uint8_t*> ready{nullptr};

    static std::atomic<int> live;
};
