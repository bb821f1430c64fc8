// Raw float files and 24-bit BMP files, the formats the Linux and the Windows runs exchange.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace winhost {

// Carries test results between runs as files: raw floats in the machine's own byte order, and
// images as BMP. Image keeps its rows top down in red, green, blue, while the file keeps them
// bottom-up in blue, green, red with padding, so writeBmp and readBmp each convert both orders and
// a round trip gives the same bytes. All the functions report failure through their result.
inline bool writeFloats(const std::string& path, const std::vector<float>& values) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(values.data(), sizeof(float), values.size(), file) == values.size();
    // fclose comes first so that the file is closed even after a short write, and because buffered
    // data may only fail to reach the disk here.
    return std::fclose(file) == 0 && ok;
}

// Reads exactly values.size() floats; false when the file is missing, shorter or longer.
inline bool readFloats(const std::string& path, std::vector<float>& values) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    const bool ok = std::fread(values.data(), sizeof(float), values.size(), file) == values.size();
    // One more read must hit the end, which is how a longer file is noticed.
    const bool atEnd = std::fgetc(file) == EOF;
    std::fclose(file);
    return ok && atEnd;
}

// An image as rows top down, 3 bytes a pixel in the order red, green, blue.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    // No range check. With a width of 10, pixel (2, 1) starts at byte (10 + 2) * 3 = 36.
    const std::uint8_t* pixel(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

namespace detail {
// Low byte first, as BMP requires on any machine: 0x1234 becomes 34 12.
inline void put16(std::vector<std::uint8_t>& out, unsigned v) {
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}
inline std::uint32_t get32(const std::uint8_t* p) {
    // The top byte is widened to unsigned before the shift, since 0x80 or more shifted by 24 would
    // not fit an int.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
}  // namespace detail

// Writes an uncompressed bottom-up 24-bit BMP.
inline bool writeBmp(const std::string& path, const Image& image) {
    // Rows are padded to a multiple of 4 bytes: 375 pixels are 1125 bytes, stored as 1128.
    const std::uint32_t rowBytes = (image.width * 3 + 3) & ~3u;
    const std::uint32_t dataBytes = rowBytes * image.height;
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    // 54 is the 14-byte file header plus the 40-byte info header. A 375 by 254 image gives 54 +
    // 1128 * 254 = 286566.
    detail::put32(out, 54 + dataBytes);
    detail::put32(out, 0);
    detail::put32(out, 54);
    detail::put32(out, 40);
    detail::put32(out, image.width);
    detail::put32(out, image.height);
    detail::put16(out, 1);
    detail::put16(out, 24);
    // The remaining 24 header bytes. The first of these fields is the compression, where readBmp
    // expects 0.
    for (int i = 0; i < 6; ++i) detail::put32(out, 0);
    for (int y = image.height - 1; y >= 0; --y) {
        for (int x = 0; x < image.width; ++x) {
            const std::uint8_t* p = image.pixel(x, y);
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
        }
        for (std::uint32_t pad = image.width * 3; pad < rowBytes; ++pad) out.push_back(0);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && ok;
}

// Reads what writeBmp writes: uncompressed 24-bit, bottom-up.
inline bool readBmp(const std::string& path, Image& image) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    // With at least 54 bytes, the fixed header offsets read below are all in range.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    const std::uint32_t offset = detail::get32(&bytes[10]);
    const int width = static_cast<int>(detail::get32(&bytes[18]));
    const int height = static_cast<int>(detail::get32(&bytes[22]));
    // A negative height would mean rows stored top down, which the flip below does not handle.
    if (width <= 0 || height <= 0 || bytes[28] != 24 || detail::get32(&bytes[30]) != 0) return false;
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    if (offset + rowBytes * height > bytes.size()) return false;
    // image is first touched here, so a rejected file leaves it as it was.
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* row = &bytes[offset + rowBytes * (height - 1 - y)];
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            p[0] = row[3 * x + 2];
            p[1] = row[3 * x + 1];
            p[2] = row[3 * x];
        }
    }
    return true;
}

}  // namespace winhost
