#include "SignalCore/PitchCorrection/NoteHandler.h"

#include <cstdlib>

namespace Quendra::DSP {

namespace {

struct ScaleRow {
    const char* name;
    std::vector<std::int32_t> steps;
};

const ScaleRow kScales[NoteHandler::kNamedScales] = {
    {"Major", {2, 2, 1, 2, 2, 2, 1}},
    {"Minor", {2, 1, 2, 2, 1, 2, 2}},
    {"Chromatic", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
    {"Minor Harmonic", {2, 1, 2, 2, 1, 3, 1}},
    {"Pentatonic Minor", {3, 2, 2, 3, 2}},
    {"Blues", {3, 2, 1, 1, 3, 2}},
    {"Melodic Minor", {2, 1, 2, 2, 2, 2, 1}},
    {"I Ionian", {2, 2, 1, 2, 2, 2, 1}},
    {"II Dorian", {2, 1, 2, 2, 2, 1, 2}},
    {"III Phrygian", {1, 2, 2, 2, 1, 2, 2}},
    {"IV Lydian", {2, 2, 2, 1, 2, 2, 1}},
    {"V Mixolydian", {2, 2, 1, 2, 2, 1, 2}},
    {"VI Aeolian", {2, 1, 2, 2, 1, 2, 2}},
    {"VII Locrian", {1, 2, 2, 1, 2, 2, 2}},
    {"Altered (Dominant)", {1, 2, 1, 2, 2, 2, 2}},
    {"Bebop Dominant", {2, 2, 1, 2, 2, 1, 1, 1}},
    {"Bebop Dorian Minor", {2, 1, 1, 1, 2, 2, 1, 2}},
    {"Bebop Harmonic Minor", {2, 1, 2, 2, 1, 2, 1, 1}},
    {"Bebop Major", {2, 2, 1, 2, 1, 1, 2, 1}},
    {"Bebop Melodic Minor", {2, 1, 2, 2, 1, 1, 2, 1}},
    {"Blues Major", {2, 1, 1, 3, 2, 3}},
    {"_____REMOVED_____", {3, 2, 1, 1, 3, 2}},
    {"Half Whole", {1, 2, 1, 2, 1, 2, 1, 2}},
    {"Whole Half", {2, 1, 2, 1, 2, 1, 2, 1}},
    {"Augmented", {3, 1, 3, 1, 3, 1}},
    {"Enigmatic", {1, 3, 2, 2, 2, 1, 1}},
    {"Harmonic Major", {2, 2, 1, 2, 1, 3, 1}},
    {"Prometheus", {2, 2, 2, 3, 1, 2}},
    {"Tritone", {1, 3, 2, 1, 3, 2}},
    {"Two Semitones Tritone", {1, 1, 4, 1, 1, 4}},
    {"WholeTone", {2, 2, 2, 2, 2, 2}},
    {"Acoustic", {2, 2, 2, 1, 2, 1, 2}},
    {"Algerian", {2, 1, 3, 1, 1, 3, 1}},
    {"Double Harmonic Major", {2, 2, 1, 1, 2, 2, 2}},
    {"Double Harmonic Minor", {2, 1, 3, 1, 1, 3, 1}},
    {"Balinese Pelog Pentatonic", {1, 2, 4, 1, 4}},
    {"Chinese", {4, 2, 1, 4, 1}},
    {"_____REMOVED_____", {2, 2, 1, 1, 2, 2, 2}},
    {"Suspended Pentatonic", {2, 3, 2, 3, 2}},
    {"Ascending Melodic Minor", {2, 1, 2, 2, 2, 2, 1}},
    {"Major Pentatonic", {2, 2, 3, 2, 3}},
    {"Neapoletan Major", {1, 2, 2, 2, 2, 2, 1}},
    {"Neapoletan Minor", {1, 2, 2, 2, 1, 3, 1}},
    {"Oriental", {1, 3, 1, 1, 3, 1, 2}},
    {"Persian", {1, 3, 1, 1, 2, 3, 1}},
    {"Phrygian Dominant", {1, 3, 1, 2, 1, 2, 2}},
    {"Romanian Major", {1, 3, 2, 1, 2, 1, 2}},
    {"Romanian Minor", {1, 3, 2, 1, 2, 1, 2}},
    {"Spanish Eight Tone", {1, 2, 1, 1, 1, 2, 2, 2}},
};

} // namespace

NoteHandler::NoteHandler() {
    for (int i = 0; i < kNamedScales; ++i) {
        scaleIntervals[i] = kScales[i].steps;
        scaleNames.emplace_back(kScales[i].name);
    }
    // Row 53 has a pattern and no name; rows 49 to 52 stay empty.
    scaleIntervals[53] = {2, 2, 1, 2, 2, 1, 2};
    noteNamesSharp = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    noteNamesFlat = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
}

int NoteHandler::getScaleLenght() const {
    return static_cast<int>(CurrentSteps().size());
}

int NoteHandler::getSemitonesFromMidiNote(int interval, int note) const {
    if (UsableScale(getMusicScale()) == Quendra::Music::Chromatic) {
        return interval;
    }
    const std::vector<std::int32_t>& s = CurrentSteps();
    const int L = static_cast<int>(s.size());
    if (L == 0) {
        return 0;
    }
    int o = 0;
    int t = std::abs(note - getRootNote(false));
    // Every pattern but Chromatic's spans an octave, so whole octaves walk
    // back to the first degree.
    if (t > 12) {
        t = (t - 1) % 12 + 1;
    }
    while (t > 0) {
        const int step = s[static_cast<std::size_t>(o)];
        o = (o + 1) % L;
        if (step >= t) {
            break;
        }
        t -= step;
    }
    if (interval >= -1 && interval <= 1) {
        return 0;
    }
    int sum = 0;
    if (interval >= 2) {
        for (int k = 0; k < interval - 1; ++k) {
            sum += s[static_cast<std::size_t>((o + k) % L)];
        }
        return sum;
    }
    for (int k = 0; k < -interval - 1; ++k) {
        o = (o == 0 ? L : o) - 1;
        sum -= s[static_cast<std::size_t>(o)];
    }
    return sum;
}

int NoteHandler::getIntervalFromNote(int note, int reference) const {
    if (reference == -1) {
        reference = getRootNote(false) + 60;
    }
    int d = note - reference;
    if (d == 0) {
        return 0;
    }
    const std::vector<std::int32_t>& s = CurrentSteps();
    const int L = static_cast<int>(s.size());
    int n = 0;
    if (UsableScale(getMusicScale()) == Quendra::Music::Chromatic || L == 0) {
        n = d;
    } else if (d > 0) {
        for (int i = 0; d >= 0 && n <= L + 1; ++i) {
            ++n;
            d -= s[static_cast<std::size_t>(i % L)];
        }
    } else {
        for (int i = 0; d <= 0 && n >= -(L + 1); ++i) {
            --n;
            d += s[static_cast<std::size_t>((L - 1) - (i % L))];
        }
    }
    if (n < -L) {
        n = -(L + 1);
    } else if (n > L) {
        n = L + 1;
    }
    return n;
}

} // namespace Quendra::DSP
