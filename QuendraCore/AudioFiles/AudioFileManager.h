#pragma once

// The streaming readers of audio files. `AudioFileManagerBase` is what the
// engine, the editors and the browsers read audio through: a file opened by
// the reader registered for its extension, read as float or double into one
// buffer per channel, or raw into the reader's own cache.
//
// The engine registers its own readers (WAV, AIFF, FLAC and the scrambled
// ".sxw"/".sxf"); the application adds the decoders of compressed formats at
// start-up with RegisterReader.

#include "QuendraCore/AudioFiles/FileWave.h"
#include "QuendraCore/AudioFiles/Sync.h"
#include "QuendraCore/AudioFiles/WaveFormat.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AudioFileManagerBase {
public:
    // Makes a reader for a path, or null; may throw QuendraException.
    using Factory = std::function<AudioFileManagerBase*(const std::string& path, bool flag)>;

    virtual ~AudioFileManagerBase() = default;

    // Opens `path` with the reader registered for its extension (case
    // ignored); null when there is none or the file cannot be opened. The
    // caller owns the reader. Readers may throw QuendraException.
    static AudioFileManagerBase* CreateCheckNull(std::string path, bool flag);
    // Registers (or replaces) the reader of an extension, given without dot.
    static void RegisterReader(const std::string& extension, Factory factory);
    static void UnregisterReader(const std::string& extension);
    static bool HasReader(const std::string& extension);

    TimeUnit GetNumFrames() const { return numFrames; }
    std::int64_t GetNumSamples() const { return numFrames * numChannels; }
    std::uint16_t GetNumChannels() const { return numChannels; }
    std::int32_t GetSamplerate() const { return sampleRate; }
    const tWAVEFORMATEX& GetAudioFormat() const { return format; }
    const std::string& GetFileName() const { return fileName; }

    // Reads `frames` frames from `start` into one buffer per channel; frames
    // past the end are zero. Returns the frames read from the file; throws
    // QuendraException when the file cannot be read. May allocate.
    virtual std::int64_t Read(std::int64_t frames, float** buffers, TimeUnit start);
    virtual std::int64_t Read(std::int64_t frames, double** buffers, TimeUnit start);

    // Reads raw frames in the file's format into the cache and records the
    // start as the segment start. Returns the frames cached.
    virtual int ReadNoConversion(int frames, int startFrame);
    // Converts `count` cached frames from `firstFrame` (relative to the
    // cache) into one buffer per channel; false when firstFrame lies beyond
    // the cache. Frames past the cache are zero.
    template <typename T>
    bool ConvertCachedToSignal(int count, T** out, int firstFrame);

    const std::vector<std::uint8_t>& GetCache() const { return cache; }
    std::int64_t GetCachedFrames() const { return cachedFrames; }

    // Fields of the open file.
    std::string fileName;
    TimeUnit numFrames = 0;
    std::uint16_t numChannels = 0;
    std::int32_t sampleRate = 0;
    tWAVEFORMATEX format{};
    float tempo = -1.0f;   // loop tempo, -1 when unknown
    std::int32_t key = -1; // root key as a MIDI note, -1 when unknown
    std::int32_t segmentStart = 0;

protected:
    // Reads raw frames at `start` into `out`; returns the frames read.
    virtual std::int64_t ReadRaw(std::int64_t start, std::int64_t frames, std::uint8_t* out) = 0;

    Quendra::Sync::CCritSec lock;
    std::vector<std::uint8_t> cache;
    std::int64_t cachedFrames = 0;
    std::vector<std::uint8_t> scratch;
};

// The reader of every file CFileWave opens: WAV, AIFF, FLAC, ".sxw", ".sxf".
// Tempo and key come from the file's loop information, else from the tags
// of its name.
class WaveManager : public AudioFileManagerBase {
public:
    // With `temporary`, deleting the reader hands the path to releaseCallback,
    // or deletes the file when no callback is set.
    WaveManager(std::string path, bool temporary);
    ~WaveManager() override;
    bool IsOpen() const { return file_.IsOpen(); }
    CFileWave& File() { return file_; }

    std::function<void(const std::string&)> releaseCallback;

protected:
    std::int64_t ReadRaw(std::int64_t start, std::int64_t frames, std::uint8_t* out) override;

private:
    CFileWave file_;
    bool temporary_;
};

// An audio file in memory, one float vector per channel.
class MemFileManager : public AudioFileManagerBase {
public:
    MemFileManager(std::vector<std::vector<float>> channels, const tWAVEFORMATEX& format);

    std::int64_t Read(std::int64_t frames, float** buffers, std::int64_t start) override;

protected:
    std::int64_t ReadRaw(std::int64_t start, std::int64_t frames, std::uint8_t* out) override;

private:
    std::vector<std::vector<float>> channels_;
};

// True when the path's extension is a lossy compressed format (mp3, m4a,
// ogg, wma), case ignored.
bool IsLossyCompressedAudio(const std::string& path);
