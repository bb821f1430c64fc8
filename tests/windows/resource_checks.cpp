// The module's Windows resources as a Windows host reads them: the version resource and the seven bitmaps.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resources/resource_ids.h"
#include "tests/windows/boundary_checks.h"
#include "tests/windows/check_table.h"

namespace winhost {

namespace {

// Loads the module and compares its embedded version data and bitmaps with expected values and
// with the BMP files on disk. The version strings and numbers are read through the file's path,
// while languages and bitmaps are looked up through the loaded module handle, so the module stays
// loaded until both groups are done. A failed check normally lets the run go on; only steps that
// later code depends on return early or skip to the next bitmap. This callback gathers the
// languages into the vector passed through the LONG_PTR and returns TRUE to keep the enumeration
// going.
BOOL CALLBACK collectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
    reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
    return TRUE;
}

std::string versionString(const std::vector<char>& info, const char* name) {
    // The block name is the language and code page in hex: 0000 is language 0 and 04e4 is 1252,
    // the same pair checkVersion expects in Translation.
    const std::string query = std::string("\\StringFileInfo\\000004e4\\") + name;
    void* value = nullptr;
    UINT length = 0;
    // A placeholder instead of an empty string, so an absent entry cannot pass for an empty one
    // and the comparison fails visibly.
    if (!VerQueryValueA(info.data(), query.c_str(), &value, &length) || !value) return "(missing)";
    return std::string(static_cast<const char*>(value));
}

void checkVersion(HMODULE module, const std::string& modulePath) {
    wincheck::beginGroup("version resource");
    std::vector<WORD> languages;
    EnumResourceLanguagesA(module, MAKEINTRESOURCEA(16) /* RT_VERSION */, MAKEINTRESOURCEA(1), collectLanguage,
                           reinterpret_cast<LONG_PTR>(&languages));
    CHECK_EQ(languages.size(), 1u);
    if (!languages.empty()) CHECK_EQ(languages[0], MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeA(modulePath.c_str(), &ignored);
    if (!CHECK(size > 0)) return;
    // VerQueryValueA hands out pointers into this buffer, so it must outlive fixed and translation
    // and must not be resized.
    std::vector<char> info(size);
    if (!CHECK(GetFileVersionInfoA(modulePath.c_str(), 0, size, info.data()))) return;

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (CHECK(VerQueryValueA(info.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed)) {
        CHECK_EQ(fixed->dwSignature, 0xFEEF04BDu);
        // The high word is the major and the low word the minor number: 0x00010000 is 1.0, and
        // with the zero LS half 1.0.0.0.
        CHECK_EQ(fixed->dwFileVersionMS, 0x00010000u);
        CHECK_EQ(fixed->dwFileVersionLS, 0u);
        CHECK_EQ(fixed->dwProductVersionMS, 0x00010000u);
        CHECK_EQ(fixed->dwProductVersionLS, 0u);
        CHECK_EQ(fixed->dwFileFlagsMask, 0u);
        CHECK_EQ(fixed->dwFileFlags, 0u);
        CHECK_EQ(fixed->dwFileOS, 4u);
        CHECK_EQ(fixed->dwFileType, 2u);
        CHECK_EQ(fixed->dwFileSubtype, 0u);
    }
    WORD* translation = nullptr;
    // A length of 4 bytes is exactly one pair of 16-bit words, so a second translation would fail
    // here.
    if (CHECK(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                             &length) &&
              translation && length == 4)) {
        CHECK_EQ(translation[0], 0);
        CHECK_EQ(translation[1], 1252);
    }
    struct Entry {
        const char* name;
        const char* value;
    };
    for (const Entry e :
         {Entry{"CompanyName", "Orvane Ltd."}, Entry{"FileDescription", "VST Plug-In"}, Entry{"FileVersion", "1.0"},
          Entry{"InternalName", "Tamberlow"}, Entry{"OriginalFilename", "Tamberlow.dll"}}) {
        CHECK_EQ(versionString(info, e.name), std::string(e.value));
    }
}

// Appends to bytes, so the caller passes an empty vector. False means the file could not be
// opened.
bool readFile(const std::string& path, std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    unsigned char chunk[65536];
    std::size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return true;
}

void checkBitmaps(HMODULE module, const std::string& resourceDir) {
    wincheck::beginGroup("bitmap resources");
    struct Bitmap {
        int id;
        const char* file;
        LONG width, height;
    };
    const Bitmap bitmaps[] = {
        {kBmpBackground, "background.bmp", 375, 254},
        {kBmpOnOff, "onoff.bmp", 34, 116},
        {kBmpAbout, "about.bmp", 375, 254},
        {kBmpTrimKnob, "trim_knob.bmp", 46, 2806},
        {kBmpCompressionKnob, "compression_knob.bmp", 86, 5246},
        {kBmpInputMeter, "input_meter.bmp", 22, 896},
        {kBmpOutputMeter, "output_meter.bmp", 22, 896},
    };
    for (const Bitmap& b : bitmaps) {
        wincheck::beginGroup((std::string("bitmap ") + std::to_string(b.id)).c_str());
        HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(b.id), MAKEINTRESOURCEA(2) /* RT_BITMAP */);
        if (!CHECK(found != nullptr)) continue;
        const DWORD size = SizeofResource(module, found);
        // The pointer leads into the loaded module's own memory: nothing to free, but it is valid
        // only until FreeLibrary.
        const auto* data = static_cast<const unsigned char*>(LockResource(LoadResource(module, found)));
        // The size is tested first because the header copy below reads that many bytes.
        if (!CHECK(data != nullptr && size >= sizeof(BITMAPINFOHEADER))) continue;
        BITMAPINFOHEADER header;
        std::memcpy(&header, data, sizeof header);
        CHECK_EQ(header.biWidth, b.width);
        CHECK_EQ(header.biHeight, b.height);  // positive: rows stored bottom-up
        CHECK_EQ(header.biBitCount, 24);
        CHECK_EQ(header.biCompression, static_cast<DWORD>(BI_RGB));
        // The resource is the BMP file without its 14-byte file header.
        std::vector<unsigned char> file;
        if (CHECK(readFile(resourceDir + "/" + b.file, file) && file.size() > 14)) {
            CHECK_EQ(static_cast<std::size_t>(size), file.size() - 14);
            // The size is compared again because CHECK_EQ above does not stop the run, and memcmp
            // must not read past the shorter block.
            CHECK(size == file.size() - 14 && std::memcmp(data, file.data() + 14, size) == 0);
        }
        // And GDI makes a bitmap of that size from it, as the editor's loading does.
        HBITMAP loaded =
            static_cast<HBITMAP>(LoadImageA(module, MAKEINTRESOURCEA(b.id), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        if (CHECK(loaded != nullptr)) {
            BITMAP info = {};
            GetObjectA(loaded, sizeof info, &info);
            CHECK_EQ(info.bmWidth, b.width);
            CHECK_EQ(info.bmHeight, b.height);
            DeleteObject(loaded);
        }
    }
    // The lookup must fail for an id that the module is not meant to carry.
    CHECK(FindResourceA(module, MAKEINTRESOURCEA(135), MAKEINTRESOURCEA(2)) == nullptr);
}

}  // namespace

int runResourceChecks(const std::string& modulePath, const std::string& resourceDir) {
    wincheck::beginGroup("load");
    HMODULE module = LoadLibraryA(modulePath.c_str());
    if (!CHECK(module != nullptr)) return wincheck::summary();
    checkVersion(module, modulePath);
    checkBitmaps(module, resourceDir);
    FreeLibrary(module);
    return wincheck::summary();
}

}  // namespace winhost
