#include "QuendraCore/SongModel/SongManager.h"

#include "Bedrock/FrameworkBase/Platform.h"
#include "Bedrock/Realtime/LockFreeStack.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/PluginCore/PluginChain.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/MixingSeams.h"
#include "QuendraCore/TimeBase/TimeConversion.h"

#include <chrono>
#include <cstddef>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
#define QUENDRA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUENDRA_ASAN 1
#endif
#endif

#ifdef QUENDRA_ASAN
#include <sanitizer/asan_interface.h>
#endif

std::atomic<int> on_play{0};
std::atomic<int> on_rec{0};

bool is_audio_engine_active() {
    return on_play.load() != 0 || on_rec.load() != 0;
}
bool is_audio_engine_active_output() {
    return on_play.load() != 0;
}

namespace Quendra {

namespace SongManager {
// The one way into a song's hand-over record.
class HandOver {
public:
    static HandOverRecord& Of(const Song& song) { return song.handOver_; }
    static Song*& RetiredLink(Song& song) { return song.handOver_.retiredNext; }
};
} // namespace SongManager

using SongManager::HandOver;

SongSlot pcdoc_ui{nullptr};
SongSlot pcdoc_mixing{nullptr};
SongSlot pcdoc_diskloading{nullptr};
std::atomic<Song*> nextSongForDiskLoading{nullptr};

namespace {

// Initial-exec: the audio thread's first Get() must not allocate the
// library's thread-local block (the engine library is linked, not loaded).
__attribute__((tls_model("initial-exec"))) thread_local SongSlot* _pcdoc = nullptr;

std::atomic<Song*> nextMixingSong{nullptr};
// 0 free, 1 the mixing thread is taking a song, 2 a guard render runs.
std::atomic<int> snapshotHandover{0};
std::atomic<int> suspendAcquireCount{0};
std::atomic<bool> acquireError{false};
std::int64_t lastGlobalModificationCount = 0;

// Songs no slot holds any more: any thread retires one, the main thread
// deletes them.
LockFreeStack<Song, &HandOver::RetiredLink> retiredSongs;

constexpr auto kHandoverTimeout = std::chrono::nanoseconds(3'999'999'999);

// While a song waits for deletion nothing may touch it: under
// AddressSanitizer every byte is poisoned but its retirement link and its
// vtable pointer (the undefined-behaviour checker reads it on every member
// access through a Song*).
void PoisonRetired(Song* song) {
#ifdef QUENDRA_ASAN
    auto* begin = reinterpret_cast<char*>(song);
    auto* link = reinterpret_cast<char*>(&HandOver::RetiredLink(*song));
    auto* end = begin + sizeof(Song);
    auto* afterVptr = begin + sizeof(void*);
    __asan_poison_memory_region(afterVptr, static_cast<std::size_t>(link - afterVptr));
    __asan_poison_memory_region(link + sizeof(Song*), static_cast<std::size_t>(end - link) - sizeof(Song*));
#else
    (void)song;
#endif
}

void UnpoisonRetired(Song* song) {
#ifdef QUENDRA_ASAN
    __asan_unpoison_memory_region(song, sizeof(Song));
#else
    (void)song;
#endif
}

void PushRetired(Song* song) {
    PoisonRetired(song);
    retiredSongs.PushFromAnyThread(song);
}

MixingHooks::Hooks& Hooks() {
    return MixingHooks::Get();
}

// Time conversions use the tempo map of the calling thread's song; a thread
// without a song gets the default map.
class SongTempoMapSource : public TimeConversion::TempoMapSource {
public:
    SongTempoMapSource() { fallback_.SetDefaults(); }
    tempo_map& GetTempoMap() override {
        Song* song = _pcdoc ? _pcdoc->load(std::memory_order_acquire) : nullptr;
        return song ? song->GetTempoMap() : fallback_;
    }

private:
    tempo_map fallback_;
};

void EmptyDestructionQueues() {
    if (auto empty = Hooks().emptyDestructionQueues) {
        empty();
    }
}

// Installs a song in the mixing slot whose use the caller already counted.
void InstallMixingSong(Song* song) {
    Song* previous = pcdoc_mixing.exchange(song, std::memory_order_acq_rel);
    SongManager::CheckPluginsUsedByAudioThread(song, previous);
    CheckPurgeOldSong(previous);
}

void ReleasePluginJob(void* argument) {
    auto* plugin = static_cast<PluginInstance*>(argument);
    if (plugin->Release() > 0) {
        plugin->ReleasePluginResources();
    }
}

template <typename Visit>
void VisitPlugins(Song* song, Visit visit) {
    if (song == nullptr) {
        return;
    }
    ChannelManager* manager = song->GetChannelManager();
    for (StripeMode mode = 0; mode <= StripeModes::Groups; ++mode) {
        const ChannelManager::ChannelList* list = manager->GetList(mode);
        if (list == nullptr) {
            continue;
        }
        for (Channel* channel : *list) {
            PluginsDataBase* chain = channel ? channel->Plugins() : nullptr;
            if (chain == nullptr) {
                continue;
            }
            const int count = chain->GetNumPlugins();
            for (int i = 0; i < count; ++i) {
                if (PluginInstance* plugin = chain->GetPluginByOrder(i)) {
                    visit(plugin);
                }
            }
        }
    }
}

template <typename Visit>
void VisitChannelsSkippingDisabledMasters(Song* song, Visit visit) {
    Model::IteratorPtr<StripeID> walk(song->GetChannelsIterator(StripeModes::Any));
    ChannelManager* manager = song->GetChannelManager();
    for (; !walk->IsDone(); walk->Next()) {
        if (Channel* channel = manager->GetChannel(walk->CurrentItem())) {
            visit(channel);
        }
    }
}

} // namespace

SongSlot* GetTlsSongContainer() {
    return _pcdoc;
}
void SetTlsSongContainer(SongSlot* slot) {
    _pcdoc = slot;
}

void CheckPurgeOldSong(Song* song) {
    if (song == nullptr) {
        return;
    }
    if (HandOver::Of(*song).useCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        PushRetired(song);
    }
}

WorkerThreadUISong::WorkerThreadUISong() : song_(new Song(*SongManager::GetUI())) {}
WorkerThreadUISong::~WorkerThreadUISong() {
    delete song_;
}

void ComputeTracksChannels(Song* song) {
    VisitChannelsSkippingDisabledMasters(song, [](Channel* channel) {
        if (ChannelDSP* dsp = channel->GetDSP()) {
            dsp->CacheNumChannels();
        }
    });
}

void CheckAllocateChannelsBuffers(Song* song, bool force) {
    Model::IteratorPtr<StripeID> walk(song->GetChannelsIterator(StripeModes::Any));
    ChannelManager* manager = song->GetChannelManager();
    for (; !walk->IsDone(); walk->Next()) {
        Channel* channel = manager->GetChannel(walk->CurrentItem());
        ChannelDSP* dsp = channel ? channel->GetDSP() : nullptr;
        if (dsp == nullptr) {
            return;
        }
        dsp->CheckAllocateBuffer(force);
        dsp->InitProcessingEvents();
        dsp->InitProcessingDeferred();
    }
}

namespace SongManager {

std::atomic<std::int64_t> acquireCount{0};
std::vector<std::int32_t> lastChannelUniqueIds;

FixedDelegate<DiskLoadingResyncPolicy>& DoResyncDiskLoading() {
    static FixedDelegate<DiskLoadingResyncPolicy> event;
    return event;
}

SuspendAcquire::SuspendAcquire() {
    suspendAcquireCount.fetch_add(1);
}
SuspendAcquire::~SuspendAcquire() {
    suspendAcquireCount.fetch_sub(1);
}

std::size_t RetiredSongCount() {
    return retiredSongs.ApproximateCount();
}

std::int32_t UseCount(const Song* song) {
    return song ? HandOver::Of(*song).useCount.load(std::memory_order_acquire) : 0;
}

void Initialize() {
    pcdoc_ui.store(new MainSong(), std::memory_order_release);
    Song* shared = new Song();
    HandOver::Of(*shared).useCount.store(2, std::memory_order_relaxed);
    pcdoc_mixing.store(shared, std::memory_order_release);
    pcdoc_diskloading.store(shared, std::memory_order_release);
    SetupSongForThread(UI);
    static SongTempoMapSource tempoMaps;
    TimeConversion::SetTempoMapSource(&tempoMaps);
}

static SongSlot* SlotOf(ThreadGroup group) {
    switch (group) {
    case Mixing:
        return &pcdoc_mixing;
    case DiskLoading:
        return &pcdoc_diskloading;
    default:
        return &pcdoc_ui;
    }
}

void SetupSongForThread(ThreadGroup group) {
    _pcdoc = SlotOf(group);
}

void SetupSongForThread_CheckIfNull(ThreadGroup group) {
    if (_pcdoc == nullptr) {
        _pcdoc = SlotOf(group);
    }
}

SongSlot* GetCurrentSongPointer() {
    return _pcdoc;
}
void ForceSongPointer(SongSlot* slot) {
    _pcdoc = slot;
}

Song* Get() {
    return _pcdoc->load(std::memory_order_acquire);
}
Song* GetCheckIfNull() {
    return _pcdoc ? _pcdoc->load(std::memory_order_acquire) : nullptr;
}
bool HasSong() {
    return _pcdoc != nullptr;
}
Song* GetUI() {
    return pcdoc_ui.load(std::memory_order_acquire);
}
Song* GetMixing() {
    return pcdoc_mixing.load(std::memory_order_acquire);
}
Song* GetDiskLoading() {
    return pcdoc_diskloading.load(std::memory_order_acquire);
}

void AssignUISong(Song& source) {
    Song* song = Get();
    *song = source;
    song->ConformToCurrentSamplingFrequency();
}

void SetSongForThread(Song* song, ThreadGroup group) {
    switch (group) {
    case DiskLoading: {
        // The pending slot's use moves over to the disk-loading slot.
        Song* previous = pcdoc_diskloading.exchange(song, std::memory_order_acq_rel);
        CheckPurgeOldSong(previous);
        break;
    }
    case Mixing:
        if (song != nullptr) {
            HandOver::Of(*song).useCount.fetch_add(1, std::memory_order_acq_rel);
        }
        InstallMixingSong(song);
        break;
    default:
        pcdoc_ui.store(song, std::memory_order_release);
        break;
    }
}

void PrepareSongForDiskLoading(Song* song) {
    if (song == nullptr) {
        return;
    }
    HandOver::Of(*song).useCount.fetch_add(1, std::memory_order_acq_rel);
    Song* previous = nextSongForDiskLoading.exchange(song, std::memory_order_acq_rel);
    CheckPurgeOldSong(previous);
}

bool HasSongPendingForDiskLoading() {
    return nextSongForDiskLoading.load(std::memory_order_acquire) != nullptr;
}

bool TryBeginGuardRender() {
    int expected = 0;
    return snapshotHandover.compare_exchange_strong(expected, 2, std::memory_order_acq_rel);
}

void EndGuardRender() {
    snapshotHandover.exchange(0, std::memory_order_acq_rel);
}

void AcquireMixingSong(ThreadGroup group) {
    if (group == DiskLoading) {
        Song* song = nextSongForDiskLoading.exchange(nullptr, std::memory_order_acq_rel);
        if (song == nullptr) {
            return;
        }
        SetSongForThread(song, DiskLoading);
        acquireCount.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    if (nextMixingSong.load(std::memory_order_acquire) == nullptr) {
        return;
    }
    int expected = 0;
    if (!snapshotHandover.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
        return; // a guard render runs; the next buffer tries again
    }
    Song* song = nextMixingSong.exchange(nullptr, std::memory_order_acq_rel);
    if (song == nullptr) {
        snapshotHandover.exchange(0, std::memory_order_acq_rel);
        return;
    }
    // Count the mixing slot's use before the disk loader can see the song: a
    // disk loader that takes and replaces it at once must not retire it while
    // this thread is about to install it.
    HandOverRecord& record = HandOver::Of(*song);
    record.useCount.fetch_add(1, std::memory_order_acq_rel);
    PrepareSongForDiskLoading(song);
    if (Hooks().diskLoaderExists && Hooks().diskLoaderExists() && Hooks().beginDomainTransition) {
        Hooks().beginDomainTransition(GetCheckIfNull(), song);
    }
    if (record.resync != DiskLoadingResyncPolicy::ResyncNone) {
        // Invoked in place; the disk loader's handler only stores the request.
        DoResyncDiskLoading().InvokeOnAudioThread(record.resync);
        record.resync = DiskLoadingResyncPolicy::ResyncNone;
    }
    InstallMixingSong(song);
    if (auto acquired = Hooks().onSongAcquiredByMixingThread) {
        acquired(song);
    }
    snapshotHandover.exchange(0, std::memory_order_acq_rel);
    acquireCount.fetch_add(1, std::memory_order_relaxed);
}

void CheckPluginsUsedByAudioThread(Song* newSong, Song* oldSong) {
    if (oldSong == nullptr || oldSong == newSong) {
        return;
    }
    VisitPlugins(oldSong, [](PluginInstance* plugin) { plugin->usedByAudioThread = true; });
    VisitPlugins(newSong, [](PluginInstance* plugin) { plugin->usedByAudioThread = false; });
    VisitPlugins(oldSong, [](PluginInstance* plugin) {
        if (plugin->usedByAudioThread) {
            plugin->usedByAudioThread = false;
            plugin->AddRef();
            if (auto post = Hooks().beginInvokeNoAlloc) {
                post(&ReleasePluginJob, plugin);
            } else {
                // Without a dispatcher the reference is simply not taken.
                plugin->Release();
            }
        }
    });
}

static void DoCookMixingSong(bool waitForAcquire, bool updateLatencies, bool forceReallocate) {
    if (suspendAcquireCount.load() > 0) {
        return;
    }
    Song* source = Get();
    if (Song* waiting = nextMixingSong.exchange(nullptr, std::memory_order_acq_rel)) {
        // Never handed over: no other thread knows it.
        source->diskLoadingResyncPolicy =
            MergeResyncPolicy(source->diskLoadingResyncPolicy, HandOver::Of(*waiting).resync);
        delete waiting;
    }
    ChannelsOutputNonSurroundCache& sourceRoutes = source->GetOutputRoutesCache();
    const bool routesStale = sourceRoutes.IsDirty() || sourceRoutes.IsEmpty();
    sourceRoutes.SetDirty(false);
    auto* copy = new Song(*source);
    if (routesStale) {
        copy->GetOutputRoutesCache().ComputeRoutes(copy);
    }
    copy->CookProcessingSequence();
    if (auto latencies = Hooks().calculateLatencies) {
        latencies(copy, updateLatencies);
    }
    ComputeTracksChannels(copy);
    CheckAllocateChannelsBuffers(copy, forceReallocate);
    if (auto cook = Hooks().cookRepositionAutomationAll) {
        cook(copy, forceReallocate);
    }
    CheckDiskLoadingNeedsResync(copy);
    // The request travels with the hand-over; the mixing side only reads it.
    HandOver::Of(*copy).resync =
        MergeResyncPolicy(copy->diskLoadingResyncPolicy, source->diskLoadingResyncPolicy);
    copy->diskLoadingResyncPolicy = DiskLoadingResyncPolicy::ResyncNone;
    source->diskLoadingResyncPolicy = DiskLoadingResyncPolicy::ResyncNone;
    nextMixingSong.store(copy, std::memory_order_release);

    if (!waitForAcquire || acquireError.load()) {
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    if (forceReallocate || on_play.load() == 0) {
        // Nobody else takes it while stopped: install it here.
        SongSlot* saved = GetCurrentSongPointer();
        SetupSongForThread(Mixing);
        AcquireMixingSong(Mixing);
        while (nextMixingSong.load(std::memory_order_acquire) != nullptr &&
               std::chrono::steady_clock::now() - start <= kHandoverTimeout) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            AcquireMixingSong(Mixing);
        }
        ForceSongPointer(saved);
        return;
    }
    while (nextMixingSong.load(std::memory_order_acquire) != nullptr) {
        if (std::chrono::steady_clock::now() - start > kHandoverTimeout) {
            acquireError.store(true);
            if (auto* facade = engine::GetRefactoringFacade()) {
                facade->PostMessageToMainWindow(kStopStreamingMessage, kStopReasonAcquireTimeout, 0);
            }
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void CookMixingSong(bool waitForAcquire, bool updateLatencies, bool forceReallocate) {
    DoCookMixingSong(waitForAcquire, updateLatencies, forceReallocate);
    PurgeUsedSongs();
    EmptyDestructionQueues();
}

void CheckCookMixingSong(bool updateLatencies) {
    if (suspendAcquireCount.load() > 0) {
        return;
    }
    const std::int64_t count = ChannelManager::globalModificationCount.load(std::memory_order_acquire);
    if (lastGlobalModificationCount >= count) {
        return;
    }
    lastGlobalModificationCount = count;
    DoCookMixingSong(false, updateLatencies, false);
    PurgeUsedSongs();
    EmptyDestructionQueues();
    ComputeTracksChannels(Get());
}

bool MixingSongNeedsToBeCooked() {
    return lastGlobalModificationCount <
           ChannelManager::globalModificationCount.load(std::memory_order_acquire);
}

void CheckDiskLoadingNeedsResync(Song* song) {
    std::vector<std::int32_t> ids;
    VisitChannelsSkippingDisabledMasters(song,
                                         [&ids](Channel* channel) { ids.push_back(channel->GetUniqueId()); });
    if (ids != lastChannelUniqueIds) {
        song->diskLoadingResyncPolicy = DiskLoadingResyncPolicy::ResyncFull;
    }
    lastChannelUniqueIds = std::move(ids);
}

bool HandOverBlankSongToDiskLoading() {
    Song* held = pcdoc_diskloading.load(std::memory_order_acquire);
    if (held == nullptr) {
        return false;
    }
    auto& hooks = Hooks();
    if (hooks.diskLoadingArmPurgeHandover) {
        hooks.diskLoadingArmPurgeHandover(true);
    }
    if (!HasSongPendingForDiskLoading()) {
        PrepareSongForDiskLoading(new Song());
    }
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start <= kHandoverTimeout) {
        if (hooks.diskLoadingWakeWorker) {
            hooks.diskLoadingWakeWorker();
        }
        if (pcdoc_diskloading.load(std::memory_order_acquire) != held) {
            return true;
        }
        if (!(hooks.diskLoadingIsThreadRunning && hooks.diskLoadingIsThreadRunning())) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (hooks.diskLoadingArmPurgeHandover) {
        hooks.diskLoadingArmPurgeHandover(false);
    }
    return false;
}

bool PurgeDiskLoading(bool skipHandover, bool keepThread) {
    auto& hooks = Hooks();
    auto running = [&hooks] {
        return hooks.diskLoadingIsThreadRunning && hooks.diskLoadingIsThreadRunning();
    };
    if (!skipHandover && running()) {
        if (HandOverBlankSongToDiskLoading()) {
            return true;
        }
        if (running()) {
            return false;
        }
    }
    if (!keepThread && hooks.terminateAndWaitLoadingThread) {
        hooks.terminateAndWaitLoadingThread();
    }
    SongSlot* saved = GetCurrentSongPointer();
    AcquireMixingSong(DiskLoading);
    ForceSongPointer(saved);
    auto* blank = new Song();
    HandOver::Of(*blank).useCount.store(1, std::memory_order_relaxed);
    CheckPurgeOldSong(pcdoc_diskloading.exchange(blank, std::memory_order_acq_rel));
    return true;
}

bool WaitForAudioThreadCallback() {
    auto mixed = Hooks().numSamplesMixed;
    if (mixed == nullptr) {
        return false;
    }
    const long long before = mixed();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start <= kHandoverTimeout) {
        if (mixed() != before) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void PurgeUsedSongs() {
    retiredSongs.TakeAllOnMainThread([](Song* song) {
        UnpoisonRetired(song);
        delete song;
    });
}

void PurgeAllQueues() {
    PurgeUsedSongs();
    EmptyDestructionQueues();
}

bool IsAcquireError() {
    return acquireError.load();
}
void ResetError() {
    acquireError.store(false);
}

} // namespace SongManager
} // namespace Quendra

void SongManagerOnAppExitCleanupAudioThreadSong() {
    using namespace Quendra;
    // The slots and the pending slot often share one song: delete each once.
    Song* songs[4] = {
        pcdoc_mixing.exchange(nullptr, std::memory_order_acq_rel),
        pcdoc_ui.exchange(nullptr, std::memory_order_acq_rel),
        pcdoc_diskloading.exchange(nullptr, std::memory_order_acq_rel),
        nextSongForDiskLoading.exchange(nullptr, std::memory_order_acq_rel),
    };
    for (int i = 0; i < 4; ++i) {
        bool seen = songs[i] == nullptr;
        for (int j = 0; j < i && !seen; ++j) {
            seen = songs[j] == songs[i];
        }
        if (!seen) {
            delete songs[i];
        }
    }
    delete nextMixingSong.exchange(nullptr, std::memory_order_acq_rel);
    SongManager::PurgeUsedSongs();
    TimeConversion::SetTempoMapSource(nullptr);
}
