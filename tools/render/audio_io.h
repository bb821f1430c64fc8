// Audio files for tamberlow-render through libsndfile: reading, choosing the output format, and writing safely.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <sndfile.h>

namespace render {

// Where the samples come from: a file or the generated demo signal. Frames are interleaved.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    int channels = 0;
    int sampleRate = 0;
    int format = 0;            // libsndfile major | subtype, what the output keeps by default
    std::int64_t frames = -1;  // -1 when unknown
    virtual std::size_t read(float* interleaved, std::size_t frameCount) = 0;
    // After reading: empty, or why the source stopped early.
    virtual std::string readError() const { return {}; }
};

class FileSource : public AudioSource {
public:
    ~FileSource() override;
    // Opens and checks the file; on failure the message names the path and the cause.
    bool open(const std::string& path, std::string& error);
    std::size_t read(float* interleaved, std::size_t frameCount) override;
    std::string readError() const override;
    // After reading: whether the file held fewer frames than its header promised.
    bool truncated() const;
    dev_t device = 0;  // the file's identity, so that no output replaces it
    ino_t inode = 0;

private:
    SNDFILE* file = nullptr;
    int fd = -1;
    std::string path;
    bool headerPromisesMore = false;
    bool failed = false;  // the library stopped with an error...
    bool atEnd = false;   // ...which, at the end of the file, is a cut-off last frame rather than damage
    std::int64_t framesRead = 0;
};

class MemorySource : public AudioSource {
public:
    MemorySource(std::vector<float> samples, int channelCount, int rate, int fileFormat);
    std::size_t read(float* interleaved, std::size_t frameCount) override;

private:
    std::vector<float> data;
    std::size_t position = 0;
};

// "WAV 32-bit float", "FLAC 16-bit", ... for the report.
std::string describeFormat(int format);

// Whether --format's text names a container, an encoding or both; the message lists what it may name.
bool validFormatText(const std::string& formatText, std::string& error);

// The output format: the input's, or what --format and the output's file name say. False with a message
// when the combination is not possible.
bool chooseOutputFormat(int inputFormat, const std::string& formatText, const std::string& outputPath, int channels,
                        int sampleRate, int& format, std::string& error);

// Bits of an integer encoding the renderer quantizes itself (so it can clip, count and dither); 0 otherwise.
int integerBits(int format);

// How the samples reach the encoding: kept as they are, quantized here, or limited here to full scale.
enum class SampleHandling {
    kFloat,      // floating-point encodings keep every value
    kQuantized,  // integer encodings: rounded (dithered when asked), clipped and counted here
    kLossy,      // Vorbis and Opus carry values above full scale; non-finite ones become 0
    kLimited,    // the companded and other encodings wrap above full scale: clipped and counted here
};
SampleHandling sampleHandling(int format);

// Writes into a descriptor it does not own (the caller commits the file) through its own I/O calls, so every
// failed write is seen, including those of a final flush that libsndfile does not report.
class AudioWriter {
public:
    ~AudioWriter();
    bool open(int fd, const std::string& path, int format, int channels, int sampleRate, bool dither,
              std::string& error);
    // Writes interleaved float frames: integer formats are rounded (and dithered when asked), clipped and counted.
    bool write(const float* interleaved, std::size_t frameCount, std::string& error);
    // Finishes the file and checks it: every write succeeded, and it reads back with the frames written.
    bool close(std::string& error);
    std::int64_t clippedSamples() const { return clipped; }
    bool quantizes() const { return bits > 0; }

    struct Io {
        int fd = -1;
        int error = 0;  // the first failed write's errno
    };

private:
    double ditherSample();

    SNDFILE* file = nullptr;
    Io io;
    std::string path;
    int format = 0;
    int channels = 0;
    int sampleRate = 0;
    int bits = 0;
    SampleHandling handling = SampleHandling::kFloat;
    bool dither = false;
    std::uint32_t ditherState = 0x9E3779B9u;
    std::int64_t clipped = 0;
    std::int64_t framesWritten = 0;
    std::vector<int> quantized;
    std::vector<float> limited;
};

}  // namespace render
