// Parameters and the program through the dispatcher and the record: values, texts, names and a host's round trip.
#include <sys/mman.h>
#include <unistd.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/module/module_fixture.h"

using testing_support::ModuleTest;
using testing_support::StereoBuffers;

namespace {

// A host buffer pre-filled with a marker, so a test sees what was written and what was not.
struct MarkedBuffer {
    char bytes[64];
    MarkedBuffer() { std::memset(bytes, 'x', sizeof bytes); }
    bool untouchedFrom(std::size_t first) const {
        for (std::size_t i = first; i < sizeof bytes; ++i)
            if (bytes[i] != 'x') return false;
        return true;
    }
};

}  // namespace

TEST_F(ModuleTest, FreshParameters) {
    struct Row {
        VstInt32 index;
        float value;
        const char* name;
        const char* label;
        const char* display;
    };
    const Row rows[] = {
        {0, 0.0f, "Compression", "%", "0"},
        {1, 0.5f, "Input Gain", "dB", "0.0"},
        {2, 0.5f, "Output Gain", "dB", "0.0"},
        {3, 1.0f, "Off/On", "", "On"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.index);
        EXPECT_EQ(getParameter(r.index), r.value);
        EXPECT_EQ(host::dispatchText(effect, effGetParamName, r.index), r.name);
        EXPECT_EQ(host::dispatchText(effect, effGetParamLabel, r.index), r.label);
        EXPECT_EQ(host::dispatchText(effect, effGetParamDisplay, r.index), r.display);
    }
}

TEST_F(ModuleTest, DisplayTexts) {
    struct Case {
        VstInt32 index;
        float value;
        const char* display;
    };
    const Case cases[] = {
        {0, 0.29f, "28"},  // value x 100 in double, not rounded to float first
        {0, 0.57f, "56"},
        {0, 1.0f, "100"},
        {0, 0.999f, "99"},
        {1, 0.0f, "-20.0"},
        {1, 1.0f, "20.0"},
        {2, 0.75f, "10.0"},
        {2, std::nextafter(0.5f, 0.0f), "-0.0"},
        {3, 0.5f, "On"},
        {3, 0.49f, "Off"},
        {3, -3.0f, "Off"},
        // Texts that fit the 8 characters a host display buffer is promised are shown whole ...
        {0, 999999.94f, "99999993"},
        {0, -99999.992f, "-9999999"},
        {1, 24999.5f, "999960.0"},
        {2, -2499.0f, "-99980.0"},
        // ... longer ones in a short exponent form of the same number, never cut into another one.
        {0, 1000000.0f, "1.0e+08"},
        {0, -100000.0f, "-1.0e+07"},
        {0, 1e30f, "1.0e+32"},
        {0, -1e30f, "-1.0e+32"},
        {0, FLT_MAX, "3.4e+40"},
        {0, -FLT_MAX, "-3.4e+40"},
        {1, 25000.5f, "1.0e+06"},
        {2, -2499.5f, "-1.0e+05"},
        {1, 1e30f, "4.0e+31"},
        {2, FLT_MAX, "1.4e+40"},
        {1, -FLT_MAX, "-1.4e+40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " at " << c.value);
        setParameter(c.index, c.value);
        EXPECT_EQ(getParameter(c.index), c.value);
        MarkedBuffer text;
        host::dispatch(effect, effGetParamDisplay, c.index, 0, text.bytes);
        EXPECT_STREQ(text.bytes, c.display);
        EXPECT_TRUE(text.untouchedFrom(kVstMaxParamStrLen + 1));
    }
}

TEST_F(ModuleTest, DisplayTextsIgnoreTheProcessLocale) {
    // Hosts built on GUI toolkits often switch to a locale with a decimal comma.
    const std::string dir = testing::TempDir() + "tamberlow-locale";
    const std::string make =
        "mkdir -p '" + dir + "' && localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' 2>/dev/null";
    if (std::system(make.c_str()) != 0) GTEST_SKIP() << "cannot build a de_DE locale here";
    setenv("LOCPATH", dir.c_str(), 1);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE locale unavailable";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5");
    setParameter(1, 0.0f);
    EXPECT_EQ(host::dispatchText(effect, effGetParamDisplay, 1), "-20.0");
    std::setlocale(LC_ALL, "C");
}

TEST_F(ModuleTest, OutputTrimScalesTheOutputByItsLinearGain) {
    struct Case {
        float value;
        float linear;
    };
    for (const Case c :
         {Case{0.0f, 0.099999994f}, Case{0.25f, 0.31622776f}, Case{0.75f, 3.1622777f}, Case{1.0f, 10.0f}}) {
        host::Host h;
        AEffect* trimmed = newInstance(h);
        AEffect* unity = newInstance(h);
        trimmed->setParameter(trimmed, 2, c.value);
        StereoBuffers a(300), b(300);
        a.fillProgram();
        b.fillProgram();
        a.replacing(trimmed);
        b.replacing(unity);
        for (std::size_t n = 0; n < 300; ++n) ASSERT_EQ(a.out[0][n], b.out[0][n] * c.linear) << c.value;
        host::closeEffect(trimmed);
        host::closeEffect(unity);
    }
}

TEST_F(ModuleTest, ParameterChangesAreHeardWithinTheNextBlock) {
    StereoBuffers b(64);
    b.fillProgram();
    setParameter(3, 0.0f);  // off: the input comes back but for the guard offset
    b.replacing(effect);
    for (std::size_t n = 0; n < 64; ++n) ASSERT_NEAR(b.out[0][n], b.in[0][n], 1e-19f);
    setParameter(3, 1.0f);
    b.replacing(effect);
    EXPECT_GT(std::fabs(b.out[0][10] - b.in[0][10]), 1e-4f);
}

TEST_F(ModuleTest, ProgramNames) {
    EXPECT_EQ(host::dispatchText(effect, effGetProgramName), "Devo Ru Za");
    EXPECT_EQ(host::dispatch(effect, effGetProgramNameIndexed, 0, 0, nullptr), 0);

    struct Case {
        const char* stored;
        const char* shown;
    };
    for (const Case c : {Case{"Init", "Init 1"}, Case{"init", "init"}, Case{"Init 2", "Init 2"}, Case{"", ""},
                         Case{"Glue Bus", "Glue Bus"}}) {
        char name[32];
        std::strcpy(name, c.stored);
        host::dispatch(effect, effSetProgramName, 0, 0, name);
        EXPECT_EQ(host::dispatchText(effect, effGetProgramName), c.shown);
        char listed[64] = {};
        EXPECT_EQ(host::dispatch(effect, effGetProgramNameIndexed, 0, 0, listed), 1);
        EXPECT_STREQ(listed, c.stored);
    }
    // The category a host passes (in value; -1 for "all") changes no answer.
    for (VstIntPtr category : {VstIntPtr{0}, VstIntPtr{-1}, VstIntPtr{1}, VstIntPtr{2}, VstIntPtr{99}}) {
        SCOPED_TRACE(testing::Message() << "category " << category);
        char listed[64] = {};
        EXPECT_EQ(host::dispatch(effect, effGetProgramNameIndexed, 0, category, listed), 1);
        EXPECT_STREQ(listed, "Glue Bus");
        for (VstInt32 index : {1, 2, -1}) {
            MarkedBuffer unlisted;
            EXPECT_EQ(host::dispatch(effect, effGetProgramNameIndexed, index, category, unlisted.bytes), 0) << index;
            EXPECT_TRUE(unlisted.untouchedFrom(0));
        }
    }
}

TEST_F(ModuleTest, OverlongProgramNameIsCutAt23Characters) {
    std::string longName(100, 'N');
    host::dispatch(effect, effSetProgramName, 0, 0, &longName[0]);
    MarkedBuffer shown;
    host::dispatch(effect, effGetProgramName, 0, 0, shown.bytes);
    EXPECT_EQ(std::string(shown.bytes), std::string(23, 'N'));
    EXPECT_TRUE(shown.untouchedFrom(kVstMaxProgNameLen));
    MarkedBuffer listed;
    host::dispatch(effect, effGetProgramNameIndexed, 0, 0, listed.bytes);
    EXPECT_EQ(std::string(listed.bytes), std::string(23, 'N'));
    EXPECT_TRUE(listed.untouchedFrom(kVstMaxProgNameLen));
}

// A host's text placed so that its buffer ends where its memory does: names of 23 characters or more
// need no terminator, since the plug-in reads no further than the 23 characters the record keeps;
// shorter ones end with their terminator as the buffer's last byte.
TEST_F(ModuleTest, ProgramNameIsReadNoFurtherThanTheRecordHolds) {
    const long page = sysconf(_SC_PAGESIZE);
    auto* pages =
        static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);  // any read past the buffer faults
    for (std::size_t characters : {5, 22, 23, 24, 64}) {
        SCOPED_TRACE(characters);
        const std::size_t bytes = characters < 23 ? characters + 1 : characters;
        char* text = pages + page - bytes;
        std::memset(text, 'A', characters);
        if (bytes > characters) text[characters] = 0;
        host::dispatch(effect, effSetProgramName, 0, 0, text);
        EXPECT_EQ(host::dispatchText(effect, effGetProgramName),
                  std::string(std::min<std::size_t>(characters, 23), 'A'));
    }
    munmap(pages, 2 * page);
}

TEST_F(ModuleTest, SetProgramZeroKeepsTheCurrentValuesAndOtherNumbersAreIgnored) {
    setParameter(0, 0.7f);
    setParameter(1, 0.2f);
    host::dispatch(effect, effSetProgram, 0, 0);
    EXPECT_EQ(getParameter(0), 0.7f);
    EXPECT_EQ(getParameter(1), 0.2f);
    for (VstIntPtr program : {1, -1, 1000}) {
        host::dispatch(effect, effSetProgram, 0, program);
        EXPECT_EQ(host::dispatch(effect, effGetProgram), 0);
    }
}
