// SoundIn: brings outside sound into the patch, from the audio input device or
// from a sound file streamed from disk (play, pause, loop with a delay, rewind,
// seek). Files at other rates than the engine's are converted as they stream,
// half a buffer at a time, so they play at their own pitch and length.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "audio/meters.h"
#include "engine/sgresampler.h"
#include "engine/sgsoundfile.h"
#include "engine/sgprocessor.h"
#include "framework/contraption.h"

class TAudioEngineModule;

class QWSoundIn : public SGSignalProcessor {
public:
    // Samples in each half of the file double buffer: half a second of stereo,
    // at the engine's rate.
    static constexpr int HalfSamples = 44100;

    // meters: where the input levels go (the engine's, or none).
    explicit QWSoundIn(SGDynSigContext* context, TLevelMeters* meters = nullptr);
    ~QWSoundIn() override;

    // Registered, in document order.
    SGBoolProperty UseADC{true};    // take the input device; false: play InputFile
    SGCStringProperty InputFile;    // full path of the sound file
    SGBoolProperty FileIsGood{false};
    SGBoolProperty Active{false};   // file playback runs
    SGBoolProperty Loop{false};
    SGDoubleProperty LoopDelay{0.0};  // ms of silence before each restart
    SGBoolProperty AutoRewind{false};
    SGDoubleProperty Location{0.0};  // ms; set by the user (marked changed) it seeks
    SGDoubleProperty Duration{0.0};  // ms

    // Device input, called by the engine before each block while a SoundIn exists:
    // samples points at the next 256 stereo frames of the current input buffer
    // (none while audio in is stopped), of which available samples are there.
    void ReadInput(const std::int16_t* samples, int available);

    void Process() override;
    // Opens the file named by InputFile (user-interface thread).
    void PropertiesChanged() override;
    void RegisterPropertyInfo() override;

    void SetMeters(TLevelMeters* meters) { meters_ = meters; }

    // The open file's facts, for the editor (under the SoundIn lock): its own
    // channels and rate, its format, and why it was refused (empty when it plays).
    int FileChannels();
    int FileSampleRate();
    std::string FileFormat();
    std::string FileError();

private:
    struct FileFacts {
        bool valid = false;
        int sampleRate = 0;        // the file's own
        int channels = 0;          // the file's own
        int outChannels = 0;       // what the halves hold: 1, or 2 for two and more
        std::uint32_t frames = 0;  // at the engine's rate
        double durationMs = 0.0;
        std::string format;
    };
    void CloseFile();
    // Fills half k of the double buffer from the file; under the lock.
    void Refill(int k);
    void RewindAndFill();
    // frames frames from position_ (engine frames) into target, converting the
    // file's rate when it differs; silence where the file has nothing.
    void ReadFrames(float* target, std::uint32_t frames);
    long ReadConverted(float* target, long frames);
    // The file's last sample has gone out.
    void Finish();
    void Silence();
    void StoreLocation(double ms);
    void SetQuietly(SGBoolProperty& property, bool value);

    TLevelMeters* meters_;
    SGSignal left_;
    SGSignal right_;
    bool inputFed_ = false;  // ReadInput ran for this block

    // Guards the file and everything below. The audio thread only tries it: when
    // the user-interface thread holds it (opening a file), the block is silent.
    std::mutex lock_;
    FileFacts facts_;
    std::string fileError_;
    std::unique_ptr<SGSoundFileReader> reader_;
    // For files at another rate: the converter, the file frames read for it and
    // not yet taken, and the engine frame its next output stands for.
    std::unique_ptr<SGResampler> resampler_;
    std::unique_ptr<float[]> convertIn_;
    long convertOffset_ = 0, convertAvailable_ = 0;
    bool convertEnded_ = false;
    std::uint32_t convertPosition_ = 0;
    std::unique_ptr<float[]> halves_;  // two halves of HalfSamples, full scale +-1
    int samplesPerHalf_ = HalfSamples;        // whole frames only
    int half_ = 0;                            // the half being played
    int index_ = 0;                           // next sample in it
    std::uint32_t position_ = 0;              // file position in engine frames
    std::int64_t pendingSilence_ = 0;         // loop delay samples still to insert
    // The half holding the file's end (-1: not read yet) and the samples of the
    // file in it; playback stops when they have gone out.
    int endHalf_ = -1;
    int endSamples_ = 0;
};

// The SoundIn contraption: wraps the engine's processor without owning it.
class TEngineSoundIn : public TWeavingContraption {
public:
    TEngineSoundIn(TAudioEngineModule* engine, TContraptionMaker* maker, QWSoundIn* processor,
                   const std::string& name);
    // Stops audio in, tells the engine no SoundIn exists and closes the file.
    ~TEngineSoundIn() override;
    TAudioEngineModule* Engine() const { return engine_; }

private:
    TAudioEngineModule* engine_;
};

class TSoundInMaker : public TContraptionMaker {
public:
    TSoundInMaker() : TContraptionMaker("SoundIn", "I/O", true, true) {}
    // Refuses a second SoundIn with a message, and a host other than the audio
    // engine module, whose processor the contraption wraps.
    TWeavingContraption* CreateContraption(TContraptionHost* host, const std::string& name) override;
};
