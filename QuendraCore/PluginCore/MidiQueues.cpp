#include "QuendraCore/PluginCore/MidiQueues.h"

#include <algorithm>

namespace Quendra::PluginCore {

bool MidiEventQueue::Push(const QuendraMidiEvent& event) {
    if (waiting_.fetch_add(1, std::memory_order_acq_rel) >= kCapacity) {
        waiting_.fetch_sub(1, std::memory_order_acq_rel);
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    if (!queue_.PushFromAnyThread(event)) {
        // Cannot happen while at most kCapacity slots are reserved.
        waiting_.fetch_sub(1, std::memory_order_acq_rel);
        dropped_.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    return true;
}

bool MidiEventQueue::Pop(QuendraMidiEvent& event) {
    if (!queue_.PopFromAnyThread(event)) {
        return false;
    }
    waiting_.fetch_sub(1, std::memory_order_acq_rel);
    return true;
}

BlockEventList::BlockEventList()
    : list_(new Quendra::DSP::SortedEventsList), scratch_(new QuendraMidiEvent[kCapacity]) {}

bool BlockEventList::Add(const QuendraMidiEvent& event) {
    if (Size() >= kCapacity) {
        return false;
    }
    list_->events[list_->count++] = event;
    return true;
}

void BlockEventList::ReceiveForwarded(const BlockEventList& from) {
    std::copy(from.begin(), from.end(), list_->events);
    list_->count = from.list_->count;
    forwarded_ = from.Size();
}

void BlockEventList::Sort() {
    // Bottom-up merge sort through the fixed scratch array: stable, and
    // without the temporary buffer std::stable_sort may allocate.
    const auto less = [](const QuendraMidiEvent& a, const QuendraMidiEvent& b) {
        return a.deltaFrames < b.deltaFrames;
    };
    const std::size_t count = Size();
    QuendraMidiEvent* from = list_->events;
    QuendraMidiEvent* to = scratch_.get();
    for (std::size_t width = 1; width < count; width *= 2) {
        for (std::size_t left = 0; left < count; left += 2 * width) {
            const std::size_t middle = std::min(left + width, count);
            const std::size_t right = std::min(left + 2 * width, count);
            std::merge(from + left, from + middle, from + middle, from + right, to + left, less);
        }
        std::swap(from, to);
    }
    if (from != list_->events) {
        std::copy(from, from + count, list_->events);
    }
}

namespace {
bool InRange(int channel, int note) {
    return channel >= 0 && channel < 16 && note >= 0 && note < 128;
}
} // namespace

void MidiNoteOnMap::NoteOn(int channel, int note) {
    if (InRange(channel, note)) {
        const int index = channel * 128 + note;
        words_[index / 64].fetch_or(std::uint64_t{1} << (index % 64), std::memory_order_acq_rel);
    }
}

void MidiNoteOnMap::NoteOff(int channel, int note) {
    if (InRange(channel, note)) {
        const int index = channel * 128 + note;
        words_[index / 64].fetch_and(~(std::uint64_t{1} << (index % 64)), std::memory_order_acq_rel);
    }
}

bool MidiNoteOnMap::IsOn(int channel, int note) const {
    if (!InRange(channel, note)) {
        return false;
    }
    const int index = channel * 128 + note;
    return (words_[index / 64].load(std::memory_order_acquire) >> (index % 64)) & 1U;
}

void MidiNoteOnMap::Track(const std::uint8_t* midiData) {
    const int status = midiData[0] & 0xF0;
    const int channel = midiData[0] & 0x0F;
    const int note = midiData[1] & 0x7F;
    if (status == 0x90 && midiData[2] != 0) {
        NoteOn(channel, note);
    } else if (status == 0x80 || status == 0x90) {
        NoteOff(channel, note);
    }
}

void MidiNoteOnMap::Clear() {
    for (auto& word : words_) {
        word.store(0, std::memory_order_release);
    }
}

bool MidiNoteOnMap::Empty() const {
    for (const auto& word : words_) {
        if (word.load(std::memory_order_acquire) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace Quendra::PluginCore
