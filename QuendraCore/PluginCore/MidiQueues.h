#pragma once

// The MIDI input of a plug-in instance: a bounded queue that any number of
// threads feed without locking, drained once per block by the audio thread
// into a list sorted by sample offset, and the map of sounding notes from
// which all-notes-off is built.

#include "Bedrock/Realtime/LockFreeQueue.h"
#include "SignalCore/EffectFramework/EffectRecords.h"
#include "SignalCore/MidiEffects/QuendraMidiEffect.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Quendra::PluginCore {

using QuendraMidiEvent = Quendra::DSP::QuendraMidiEvent;

// The instance's MIDI input: any number of threads push, the audio thread
// pops. At most kCapacity events wait; Push and Pop never allocate, lock or
// wait.
class MidiEventQueue {
public:
    static constexpr std::size_t kCapacity = 800;

    MidiEventQueue() = default;
    MidiEventQueue(const MidiEventQueue&) = delete;
    MidiEventQueue& operator=(const MidiEventQueue&) = delete;

    // Any thread. False, dropping the event, when kCapacity events wait.
    bool Push(const QuendraMidiEvent& event);
    // The consuming thread. False when the queue is empty.
    bool Pop(QuendraMidiEvent& event);
    // Events waiting (a snapshot).
    std::size_t Size() const { return waiting_.load(std::memory_order_acquire); }
    // Events dropped because the queue was full.
    std::uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

private:
    Quendra::LockFreeQueue<QuendraMidiEvent, 1024> queue_;
    // Slots reserved by producers; caps the queue at kCapacity exactly.
    std::atomic<std::size_t> waiting_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

// The events of one block in ascending sample offset; events of equal offset
// keep their arrival order. Storage is fixed at kCapacity events, in the
// record MIDI effects read.
class BlockEventList {
public:
    static constexpr std::size_t kCapacity = MidiEventQueue::kCapacity;

    BlockEventList();
    void Clear() { list_->count = 0; }
    // Starts a block: the events forwarded by the previous plug-in stay at
    // the start of the list, the forwarded count returns to 0.
    void BeginBlock() {
        list_->count = static_cast<std::int32_t>(forwarded_);
        forwarded_ = 0;
    }
    // Replaces the list by the block's events of the plug-in before.
    void ReceiveForwarded(const BlockEventList& from);
    std::size_t Forwarded() const { return forwarded_; }
    // False, dropping the event, when the list is full.
    bool Add(const QuendraMidiEvent& event);
    // Sorts by offset (stable); allocation-free whatever the count.
    void Sort();
    std::size_t Size() const { return static_cast<std::size_t>(list_->count); }
    const QuendraMidiEvent& operator[](std::size_t i) const { return list_->events[i]; }
    const QuendraMidiEvent* begin() const { return list_->events; }
    const QuendraMidiEvent* end() const { return list_->events + list_->count; }
    Quendra::DSP::SortedEventsList* Raw() { return list_.get(); }

private:
    std::unique_ptr<Quendra::DSP::SortedEventsList> list_;
    std::unique_ptr<QuendraMidiEvent[]> scratch_;
    std::size_t forwarded_ = 0;
};

// One bit per note for 16 channels of 128 notes. Written by note-ons and
// note-offs from any thread, read by all-notes-off.
class MidiNoteOnMap {
public:
    void NoteOn(int channel, int note);
    void NoteOff(int channel, int note);
    bool IsOn(int channel, int note) const;
    // Feeds a status byte and its data bytes through the map.
    void Track(const std::uint8_t* midiData);
    // Calls visit(channel, note) for every sounding note and clears it.
    template <typename F>
    void TakeAll(F&& visit) {
        for (std::size_t word = 0; word < words_.size(); ++word) {
            std::uint64_t bits = words_[word].exchange(0, std::memory_order_acq_rel);
            while (bits != 0) {
                const int bit = __builtin_ctzll(bits);
                bits &= bits - 1;
                const int index = static_cast<int>(word) * 64 + bit;
                visit(index / 128, index % 128);
            }
        }
    }
    void Clear();
    bool Empty() const;

private:
    std::array<std::atomic<std::uint64_t>, 16 * 128 / 64> words_{};
};

} // namespace Quendra::PluginCore
