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
// render bracket, Get) never allocate, lock or wait. The hand-over keeps its
// counts, its retirement link and the carried disk-loader request in the
// song manager's record of each song; it writes nothing else of the song.

#include "Bedrock/Realtime/FixedDelegate.h"
#include "QuendraCore/SongModel/Song.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Quendra {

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
// How many of the mixing, disk-loading and pending-for-disk-loading slots
// hold the song (0 for null).
std::int32_t UseCount(const Song* song);

} // namespace SongManager
} // namespace Quendra

// Playback and recording flags, set by the transport.
extern std::atomic<int> on_play;
extern std::atomic<int> on_rec;
bool is_audio_engine_active();
bool is_audio_engine_active_output();
void SongManagerOnAppExitCleanupAudioThreadSong();
