#pragma once

// The tags content files carry in their names, for example
// "name_Piano Loop!genre_Pop_Acoustic!instrument_Piano!key_60!mode_m.mid".
// The tag text is the file name without folder and extension. A tag reads
// "!" name "_" value (also found as "|" name or "[" name); the display name
// is written "name_" value first. A value is a "_"-separated list that ends
// at its first empty item. No query throws.

#include <string>
#include <vector>

class QuendraAudioFilenameParser {
public:
    explicit QuendraAudioFilenameParser(std::string path);

    std::string GetName() const;
    std::string GetNameUnparsed() const { return text_; }
    bool HasNameMetadata() const { return text_.find("name_") != std::string::npos; }
    float GetBeatsPerMinute() const; // -1 when absent
    int GetKey() const;              // MIDI note, -1 when absent
    int GetMode() const;             // 1 minor; 0 when absent
    std::string GetScale() const;
    std::vector<std::string> GetGenres() const { return List("genre"); }
    std::vector<std::string> GetInstruments() const { return List("instrument"); }
    std::vector<std::string> GetTypes() const { return List("type"); }
    std::vector<std::string> GetChords() const; // "+" stands for "/"
    std::vector<std::string> GetChordExtension() const { return List("ext"); }
    bool IsChord() const { return !GetChords().empty(); }
    bool Transpose() const;
    int GetTransposeUntilThenLowerOctave() const;
    int GetPresetNumber() const;
    bool IsDrum() const { return !List("drumKit").empty(); }
    std::string GetDrumKitName() const { return First("drumKit"); }
    bool IsSynth() const { return !List("synthPreset").empty(); }
    std::string GetSynthPresetName() const { return First("synthPreset"); }
    int GetSliceByBase32nd() const;
    int GetSoundfontId() const;
    bool IsOneShot() const;

    // Replace or remove the stretch of a tag up to the next "!"; nothing
    // changes when the tag is missing or is the last one. Return the text.
    std::string SubstituteTag(const std::string& tag, const std::string& value);
    std::string RemoveTag(const std::string& tag);

private:
    // The value of a tag (empty when absent) and whether it was found.
    bool Value(const std::string& tag, std::string& value) const;
    std::vector<std::string> List(const std::string& tag) const;
    std::string First(const std::string& tag) const;
    bool TagStretch(const std::string& tag, std::size_t& begin, std::size_t& end) const;

    std::string text_;
};
