// SoundOut: the terminal of the signal graph. Its two inlets reach the output
// device through the engine; it can record them to a 16-bit stereo 44100 Hz WAV
// file and play that file back in place of the patch.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/sgprocessor.h"
#include "framework/contraption.h"

class TAudioEngineModule;

// A random-access reader and writer of 16-bit PCM RIFF/WAVE files that keeps the
// header's size fields right. Positions and lengths are in frames.
class QWWaveOutFile {
public:
    // Opens an existing file for reading and writing, or creates it anew (with a
    // 44-byte header whose sizes are 0) when it does not exist or truncate is set.
    // An existing file is kept only when it is 16-bit PCM with this rate and
    // channel count; otherwise, or when nothing can be opened or created, HasFile
    // is false. Only regular files are opened; a new file may also be a character
    // device (/dev/null), so a rendering can be timed without a disk.
    // The data chunk of a kept file is always its last chunk, so audio written
    // after it lands on no other chunk: chunks that follow the audio in an
    // existing file (as many sound editors write them) are moved, byte for byte,
    // ahead of it. That rewrites the whole file, here rather than on the audio
    // thread, through a temporary file renamed over it; when what follows the
    // audio is not whole chunks, or the rewrite fails, the file is refused and
    // left as it was.
    QWWaveOutFile(const std::string& path, int sampleRate, int channels, bool truncate);
    // Brings the header up to date and closes the file.
    ~QWWaveOutFile();
    QWWaveOutFile(const QWWaveOutFile&) = delete;
    QWWaveOutFile& operator=(const QWWaveOutFile&) = delete;

    bool HasFile() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }
    std::uint32_t Position() const { return position_; }
    std::uint32_t Length() const { return length_; }
    int SampleRate() const { return sampleRate_; }
    int Channels() const { return channels_; }

    // Moves to frame (at most Length).
    void Seek(std::uint32_t frame);
    // Reads up to frames frames at Position into buffer, fills the rest of the
    // frames asked for with silence, and returns the frames read.
    std::uint32_t Read(std::int16_t* buffer, std::uint32_t frames);
    // Writes frames at Position; Length grows to cover them. A WAV file cannot
    // pass 4 GB: frames beyond that are dropped. Returns the frames written.
    std::uint32_t Write(const std::int16_t* buffer, std::uint32_t frames);
    // Empties the file (when it holds any audio): a fresh header, Position and
    // Length 0.
    void Reset();
    // Writes the RIFF and data sizes for what the file holds now.
    void UpdateHeader();

    // Whether a write failed since the file was opened (a full disk).
    bool WriteFailed() const { return writeFailed_; }

    // The most frames a 16-bit WAV file of this channel count can hold.
    std::uint32_t MaxFrames() const;

private:
    bool CreateNew();
    bool Validate();
    // Rewrites the file with the chunks from trailing to its end moved ahead of
    // the data chunk (found at dataChunk).
    bool MoveDataLast(std::uint64_t dataChunk, std::uint64_t trailing, std::uint64_t fileSize);

    std::string path_;
    int sampleRate_;
    std::uint16_t channels_;
    int fd_ = -1;
    bool regular_ = true;  // a character device has no size of its own
    bool writeFailed_ = false;
    std::uint32_t position_ = 0;
    std::uint32_t length_ = 0;
    std::uint64_t riffSizeOffset_ = 4;
    std::uint64_t dataSizeOffset_ = 40;
    std::uint64_t dataOffset_ = 44;
};

class QWSoundIn;

class QWSoundOut : public SGSignalProcessor {
public:
    enum TState { stNoFile = -1, stReady = 0, stRecording = 1, stWaitingForSoundIn = 2, stPlaying = 3 };
    enum TAction { saStop = 0, saPlay = 1, saRecord = 2 };
    enum TFileMode { fmAppend = 0, fmOverwrite = 1 };
    enum TPunchMode { pmManual = 0, pmSoundInSync = 1, pmTimed = 2 };

    // 16384 stereo frames: one transfer of 64 KB to or from the file.
    static constexpr int TransferFrames = 16384;
    static constexpr int TransferSamples = 2 * TransferFrames;

    // The engine (or none, in tests) gives the audio lock for PropertiesChanged and
    // its SoundIn for the SoundIn Sync punch mode.
    explicit QWSoundOut(SGDynSigContext* context, TAudioEngineModule* engine = nullptr);
    ~QWSoundOut() override;

    // Registered, in document order.
    SGCStringProperty OutputFile;  // path of the WAV file
    SGIntProperty Action{saStop};  // the user's transport command (TAction)
    SGIntProperty FileMode{fmAppend};
    SGIntProperty PunchMode{pmManual};
    // Length of a Timed recording in seconds, the unit the editor's box shows.
    SGIntProperty RecordDuration{1000};

    // Unregistered, read by the editor once a second.
    int State() const { return state_.load(std::memory_order_acquire); }
    double Location() const { return location_.load(std::memory_order_relaxed); }  // ms
    double Duration() const { return duration_.load(std::memory_order_relaxed); }   // ms

    // The signals the engine sends to the device after the block has run: the two
    // inlets, or when the block was played back from the file, the playback signals.
    const SGSignal& DeviceSignal(int channel) const;

    void Process() override;
    // Opens the file named by OutputFile when it changed (user-interface thread).
    void PropertiesChanged() override;
    void RegisterPropertyInfo() override;

    // The SoundIn whose Active drives the SoundIn Sync punch mode.
    void SetSoundIn(const QWSoundIn* soundIn) { soundIn_ = soundIn; }

private:
    bool SoundInActive() const;
    void StartCommand(int action);
    void RecordBlock();
    void PlayBlock(bool& stopDue);
    // Writes what the transfer buffer holds of a recording and updates the header.
    void FlushRecording();
    void StopNow();
    void UpdateTimes();

    TAudioEngineModule* engine_;
    const QWSoundIn* soundIn_ = nullptr;
    std::atomic<int> state_{stNoFile};
    std::atomic<double> location_{0.0};
    std::atomic<double> duration_{0.0};

    const SGSignal* left_;
    const SGSignal* right_;
    SGSignal playLeft_;
    SGSignal playRight_;
    std::unique_ptr<QWWaveOutFile> file_;
    std::unique_ptr<std::int16_t[]> transfer_;
    int sampleCount_ = 0;  // samples used in the transfer buffer
    // Recording: frames since recording began. Playing: frames the last read gave.
    std::int64_t frameCounter_ = 0;
    // This block came from the file: the device gets the playback signals, also in
    // the block in which playback ended.
    bool playedThisBlock_ = false;
};

// The SoundOut contraption: wraps the engine's processor without owning it.
class TEngineSoundOut : public TWeavingContraption {
public:
    TEngineSoundOut(TAudioEngineModule* engine, TContraptionMaker* maker, QWSoundOut* processor,
                    const std::string& name);
    // Stops audio output and tells the engine no SoundOut exists any more.
    ~TEngineSoundOut() override;
    TAudioEngineModule* Engine() const { return engine_; }

private:
    TAudioEngineModule* engine_;
};

class TSoundOutMaker : public TContraptionMaker {
public:
    TSoundOutMaker() : TContraptionMaker("SoundOut", "I/O", true, true) {}
    // Refuses a second SoundOut with a message, and a host other than the audio
    // engine module, whose processor the contraption wraps.
    TWeavingContraption* CreateContraption(TContraptionHost* host, const std::string& name) override;
};

// "duration: " labels: seconds in general format cut (not rounded) two places
// after the point, then " (sec)"; a whole number gets ".00 (sec)".
std::string FormatSeconds(double seconds);
