#pragma once

// Musical keys shared by the harmonizers and the voice-to-MIDI effect: the
// table of scales (each a pattern of steps in semitones), their names, the
// pitch-class names, and counting in scale degrees. Where the root and the
// scale come from is up to a derived class; NoteHandlerStandalone keeps
// its own, set by its owning effect. The table never changes after
// construction, so reading it from any thread is safe.

#include <cstdint>
#include <string>
#include <vector>

namespace Quendra::Music {

// A scale number of the table (0..48; 49 and above are read as Major,
// except 51, read as Minor).
enum Scale : std::int32_t { Major = 0, Minor = 1, Chromatic = 2 };
// A pitch class, 0 = C.
enum Notes : std::int32_t { C = 0, Cs, D, Ds, E, F, Fs, G, Gs, A, As, B };

} // namespace Quendra::Music

namespace Quendra::DSP {

class NoteHandler {
public:
    static constexpr int kScaleRows = 54;
    static constexpr int kNamedScales = 49;

    NoteHandler();
    virtual ~NoteHandler() = default;

    virtual void setMusicScale(Quendra::Music::Scale scale) = 0;
    virtual int getMusicScale() const = 0;
    virtual void setRootNote(Quendra::Music::Notes note) = 0;
    virtual int getRootNote(bool) const = 0;

    // Scale numbers of 49 and above stand for Minor (51) or Major.
    static int UsableScale(int scale) { return scale < kNamedScales ? scale : (scale == 51 ? 1 : 0); }

    // Entries of the current scale's step pattern.
    int getScaleLenght() const;
    // Semitones of a scale interval from a note in the current key: 0, 1
    // and -1 are the note itself, 3 a third above, -3 a third below.
    // Chromatic counts semitones.
    int getSemitonesFromMidiNote(int interval, int note) const;
    // The degree interval from reference (-1: root + 60) to note, limited
    // to one more than the scale's length either way.
    int getIntervalFromNote(int note, int reference) const;

    const std::vector<std::int32_t>& Steps(int scale) const { return scaleIntervals[scale]; }
    const std::vector<std::string>& ScaleNames() const { return scaleNames; }
    const std::vector<std::string>& NoteNamesSharp() const { return noteNamesSharp; }
    const std::vector<std::string>& NoteNamesFlat() const { return noteNamesFlat; }

private:
    const std::vector<std::int32_t>& CurrentSteps() const {
        return scaleIntervals[UsableScale(getMusicScale())];
    }

    std::int32_t unknownWord_ = 5;
    std::vector<std::int32_t> scaleIntervals[kScaleRows];
    std::vector<std::string> scaleNames;
    std::vector<std::string> noteNamesSharp;
    std::vector<std::string> noteNamesFlat;
};

class NoteHandlerStandalone : public NoteHandler {
public:
    void setMusicScale(Quendra::Music::Scale scale) override { musicScale = UsableScale(scale); }
    int getMusicScale() const override { return musicScale; }
    void setRootNote(Quendra::Music::Notes note) override { rootNote = note; }
    int getRootNote(bool) const override { return rootNote; }

private:
    std::int32_t rootNote = 0;
    std::int32_t musicScale = 0;
};

} // namespace Quendra::DSP
