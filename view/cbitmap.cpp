// CBitmap: loading the module's BMP resources, reference counting, and the opaque copy into a draw context.
#include "view/cbitmap.h"

#include <cstring>

#include "view/cdrawcontext.h"
#include "view/platform.h"

std::atomic<int> CBitmap::live{0};

namespace {
std::uint32_t readU32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t readU16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

constexpr std::size_t kFileHeaderSize = 14;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::int32_t kMaxSide = 16384;  // far beyond any panel; keeps the size arithmetic small
}  // namespace

bool CBitmap::decodeBmp(const std::uint8_t* bytes, std::size_t size, bool hasFileHeader, int& outWidth, int& outHeight,
                        std::vector<std::uint8_t>& out) {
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
    if (w <= 0 || w > kMaxSide || h == 0 || h < -kMaxSide || h > kMaxSide) return false;
    const bool bottomUp = h > 0;
    const int rows = bottomUp ? h : -h;

    std::size_t dataAt;
    if (hasFileHeader) {
        dataAt = readU32(bytes + 10);
    } else {
        if (coloursUsed > 256) return false;
        dataAt = infoSize + static_cast<std::size_t>(coloursUsed) * 4;
    }
    const std::size_t rowBytes = (static_cast<std::size_t>(w) * 3 + 3) & ~static_cast<std::size_t>(3);
    if (dataAt > size || (size - dataAt) / rowBytes < static_cast<std::size_t>(rows)) return false;

    out.assign(static_cast<std::size_t>(w) * rows * 3, 0);
    for (int y = 0; y < rows; ++y) {
        const std::uint8_t* src = bytes + dataAt + rowBytes * (bottomUp ? rows - 1 - y : y);
        std::uint8_t* dst = &out[static_cast<std::size_t>(y) * w * 3];
        for (int x = 0; x < w; ++x, src += 3, dst += 3) {
            dst[0] = src[2];  // files keep blue, green, red
            dst[1] = src[1];
            dst[2] = src[0];
        }
    }
    outWidth = w;
    outHeight = rows;
    return true;
}

CBitmap::CBitmap(int id) {
    live.fetch_add(1, std::memory_order_relaxed);
    const view_platform::BitmapBytes found = view_platform::findBitmap(id);
    if (!decodeBmp(found.bytes, found.size, found.hasFileHeader, width, height, rgb)) {
        width = height = 0;
        rgb.clear();
    }
}

CBitmap::CBitmap(int w, int h, const std::uint8_t* pixels) {
    live.fetch_add(1, std::memory_order_relaxed);
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return;
    width = w;
    height = h;
    rgb.assign(static_cast<std::size_t>(w) * h * 3, 0);
    if (pixels) std::memcpy(rgb.data(), pixels, rgb.size());
}

CBitmap::~CBitmap() { live.fetch_sub(1, std::memory_order_relaxed); }

void CBitmap::forget() {
    if (--references <= 0) delete this;
}

void CBitmap::draw(CDrawContext* context, const CRect& dest, const CPoint& offset) {
    if (context) context->drawBitmap(*this, dest, offset);
}
