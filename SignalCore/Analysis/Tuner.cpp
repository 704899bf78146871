#include "SignalCore/Analysis/Tuner.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

#include "Bedrock/FrameworkBase/Folders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// ---------------------------------------------------------------------------
// Process-wide state

std::atomic<int> Tuner::temperament{0};
std::atomic<int> Tuner::temperamentRootNote{9};
std::atomic<int> Tuner::tunerTranspose{0};
std::atomic<bool> Tuner::temperamentJustChanged{true};
std::atomic<int> Tuner::noteNaming{0};
std::atomic<bool> Tuner::useFlatNotes{false};
std::atomic<float> Tuner::tunedQuantum{2.0f};
std::atomic<int> Tuner::tunerTechnique{1};
std::atomic<bool> Tuner::showDenoisedSpectrum{false};
Vov::Delegate<>* Tuner::OnTemperamentChanged = nullptr;
Vov::Delegate<bool>* Tuner::OnTuningChange = nullptr;

const char Tuner::temperamentNames[149][30] = {"Equal",
                                               "Pythagorean",
                                               "Meantone (1/4 tone)",
                                               "Werckmeister III",
                                               "Just (Kepler)",
                                               "Just (Fogliano I)",
                                               "Just (Fogliano II)",
                                               "Meantone (Romieu)",
                                               "Meantone (Zarlino)",
                                               "Meantone (Salinas)",
                                               "Vallotti",
                                               "Thomas Young 1",
                                               "Thomas Young 2",
                                               "Kellner",
                                               "Kirnberger 1",
                                               "Kirnberger 2",
                                               "Kirnberger 3"};

const char Tuner::sensibilityPresetNames[6][30] = {
    "Standard", "Noisy environment", "Sensitive", "Stable sounds", "Strong sounds", "Very high frequencies"};

std::atomic<double> notes_freqs[13];
std::atomic<double> BASE_FREQ{110.0};
std::atomic<bool> redrawTunerBackground{false};
std::atomic<float> lastPitch{0.0f};

std::function<void(const std::array<float, 12>&, int, int, std::map<std::string, std::vector<float>>)>
    SaveCustomTemperamentDiff;
std::function<void(const std::array<float, 128>&, std::map<std::string, std::vector<float>>, int, int)>
    SaveCustomTuningDiff;
std::function<void(const std::array<float, 128>&)> DoSendCustomNotesToSynth;
std::function<void()> updateTunerOnCustomTemperamentEdit;
std::function<void()> updateTunerOnCustomTuningEdit;

namespace {

constexpr double kPi = std::numbers::pi;

std::atomic<int> calibrationNote{69};
std::atomic<int> tunerFocusedNote{-1};
std::atomic<bool> isUsingCustomTuning{false};
std::atomic<float> customTuningFreqs[128];
// Written and read by the user-interface thread only.
float customTuningDiff[128] = {};
float customDiff[12] = {};
int currentCustomTuning = -1;
std::map<std::string, std::vector<float>> customTemperaments;
std::map<std::string, std::vector<float>> customTunings;

const char* const kNotes[12] = {"A", "A#", "B", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
const char* const kNotesFlat[12] = {"A", "Bb", "B", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab"};
const char* const kGermanNotes[12] = {"A", "A#", "H", "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#"};
const char* const kGermanNotesFlat[12] = {"A", "Hb", "H", "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab"};
const char* const kLatinNotes[12] = {"La",  "La#", "Si", "Do",  "Do#", "Re",
                                     "Re#", "Mi",  "Fa", "Fa#", "Sol", "Sol#"};
const char* const kLatinNotesFlat[12] = {"La",  "Sib", "Si", "Do",   "Reb", "Re",
                                         "Mib", "Mi",  "Fa", "Solb", "Sol", "Lab"};

const char* const* NameTable() {
    const bool flat = Tuner::useFlatNotes.load(std::memory_order_relaxed);
    switch (Tuner::noteNaming.load(std::memory_order_relaxed)) {
    case 2:
        return flat ? kGermanNotesFlat : kGermanNotes;
    case 1:
        return flat ? kLatinNotesFlat : kLatinNotes;
    default:
        return flat ? kNotesFlat : kNotes;
    }
}

// Eitz tables and the deviation tables of the built-in temperaments.
const float eitzMeantone[12] = {-3, 2, -5, 0, -7, -2, 3, -4, 1, -6, -1, -8};
const float eitzWerckmeister3[12] = {-0.75f, 0, -0.75f, 0, -1, -0.5f, 0, -0.75f, 0, -1, -0.25f, -1};
const float eitzJustKepler1[12] = {0, 1, -1, 0, -1, 0, 1, -1, 0, -1, 0, -1};
const float eitzJustFogliano1[12] = {0, 0, -1, 0, -1, 0, 0, -1, 0, -1, 0, -1};
const float eitzVallotti[12] = {-1.0f / 2, 0,         -5.0f / 6, 0,  -1,        -1.0f / 3,
                                0,         -2.0f / 3, 0,         -1, -1.0f / 6, -1};
const float diffYoung1[12] = {0, 6, 6.2f, 0.1f, 2.1f, 4, -2.1f, 6.1f, -1.8f, 4.2f, 2.1f, 0};
const float diffYoung2[12] = {0, 2, 5.9f, -3.9f, 2, 0, -2, 3.9f, -5.9f, 3.9f, -2, 0};

struct EitzTemperament {
    const float* eitz;
    float comma;
    float fraction;
};
const EitzTemperament kEitz[11] = {
    {nullptr, 0, 0},
    {eitzMeantone, 1.0125f, 0.0f},
    {eitzMeantone, 1.0125f, 0.25f},
    {eitzWerckmeister3, 1.0136433f, 1.0f},
    {eitzJustKepler1, 1.0125f, 1.0f},
    {eitzJustFogliano1, 1.0125f, 1.0f},
    {eitzJustFogliano1, 1.0125f, 1.0f},
    {eitzMeantone, 1.0125f, 0.14285715f},
    {eitzMeantone, 1.0125f, 0.2857143f},
    {eitzMeantone, 1.0125f, 0.33333334f},
    {eitzVallotti, 1.0136433f, 1.0f},
};

const double kKellner[12] = {1.0534979423868311, 1.1194237317351077, 1.1851851851851851, 1.2531094911717542,
                             1.3333333333333333, 1.4046639231824414, 1.4962778697388448, 1.5802469135802468,
                             1.6749689566557149, 1.7777777777777777, 1.8796642367576313, 2};
const double kKirnberger1[12] = {1.0534979423868311,
                                 1.125,
                                 1.1851851851851851,
                                 1.25,
                                 1.3333333333333333,
                                 1.40625,
                                 1.5,
                                 1.5802469135802468,
                                 1.6666666666666667,
                                 1.7777777777777777,
                                 1.875,
                                 2};
const double kKirnberger2[12] = {1.0534979423868311,
                                 1.125,
                                 1.1851851851851851,
                                 1.25,
                                 1.3333333333333333,
                                 1.40625,
                                 1.5,
                                 1.5802469135802468,
                                 1.6770509831248424,
                                 1.7777777777777777,
                                 1.875,
                                 2};
const double kKirnberger3[12] = {1.0534979423868311, 1.1180339887498947, 1.1851851851851851,
                                 1.2499999999999998, 1.3333333333333333, 1.4062499999999996,
                                 1.4953487812212205, 1.5802469135802468, 1.6718507624410548,
                                 1.7777777777777777, 1.8749999999999996, 2};

// Pythagorean ratios rounded to single precision.
const double kPythagorean[12] = {
    1.0, 1.0534979104995728, 1.125,  1.185185194015503,  1.265625, 1.3333333730697632, 1.4046639204025269,
    1.5, 1.580246925354004,  1.6875, 1.7777777910232544, 1.8984375};

int PositiveMod(int a, int m) {
    return ((a % m) + m) % m;
}

void RaiseTemperamentChanged() {
    if (Tuner::OnTemperamentChanged) {
        Tuner::OnTemperamentChanged->Invoke();
    }
}

void SelectTemperament(int id) {
    isUsingCustomTuning.store(id == 2001);
    Tuner::temperament.store(id >= 0 && id <= 2001 ? id : 0);
    Tuner::temperamentJustChanged.store(true);
}

void CallIfSet(const std::function<void()>& f) {
    if (f) {
        f();
    }
}

// The equal-tempered table of BASE_FREQ with calibration and transposition.
void EqualTable(double out[13]) {
    const double base = BASE_FREQ.load();
    for (int k = 0; k < 12; ++k) {
        out[k] = base * std::pow(2.0, k / 12.0);
    }
    out[12] = 2.0 * base;
}

// Rotates the finished table so that BASE_FREQ belongs to the calibration
// key's note.
void ApplyCalibration(double out[13]) {
    const int key = calibrationNote.load();
    if (key == 69) {
        return;
    }
    const int s = PositiveMod(key - 9, 12);
    double t[12];
    std::copy(out, out + 12, t);
    for (int k = s; k < 12; ++k) {
        out[k] = t[k - s];
    }
    for (int k = 0; k < s; ++k) {
        out[k] = t[12 - s + k] * 0.5;
    }
    out[12] = 2.0 * out[0];
}

std::map<std::string, std::vector<float>> temperamentsFromFile;

// The entry at a position in name order; null when there is none.
const std::pair<const std::string, std::vector<float>>*
EntryAt(const std::map<std::string, std::vector<float>>& list, int position) {
    if (position < 0 || position >= static_cast<int>(list.size())) {
        return nullptr;
    }
    auto it = list.begin();
    std::advance(it, position);
    return &*it;
}

int PositionOf(const std::map<std::string, std::vector<float>>& list, const std::string& name) {
    return static_cast<int>(std::distance(list.begin(), list.find(name)));
}

std::vector<float> TwelveFrom(const std::pair<const std::string, std::vector<float>>* entry) {
    std::vector<float> values(12, 0.0f);
    if (entry) {
        std::copy(entry->second.begin(), entry->second.begin() + std::min<size_t>(12, entry->second.size()),
                  values.begin());
    }
    return values;
}

std::vector<float> ImportedTemperament(int id) {
    std::string unused;
    return GetImportedTemperament(id, unused);
}

const char* const kShortNames[17] = {
    "Equal",      "Pythagorean", "Meantone",     "Werkmeister III", "Kepler",      "Fogliano 1",
    "Fogliano 2", "Romieu",      "Zarlino",      "Salinas",         "Vallotti",    "Young 1",
    "Young 2",    "Kellner",     "Kirnberger 1", "Kirnberger 2",    "Kirnberger 3"};

// Files larger than this are not temperament or tuning lists.
constexpr std::uintmax_t kMaxListFileBytes = 8u << 20;

// Reads a ';'-separated list file into lines of fields (empty pieces
// dropped, blanks kept); false when it cannot be read.
bool ReadFields(const std::string& path, std::vector<std::vector<std::string>>& lines) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (error || size > kMaxListFileBytes) {
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::vector<std::string> fields;
        size_t start = 0;
        while (start <= line.size()) {
            const size_t end = line.find(';', start);
            const std::string piece =
                line.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!piece.empty()) {
                fields.push_back(piece);
            }
            if (end == std::string::npos) {
                break;
            }
            start = end + 1;
        }
        lines.push_back(std::move(fields));
    }
    return true;
}

bool ParseNumber(const std::string& field, float& value) {
    const char* begin = field.c_str();
    char* end = nullptr;
    value = std::strtof(begin, &end);
    return end != begin && std::isfinite(value);
}

std::string ProgramFolder() {
    char buffer[Quendra::kPathBufferSize] = {};
    Quendra::path_directory_programma(buffer, false);
    return buffer;
}

void SendFrequenciesToSynth() {
    if (DoSendCustomNotesToSynth) {
        std::array<float, 128> freqs;
        for (int k = 0; k < 128; ++k) {
            freqs[static_cast<size_t>(k)] = customTuningFreqs[k].load();
        }
        DoSendCustomNotesToSynth(freqs);
    }
}

// The note update every tuning change ends with.
void NoteUpdate() {
    double table[13];
    Tuner::CookNotesFrequencies(Tuner::temperament.load(), table, true);
    for (int k = 0; k < 13; ++k) {
        notes_freqs[k].store(table[k]);
    }
    const bool custom = Tuner::temperament.load() == 2001;
    isUsingCustomTuning.store(custom);
    if (!custom) {
        const std::array<float, 12> d12 = Tuner::ComputeDiffFromEqual(Tuner::temperament.load());
        const double base = BASE_FREQ.load();
        const int key = calibrationNote.load();
        for (int k = 0; k < 128; ++k) {
            const double cents = d12[static_cast<size_t>((k + 3) % 12)];
            customTuningFreqs[k].store(
                static_cast<float>(base * std::pow(2.0, (k - key + 24 + cents / 100.0) / 12.0)));
        }
    }
    SendFrequenciesToSynth();
    Tuner::temperamentJustChanged.store(false);
}

} // namespace

// ---------------------------------------------------------------------------
// Note names, calibration, transposition

void Tuner::GetNoteName(int index, char* buffer, int size) {
    if (!buffer || size <= 0) {
        return;
    }
    std::snprintf(buffer, static_cast<size_t>(size), "%s",
                  index >= 0 && index < 12 ? NameTable()[index] : "");
}

void Tuner::GetTunedNoteName(char* buffer, int size) const {
    GetNoteName(noteIndex, buffer, size);
}

std::string Tuner::GetNoteNameWithOctave(int key, bool withOctave) {
    // Keys below 0 have no name.
    const int index = key < 0 ? -1 : (key + 3) % 12;
    std::string name = index >= 0 ? NameTable()[index] : "";
    if (withOctave) {
        name += " " + std::to_string(key / 12);
    }
    return name;
}

std::string Tuner::GetLocalizedNoteNameWithOctave(int key, bool flatSpelling) {
    const int octave = static_cast<int>(static_cast<float>(key) / 12.0f);
    const int m = key - 12 * octave;
    int index = m + 3;
    if (flatSpelling) {
        index = m < 8 ? m + 4 : m - 8;
    }
    std::string name = index >= 0 && index < 12 ? NameTable()[index] : "";
    if (flatSpelling) {
        name += "b";
    }
    return name + std::to_string(octave);
}

void Tuner::GetTuningErrorStr(char* buffer, int size, bool cents) const {
    if (!buffer || size <= 0) {
        return;
    }
    const char* sign = errorCents < 0.0f ? "-" : (errorCents > 0.0f ? "+" : "");
    const int v = static_cast<int>((cents ? errorCents : errorPercent) * 10.0f);
    std::snprintf(buffer, static_cast<size_t>(size), cents ? "%s%d.%dc" : "%s%d.%d%%", sign, std::abs(v / 10),
                  std::abs(v % 10));
}

void SetTunerFocusedNote(int key) {
    tunerFocusedNote.store(key);
}
bool HasTunerFocusedNote() {
    return tunerFocusedNote.load() >= 0;
}
int GetTunerFocusedNote() {
    return tunerFocusedNote.load();
}
int GetTunerCalibrationNote() {
    return calibrationNote.load();
}
bool IsUsingCustomTuning() {
    return isUsingCustomTuning.load();
}
const std::atomic<float>* GetCustomTuningFreqs() {
    return customTuningFreqs;
}

void Tuner::SetTunerCalibrationNote(int key) {
    if (key >= 0 && key != calibrationNote.load()) {
        calibrationNote.store(key);
        temperamentJustChanged.store(true);
    }
}

bool TunerCalibrateNow(float frequency) {
    double f = frequency;
    if (f > 440.0) {
        do {
            f *= 0.5;
        } while (f > 440.0);
        if (f < 300.0) {
            f *= 2.0;
        }
    } else if (f < 440.0 && f > 20.0) {
        do {
            f *= 2.0;
        } while (f < 440.0);
        if (f > 600.0) {
            f *= 0.5;
        }
    } else {
        f = 440.0;
    }
    BASE_FREQ.store(f * 0.25);
    NoteUpdate();
    redrawTunerBackground.store(true);
    return true;
}

bool TunerCalibrateReset() {
    redrawTunerBackground.store(true);
    BASE_FREQ.store(110.0);
    Tuner::SetTunerCalibrationNote(69);
    NoteUpdate();
    return true;
}

bool TunerIsNonstandardCalibration(float& out) {
    out = static_cast<float>(4.0 * BASE_FREQ.load());
    return calibrationNote.load() != 69 || BASE_FREQ.load() != 110.0;
}

bool TunerCalibrationNotStandardOrNotUseEqualTemperament() {
    return calibrationNote.load() != 69 || Tuner::temperament.load() != 0 ||
           Tuner::tunerTranspose.load() != 0 || BASE_FREQ.load() != 110.0;
}

int TunerGetNumLines() {
    return TunerCalibrationNotStandardOrNotUseEqualTemperament() ? 2 : 1;
}

void Tuner::SetTunerTranspose(int semitones) {
    tunerTranspose.store(semitones);
    temperamentJustChanged.store(true);
    if (temperament.load() != 2001) {
        const std::array<float, 12> d = ComputeDiffFromEqual(temperament.load());
        std::copy(d.begin(), d.end(), customDiff);
        CallIfSet(updateTunerOnCustomTemperamentEdit);
        SaveTemperamentStuffToConfiguration();
    }
    RaiseTemperamentChanged();
    NoteUpdate();
}

void Tuner::CookNotesFrequencies(bool force) {
    if (force || temperamentJustChanged.load()) {
        NoteUpdate();
    }
}

void SendCustomNotesToSynth() {
    if (!isUsingCustomTuning.load()) {
        const bool pending = Tuner::temperamentJustChanged.load();
        NoteUpdate();
        Tuner::temperamentJustChanged.store(pending);
        return;
    }
    SendFrequenciesToSynth();
}

void Tuner::UpdateCustomTuning() {
    isUsingCustomTuning.store(temperament.load() == 2001);
}

// ---------------------------------------------------------------------------
// Temperaments

void BuildTemperedScale(float comma, float fraction, const float eitz[12], double out[13]) {
    const double base = BASE_FREQ.load();
    out[0] = base;
    for (int k = 1; k < 12; ++k) {
        const float power = std::pow(comma, (eitz[k] - eitz[0]) * fraction);
        out[k] = kPythagorean[k] * base * static_cast<double>(power);
    }
    out[12] = 2.0 * base;
}

void BuildTemperedScaleAsDiffFromEqual(const float dev[12], double out[13], bool applyRoot) {
    float a[12];
    const int root = Tuner::temperamentRootNote.load();
    for (int k = 0; k < 12; ++k) {
        a[k] = applyRoot ? dev[PositiveMod(9 + k - root, 12)] : dev[k];
    }
    const double base = BASE_FREQ.load();
    for (int k = 0; k < 12; ++k) {
        out[k] = base * std::pow(2.0, k / 12.0) * std::pow(2.0, a[k] / 1200.0);
    }
    out[12] = 2.0 * base;
}

void RotateVectorTranspose(double table[13], int t) {
    double copy[12];
    std::copy(table, table + 12, copy);
    for (int k = 0; k < 12; ++k) {
        const int j = (k - t) % 12;
        table[k] = j >= 0 ? copy[j] : copy[j + 12] / 2.0;
    }
}

void Tuner::CookNotesFrequencies(int id, double out[13], bool applyRoot) {
    const double base = BASE_FREQ.load();
    bool rootStep = false;
    if (id >= 149 && id <= 1999) {
        const std::vector<float> dev = ImportedTemperament(id);
        float d[12] = {};
        std::copy(dev.begin(), dev.begin() + std::min<size_t>(12, dev.size()), d);
        BuildTemperedScaleAsDiffFromEqual(d, out, applyRoot);
    } else if ((id >= 17 && id <= 148) || id > 2001) {
        std::string unused;
        const std::vector<float> dev = GetTemperamentFromFile(id, unused);
        BuildTemperedScaleAsDiffFromEqual(dev.data(), out, applyRoot);
    } else if (id >= 1 && id <= 10) {
        BuildTemperedScale(kEitz[id].comma, kEitz[id].fraction, kEitz[id].eitz, out);
        rootStep = true;
    } else if (id == 11 || id == 12) {
        BuildTemperedScaleAsDiffFromEqual(id == 11 ? diffYoung1 : diffYoung2, out, applyRoot);
    } else if (id >= 13 && id <= 16) {
        const double* ratios = id == 13   ? kKellner
                               : id == 14 ? kKirnberger1
                               : id == 15 ? kKirnberger2
                                          : kKirnberger3;
        out[0] = base;
        for (int k = 1; k <= 12; ++k) {
            out[k] = ratios[k - 1] * base;
        }
        rootStep = true;
    } else if (id == 2000) {
        BuildTemperedScaleAsDiffFromEqual(customDiff, out, false);
    } else {
        EqualTable(out);
        if (id == 2001) {
            UpdateCustomTuningFreqs();
        }
    }
    if (rootStep && applyRoot && temperamentRootNote.load() != 9) {
        const std::array<float, 12> d = ComputeDiffFromEqual(temperament.load());
        for (int k = 0; k < 12; ++k) {
            out[k] = base * std::pow(2.0, k / 12.0) * std::pow(2.0, d[static_cast<size_t>(k)] / 1200.0);
        }
        out[12] = 2.0 * base;
    }
    ApplyCalibration(out);
    if (tunerTranspose.load() != 0) {
        RotateVectorTranspose(out, tunerTranspose.load());
    }
}

std::array<float, 12> Tuner::ComputeDiffFromEqual(int id) {
    double e[13];
    EqualTable(e);
    ApplyCalibration(e);
    if (tunerTranspose.load() != 0) {
        RotateVectorTranspose(e, tunerTranspose.load());
    }
    double t[13];
    CookNotesFrequencies(id, t, false);
    const int off = id == 2000 ? 0 : temperamentRootNote.load() - 9;
    std::array<float, 12> result{};
    for (int k = 0; k < 12; ++k) {
        result[static_cast<size_t>(PositiveMod(k + off, 12))] =
            static_cast<float>(1200.0 * std::log(t[k] / e[k]) / std::log(2.0));
    }
    return result;
}

std::array<float, 128> Tuner::ComputeTuningDiffFromEqual(int id) {
    const std::array<float, 12> d = ComputeDiffFromEqual(id);
    std::array<float, 128> result{};
    for (int k = 0; k < 128; ++k) {
        result[static_cast<size_t>(k)] = d[static_cast<size_t>((k + 3) % 12)];
    }
    return result;
}

void UpdateCustomTuningFreqs() {
    const double base = BASE_FREQ.load();
    const int key = calibrationNote.load();
    for (int k = 0; k < 128; ++k) {
        customTuningFreqs[k].store(
            static_cast<float>(base * std::pow(2.0, (k - key + 24 + customTuningDiff[k] / 100.0) / 12.0)));
    }
}

int GetTunerTemperament() {
    return Tuner::temperament.load();
}
int GetTunerTotalTemperaments() {
    return 149;
}
int TunerCustomTemperamentID() {
    return 2000;
}

void Tuner::DoSetTemperament(int id) {
    if (id != temperament.load()) {
        SelectTemperament(id);
        RaiseTemperamentChanged();
    }
}

void SetTunerTemperament(int id) {
    SelectTemperament(id);
    const std::array<float, 12> d = Tuner::ComputeDiffFromEqual(id);
    if (id != 2001) {
        std::copy(d.begin(), d.end(), customDiff);
        CallIfSet(updateTunerOnCustomTemperamentEdit);
        SaveTemperamentStuffToConfiguration();
    }
    RaiseTemperamentChanged();
    NoteUpdate();
}

void Tuner::SetTemperamentRootNote(int root, bool updateCustom) {
    temperamentRootNote.store(root);
    temperamentJustChanged.store(true);
    if (updateCustom && temperament.load() != 2001) {
        const std::array<float, 12> d = ComputeDiffFromEqual(temperament.load());
        std::copy(d.begin(), d.end(), customDiff);
        CallIfSet(updateTunerOnCustomTemperamentEdit);
        SaveTemperamentStuffToConfiguration();
        RaiseTemperamentChanged();
        NoteUpdate();
    }
}

int Tuner::GetTemperamentRootNote() {
    return temperamentRootNote.load();
}

void Tuner::SetTemperamentAndUpdateNotes(int id, bool toTuning) {
    if (!toTuning && id != temperament.load()) {
        SelectTemperament(id);
        RaiseTemperamentChanged();
    }
    LoadTemperamentToCustom(id, toTuning);
    NoteUpdate();
}

void Tuner::LoadTemperamentToCustom(int id, bool toTuning) {
    const std::array<float, 12> d = ComputeDiffFromEqual(id);
    if (toTuning) {
        for (int k = 0; k < 128; ++k) {
            customTuningDiff[k] = d[static_cast<size_t>((k + 3) % 12)];
        }
        CallIfSet(updateTunerOnCustomTuningEdit);
        SaveTuningsStuffToConfiguration();
        currentCustomTuning = -1;
    } else if (id != 2001) {
        std::copy(d.begin(), d.end(), customDiff);
        CallIfSet(updateTunerOnCustomTemperamentEdit);
        SaveTemperamentStuffToConfiguration();
    }
    RaiseTemperamentChanged();
}

void ResetDefaultTemperament() {
    if (Tuner::temperament.load() != 0) {
        SelectTemperament(0);
        RaiseTemperamentChanged();
    }
    const std::array<float, 12> d = Tuner::ComputeDiffFromEqual(0);
    std::copy(d.begin(), d.end(), customDiff);
    CallIfSet(updateTunerOnCustomTemperamentEdit);
    SaveTemperamentStuffToConfiguration();
    RaiseTemperamentChanged();
    NoteUpdate();
}

std::vector<float> GetCustomTemperamentDiffs() {
    return std::vector<float>(customDiff, customDiff + 12);
}
std::vector<float> GetCustomTuningDiffs() {
    return std::vector<float>(customTuningDiff, customTuningDiff + 128);
}
float* GetCustomTuningDiff() {
    return customTuningDiff;
}

void Tuner::SetCustomTemperamentDiff(const float values[12]) {
    std::copy(values, values + 12, customDiff);
    CallIfSet(updateTunerOnCustomTemperamentEdit);
    SaveTemperamentStuffToConfiguration();
}

void Tuner::SetCustomTuningDiff(const float values[128]) {
    std::copy(values, values + 128, customTuningDiff);
    CallIfSet(updateTunerOnCustomTuningEdit);
    SaveTuningsStuffToConfiguration();
}

void LoadCustomTuningDiff(const float values[128]) {
    std::copy(values, values + 128, customTuningDiff);
}

void LoadCustomTuningDiff(const std::array<float, 128>& values,
                          std::map<std::string, std::vector<float>> tunings, int position) {
    std::copy(values.begin(), values.end(), customTuningDiff);
    customTunings = std::move(tunings);
    currentCustomTuning = position;
}

std::array<float, 12> GetCustomTemperamentDiffSerialize(int& root) {
    std::array<float, 12> stored{};
    for (int i = 0; i < 12; ++i) {
        stored[static_cast<size_t>(i)] = customDiff[(i + 9) % 12];
    }
    root = Tuner::temperamentRootNote.load();
    return stored;
}

void LoadCustomTemperamentDiffDeserialize(const float stored[12], int root) {
    for (int j = 0; j < 12; ++j) {
        customDiff[j] = stored[(j + 3) % 12];
    }
    Tuner::temperamentRootNote.store(root);
    Tuner::temperamentJustChanged.store(true);
}

void LoadCustomTemperamentDiffDeserialize(const std::array<float, 12>& stored, int root, int id,
                                          std::map<std::string, std::vector<float>> temperaments) {
    LoadCustomTemperamentDiffDeserialize(stored.data(), root);
    if (id != Tuner::temperament.load()) {
        SelectTemperament(id);
        RaiseTemperamentChanged();
    }
    customTemperaments = std::move(temperaments);
}

void SaveTemperamentStuffToConfiguration() {
    if (SaveCustomTemperamentDiff) {
        int root = 0;
        const std::array<float, 12> stored = GetCustomTemperamentDiffSerialize(root);
        SaveCustomTemperamentDiff(stored, root, Tuner::temperament.load(), customTemperaments);
    }
}

void SaveTuningsStuffToConfiguration() {
    if (SaveCustomTuningDiff) {
        std::array<float, 128> values;
        std::copy(customTuningDiff, customTuningDiff + 128, values.begin());
        SaveCustomTuningDiff(values, customTunings, currentCustomTuning, Tuner::temperament.load());
    }
}

// ---------------------------------------------------------------------------
// Named lists and their files

int GetCurrentCustomTuning() {
    return currentCustomTuning;
}

std::vector<float> GetImportedTemperament(int id, std::string& name) {
    const auto* entry = EntryAt(customTemperaments, id - 149);
    if (entry) {
        name = entry->first;
    }
    return TwelveFrom(entry);
}

std::vector<float> GetTemperamentFromFile(int id, std::string& name) {
    CheckLoadTemperamentsFromFile();
    const auto* entry = EntryAt(temperamentsFromFile, id - 17);
    if (entry) {
        name = entry->first;
    }
    return TwelveFrom(entry);
}

void CheckLoadTemperamentsFromFile() {
    if (temperamentsFromFile.empty()) {
        std::string last;
        Tuner::ImportTemperamentFromFile(ProgramFolder() + "/temperaments.csv", last, true);
    }
}

std::vector<TemperamentIdInfo> Tuner::GetTemperaments() {
    std::vector<TemperamentIdInfo> list;
    for (int id = 0; id < 17; ++id) {
        list.push_back({id, kShortNames[id], false});
    }
    CheckLoadTemperamentsFromFile();
    int id = 17;
    for (const auto& entry : temperamentsFromFile) {
        list.push_back({id++, entry.first, false});
    }
    id = 149;
    for (const auto& entry : customTemperaments) {
        list.push_back({id++, entry.first, true});
    }
    return list;
}

std::vector<TemperamentIdInfo> Tuner::GetCustomTunings() {
    if (customTunings.empty()) {
        const std::string folder = ProgramFolder();
        std::string path = folder;
        if (!folder.empty() && folder.back() != '/') {
            path += "/";
        }
        ImportTuningCsv(path + "tuning_profiles.csv", false);
    }
    std::vector<TemperamentIdInfo> list;
    int position = 0;
    for (const auto& entry : customTunings) {
        list.push_back({position++, entry.first, true});
    }
    return list;
}

std::string Tuner::GetTemperamentName(int id) {
    if (id == 2001) {
        return "Custom Tuning";
    }
    if (id == 2000) {
        return "Custom Temperament";
    }
    if (id < 0) {
        return "";
    }
    if (id >= 149 && id <= 1999) {
        const auto* entry = EntryAt(customTemperaments, id - 149);
        return entry ? entry->first : "";
    }
    if (id <= 16) {
        return temperamentNames[id];
    }
    const auto* entry = EntryAt(temperamentsFromFile, id - 17);
    return entry ? entry->first : "";
}

std::string Tuner::GetCurrentTunerTemperamentName() {
    const int id = temperament.load();
    return id == 2000 || id == 2001 ? "Custom" : GetTemperamentName(id);
}

std::string Tuner::GetCurrentCustomTuningName() {
    const auto* entry = EntryAt(customTunings, currentCustomTuning);
    return entry ? entry->first : "";
}

bool Tuner::IsCurrentTemperamentCustom(bool tuning) {
    if (tuning) {
        return currentCustomTuning >= 0 && currentCustomTuning < static_cast<int>(customTunings.size());
    }
    const int id = temperament.load();
    return id >= 149 && id <= 1999;
}

void Tuner::SetCustomTuning(int position) {
    const auto* entry = EntryAt(customTunings, position);
    if (!entry) {
        return;
    }
    currentCustomTuning = position;
    std::fill(std::begin(customTuningDiff), std::end(customTuningDiff), 0.0f);
    std::copy(entry->second.begin(), entry->second.begin() + std::min<size_t>(128, entry->second.size()),
              customTuningDiff);
    CallIfSet(updateTunerOnCustomTuningEdit);
    SaveTuningsStuffToConfiguration();
    UpdateCustomTuningFreqs();
}

int Tuner::SaveCurrentTemperamentAs(bool tuning, const std::string& name) {
    if (name.empty()) {
        return -1;
    }
    if (tuning) {
        customTunings[name] = std::vector<float>(customTuningDiff, customTuningDiff + 128);
        return PositionOf(customTunings, name);
    }
    const int root = temperamentRootNote.load();
    std::vector<float> pattern(12);
    for (int i = 0; i < 12; ++i) {
        pattern[static_cast<size_t>(i)] = customDiff[PositiveMod(root + i - 9, 12)];
    }
    customTemperaments[name] = pattern;
    return 149 + PositionOf(customTemperaments, name);
}

void Tuner::RenameCurrentTemperament(bool tuning, const std::string& newName) {
    if (tuning) {
        if (const auto* entry = EntryAt(customTunings, currentCustomTuning)) {
            std::vector<float> values = entry->second;
            customTunings.erase(entry->first);
            customTunings[newName] = std::move(values);
        }
        SaveTuningsStuffToConfiguration();
        return;
    }
    if (!IsCurrentTemperamentCustom(false)) {
        return;
    }
    if (const auto* entry = EntryAt(customTemperaments, temperament.load() - 149)) {
        std::vector<float> values = entry->second;
        customTemperaments.erase(entry->first);
        customTemperaments[newName] = std::move(values);
        SaveTemperamentStuffToConfiguration();
    }
}

void Tuner::DeleteCurrentTemperament(bool tuning) {
    if (tuning) {
        if (const auto* entry = EntryAt(customTunings, currentCustomTuning)) {
            customTunings.erase(entry->first);
        }
        currentCustomTuning = -1;
        std::fill(std::begin(customTuningDiff), std::end(customTuningDiff), 0.0f);
        UpdateCustomTuningFreqs();
        return;
    }
    if (IsCurrentTemperamentCustom(false)) {
        if (const auto* entry = EntryAt(customTemperaments, temperament.load() - 149)) {
            customTemperaments.erase(entry->first);
        }
    }
}

int Tuner::ImportTemperamentFromFile(const std::string& path, std::string& lastName, bool toFileList) {
    std::vector<std::vector<std::string>> lines;
    if (!ReadFields(path, lines) || lines.empty() || lines[0].empty()) {
        return 0;
    }
    std::string header = lines[0][0];
    std::transform(header.begin(), header.end(), header.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (header != "temperament") {
        return 0;
    }
    auto& list = toFileList ? temperamentsFromFile : customTemperaments;
    int count = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto& fields = lines[i];
        if (fields.size() < 13) {
            break;
        }
        std::vector<float> values(12);
        bool ok = true;
        for (int k = 0; k < 12 && ok; ++k) {
            ok = ParseNumber(fields[static_cast<size_t>(k + 1)], values[static_cast<size_t>(k)]);
        }
        if (!ok) {
            break;
        }
        list[fields[0]] = values;
        lastName = fields[0];
        ++count;
    }
    return count;
}

int Tuner::ImportTuningCsv(const std::string& path, bool) {
    std::vector<std::vector<std::string>> lines;
    if (!ReadFields(path, lines)) {
        return 0;
    }
    // Start-note letters c to b as semitones above C.
    static const int kLetterOffsets[7] = {9, 11, 0, 2, 4, 5, 7}; // a b c d e f g
    for (const auto& fields : lines) {
        if (fields.size() < 3 || fields[0].empty() || fields[1].size() < 2) {
            break;
        }
        const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(fields[1][0])));
        if (letter < 'a' || letter > 'g') {
            break;
        }
        const int octave = std::atoi(fields[1].c_str() + 1);
        if (octave < -100 || octave > 100) {
            break;
        }
        const int start = 12 * octave + 24 + kLetterOffsets[letter - 'a'];
        std::vector<float> values(128, 0.0f);
        bool ok = true;
        for (size_t i = 0; start + static_cast<int>(i) <= 127 && 2 + i < fields.size(); ++i) {
            float v = 0.0f;
            if (!ParseNumber(fields[2 + i], v)) {
                ok = false;
                break;
            }
            if (start + static_cast<int>(i) >= 0) {
                values[static_cast<size_t>(start + static_cast<int>(i))] = v;
            }
        }
        if (!ok) {
            break;
        }
        customTunings[fields[0]] = std::move(values);
    }
    return 0;
}

void Tuner::ImportTemperament(const std::string& name, const TemperamentInfo& info, bool toFileList) {
    (toFileList ? temperamentsFromFile : customTemperaments)[name] = info.values;
}
