// Reads and writes audio through libsndfile; integer output is quantized here so clipping is counted and exact.
#include "tools/render/audio_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

namespace render {

namespace {

// One row of the name tables below. The format field holds either a libsndfile container code or
// an encoding code, depending on the table, and must not be 0, because lookup returns 0 for "no
// such name".
struct NamedFormat {
    const char* name;
    int format;
};

// These names are what a user types before the colon in --format, listed in this order in the
// error text. chooseOutputFormat also searches the table backwards, from code to name, so a
// container added to kExtensions needs a row here too or its advice would name nothing.
const NamedFormat kContainers[] = {
    {"wav", SF_FORMAT_WAV}, {"aiff", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC}, {"ogg", SF_FORMAT_OGG},
    {"caf", SF_FORMAT_CAF}, {"w64", SF_FORMAT_W64},   {"rf64", SF_FORMAT_RF64}, {"au", SF_FORMAT_AU},
};

// "pcm8" stands for the signed form here; chooseOutputFormat swaps in the unsigned one when the
// container needs it.
const NamedFormat kEncodings[] = {
    {"pcm8", SF_FORMAT_PCM_S8}, {"pcm16", SF_FORMAT_PCM_16},  {"pcm24", SF_FORMAT_PCM_24},  {"pcm32", SF_FORMAT_PCM_32},
    {"float", SF_FORMAT_FLOAT}, {"double", SF_FORMAT_DOUBLE}, {"vorbis", SF_FORMAT_VORBIS}, {"opus", SF_FORMAT_OPUS},
    {"ulaw", SF_FORMAT_ULAW},   {"alaw", SF_FORMAT_ALAW},
};

// File-name extensions and the container they promise.
const NamedFormat kExtensions[] = {
    {"wav", SF_FORMAT_WAV}, {"aif", SF_FORMAT_AIFF},  {"aiff", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC},
    {"ogg", SF_FORMAT_OGG}, {"oga", SF_FORMAT_OGG},   {"opus", SF_FORMAT_OGG},  {"caf", SF_FORMAT_CAF},
    {"w64", SF_FORMAT_W64}, {"rf64", SF_FORMAT_RF64}, {"au", SF_FORMAT_AU},     {"snd", SF_FORMAT_AU},
};

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Exact, case-sensitive match against lower-case names, so callers pass text through lower first.
// An empty or unknown name gives 0, which callers test as false.
int lookup(const NamedFormat* table, std::size_t count, const std::string& name) {
    for (std::size_t i = 0; i < count; ++i)
        if (name == table[i].name) return table[i].format;
    return 0;
}

std::string namesOf(const NamedFormat* table, std::size_t count) {
    std::string names;
    for (std::size_t i = 0; i < count; ++i) names += (i ? ", " : "") + std::string(table[i].name);
    return names;
}

// The WAV family shares the .wav name; libsndfile picks among them by the data.
bool sameFamily(int a, int b) {
    // W64 is left out of the family: RF64 data may go into a file named .wav, but plain WAV data
    // under the name .w64 is refused.
    auto family = [](int major) {
        return (major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64) ? SF_FORMAT_WAV : major;
    };
    return family(a) == family(b);
}

// Asks the library whether it can write this combination, without opening a file, so
// chooseOutputFormat can try one candidate after another cheaply.
bool formatPossible(int format, int channels, int sampleRate) {
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    return sf_format_check(&info) != 0;
}

// Returns null for an encoding without a name of its own here; describeFormat then asks libsndfile
// for one.
const char* encodingName(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_S8: return "8-bit";
        case SF_FORMAT_PCM_U8: return "8-bit unsigned";
        case SF_FORMAT_PCM_16: return "16-bit";
        case SF_FORMAT_PCM_24: return "24-bit";
        case SF_FORMAT_PCM_32: return "32-bit integer";
        case SF_FORMAT_FLOAT: return "32-bit float";
        case SF_FORMAT_DOUBLE: return "64-bit float";
        case SF_FORMAT_ULAW: return "u-law";
        case SF_FORMAT_ALAW: return "A-law";
        case SF_FORMAT_VORBIS: return "Vorbis";
        case SF_FORMAT_OPUS: return "Opus";
        case SF_FORMAT_ALAC_16: return "ALAC 16-bit";
        case SF_FORMAT_ALAC_20: return "ALAC 20-bit";
        case SF_FORMAT_ALAC_24: return "ALAC 24-bit";
        case SF_FORMAT_ALAC_32: return "ALAC 32-bit";
        default: return nullptr;
    }
}

// libsndfile shortens a data chunk that runs past the end of the file to what is there, and says so in its
// log, as "data : 2822400 (should be 1411156)" (WAV), " SSND : ..." (AIFF) or "Data Size : ..." (AU), or for
// RF64 as "Calculated frame count 176393 does not match value from 'ds64' chunk of 352800". Writers that
// stream and cannot go back to the header put a marker for "unknown" there instead of a size.
bool unknownLengthMarker(unsigned long long size) {
    return size == 0xFFFFFFFFull || size == 0x7FFFFFFFull || size == 0x7FFFF000ull;
}

// The frame count libsndfile reports is already the shortened one, so the broken promise can be
// found only in the log text. The file must be open, as the log is filled while its header is
// parsed.
bool logSaysHeaderPromisesMore(SNDFILE* file) {
    // One byte more than the library is told about, and zeroed, so the text ends in a null even
    // when a long log is cut off.
    std::vector<char> log(16384, 0);
    sf_command(file, SFC_GET_LOG_INFO, log.data(), static_cast<int>(log.size() - 1));
    const std::string text(log.data());
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // The last line may lack a newline; it then runs to the end of the text, and start moves
        // past the end and stops the loop.
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        unsigned long long claimed = 0, actual = 0;
        const std::size_t colon = line.find(" : ");
        if (colon != std::string::npos) {
            std::string label = line.substr(0, colon);
            // AIFF's label is indented, so spaces go from both ends. A label of nothing but spaces
            // is emptied here, and the next erase then starts at npos + 1, which is 0, and does no
            // harm.
            label.erase(0, label.find_first_not_of(' '));
            label.erase(label.find_last_not_of(' ') + 1);
            // For "data : 2822400 (should be 1411156)" the colon search stops at 4, the label is
            // "data" and the numbers start at 7: claimed 2822400 exceeds actual 1411156, so the
            // header promised more. A line without both numbers is an ordinary size report and is
            // passed over.
            if ((label == "data" || label == "SSND" || label == "Data Size") &&
                std::sscanf(line.c_str() + colon + 3, "%llu (should be %llu)", &claimed, &actual) == 2 &&
                claimed > actual && !unknownLengthMarker(claimed))
                return true;
        }
        // This message names the two counts in the opposite order, the real one first, hence
        // &actual before &claimed. With 176393 and 352800 the result is true.
        if (std::sscanf(line.c_str(), "*** Calculated frame count %llu does not match value from 'ds64' chunk of %llu",
                        &actual, &claimed) == 2 &&
            claimed > actual)
            return true;
    }
    return false;
}

// The writer's own I/O calls: each failed write is kept, whatever the library makes of it.
sf_count_t writerLength(void* user) {
    // Asks the file system for the size at each call, so it follows the file as it grows; -1 tells
    // the library that the size is unknown.
    struct stat status {};
    return fstat(static_cast<AudioWriter::Io*>(user)->fd, &status) == 0 ? status.st_size : -1;
}

// Moves the descriptor's own position, which writerRead, writerWrite and writerTell share;
// libsndfile uses it to go back and complete the header.
sf_count_t writerSeek(sf_count_t offset, int whence, void* user) {
    return lseek(static_cast<AudioWriter::Io*>(user)->fd, offset, whence);
}

sf_count_t writerTell(void* user) { return lseek(static_cast<AudioWriter::Io*>(user)->fd, 0, SEEK_CUR); }

// Repeats short reads until count bytes are there, and starts again after a signal. End of file
// and a failure both end the loop with the smaller count; io->error is left alone, as it records
// writes.
sf_count_t writerRead(void* data, sf_count_t count, void* user) {
    auto* io = static_cast<AudioWriter::Io*>(user);
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(io->fd, static_cast<char*>(data) + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

sf_count_t writerWrite(const void* data, sf_count_t count, void* user) {
    auto* io = static_cast<AudioWriter::Io*>(user);
    // After one failed write the later ones are refused. This keeps the first errno, the one that
    // explains the failure, and stops data from landing after a gap.
    if (io->error) return 0;
    sf_count_t done = 0;
    while (done < count) {
        const ssize_t n =
            ::write(io->fd, static_cast<const char*>(data) + done, static_cast<std::size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that returns 0 sets no errno, so a full disk is assumed; error has to be
            // non-zero for AudioWriter::write and close to notice it.
            io->error = n < 0 ? errno : ENOSPC;
            break;
        }
        done += n;
    }
    return done;
}

// Reading the finished file back through its own position, leaving the writer's descriptor where it is.
struct ReadBack {
    // Borrowed from the writer, and not closed by anything here.
    int fd;
    sf_count_t position = 0;
};

sf_count_t readBackLength(void* user) {
    struct stat status {};
    return fstat(static_cast<ReadBack*>(user)->fd, &status) == 0 ? status.st_size : -1;
}

// Works out the new position by arithmetic alone, with no system call to move the descriptor. A
// position past the end is accepted, and reads there return 0 bytes; one before the start, or a
// length that can't be had, gives -1 and leaves position unchanged.
sf_count_t readBackSeek(sf_count_t offset, int whence, void* user) {
    auto* back = static_cast<ReadBack*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) base = back->position;
    if (whence == SEEK_END) base = readBackLength(user);
    if (base < 0 || base + offset < 0) return -1;
    back->position = base + offset;
    return back->position;
}

sf_count_t readBackTell(void* user) { return static_cast<ReadBack*>(user)->position; }

sf_count_t readBackRead(void* data, sf_count_t count, void* user) {
    auto* back = static_cast<ReadBack*>(user);
    sf_count_t done = 0;
    while (done < count) {
        // pread takes an explicit offset and doesn't move the descriptor. position stays fixed
        // during the loop, so done is added to it here and position is advanced once afterwards.
        const ssize_t n = pread(back->fd, static_cast<char*>(data) + done, static_cast<std::size_t>(count - done),
                                back->position + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    back->position += done;
    return done;
}

// Fills the write slot of the callback table; the read-back is opened for reading, and 0 bytes
// accepted would count as a failed write.
sf_count_t readBackWrite(const void*, sf_count_t, void*) { return 0; }

}  // namespace

// The library handle goes first, as it still uses the descriptor. sf_open_fd was told not to take
// ownership, so the descriptor is closed here. This also cleans up after an open that failed
// halfway.
FileSource::~FileSource() {
    if (file) sf_close(file);
    if (fd >= 0) close(fd);
}

// The checks run from the cheapest to the most specific, and the format fields are filled only
// once they have all passed. On failure, whatever was opened stays held until the destructor.
bool FileSource::open(const std::string& path, std::string& error) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read input '" + path + "': " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        error = "cannot read input '" + path + "': " + std::strerror(errno);
        return false;
    }
    // On POSIX systems a directory can be opened for reading, so it gets this far and needs its
    // own message in place of a puzzling one from libsndfile.
    if (S_ISDIR(status.st_mode)) {
        error = "input '" + path + "' is a directory, not an audio file";
        return false;
    }
    // Device and inode together identify the file itself, whatever path or link led to it.
    device = status.st_dev;
    inode = status.st_ino;
    SF_INFO info{};
    file = sf_open_fd(fd, SFM_READ, &info, SF_FALSE);
    if (!file) {
        error = "cannot read input '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    if (info.channels < 1 || info.channels > 2) {
        error = "input '" + path + "' has " + std::to_string(info.channels) +
                " channels; tamberlow-render takes mono or stereo files (mix it down to two channels first)";
        return false;
    }
    this->path = path;
    channels = info.channels;
    sampleRate = info.samplerate;
    format = info.format;
    // -1 means the length is unknown, which covers both a negative count and the library's
    // SF_COUNT_MAX. truncated and readError rely on it: with -1, neither takes a short read for
    // missing frames.
    frames = info.frames >= 0 && info.frames < SF_COUNT_MAX ? info.frames : -1;
    headerPromisesMore = logSaysHeaderPromisesMore(file);
    return true;
}

// Running out of file while frames are still owed is left to truncated. With 1000 frames promised,
// 600 read and atEnd set, this returns an empty string and truncated returns true; the same
// failure in the middle of the file gives a message here.
std::string FileSource::readError() const {
    if (!failed || (atEnd && frames > framesRead)) return {};
    return "reading input '" + path + "' failed: " + sf_strerror(file);
}

// Ask after reading to the end: before that, framesRead is below frames for a healthy file too. A
// failure away from the end of the file is a read error, not truncation, unless the header had
// already promised too much.
bool FileSource::truncated() const {
    return headerPromisesMore || (frames >= 0 && framesRead < frames && (!failed || atEnd));
}

std::size_t FileSource::read(float* interleaved, std::size_t frameCount) {
    const sf_count_t got = sf_readf_float(file, interleaved, static_cast<sf_count_t>(frameCount));
    if (got > 0) framesRead += got;
    // A short read without a library error is the normal end. The first failure is kept, so later
    // calls can't change the verdict on where reading stopped.
    if (got < static_cast<sf_count_t>(frameCount) && !failed && sf_error(file) != SF_ERR_NO_ERROR) {
        failed = true;
        // The library reads through this descriptor: where it stopped shows whether it ran out of file.
        struct stat status {};
        const off_t position = lseek(fd, 0, SEEK_CUR);
        // The size means something only for a regular file, so a pipe is not judged to be at its
        // end. A failed lseek gives -1, which is below any size and leaves atEnd false.
        atEnd = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && position >= status.st_size;
    }
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

// channelCount must be at least 1, since it divides. The frame count comes from data, because
// samples has been moved from; an incomplete last frame isn't counted, so 5 stereo values make 2
// frames.
MemorySource::MemorySource(std::vector<float> samples, int channelCount, int rate, int fileFormat)
    : data(std::move(samples)) {
    channels = channelCount;
    sampleRate = rate;
    format = fileFormat;
    frames = static_cast<std::int64_t>(data.size() / static_cast<std::size_t>(channelCount));
}

std::size_t MemorySource::read(float* interleaved, std::size_t frameCount) {
    // position counts single samples, not frames. With 10 stereo values and position 6, 2 frames
    // are left; a request for 4 returns 2, and the next returns 0.
    const std::size_t available = (data.size() - position) / static_cast<std::size_t>(channels);
    const std::size_t n = std::min(frameCount, available);
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(position), n * channels, interleaved);
    position += n * channels;
    return n;
}

// Names the common containers itself and asks libsndfile about the rest. When the encoding has no
// name the container stands alone, which lets chooseOutputFormat pass a bare container code.
std::string describeFormat(int format) {
    SF_FORMAT_INFO major{};
    major.format = format & SF_FORMAT_TYPEMASK;
    std::string container;
    switch (major.format) {
        case SF_FORMAT_WAV: container = "WAV"; break;
        case SF_FORMAT_WAVEX: container = "WAV (extensible)"; break;
        case SF_FORMAT_AIFF: container = "AIFF"; break;
        case SF_FORMAT_FLAC: container = "FLAC"; break;
        case SF_FORMAT_OGG: container = "Ogg"; break;
        case SF_FORMAT_CAF: container = "CAF"; break;
        case SF_FORMAT_W64: container = "W64"; break;
        case SF_FORMAT_RF64: container = "RF64"; break;
        case SF_FORMAT_AU: container = "AU"; break;
        default:
            container = sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof major) == 0 && major.name ? major.name
                                                                                                          : "audio";
    }
    const char* encoding = encodingName(format & SF_FORMAT_SUBMASK);
    if (encoding) return container + " " + encoding;
    SF_FORMAT_INFO sub{};
    sub.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &sub, sizeof sub) == 0 && sub.name) return container + " " + sub.name;
    return container;
}

// Writes only the halves the text names, so major and subtype keep the values the caller put
// there. "flac" sets the container, "pcm16" the encoding and "WAV:PCM24" both; on failure nothing
// but error changes.
static bool parseFormatText(const std::string& formatText, int& major, int& subtype, bool& majorGiven,
                            bool& subtypeGiven, std::string& error) {
    const std::string text = lower(formatText);
    const std::size_t colon = text.find(':');
    // Without a colon, find gives npos and substr takes the whole text, which is then tried as a
    // container and next as an encoding.
    const std::string first = text.substr(0, colon);
    const std::string second = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    if (colon != std::string::npos) {
        const int m = lookup(kContainers, std::size(kContainers), first);
        const int s = lookup(kEncodings, std::size(kEncodings), second);
        // Both halves must be known: "wav:" or ":pcm16" falls through to the error, not to half a
        // choice.
        if (m && s) {
            major = m;
            subtype = s;
            majorGiven = subtypeGiven = true;
            return true;
        }
    } else if (const int m = lookup(kContainers, std::size(kContainers), first)) {
        major = m;
        majorGiven = true;
        return true;
    } else if (const int s = lookup(kEncodings, std::size(kEncodings), first)) {
        subtype = s;
        subtypeGiven = true;
        return true;
    }
    error = "--format " + formatText + " is not a format: give a container (" +
            namesOf(kContainers, std::size(kContainers)) + "), an encoding (" +
            namesOf(kEncodings, std::size(kEncodings)) + ") or CONTAINER:ENCODING";
    return false;
}

// Checks spelling only, so it can run before the input is known. Whether the container can hold
// the encoding depends on channels and rate, and is settled in chooseOutputFormat.
bool validFormatText(const std::string& formatText, std::string& error) {
    int major = 0, subtype = 0;
    bool majorGiven = false, subtypeGiven = false;
    return parseFormatText(formatText, major, subtype, majorGiven, subtypeGiven, error);
}

// Starts from the input's own format, lays the --format text over it, compares the file name, then
// adjusts the encoding to the container. The order matters: the name is checked against the
// container finally wanted. format is meaningful only when this returns true.
bool chooseOutputFormat(int inputFormat, const std::string& formatText, const std::string& outputPath, int channels,
                        int sampleRate, int& format, std::string& error) {
    int major = inputFormat & SF_FORMAT_TYPEMASK;
    int subtype = inputFormat & SF_FORMAT_SUBMASK;
    bool majorGiven = false, subtypeGiven = false;

    if (!formatText.empty() && !parseFormatText(formatText, major, subtype, majorGiven, subtypeGiven, error))
        return false;

    // A file name that promises another container than the one being written would mislead every player.
    const std::size_t dot = outputPath.rfind('.');
    // A dot before the last slash belongs to a folder: "takes.v2/mix" has no extension. A missing
    // or unknown extension promises nothing and is accepted.
    const std::size_t slash = outputPath.rfind('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) {
        const int named = lookup(kExtensions, std::size(kExtensions), lower(outputPath.substr(dot + 1)));
        if (named && !sameFamily(named, major)) {
            const std::string extension = lower(outputPath.substr(dot + 1));
            std::string container;
            // Finds the --format word for the extension's container: FLAC input written to
            // "out.aif" without --format gets the advice "--format aiff".
            for (const NamedFormat& c : kContainers)
                if (c.format == named) container = c.name;
            error = "output '" + outputPath + "' is named ." + extension + " but would be written as " +
                    describeFormat(major) + "; add --format " + container +
                    " to convert, or give the output a name that matches its format";
            return false;
        }
    }

    // An encoding the user named is not replaced; if it doesn't fit, the last check reports it.
    // Only one carried over from the input may change here.
    if (majorGiven && !subtypeGiven && !formatPossible(major | subtype, channels, sampleRate)) {
        // The new container cannot hold the input's encoding: take the nearest it can.
        const bool wasFloat = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE;
        // Tried in order, best first. Float WAV to FLAC fails on float and takes 24-bit; 16-bit
        // WAV to Ogg fails on the PCM entries and ends at Vorbis. If none fits, subtype stays as
        // it was and the last check refuses it.
        const int candidates[] = {wasFloat ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24, SF_FORMAT_PCM_24, SF_FORMAT_PCM_16,
                                  SF_FORMAT_VORBIS};
        for (int candidate : candidates) {
            if (formatPossible(major | candidate, channels, sampleRate)) {
                subtype = candidate;
                break;
            }
        }
    }
    // WAV's 8-bit PCM is unsigned (and AIFF's signed): "pcm8" is whichever the container holds.
    if (subtype == SF_FORMAT_PCM_S8 && !formatPossible(major | subtype, channels, sampleRate) &&
        formatPossible(major | SF_FORMAT_PCM_U8, channels, sampleRate))
        subtype = SF_FORMAT_PCM_U8;
    format = major | subtype;
    if (!formatPossible(format, channels, sampleRate)) {
        error = describeFormat(format) + " cannot hold " + std::to_string(channels) + " channel(s) at " +
                std::to_string(sampleRate) + " Hz; choose another with --format";
        return false;
    }
    return true;
}

// 0 means the encoding isn't stored as plain integer steps; sampleHandling and the dither setting
// in AudioWriter::open both depend on that.
int integerBits(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
        case SF_FORMAT_DPCM_8: return 8;
        case SF_FORMAT_DWVW_12: return 12;
        case SF_FORMAT_PCM_16:
        case SF_FORMAT_DPCM_16:
        case SF_FORMAT_DWVW_16:
        case SF_FORMAT_ALAC_16: return 16;
        case SF_FORMAT_ALAC_20: return 20;
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_ALAC_24: return 24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32: return 32;
        default: return 0;
    }
}

// Decides the path through AudioWriter::write: float data passes untouched, integers are rounded
// and limited there, and lossy codecs keep levels above full scale. The remaining encodings, u-law
// and A-law among them, are limited to full scale.
SampleHandling sampleHandling(int format) {
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE: return SampleHandling::kFloat;
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III: return SampleHandling::kLossy;
        default: return integerBits(format) > 0 ? SampleHandling::kQuantized : SampleHandling::kLimited;
    }
}

AudioWriter::~AudioWriter() {
    // Reached with a file only if close was not called or open was abandoned. Closing may still
    // write through io, so the caller's descriptor must outlive this object.
    if (file) sf_close(file);
}

// The descriptor stays the caller's, and must be readable as well as writable because close reads
// the file back. The library keeps the address of io for its callbacks, so this object must stay
// in place while the file is open.
bool AudioWriter::open(int fd, const std::string& outputPath, int fileFormat, int channelCount, int rate,
                       bool withDither, std::string& error) {
    io.fd = fd;
    path = outputPath;
    format = fileFormat;
    channels = channelCount;
    sampleRate = rate;
    SF_VIRTUAL_IO calls = {writerLength, writerSeek, writerRead, writerWrite, writerTell};
    SF_INFO info{};
    info.format = format;
    info.channels = channels;
    info.samplerate = sampleRate;
    file = sf_open_virtual(&calls, SFM_WRITE, &info, &io);
    if (!file) {
        error = "cannot write " + describeFormat(format) + ": " + sf_strerror(nullptr);
        return false;
    }
    bits = integerBits(format);
    handling = sampleHandling(format);
    // Dither is applied to the rounding step of integer output, so a request for it has no effect
    // on the other encodings.
    dither = withDither && bits > 0;
    return true;
}

// Triangular dither of one step peak to peak either side: the sum of two uniform values.
double AudioWriter::ditherSample() {
    auto uniform = [this]() {
        // A xorshift step: the state must start non-zero, since zero would give zero for ever. The
        // same starting state repeats the same noise, so equal input gives equal output.
        ditherState ^= ditherState << 13;
        ditherState ^= ditherState >> 17;
        ditherState ^= ditherState << 5;
        return static_cast<double>(ditherState) / 4294967296.0;
    };
    // Two values in 0 to 1 sum to 0 to 2 with a mean of 1; taking 1 away centres the noise on
    // zero, so it adds no offset.
    return uniform() + uniform() - 1.0;
}

bool AudioWriter::write(const float* interleaved, std::size_t frameCount, std::string& error) {
    const std::size_t samples = frameCount * static_cast<std::size_t>(channels);
    sf_count_t written = 0;
    if (handling == SampleHandling::kFloat) {
        written = sf_writef_float(file, interleaved, static_cast<sf_count_t>(frameCount));
    } else if (handling == SampleHandling::kQuantized) {
        // Full scale is 2^(bits-1) steps, as libsndfile reads integers, so an unprocessed integer sample
        // comes back as itself. The values are limited before the conversion to an integer.
        const double scale = std::ldexp(1.0, bits - 1);
        // The integer range has one step more below zero than above. At 16 bits scale is 32768:
        // 0.5 becomes 16384, -1.0 becomes -32768 unclipped, and 1.0 becomes 32768, which is
        // counted as clipped and written as 32767.
        const double highest = scale - 1.0;
        const double lowest = -scale;
        // At 16 bits the shift is 16, so 16384 becomes 1073741824. The shift is done on an
        // unsigned value, as shifting a negative one left is not defined in older C++ standards.
        const int shift = 32 - bits;
        quantized.resize(samples);
        for (std::size_t i = 0; i < samples; ++i) {
            // Done in double, since a float can't hold the 32-bit limit 2147483647 exactly. Dither
            // is added before rounding, and the limits are tested after it, so noise that lifts a
            // peak over the top is caught and counted.
            double value = static_cast<double>(interleaved[i]) * scale;
            if (dither) value += ditherSample();
            value = std::nearbyint(value);
            // Tests the input, and before the limits: a NaN would fail both comparisons and reach
            // the integer conversion, and an infinity would be counted as clipping.
            if (!std::isfinite(interleaved[i])) {
                value = 0.0;  // counted apart, as not a level at all
            } else if (value > highest) {
                ++clipped;
                value = highest;
            } else if (value < lowest) {
                ++clipped;
                value = lowest;
            }
            // Left-aligned in 32 bits, the form libsndfile takes for every integer width.
            quantized[i] = static_cast<int>(static_cast<std::uint32_t>(static_cast<std::int32_t>(value)) << shift);
        }
        written = sf_writef_int(file, quantized.data(), static_cast<sf_count_t>(frameCount));
    } else {
        // libsndfile's u-law and A-law conversions wrap values beyond full scale (and index past their
        // tables with a NaN): limited here, and counted.
        limited.resize(samples);
        // Lossy output takes this path too, but only its non-finite values are replaced; a peak of
        // 1.5 goes to the encoder as it is, while for a limited encoding it becomes 1.0 and adds
        // one to clipped.
        for (std::size_t i = 0; i < samples; ++i) {
            float x = interleaved[i];
            if (!std::isfinite(x)) {
                x = 0.0f;
            } else if (handling == SampleHandling::kLimited && std::fabs(x) > 1.0f) {
                ++clipped;
                x = x > 0 ? 1.0f : -1.0f;
            }
            limited[i] = x;
        }
        written = sf_writef_float(file, limited.data(), static_cast<sf_count_t>(frameCount));
    }
    if (written != static_cast<sf_count_t>(frameCount)) {
        // The system's reason, such as a full disk, comes first when there is one, as the library
        // knows only that its callback fell short.
        error = "cannot write output '" + path + "': " + (io.error ? std::strerror(io.error) : sf_strerror(file));
        return false;
    }
    framesWritten += static_cast<std::int64_t>(frameCount);
    return true;
}

// Call once, after a successful open. sf_close may still write data and the final header, so
// io.error is looked at after it. Clearing file keeps the destructor from closing it again.
bool AudioWriter::close(std::string& error) {
    const int result = sf_close(file);
    file = nullptr;
    if (io.error) {
        error = "cannot write output '" + path + "': " + std::strerror(io.error);
        return false;
    }
    if (result != 0) {
        error = "cannot finish output '" + path + "': " + sf_error_number(result);
        return false;
    }
    // Read back: the header's frame count and the last frame show a file cut short by a failure that
    // escaped every check above.
    ReadBack back{io.fd};
    SF_VIRTUAL_IO calls = {readBackLength, readBackSeek, readBackRead, readBackWrite, readBackTell};
    SF_INFO info{};
    SNDFILE* check = sf_open_virtual(&calls, SFM_READ, &info, &back);
    if (!check) {
        error = "output '" + path + "' does not read back: " + sf_strerror(nullptr);
        return false;
    }
    // SF_COUNT_MAX is the library's answer when it can't tell the length, so it doesn't count
    // against the file.
    bool complete = info.channels == channels && info.samplerate == sampleRate &&
                    (info.frames == framesWritten || info.frames == SF_COUNT_MAX);
    // For 1000 frames this seeks to 999 and reads one, which fails if the data stops early. If the
    // seek itself isn't possible, the verdict from the header stands; an empty output has no last
    // frame to try.
    if (complete && framesWritten > 0 && sf_seek(check, framesWritten - 1, SEEK_SET) == framesWritten - 1) {
        std::vector<float> last(static_cast<std::size_t>(channels));
        complete = sf_readf_float(check, last.data(), 1) == 1;
    }
    sf_close(check);
    if (!complete) {
        error = "output '" + path + "' does not read back complete (" + std::to_string(info.frames) + " of " +
                std::to_string(framesWritten) + " frames)";
        return false;
    }
    return true;
}

}  // namespace render
