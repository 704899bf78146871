#pragma once

// Peak files: the waveform overview the timeline draws, one ".npk" file
// beside each audio file, built on the peak thread and cached in memory.
//
// Layout of a ".npk" file (all little-endian):
//   offset  0  4 bytes  magic "NPK1"
//   offset  4 18 bytes  the audio file's wave format (tWAVEFORMATEX)
//   offset 22  8 bytes  int64: the audio file's modification time, in
//                       nanoseconds since 1970, when the peaks were made
//                       (0 while a recording is still writing them)
//   offset 30           the peaks: for each block of 250 frames (the last
//                       may be shorter), for each channel, the int16 maximum
//                       then the int16 minimum of the block, as the sample's
//                       value in [-1, 1] times 32767, rounded.
// Peaks whose stored time differs from the audio file's are stale: the cache
// drops them and they are built again.

#include "QuendraCore/AudioFiles/AsyncWriter.h"
#include "QuendraCore/AudioFiles/AudioFileEvents.h"
#include "QuendraCore/AudioFiles/Sync.h"
#include "QuendraCore/AudioFiles/WaveFormat.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quendra::Waveforms {

class NpkFile {
public:
    static constexpr int kFramesPerPeak = 250;
    static constexpr int kHeaderSize = 30;

    // Reports and stops the building of one peak file.
    class NpkProgress {
    public:
        virtual ~NpkProgress() = default;
        virtual void SetProgress(float progress) = 0;
        virtual bool AbortRequested() = 0;
    };

    // Queues the rebuild of a file's peaks over frames [from, to] (-1, -1:
    // the whole file) on the peak thread. With `check`, a rebuild already
    // queued for the same file and range is not queued again.
    static void Create(const std::string& file, TimeUnit from, TimeUnit to, bool check, bool notify = true);
    // True while the peak thread has work.
    static bool IsCreatingNpk();
    // Waits until the peak thread is idle. Not for the audio or UI thread.
    static void WaitUntilIdle();
    // Builds the peak file now, on the calling thread; false on failure or
    // abort (the old peak file is then left as it was).
    static bool Build(const std::string& file, TimeUnit from = -1, TimeUnit to = -1,
                      NpkProgress* progress = nullptr);

    // Writes the header of a new peak file being recorded (time 0).
    static bool WriteNpkHeaders(CFileBufferedWrite& file, const tWAVEFORMATEX& format,
                                const std::string& wave);
    static std::vector<std::uint8_t> MakeHeader(const tWAVEFORMATEX& format, std::int64_t audioTime);
    // Computes the peaks of `frames` interleaved frames (one block) and
    // appends them to `writer` and/or `memory`. False to stop (a write
    // failure or an unknown format).
    static bool ProcessPeaksAndSaveFragmentBuffer(const std::string& wave, const std::uint8_t* samples,
                                                  int frames, const tWAVEFORMATEX& format,
                                                  CFileBufferedWrite* writer,
                                                  std::vector<std::int16_t>* memory);
    // Stamps the peak file with the audio file's current time.
    static bool Touch(const std::string& wave);
    // Drops the peaks of the first `frames` frames (after the audio file was
    // truncated the same way).
    static bool TruncateBeginning(const std::string& wave, TimeUnit frames);
    // The modification time of a file in nanoseconds, 0 when missing.
    static std::int64_t FileTime(const std::string& path);

    // Fired on the peak thread when a peak file has been written.
    static Quendra::AudioFiles::MulticastEvent<void()> OnNpkCreated;
    static Quendra::AudioFiles::MulticastEvent<void()> OnNpkCreatedRefreshSong;
    // Gives the progress object of a build (owned by the builder), or null.
    static std::function<NpkProgress*(const std::string& file)> NpkCreateProgress;
};

class NpkFileMapping {
public:
    static NpkFileMapping& Instance();

    // The peak file beside an audio file: its path plus ".npk".
    std::string ComposeNpkFilename(const std::string& wave, bool = false) const { return wave + ".npk"; }
    // With composedOnly false, a recorded mapping wins over the composed name.
    std::string GetNpkFileForWavefile(const std::string& wave, bool composedOnly = false);
    void SetNpkFileForWavefile(const std::string& wave, const std::string& npk);
    bool DeleteWavefilesNpk(const std::string& wave);
    bool DeleteWavefileAndNpk(const std::string& wave);
    void OnNewProject();

private:
    NpkFileMapping() = default;
    Quendra::Sync::CCritSec lock_;
    std::map<std::string, std::string> mapping_;
};

} // namespace Quendra::Waveforms

// The in-memory cache of peak data, keyed by audio file (case ignored).
// Callers hold `lock` while they use a pointer it returned.
class Cnpkcache {
public:
    static Cnpkcache& Instance();

    // The peak data of an audio file (after the header), loading it on first
    // use; null when there is no valid peak file. With checkDate, data older
    // than the audio file is dropped first and a stale peak file gives null.
    const std::int16_t* carica_npk(std::string& file, tWAVEFORMATEX* format, unsigned* size, bool checkDate);
    void discard(std::string& file);
    void discard_all();

    Quendra::Sync::CCritSec lock;

private:
    struct Entry {
        tWAVEFORMATEX format{};
        std::int64_t audioTime = 0;
        std::vector<std::int16_t> peaks;
    };
    Cnpkcache() = default;
    std::map<std::string, Entry> entries_;
};
