#pragma once

// What the song model uses of the mixing engine: a channel's mixing state and
// the engine calls made around a song hand-over. The mixing engine registers
// its implementations at start-up; until then channels have no mixing state
// and the calls do nothing.

#include "QuendraCore/SongModel/StripeID.h"

#include <atomic>
#include <cstdint>

class Channel;
class Song;

class ChannelDSP {
public:
    virtual ~ChannelDSP() = default;
    // A copy without parent.
    virtual ChannelDSP* Clone() const = 0;
    virtual StripeMode GetMode() const = 0;
    virtual void SetParent(Channel* parent) = 0;
    virtual void Deassociate() = 0;
    virtual void NumChannelsChanged(bool) {}
    virtual void CacheNumChannels() {}
    virtual void AcquireNumChannels(bool) {}
    virtual void CheckAllocateBuffer(bool) {}
    // Resets both processing events to the signalled state.
    virtual void InitProcessingEvents() {}
    virtual void InitProcessingDeferred() {}
    virtual void ResetProcessing() {}
    virtual void OnAuxChannelsNumChanged(bool) {}
    virtual bool IsStereoMixingStatic() { return true; }
    virtual void CookVolume() {}
    virtual void CookPan() {}
    virtual void CookMuteSolo() {}
    virtual void CookAuxVolume(int) {}
    virtual void CookEQ(bool) {}
    virtual void CookMIDI() {}
    // Sends all-notes-off and reset-controllers to a physical MIDI output.
    virtual void SendMidiOutPanic(int port) { (void)port; }
    virtual void CookAll(bool, bool, bool, int) {}
    virtual void UnCookOutput() {}
    virtual void SetMustCook(bool) {}

    // Makes the state of a master (1), aux (2), group or instrument (3) or
    // track (any other mode); null while no mixing engine is registered.
    static ChannelDSP* CreateChannel(Channel* parent, StripeMode mode);
};

namespace Quendra::LiveMidi {

// The number of notes held on each track (by track index) from live MIDI
// input: counted by the mixing state's threads, read and cleared by the
// main thread. Null for an index outside the table. Never allocates.
inline constexpr int kMaxCountedTracks = 4096;
std::atomic<std::int32_t>* TrackLiveNotes(int track);

} // namespace Quendra::LiveMidi

namespace Quendra::MixingHooks {

// Each hook may be left null; the song model then skips the call.
struct Hooks {
    ChannelDSP* (*createChannelDSP)(Channel* parent, StripeMode mode) = nullptr;
    // Runs on the mixing thread right after a new mixing song was installed.
    void (*onSongAcquiredByMixingThread)(Song* song) = nullptr;
    // The disk loader's preparation for channels changing processing domain;
    // called by the mixing thread just before a new song is installed.
    void (*beginDomainTransition)(Song* current, Song* next) = nullptr;
    // Main thread: frees what the audio threads queued for deletion.
    void (*emptyDestructionQueues)() = nullptr;
    void (*calculateLatencies)(Song* song, bool updateLatencies) = nullptr;
    void (*cookRepositionAutomationAll)(Song* song, bool force) = nullptr;
    // The number of samples mixed so far by the audio callback.
    long long (*numSamplesMixed)() = nullptr;
    // Queues a job for the main thread without allocating (audio thread).
    void (*beginInvokeNoAlloc)(void (*job)(void*), void* argument) = nullptr;
    // The disk loader's purge hand-over and worker.
    void (*diskLoadingArmPurgeHandover)(bool arm) = nullptr;
    void (*diskLoadingWakeWorker)() = nullptr;
    bool (*diskLoadingIsThreadRunning)() = nullptr;
    void (*terminateAndWaitLoadingThread)() = nullptr;
    bool (*diskLoaderExists)() = nullptr;
};

Hooks& Get();

} // namespace Quendra::MixingHooks
