// CBitmap: the module's BMP resources read lazily and shared, reference counting, and the opaque copy into a draw
// context.
#include "view/cbitmap.h"

#include <cstring>
#include <mutex>
#include <new>
#include <utility>

#include "view/cdrawcontext.h"
#include "view/platform.h"

// Reads 24-bit uncompressed BMP data into top-down RGB pixels, in two stages. Building a bitmap
// from a resource id only checks the headers and takes the size; the first request for pixels
// decodes them under the cache lock and publishes the pointer atomically, so later requests need
// no lock. Bitmaps built from the same resource bytes share one decoded image, which the cache
// refers to weakly and the bitmaps own. Bitmaps built from caller-supplied pixels own a private
// copy and bypass the cache.
std::atomic<int> CBitmap::live{0};

namespace {
std::uint32_t readU32(const std::uint8_t* p) {
    // The top byte is widened to unsigned before the shift, because a value of 128 or more shifted
    // by 24 would not fit a signed int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t readU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::int32_t kMaxSide = 16384;  // far beyond any panel; keeps the size arithmetic small

// Where a BMP's rows are, once its headers have been checked against its size.
struct BmpLayout {
    int width = 0;
    int rows = 0;
    bool bottomUp = true;
    std::size_t dataAt = 0;
    std::size_t rowBytes = 0;
};

// Checks everything decoding relies on, so that a bitmap whose size was read can always be decoded.
bool readLayout(const std::uint8_t* bytes, std::size_t size, bool hasFileHeader, BmpLayout& layout) {
    if (!bytes) return false;
    const std::size_t infoAt = hasFileHeader ? kFileHeaderSize : 0;
    if (size < infoAt + kInfoHeaderSize) return false;
    if (hasFileHeader && (bytes[0] != 'B' || bytes[1] != 'M')) return false;
    const std::uint8_t* info = bytes + infoAt;
    const std::uint32_t infoSize = readU32(info);
    const auto w = static_cast<std::int32_t>(readU32(info + 4));
    const auto h = static_cast<std::int32_t>(readU32(info + 8));
    const std::uint16_t bitCount = readU16(info + 14);
    const std::uint32_t compression = readU32(info + 16);
    const std::uint32_t coloursUsed = readU32(info + 32);
    if (infoSize < kInfoHeaderSize || bitCount != 24 || compression != 0) return false;
    // A negative height means the rows are stored top down. The range is tested before the sign is
    // dropped, so negating h cannot overflow.
    if (w <= 0 || w > kMaxSide || h == 0 || h < -kMaxSide || h > kMaxSide) return false;
    layout.width = w;
    layout.bottomUp = h > 0;
    layout.rows = layout.bottomUp ? h : -h;

    if (hasFileHeader) {
        layout.dataAt = readU32(bytes + 10);
    } else {
        if (coloursUsed > 256) return false;
        // Without a file header there is no stored data offset, so the pixels are taken to follow
        // the info header and a colour table of four bytes per entry.
        layout.dataAt = infoSize + static_cast<std::size_t>(coloursUsed) * 4;
    }
    // Rows are padded to a multiple of four bytes: a width of 5 needs 15 bytes and occupies 16, a
    // width of 4 needs exactly 12.
    layout.rowBytes = (static_cast<std::size_t>(w) * 3 + 3) & ~static_cast<std::size_t>(3);
    // The first test keeps the subtraction from wrapping, and dividing avoids a product that might
    // overflow. With 32 bytes left and 16-byte rows, two rows pass and three are refused.
    return layout.dataAt <= size && (size - layout.dataAt) / layout.rowBytes >= static_cast<std::size_t>(layout.rows);
}

// The rows top down, R G B; `out` holds width * rows * 3 bytes.
void decodeRows(const std::uint8_t* bytes, const BmpLayout& layout, std::uint8_t* out) {
    const int w = layout.width, rows = layout.rows;
    for (int y = 0; y < rows; ++y) {
        // For a bottom-up file of three rows, output row 0 comes from stored row 2. The source
        // steps by the padded row size, while the output is packed without padding.
        const std::uint8_t* src = bytes + layout.dataAt + layout.rowBytes * (layout.bottomUp ? rows - 1 - y : y);
        std::uint8_t* dst = out + static_cast<std::size_t>(y) * w * 3;
        for (int x = 0; x < w; ++x, src += 3, dst += 3) {
            dst[0] = src[2];  // files keep blue, green, red
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
}

// The decoded images of the module's resources, by the address of their bytes, which stays the same for
// the module's life. Each entry lives as long as some CBitmap holds it.
struct ImageCache {
    // Guards both the list and the decode count.
    std::mutex lock;
    std::vector<std::pair<const std::uint8_t*, std::weak_ptr<const std::uint8_t>>> images;
    int decodes = 0;
};
ImageCache& imageCache() {
    static ImageCache cache;
    return cache;
}
std::atomic<int> liveImages{0};

// Called with the cache locked. Null when the pixels cannot be allocated: the bitmap then draws nothing.
std::shared_ptr<const std::uint8_t> sharedImage(ImageCache& cache, const std::uint8_t* bytes, std::size_t size,
                                                bool hasFileHeader) {
    std::shared_ptr<const std::uint8_t> found;
    for (std::size_t i = 0; i < cache.images.size();) {
        auto& entry = cache.images[i];
        if (entry.second.expired()) {
            // The last entry fills the gap, and i stays put so that the moved entry is examined
            // too.
            entry = std::move(cache.images.back());
            cache.images.pop_back();
            continue;
        }
        // Locking the weak pointer takes a share at once, so the image cannot be freed between
        // being found and being returned.
        if (entry.first == bytes) found = entry.second.lock();
        ++i;
    }
    if (found) return found;

    BmpLayout layout;
    if (!readLayout(bytes, size, hasFileHeader, layout)) return nullptr;
    std::uint8_t* rgb = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(layout.width) * layout.rows * 3];
    if (!rgb) return nullptr;
    decodeRows(bytes, layout, rgb);
    ++cache.decodes;
    liveImages.fetch_add(1, std::memory_order_relaxed);
    // Runs when the last holder lets go, possibly without the cache lock, so it touches only the
    // atomic count. The expired list entry stays until a later lookup sweeps it out.
    std::shared_ptr<const std::uint8_t> image(rgb, [](const std::uint8_t* p) {
        liveImages.fetch_sub(1, std::memory_order_relaxed);
        delete[] p;
    });
    cache.images.emplace_back(bytes, image);
    return image;
}
}  // namespace

// On failure the size and pixel outputs are left untouched. The result is the caller's own copy
// and neither uses the cache nor counts as a cached decode.
bool CBitmap::decodeBmp(const std::uint8_t* bytes, std::size_t size, bool hasFileHeader, int& outWidth, int& outHeight,
                        std::vector<std::uint8_t>& out) {
    BmpLayout layout;
    if (!readLayout(bytes, size, hasFileHeader, layout)) return false;
    out.assign(static_cast<std::size_t>(layout.width) * layout.rows * 3, 0);
    decodeRows(bytes, layout, out.data());
    outWidth = layout.width;
    outHeight = layout.rows;
    return true;
}

CBitmap::CBitmap(int id) {
    live.fetch_add(1, std::memory_order_relaxed);
    const view_platform::BitmapBytes found = view_platform::findBitmap(id);
    BmpLayout layout;
    // Returning here leaves the source unrecorded, so pixels() has nothing to decode.
    if (!readLayout(found.bytes, found.size, found.hasFileHeader, layout)) return;
    width = layout.width;
    height = layout.rows;
    sourceBytes = found.bytes;
    sourceSize = found.size;
    sourceHasFileHeader = found.hasFileHeader;
}

CBitmap::CBitmap(int w, int h, const std::uint8_t* pixels) {
    live.fetch_add(1, std::memory_order_relaxed);
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return;
    const std::size_t bytes = static_cast<std::size_t>(w) * h * 3;
    // The trailing parentheses zero the buffer, so a null source gives a black image.
    std::uint8_t* rgb = new (std::nothrow) std::uint8_t[bytes]();
    if (!rgb) return;
    if (pixels) std::memcpy(rgb, pixels, bytes);
    width = w;
    height = h;
    // The array deleter is required: the pointer's element type is a single byte, and its default
    // deleter would not match new[].
    image.reset(rgb, std::default_delete<std::uint8_t[]>());
    ready.store(rgb, std::memory_order_relaxed);
}

CBitmap::~CBitmap() { live.fetch_sub(1, std::memory_order_relaxed); }

const std::uint8_t* CBitmap::pixels() const {
    // Pairs with the release store below, so a thread that sees the pointer also sees the finished
    // pixels.
    const std::uint8_t* rgb = ready.load(std::memory_order_acquire);
    if (rgb || !sourceBytes) return rgb;
    ImageCache& cache = imageCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    // Another thread may have decoded while this one waited for the lock. If decoding yields null,
    // null is stored and the next call tries again.
    rgb = ready.load(std::memory_order_relaxed);
    if (!rgb) {
        image = sharedImage(cache, sourceBytes, sourceSize, sourceHasFileHeader);
        rgb = image.get();
        ready.store(rgb, std::memory_order_release);
    }
    return rgb;
}

const std::uint8_t* CBitmap::pixel(int x, int y) const {
    const std::uint8_t* rgb = pixels();
    // Pixels are packed three bytes each: at width 10, x 2 and y 3 give offset 96. The caller must
    // keep x and y inside the bitmap.
    return rgb ? rgb + (static_cast<std::size_t>(y) * width + x) * 3 : nullptr;
}

int CBitmap::decodeCount() {
    ImageCache& cache = imageCache();
    std::lock_guard<std::mutex> hold(cache.lock);
    return cache.decodes;
}

int CBitmap::liveImageCount() { return liveImages.load(std::memory_order_relaxed); }

void CBitmap::forget() {
    // The object must have come from new, and a caller must not use it after giving up its
    // reference.
    if (--references <= 0) delete this;
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset) {
    if (context) context->drawBitmap(*this, dest, offset);
}
