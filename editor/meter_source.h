// What the editor's meters need of the effect: the two peaks its audio publishes, and a new period.
#pragma once

// Each meter update on the user-interface thread reads both peaks and then calls publishPeaks at once.
// The effect's audio thread raises its running peaks on every sample and publishes them itself at the
// end of every period, so both threads write the published and the running peaks: each a whole 32-bit
// word, without a lock. A peak the audio raises between publishPeaks' copy and its clearing is lost to
// the meters.
class MeterSource {
public:
    virtual float getInputPeak() const = 0;  // linear, 0 to 1
    virtual float getOutputPeak() const = 0;
    // The running peaks become the published ones and a new period starts.
    virtual void publishPeaks() = 0;

protected:
    ~MeterSource() = default;
};
