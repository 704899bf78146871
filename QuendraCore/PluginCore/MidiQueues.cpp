#include "QuendraCore/PluginCore/MidiQueues.h"

#include <algorithm>

namespace Quendra::PluginCore {

MidiEventQueue::MidiEventQueue() : slots_(new Slot[kSlots]) {
    for (std::size_t i = 0; i < kSlots; ++i) {
        slots_[i].sequence.store(i, std::memory_order_relaxed);
    }
}

bool MidiEventQueue::Push(const QuendraMidiEvent& event) {
    std::size_t position = enqueue_.load(std::memory_order_relaxed);
    for (;;) {
        if (position - dequeue_.load(std::memory_order_acquire) >= kCapacity) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        Slot& slot = slots_[position & (kSlots - 1)];
        const std::size_t sequence = slot.sequence.load(std::memory_order_acquire);
        const auto difference = static_cast<std::ptrdiff_t>(sequence - position);
        if (difference == 0) {
            if (enqueue_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                slot.event = event;
                slot.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (difference < 0) {
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            position = enqueue_.load(std::memory_order_relaxed);
        }
    }
}

bool MidiEventQueue::Pop(QuendraMidiEvent& event) {
    const std::size_t position = dequeue_.load(std::memory_order_relaxed);
    Slot& slot = slots_[position & (kSlots - 1)];
    if (slot.sequence.load(std::memory_order_acquire) != position + 1) {
        return false;
    }
    event = slot.event;
    slot.sequence.store(position + kSlots, std::memory_order_release);
    dequeue_.store(position + 1, std::memory_order_release);
    return true;
}

std::size_t MidiEventQueue::Size() const {
    const std::size_t in = enqueue_.load(std::memory_order_acquire);
    const std::size_t out = dequeue_.load(std::memory_order_acquire);
    return in >= out ? in - out : 0;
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
