// Runs the artwork generator twice and checks that it writes the same bytes each time, equal to the committed files.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Drives both the comparison and the cleanup. A file the generator writes but this list lacks goes
// unchecked and keeps rmdir from removing the directory.
const char* const kFiles[] = {"background.bmp",       "onoff.bmp",       "about.bmp",       "trim_knob.bmp",
                              "compression_knob.bmp", "input_meter.bmp", "output_meter.bmp"};

// A file that cannot be opened yields an empty vector, not an error.
std::vector<char> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp fills in the X characters in place, so this must be a writable array. On failure
        // path stays empty, which the test asserts against.
        char pattern[] = "/tmp/tamberlow-artgen-XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~TempDir() {
        for (const char* f : kFiles) unlink((path + "/" + f).c_str());
        rmdir(path.c_str());
    }
};

int runGenerator(const std::string& outDir) {
    const pid_t pid = fork();
    if (pid == 0) {
        execl(TAMBERLOW_ARTGEN_PATH, TAMBERLOW_ARTGEN_PATH, outDir.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit ends the child without running the test program's
        // exit handlers or flushing its copied buffers.
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    // A generator killed by a signal gives -1, as a failed fork does.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ArtworkGenerator, TwoRunsWriteTheCommittedBytes) {
    TempDir first, second;
    ASSERT_FALSE(first.path.empty());
    ASSERT_FALSE(second.path.empty());
    ASSERT_EQ(runGenerator(first.path), 0);
    ASSERT_EQ(runGenerator(second.path), 0);
    for (const char* f : kFiles) {
        SCOPED_TRACE(f);
        const std::vector<char> a = readFile(first.path + "/" + f);
        const std::vector<char> b = readFile(second.path + "/" + f);
        const std::vector<char> committed = readFile(std::string(TAMBERLOW_RESOURCES_DIR) + "/" + f);
        // Without this, missing files would compare as equal empties.
        ASSERT_FALSE(a.empty());
        EXPECT_TRUE(a == b) << "two runs differ";
        EXPECT_TRUE(a == committed) << "differs from resources/" << f << ": redraw with the artwork target and commit";
    }
}

}  // namespace
