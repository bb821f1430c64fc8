// Test helper: reads an uncompressed 24-bit BMP file into top-down RGB pixels, checking its headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Turns the bytes of a BMP file into an image the tests can index from the top left. parseBmp
// decodes the header fields through readLe, stops at the first one it does not accept, and
// otherwise copies the rows in reverse order. A rejected file leaves width and height at 0 and rgb
// empty, so check error before calling at.
struct BmpImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;  // top row first, 3 bytes a pixel
    std::string error;              // empty when the file is a well-formed 24-bit uncompressed BMP

    // No bounds check: x and y must lie inside the image. The cast makes the index arithmetic
    // size_t before it can overflow int.
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

// Starts at the last byte, the most significant: 36 00 00 00 in hex gives 54. More than 4 bytes
// would shift the high ones out.
inline std::uint32_t readLe(const std::uint8_t* p, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

inline BmpImage parseBmp(const std::uint8_t* data, std::size_t size) {
    BmpImage image;
    if (size < 54 || data[0] != 'B' || data[1] != 'M') {
        image.error = "no BMP file header";
        return image;
    }
    const std::uint32_t fileSize = readLe(data + 2, 4), offset = readLe(data + 10, 4);
    const std::uint32_t infoSize = readLe(data + 14, 4);
    const std::int32_t width = static_cast<std::int32_t>(readLe(data + 18, 4));
    const std::int32_t height = static_cast<std::int32_t>(readLe(data + 22, 4));
    const std::uint32_t planes = readLe(data + 26, 2), bits = readLe(data + 28, 2);
    const std::uint32_t compression = readLe(data + 30, 4), coloursUsed = readLe(data + 46, 4);
    if (fileSize != size)
        image.error = "file size field differs from the data";
    else if (infoSize != 40)
        image.error = "not a BITMAPINFOHEADER";
    else if (planes != 1 || bits != 24)
        image.error = "not 24 bits per pixel";
    else if (compression != 0)
        image.error = "compressed";
    else if (coloursUsed != 0 || offset != 54)
        image.error = "carries a palette or a gap";
    else if (width <= 0 || height <= 0)
        image.error = "not a bottom-up image of positive size";
    if (!image.error.empty()) return image;

    // Rows are padded to a multiple of 4 bytes: width 2 gives (6 + 3) & ~3 = 8, width 4 stays 12.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    // The copy below reads rowBytes * height bytes from offset, so it relies on this match.
    if (offset + rowBytes * height != size) {
        image.error = "pixel data does not fill the file";
        return image;
    }
    image.width = width;
    image.height = height;
    image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        // The file stores the bottom row first, so y = 0 reads the last one.
        const std::uint8_t* row = data + offset + rowBytes * (height - 1 - y);
        for (int x = 0; x < width; ++x) {
            std::uint8_t* out = &image.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            // Pixels are stored blue, green, red; the swap gives RGB.
            out[0] = row[x * 3 + 2];
            out[1] = row[x * 3 + 1];
            out[2] = row[x * 3 + 0];
        }
    }
    return image;
}
