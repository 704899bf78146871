#pragma once

// Per-note rules of the harmonizers: for a voice and a sung note (an exact
// MIDI note 0..127, or 132 + a pitch class for every octave of it), a
// normalised Interval value 0..1 that replaces the voice's interval, or 98
// to silence the voice for that note. A stored 99 lets one exact note
// escape its pitch class's rule.
//
// The rules live in a fixed table of 32-bit words written and read with
// relaxed atomic access, so the audio thread may read them while an editor
// stores one and nothing ever allocates.

#include <atomic>
#include <cstdint>

namespace Quendra::DSP::VocalHarmonizer {

class HarmonizerAdvancedShift {
public:
    static constexpr int kVoices = 12;
    static constexpr int kPitchClassKey = 132;
    static constexpr float kNoRule = 99.0f;
    static constexpr float kSilence = 98.0f;

    HarmonizerAdvancedShift() { clear(); }

    // Stores, replaces or removes a rule; invalid voices, keys and values
    // are ignored.
    void setShiftPerNote(int voice, int key, float value, bool toggle);
    // Removes a voice's rules: all, or one octave's exact rules (octave -1:
    // the pitch-class rules).
    void resetVoice(int voice, int octave, bool all);
    void clear();
    // The stored value of (voice, key), or -1 when there is none.
    float find(int voice, int key) const;
    bool empty() const;
    // Visits the rules in (voice, key) order.
    template <typename F>
    void forEach(F&& f) const {
        for (int v = 0; v < kVoices; ++v) {
            for (int slot = 0; slot < kKeys; ++slot) {
                const float value = Load(v, slot);
                if (value >= 0.0f) {
                    f(v, KeyOf(slot), value);
                }
            }
        }
    }

private:
    static constexpr int kKeys = 140; // 128 notes, then 12 pitch classes
    static constexpr float kAbsent = -1.0f;
    static int SlotOf(int key) {
        if (key >= 0 && key <= 127) {
            return key;
        }
        return key >= kPitchClassKey && key < kPitchClassKey + 12 ? 128 + key - kPitchClassKey : -1;
    }
    static int KeyOf(int slot) { return slot < 128 ? slot : kPitchClassKey + slot - 128; }
    float Load(int voice, int slot) const { return rules_[voice][slot].load(std::memory_order_relaxed); }
    void Store(int voice, int slot, float value) {
        rules_[voice][slot].store(value, std::memory_order_relaxed);
    }

    std::atomic<float> rules_[kVoices][kKeys];
};

} // namespace Quendra::DSP::VocalHarmonizer
