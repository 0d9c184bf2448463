// Function tables (periodic waveforms, the pan law, short samples loaded from
// WAV files), the table-reading oscillator, and the one-block linear ramp that
// smooths every parameter change heard while audio runs.
#pragma once

#include <memory>
#include <string>

#include "engine/sgmath.h"
#include "engine/sgsignal.h"
#include "engine/sgsoundfile.h"

// What ProbeWaveFile learned about a WAV file. ProbeWaveFile checks the one
// format the program writes (recordings, renders); sound files to play are
// read through sgsoundfile.h, which takes many more.
struct WaveFileInfo {
    bool valid = false;       // a 16-bit PCM WAVE file with a data chunk
    double sampleRate = 0.0;  // frames per second as stored; not converted
    int channels = 0;         // 1 or more
    int frameCount = 0;       // whole frames the file really holds
    int dataOffset = 0;       // file position of the first sample byte
};

// Probes a file: valid only for a RIFF "WAVE" file whose "fmt " chunk says
// 16-bit PCM (format tag 1) with at least one channel and that has a "data"
// chunk after it. The frame count covers the sample bytes the file really
// holds, so a truncated file or one whose data size was never filled in
// reports what can be read. Never throws; returns info.valid.
bool ProbeWaveFile(const std::string& fileName, WaveFileInfo& info);

// N table points plus a guard point: values[N] holds a copy of values[0] after
// a periodic fill, so an interpolated read anywhere in 0..N needs no wrap.
class SGFunctionTable {
public:
    explicit SGFunctionTable(unsigned count);  // N = count; all N + 1 values 0.0
    SGFunctionTable(const SGFunctionTable&) = delete;
    SGFunctionTable& operator=(const SGFunctionTable&) = delete;

    unsigned Count() const { return count_; }  // N, not counting the guard point
    float* Values() { return values_.get(); }  // N + 1 values
    const float* Values() const { return values_.get(); }

    void Clear();
    // Adds amplitude * sin(2 pi cycles i/N + phase) + offset to each point (phase
    // in degrees), so several calls build a sum of partials; copies the guard.
    void AddSine(double cycles, double amplitude, double phaseDegrees, double offset);
    // Scales points 0..N-1 so the largest magnitude equals peak (an all-zero
    // table stays zero); copies the guard.
    void Normalize(double peak);
    // Overwrites all N + 1 points with the pan curve: 1.0 at 0, about 1.2071 at
    // N/4, 1.0 at N/2 and 0 at N. Read at p for one channel and at 1 - p for the
    // other, both are at unity in the centre and the far one is silent at the ends.
    void FillPanLaw();
    // Fills the table from a sound file (sgsoundfile.h) mixed to mono (stereo as
    // (l/32768 + r/32768) × 0.76 for 16-bit samples) at the engine's rate, at
    // most N frames; when the file is shorter the rest of the table, guard point
    // included, becomes 0. A file that cannot be read leaves the table as it
    // was. Returns the frames filled, or -1; info, when given, describes the file.
    int LoadSoundFile(const std::string& fileName, SGSoundFileInfo* info = nullptr);
    // LoadSoundFile, telling the file's rate, channels and frames the way the
    // WAV probe does (no data offset).
    void LoadWaveFile(const std::string& fileName, WaveFileInfo* info = nullptr);

private:
    unsigned count_;
    std::unique_ptr<float[]> values_;
};

// Reads a table at a phase that advances by an increment per sample and wraps
// at N. The table is not owned; it usually is a sibling member of the owner.
class SGOscillator {
public:
    explicit SGOscillator(const SGFunctionTable& table) : table_(&table) {}

    // The next sample: the table read at the phase, then the phase advances.
    // Between reads 0 <= phase <= N (a phase of exactly N reads the guard point).
    float Tick() {
        const float out = _SGInterpLookup(table_->Values(), static_cast<float>(phase_));
        phase_ += increment_;
        const double n = table_->Count();
        while (phase_ > n) phase_ -= n;
        return out;
    }
    // BlockLength ticks into out.
    void Fill(SGSignal& out);

    double Phase() const { return phase_; }
    // Clamped into 0..N (NaN gives 0).
    void SetPhase(double phase);
    double Increment() const { return increment_; }
    // Table points per sample. Negative, NaN and infinite increments give 0;
    // one above N is reduced modulo N, which is the same tone.
    void SetIncrement(double increment);
    // Increment for a frequency in Hz: N / (SampleRate / hz).
    void SetFrequency(double hz) { SetIncrement(table_->Count() / (SampleRate / hz)); }
    const SGFunctionTable& Table() const { return *table_; }

private:
    double phase_ = 0.0;
    double increment_ = 1.0;
    const SGFunctionTable* table_;
};

// A value that glides linearly to each new target over one block, so a gain or
// delay change is not heard as a click. The first target ever set is taken at once.
class SGVInterp {
public:
    void SetTarget(double target) {
        if (stepsLeft_ < 0) {
            stepsLeft_ = 0;
            value_ = target;
        } else {
            stepsLeft_ = static_cast<int>(BlockLength);
            increment_ = (target - value_) / BlockLength;
        }
    }
    // One step of the glide; the first call after SetTarget already moves.
    double Next() {
        if (stepsLeft_ > 0) {
            value_ += increment_;
            --stepsLeft_;
        }
        return value_;
    }
    // target[i] = source[i] * Next(), for one block. target may be source.
    void Scale(const SGSignal& source, SGSignal& target);
    // target[i] += source[i] * Next(), for one block. target may be source.
    void AddScaled(const SGSignal& source, SGSignal& target);
    // values[i] = Next() as floats, for one block.
    void NextBlock(float* values);
    // NextBlock for several distinct glides, values[k] for ramps[k]. Each
    // glide still adds its steps one after another, but the chains of
    // different glides overlap instead of waiting for each other.
    static void NextBlocks(SGVInterp* const* ramps, float* const* values, int count);
    // Takes k steps at once as value += k * increment (k limited to the steps
    // left); the block-rate filters use it to jump to the end of a glide.
    void Advance(int k);

    bool IsSet() const { return stepsLeft_ >= 0; }
    int StepsLeft() const { return stepsLeft_; }  // -1: no target was ever set
    double Value() const { return value_; }
    double StepIncrement() const { return increment_; }

private:
    int stepsLeft_ = -1;
    double value_ = 0.0;
    double increment_ = 0.0;
};
