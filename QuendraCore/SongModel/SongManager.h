#pragma once

// Which song each thread works on, and the hand-over of cooked copies of the
// edited song to the audio threads.
//
// The main thread edits the MainSong (UI slot). After an edit it cooks a full
// copy into `nextMixingSong`; the audio callback takes it between buffers
// (under the hand-over flag, which keeps it apart from the disk loader's
// guard render) and publishes the same song to the disk loader. A song that
// no slot holds any more is retired and deleted later on the main thread.
//
// Audio-side calls (AcquireMixingSong, PrepareSongForDiskLoading, the guard
// render bracket, Get) never allocate, lock or wait.

#include "QuendraCore/SongModel/Song.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace Quendra {

// A multicast delegate that invokes its handlers in place, without
// allocating: the audio thread fires it. Handlers are added and removed only
// while no thread can fire it (the disk loader subscribes while streaming is
// stopped).
template <typename... Args>
class FixedDelegate {
public:
    static constexpr std::size_t kSlots = 8;

    // Throws std::length_error when every slot is taken.
    std::uint64_t Add(std::function<void(Args...)> handler);
    void Remove(std::uint64_t token) {
        for (std::size_t i = 0; i < kSlots; ++i) {
            if (tokens_[i] == token) {
                tokens_[i] = 0;
                handlers_[i] = nullptr;
            }
        }
    }
    void Invoke(Args... args) const {
        for (std::size_t i = 0; i < kSlots; ++i) {
            if (tokens_[i] != 0) {
                handlers_[i](args...);
            }
        }
    }

private:
    std::array<std::function<void(Args...)>, kSlots> handlers_{};
    std::array<std::uint64_t, kSlots> tokens_{};
    std::uint64_t lastToken_ = 0;
};

template <typename... Args>
std::uint64_t FixedDelegate<Args...>::Add(std::function<void(Args...)> handler) {
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (tokens_[i] == 0) {
            handlers_[i] = std::move(handler);
            tokens_[i] = ++lastToken_;
            return tokens_[i];
        }
    }
    throw std::length_error("no free delegate slot");
}

using SongSlot = std::atomic<Song*>;

extern SongSlot pcdoc_ui;
extern SongSlot pcdoc_mixing;
extern SongSlot pcdoc_diskloading;
extern std::atomic<Song*> nextSongForDiskLoading;

SongSlot* GetTlsSongContainer();
void SetTlsSongContainer(SongSlot* slot);

// Deletes the song on the main thread later when no slot holds it any more.
void CheckPurgeOldSong(Song* song);

class WorkerThreadUISong {
public:
    WorkerThreadUISong();
    ~WorkerThreadUISong();
    WorkerThreadUISong(const WorkerThreadUISong&) = delete;
    WorkerThreadUISong& operator=(const WorkerThreadUISong&) = delete;
    Song* GetSong() const { return song_; }

private:
    Song* song_;
};

void ComputeTracksChannels(Song* song);
void CheckAllocateChannelsBuffers(Song* song, bool force);

namespace SongManager {

enum ThreadGroup : int { UI = 0, Mixing = 1, DiskLoading = 2 };

// Window message posted to the main window to stop streaming.
inline constexpr unsigned kStopStreamingMessage = 0x40A;
inline constexpr long kStopReasonAcquireTimeout = 3;

void Initialize();
void SetupSongForThread(ThreadGroup group);
void SetupSongForThread_CheckIfNull(ThreadGroup group);
SongSlot* GetCurrentSongPointer();
void ForceSongPointer(SongSlot* slot);
// The calling thread's song; the thread must be bound.
Song* Get();
Song* GetCheckIfNull();
bool HasSong();
Song* GetUI();
Song* GetMixing();
Song* GetDiskLoading();
void AssignUISong(Song& source);
void SetSongForThread(Song* song, ThreadGroup group);

void CookMixingSong(bool waitForAcquire, bool updateLatencies, bool forceReallocate);
void CheckCookMixingSong(bool updateLatencies);
bool MixingSongNeedsToBeCooked();
void AcquireMixingSong(ThreadGroup group);
void PrepareSongForDiskLoading(Song* song);
bool HasSongPendingForDiskLoading();
bool TryBeginGuardRender();
void EndGuardRender();
bool HandOverBlankSongToDiskLoading();
bool PurgeDiskLoading(bool skipHandover, bool keepThread);
bool WaitForAudioThreadCallback();
void PurgeUsedSongs();
void PurgeAllQueues();
bool IsAcquireError();
void ResetError();
void CheckDiskLoadingNeedsResync(Song* song);
void CheckPluginsUsedByAudioThread(Song* newSong, Song* oldSong);

// Incremented after every completed acquisition (either group).
extern std::atomic<std::int64_t> acquireCount;
extern std::vector<std::int32_t> lastChannelUniqueIds;
FixedDelegate<DiskLoadingResyncPolicy>& DoResyncDiskLoading();

// Guard held around multi-step structural edits so that no half-edited song
// is cooked.
class SuspendAcquire {
public:
    SuspendAcquire();
    ~SuspendAcquire();
    SuspendAcquire(const SuspendAcquire&) = delete;
    SuspendAcquire& operator=(const SuspendAcquire&) = delete;
};

// Songs waiting for deletion on the main thread.
std::size_t RetiredSongCount();

} // namespace SongManager
} // namespace Quendra

// Playback and recording flags, set by the transport.
extern std::atomic<int> on_play;
extern std::atomic<int> on_rec;
bool is_audio_engine_active();
bool is_audio_engine_active_output();
void SongManagerOnAppExitCleanupAudioThreadSong();
