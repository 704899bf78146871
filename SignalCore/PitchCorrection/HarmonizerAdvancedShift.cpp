#include "SignalCore/PitchCorrection/HarmonizerAdvancedShift.h"

namespace Quendra::DSP::VocalHarmonizer {

void HarmonizerAdvancedShift::clear() {
    for (int v = 0; v < kVoices; ++v) {
        for (int slot = 0; slot < kKeys; ++slot) {
            Store(v, slot, kAbsent);
        }
    }
}

bool HarmonizerAdvancedShift::empty() const {
    bool none = true;
    forEach([&none](int, int, float) { none = false; });
    return none;
}

float HarmonizerAdvancedShift::find(int voice, int key) const {
    const int slot = SlotOf(key);
    return voice >= 0 && voice < kVoices && slot >= 0 ? Load(voice, slot) : kAbsent;
}

void HarmonizerAdvancedShift::setShiftPerNote(int voice, int key, float value, bool toggle) {
    const int slot = SlotOf(key);
    if (voice < 0 || voice >= kVoices || slot < 0 || !(value >= 0.0f)) {
        return;
    }
    if (value > 1.0f && value != kSilence && value != kNoRule) {
        return;
    }
    if (key >= kPitchClassKey) {
        for (int note = key - kPitchClassKey; note <= 127; note += 12) {
            Store(voice, note, kAbsent);
        }
    }
    const float stored = Load(voice, slot);
    if (stored >= 0.0f) {
        if (value == kNoRule || (toggle && stored == value)) {
            Store(voice, slot, kAbsent);
        } else {
            Store(voice, slot, value);
        }
        return;
    }
    if (value == kNoRule) {
        // Only an exact note under a pitch-class rule needs the escape.
        if (key < kPitchClassKey && Load(voice, SlotOf(kPitchClassKey + key % 12)) >= 0.0f) {
            Store(voice, slot, kNoRule);
        }
        return;
    }
    Store(voice, slot, value);
}

void HarmonizerAdvancedShift::resetVoice(int voice, int octave, bool all) {
    if (voice < 0 || voice >= kVoices) {
        return;
    }
    for (int slot = 0; slot < kKeys; ++slot) {
        const int key = KeyOf(slot);
        const bool inRange =
            octave == -1 ? key >= kPitchClassKey : key >= 12 * octave && key <= 12 * octave + 11;
        if (all || inRange) {
            Store(voice, slot, kAbsent);
        }
    }
}

} // namespace Quendra::DSP::VocalHarmonizer
