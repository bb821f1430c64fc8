// A minimal check recorder for the cross-built host: Debian ships no GoogleTest for mingw.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

namespace wincheck {

// Counts check outcomes for a whole run and turns them into an exit status. The CHECK macros
// evaluate a condition, build a text with show and pass both to record, which updates the one
// shared tally and prints failures under the current group name. Checks never throw or abort, so a
// caller that depends on a condition has to test the returned bool itself.
struct Tally {
    int passed = 0;
    int failed = 0;
    std::string group;
};

// A static inside an inline function is one object for the whole program, so each source file that
// includes this header adds to the same counts.
inline Tally& tally() {
    static Tally t;
    return t;
}

// Changes the label only; the counts run on across groups. The name is copied, so the caller may
// pass the c_str() of a temporary.
inline void beginGroup(const char* name) { tally().group = name; }

// Records one outcome; failures print where and what, passes stay quiet.
inline bool record(bool ok, const char* file, int line, const std::string& what) {
    if (ok) {
        ++tally().passed;
    } else {
        ++tally().failed;
        std::printf("FAILED [%s] %s:%d: %s\n", tally().group.c_str(), file, line, what.c_str());
    }
    return ok;
}

inline std::string show(const std::string& v) { return "\"" + v + "\""; }
inline std::string show(const char* v) { return v ? show(std::string(v)) : std::string("(null)"); }
// Without this overload a char* would match the template exactly and print as non-null instead of
// its text.
inline std::string show(char* v) { return show(static_cast<const char*>(v)); }
template <typename T>
std::string show(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        char text[64];
        // Nine significant digits tell any two different floats apart: 0.1f prints as 0.100000001.
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
        return text;
    } else if constexpr (std::is_pointer_v<T>) {
        return v ? "non-null" : "null";
    } else {
        return std::to_string(static_cast<long long>(v));
    }
}

// Prints the tally the CTest wrapper and a reader look for, and gives the exit status.
inline int summary() {
    std::printf("%d passed, %d failed\n", tally().passed, tally().failed);
    std::fflush(stdout);
    return tally().failed == 0 ? 0 : 1;
}

}  // namespace wincheck

#define CHECK(cond) ::wincheck::record(static_cast<bool>(cond), __FILE__, __LINE__, #cond)
// Both arguments are expanded twice, for the comparison and for the message, and the message is
// built on a pass too. A call written here therefore runs twice.
#define CHECK_EQ(actual, expected)                                                                                 \
    ::wincheck::record((actual) == (expected), __FILE__, __LINE__,                                                 \
                       std::string(#actual " == " #expected ": got ") + ::wincheck::show(actual) + ", expected " + \
                           ::wincheck::show(expected))
// strcmp needs two non-null strings; show's handling of null does not cover the comparison.
#define CHECK_STREQ(actual, expected)                               \
    ::wincheck::record(                                             \
        std::strcmp((actual), (expected)) == 0, __FILE__, __LINE__, \
        std::string(#actual ": got ") + ::wincheck::show(actual) + ", expected " + ::wincheck::show(expected))
// The bound is inclusive, and a NaN on either side fails because its comparison is false.
#define CHECK_NEAR(actual, expected, tolerance)                                                                   \
    ::wincheck::record(                                                                                           \
        std::fabs(static_cast<double>(actual) - static_cast<double>(expected)) <= static_cast<double>(tolerance), \
        __FILE__, __LINE__,                                                                                       \
        std::string(#actual ": got ") + ::wincheck::show(static_cast<double>(actual)) + ", expected " +           \
            ::wincheck::show(static_cast<double>(expected)))
