// What the side-by-side figures are made of: a calibrated time-stamp counter, timed passes, medians, the
// process's memory, and the many-instances measurement that runs in a process of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sidebyside {

class Contender;

// The processor's time-stamp counter (x86), counted against the steady clock once per process; elsewhere
// no counter, and the figures leave the cycles out.
struct TickClock {
    bool available = false;
    double ticksPerNanosecond = 0.0;  // the TSC rate, in GHz
    double calibratedOverSeconds = 0.0;
};
const TickClock& tickClock();  // calibrates on the first call (about a quarter of a second)
std::uint64_t readTicks();

// One pass over both channels in blocks of blockFrames: nanoseconds and counter ticks per stereo frame. The
// processor's floating-point mode is restored after each pass, so a contender that changes it cannot help or
// hurt the next one.
struct PassTime {
    double nsPerFrame = 0.0;
    double ticksPerFrame = 0.0;
};
PassTime timePass(Contender& contender, const std::vector<float>& left, const std::vector<float>& right,
                  int blockFrames);

double median(std::vector<double> values);

// Resident memory of this process (Windows: its working set) and the bytes it holds allocated from the C
// runtime's heap, in bytes.
struct MemoryUse {
    double resident = 0.0;
    double allocated = 0.0;
};
MemoryUse memoryUse();

// `count` instances of the module at path, one after the other and all kept, each made by main and then sent
// effOpen, the rate, the block size and effMainsChanged 1, and given one block. Main is timed on its own;
// memory is read after each instance's block.
struct InstanceFigures {
    bool ok = false;
    std::string error;
    double firstMainUs = 0.0;            // the first instance, with whatever the module does once
    double furtherMainUs = 0.0;          // median over the second to the last
    double firstResidentKiB = 0.0;       // growth from the loaded module to the first instance done
    double residentKiBPerFurther = 0.0;  // growth from the first to the last, per further instance
    double allocatedKiBPerFurther = 0.0;
};
InstanceFigures measureInstances(const std::string& path, int count);

// The same, measured by a fresh run of this program (--instances-child), so that one module's pages are not
// counted for another.
InstanceFigures measureInstancesInChild(const std::string& path, int count);
// The child's side: measures and prints the figures on one line for the parent to read.
int runInstancesChild(const std::string& path, int count);

}  // namespace sidebyside
