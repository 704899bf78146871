#include "SignalCore/Analysis/Tuner.h"
#include "SignalCore/Analysis/QuendraFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace Vdsp = Quendra::DSP::Vdsp;

namespace {

// Every test starts and ends with the default process-wide tuning.
class TunerState : public ::testing::Test {
protected:
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }
    static void Restore() {
        SaveCustomTemperamentDiff = nullptr;
        SaveCustomTuningDiff = nullptr;
        DoSendCustomNotesToSynth = nullptr;
        Tuner::noteNaming = 0;
        Tuner::useFlatNotes = false;
        Tuner::tunerTechnique = 1;
        Tuner::SetTemperamentRootNote(9, false);
        Tuner::tunerTranspose = 0;
        SetTunerFocusedNote(-1);
        const float zeros[128] = {};
        LoadCustomTuningDiff(zeros);
        TunerCalibrateReset();
        ResetDefaultTemperament();
    }
    static double Note(int k) { return notes_freqs[k].load(); }
};

double Equal(int k) {
    return 110.0 * std::pow(2.0, k / 12.0);
}

} // namespace

TEST_F(TunerState, DefaultNoteTablesAreEqualTemperedFromA440) {
    Tuner::CookNotesFrequencies(true);
    for (int k = 0; k <= 12; ++k) {
        EXPECT_NEAR(Note(k), Equal(k), 1e-9) << k;
    }
    EXPECT_FLOAT_EQ(GetCustomTuningFreqs()[69].load(), 440.0f);
    EXPECT_NEAR(GetCustomTuningFreqs()[60].load(), 261.6256, 1e-3);
    EXPECT_FALSE(Tuner::temperamentJustChanged.load());
}

// The built-in temperaments give their exact tables: Eitz constructions,
// deviation tables and ratio tables.
TEST_F(TunerState, BuiltInTemperamentsGiveExactNoteTables) {
    const double pythagorean[12] = {
        1.0, 1.0534979104995728, 1.125,  1.185185194015503,  1.265625, 1.3333333730697632, 1.4046639204025269,
        1.5, 1.580246925354004,  1.6875, 1.7777777910232544, 1.8984375};
    double t[13];
    Tuner::CookNotesFrequencies(1, t, true);
    for (int k = 0; k < 12; ++k) {
        EXPECT_DOUBLE_EQ(t[k], 110.0 * pythagorean[k]) << k;
    }
    EXPECT_DOUBLE_EQ(t[12], 220.0);
    // Quarter-comma meantone against equal temperament.
    const std::array<float, 12> meantone = Tuner::ComputeDiffFromEqual(2);
    EXPECT_NEAR(meantone[2], 1200.0 * std::log2(1.125 * std::pow(1.0125f, -0.5f) / std::pow(2.0, 2.0 / 12)),
                1e-3);
    EXPECT_NEAR(meantone[2], -6.84, 0.01);
    EXPECT_NEAR(meantone[1], 17.11, 0.01);
    EXPECT_NEAR(meantone[3], 10.27, 0.01);
    const std::array<float, 12> equal = Tuner::ComputeDiffFromEqual(0);
    for (float v : equal) {
        EXPECT_EQ(v, 0.0f);
    }
    // Ratio tables.
    Tuner::CookNotesFrequencies(15, t, true);
    EXPECT_DOUBLE_EQ(t[9], 110.0 * 1.6770509831248424);
    EXPECT_DOUBLE_EQ(t[2], 110.0 * 1.125);
    Tuner::CookNotesFrequencies(13, t, true);
    EXPECT_DOUBLE_EQ(t[4], 110.0 * 1.2531094911717542);
    // Deviation table (Young 1, root A): index 2 is 6.2 cents sharp.
    Tuner::CookNotesFrequencies(11, t, true);
    EXPECT_NEAR(1200.0 * std::log2(t[2] / Equal(2)), 6.2, 1e-4);
    // Every built-in temperament keeps its root on the reference and an
    // octave of exactly twice it.
    for (int id = 0; id <= 16; ++id) {
        Tuner::CookNotesFrequencies(id, t, true);
        EXPECT_DOUBLE_EQ(t[0], 110.0) << id;
        EXPECT_DOUBLE_EQ(t[12], 220.0) << id;
        EXPECT_STRNE(Tuner::temperamentNames[id], "") << id;
        for (int k = 1; k < 12; ++k) {
            EXPECT_GT(t[k], t[k - 1]) << id;
            EXPECT_NEAR(1200.0 * std::log2(t[k] / Equal(k)), 0.0, 35.0) << id << " " << k;
        }
    }
    // Unknown identifiers select equal temperament.
    SetTunerTemperament(5000);
    EXPECT_EQ(GetTunerTemperament(), 0);
}

TEST_F(TunerState, RootNoteMovesTheDeviationPattern) {
    const std::array<float, 12> underA = Tuner::ComputeDiffFromEqual(3);
    Tuner::SetTemperamentRootNote(0, false);
    const std::array<float, 12> underC = Tuner::ComputeDiffFromEqual(3);
    for (int k = 0; k < 12; ++k) {
        EXPECT_NEAR(underC[static_cast<size_t>((k + 3) % 12)], underA[static_cast<size_t>(k)], 1e-4) << k;
    }
    // Loading a temperament into the custom tuning spreads it over keys.
    Tuner::SetTemperamentRootNote(9, false);
    Tuner::LoadTemperamentToCustom(2, true);
    const std::array<float, 12> meantone = Tuner::ComputeDiffFromEqual(2);
    EXPECT_FLOAT_EQ(GetCustomTuningDiff()[69], meantone[0]);
    EXPECT_FLOAT_EQ(GetCustomTuningDiff()[60], meantone[3]);
}

TEST_F(TunerState, CustomTemperamentAndTuningRoundTrip) {
    const float deviations[12] = {1, -2, 3, -4, 5, -6, 7, -8, 9, -10, 11, -12};
    Tuner::SetCustomTemperamentDiff(deviations);
    int root = -1;
    const std::array<float, 12> stored = GetCustomTemperamentDiffSerialize(root);
    EXPECT_EQ(root, 9);
    EXPECT_EQ(stored[0], deviations[9]);
    const float zeros[12] = {};
    Tuner::SetCustomTemperamentDiff(zeros);
    LoadCustomTemperamentDiffDeserialize(stored.data(), 9);
    EXPECT_EQ(GetCustomTemperamentDiffs(), std::vector<float>(deviations, deviations + 12));

    // The custom temperament (2000) shapes the table from absolute positions.
    SetTunerTemperament(2000);
    EXPECT_EQ(GetCustomTemperamentDiffs(), std::vector<float>(deviations, deviations + 12));
    for (int k = 0; k < 12; ++k) {
        EXPECT_NEAR(1200.0 * std::log2(Note(k) / Equal(k)), deviations[k], 1e-4) << k;
    }

    // The custom tuning (2001) gives every key its own deviation.
    float keys[128];
    for (int k = 0; k < 128; ++k) {
        keys[k] = static_cast<float>(k % 7) - 3.0f;
    }
    std::array<float, 128> sent{};
    DoSendCustomNotesToSynth = [&](const std::array<float, 128>& f) { sent = f; };
    Tuner::SetCustomTuningDiff(keys);
    SetTunerTemperament(2001);
    EXPECT_TRUE(IsUsingCustomTuning());
    for (int k : {0, 60, 69, 127}) {
        const double expected = 110.0 * std::pow(2.0, (k - 69 + 24 + keys[k] / 100.0) / 12.0);
        EXPECT_NEAR(GetCustomTuningFreqs()[k].load(), expected, expected * 1e-6) << k;
        EXPECT_EQ(sent[static_cast<size_t>(k)], GetCustomTuningFreqs()[k].load());
    }
}

TEST_F(TunerState, NoteNamesInEveryNamingStyle) {
    struct Case {
        int naming;
        bool flat;
        int index;
        const char* name;
    };
    const Case cases[] = {{0, false, 1, "A#"}, {0, true, 1, "Bb"},   {2, true, 1, "Hb"}, {2, false, 2, "H"},
                          {1, false, 3, "Do"}, {1, true, 11, "Lab"}, {0, false, 12, ""}, {0, false, -1, ""}};
    for (const Case& c : cases) {
        Tuner::noteNaming = c.naming;
        Tuner::useFlatNotes = c.flat;
        char buffer[8];
        Tuner::GetNoteName(c.index, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.name) << c.naming << c.flat << c.index;
    }
    Tuner::useFlatNotes = false;
    Tuner::noteNaming = 0;
    EXPECT_EQ(Tuner::GetNoteNameWithOctave(60, true), "C 5");
    EXPECT_EQ(Tuner::GetNoteNameWithOctave(60, false), "C");
    EXPECT_EQ(Tuner::GetNoteNameWithOctave(-1, false), "");
    EXPECT_EQ(Tuner::GetLocalizedNoteNameWithOctave(61, true), "Db5");
    EXPECT_EQ(Tuner::GetLocalizedNoteNameWithOctave(60, false), "C5");
    Tuner::noteNaming = 1;
    EXPECT_EQ(Tuner::GetNoteNameWithOctave(60, true), "Do 5");
}

TEST_F(TunerState, TuningErrorText) {
    struct Case {
        float cents, percent;
        bool centsForm;
        const char* text;
    };
    const Case cases[] = {{-3.47f, 0, true, "-3.4c"},
                          {0.5f, 12.25f, false, "+12.2%"},
                          {0.0f, 0, true, "0.0c"},
                          {-0.05f, 0, true, "-0.0c"}};
    for (const Case& c : cases) {
        Tuner tuner;
        tuner.errorCents = c.cents;
        tuner.errorPercent = c.percent;
        char buffer[16];
        tuner.GetTuningErrorStr(buffer, sizeof buffer, c.centsForm);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST_F(TunerState, CalibrationFoldsTheMeasuredNote) {
    const std::pair<float, double> cases[] = {{880.0f, 110.0}, {445.0f, 111.25}, {900.0f, 112.5},
                                              {250.0f, 125.0}, {320.0f, 80.0},   {10.0f, 110.0},
                                              {NAN, 110.0}};
    for (auto [measured, base] : cases) {
        TunerCalibrateNow(measured);
        EXPECT_DOUBLE_EQ(BASE_FREQ.load(), base) << measured;
        EXPECT_NEAR(Note(0), base, 1e-9);
        EXPECT_FLOAT_EQ(GetCustomTuningFreqs()[69].load(), static_cast<float>(4 * base));
    }
    float out = 0.0f;
    TunerCalibrateNow(445.0f);
    EXPECT_TRUE(TunerIsNonstandardCalibration(out));
    EXPECT_EQ(out, 445.0f);
    EXPECT_EQ(TunerGetNumLines(), 2);
    TunerCalibrateReset();
    EXPECT_FALSE(TunerIsNonstandardCalibration(out));
    EXPECT_EQ(out, 440.0f);
    EXPECT_EQ(TunerGetNumLines(), 1);

    // A calibration key of C puts the reference on note index 3.
    Tuner::SetTunerCalibrationNote(72);
    Tuner::CookNotesFrequencies(false);
    EXPECT_DOUBLE_EQ(Note(3), 110.0);
    EXPECT_DOUBLE_EQ(Note(0), Equal(9) / 2.0);
    EXPECT_DOUBLE_EQ(Note(12), 2.0 * Note(0));
    Tuner::SetTunerCalibrationNote(-3);
    EXPECT_EQ(GetTunerCalibrationNote(), 72);
}

TEST_F(TunerState, TranspositionRotatesTheTable) {
    Tuner::SetTunerTranspose(2);
    EXPECT_EQ(TunerGetNumLines(), 2);
    for (int k = 0; k < 12; ++k) {
        const double expected = k >= 2 ? Equal(k - 2) : Equal(k + 10) / 2.0;
        EXPECT_NEAR(Note(k), expected, 1e-9) << k;
    }
    Tuner::SetTunerTranspose(0);
    EXPECT_NEAR(Note(5), Equal(5), 1e-9);
}

TEST_F(TunerState, SensibilityPresets) {
    Tuner tuner;
    tuner.SetSensibilityPreset(1);
    EXPECT_EQ(tuner.minFrequency, 70.0f);
    EXPECT_EQ(tuner.historyLength, 6);
    EXPECT_EQ(tuner.keptPeaks.size(), 6u);
    EXPECT_EQ(tuner.keptPeaks[0].size(), 40u);
    tuner.keptPeakCounts[2] = 5;
    tuner.historyIndex = 3;
    tuner.SetSensibilityPreset(7);
    EXPECT_EQ(tuner.sensibilityPreset, 1);
    EXPECT_EQ(tuner.maxFrequency, 10000.0f);
    EXPECT_EQ(tuner.keptPeakCounts[2], 0);
    EXPECT_EQ(tuner.historyIndex, 0);
    EXPECT_STREQ(Tuner::sensibilityPresetNames[5], "Very high frequencies");
}

namespace {

// Power spectrum and complex bins of a Hann-windowed frame of a harmonic
// tone, zero-padded to twice its length, as the spectrum analyser hands
// them to the tuner.
struct Frame {
    std::vector<float> power;
    VectorDataForFFT bins;
};

Frame AnalyseTone(double hz, int rate, int size, int partials, int offset, int padding = 2) {
    std::vector<double> re(static_cast<size_t>(size), 0.0), im(static_cast<size_t>(size), 0.0);
    const int window = size / padding;
    for (int i = 0; i < window; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / window);
        double v = 0.0;
        for (int k = 1; k <= partials; ++k) {
            v += std::sin(2.0 * std::numbers::pi * k * hz * (i + offset) / rate + k) / k;
        }
        re[static_cast<size_t>(i)] = 0.5 * w * v;
    }
    Quendra::DSP::QuendraFFT fft;
    fft.Allocate(size, 0);
    int log2n = 0;
    while ((1 << log2n) < size) {
        ++log2n;
    }
    Vdsp::DSPDoubleSplitComplex split{re.data(), im.data()};
    Vdsp::fft_zipD(fft.setupD, &split, 1, static_cast<Vdsp::vDSP_Length>(log2n), Vdsp::kFFTDirection_Forward);
    Frame frame;
    for (int k = 0; k < size; ++k) {
        const double r = re[static_cast<size_t>(k)], m = im[static_cast<size_t>(k)];
        if (k < size / 2) {
            frame.power.push_back(static_cast<float>(r * r + m * m));
        }
        frame.bins.emplace_back(static_cast<float>(r), static_cast<float>(m));
    }
    return frame;
}

} // namespace

// Each of the five methods finds a steady tone's note, octave and
// frequency. The harmonic product needs partials that stay inside their
// bins' main lobes (four times zero-padded), the peak-memory methods read a
// twice zero-padded analysis, and the Classic and two-way mismatch methods
// an unpadded one. The bounds are each method's accuracy on these tones.
TEST_F(TunerState, EveryMethodFindsSteadyTones) {
    Tuner::CookNotesFrequencies(true);
    struct Case {
        double hz;
        int note;
        int octave;
    };
    const Case tones[] = {{110.0, 0, 3}, {196.0, 10, 4}, {261.6256, 3, 5}, {440.0, 0, 5}};
    struct Method {
        int technique;
        int padding;
        double cents;
    };
    const Method methods[] = {{0, 2, 1.0}, {1, 4, 2.5}, {2, 2, 1.0}, {3, 1, 1.0}, {4, 1, 4.0}};
    for (int rate : {44100, 48000}) {
        const int size = 8192;
        for (const Method& m : methods) {
            for (const Case& tone : tones) {
                Tuner::tunerTechnique = m.technique;
                Tuner tuner;
                for (int frame = 0; frame < 40; ++frame) {
                    Frame f = AnalyseTone(tone.hz, rate, size, 12, frame * 1024, m.padding);
                    tuner.Tune(f.power, &f.bins, size, 1024, size / m.padding, rate, true, false);
                }
                EXPECT_EQ(tuner.noteIndex, tone.note)
                    << "method " << m.technique << " " << tone.hz << " " << rate;
                EXPECT_EQ(tuner.octave, tone.octave)
                    << "method " << m.technique << " " << tone.hz << " " << rate;
                EXPECT_NEAR(1200.0 * std::log2(tuner.frequency / tone.hz), 0.0, m.cents)
                    << "method " << m.technique << " " << tone.hz << " " << rate;
            }
        }
    }
}

TEST_F(TunerState, FindNoteFoldsIntoTheReferenceOctave) {
    Tuner::CookNotesFrequencies(true);
    float folded = 0.0f;
    EXPECT_EQ(FindNote(880.0f, folded), 0);
    EXPECT_NEAR(folded, 110.0f, 1e-3);
    EXPECT_EQ(FindNote(261.63f, folded), 3);
    EXPECT_EQ(FindNote(0.0f, folded), 0); // ends without hanging
    const float edge = static_cast<float>(110.0 * 0.9715319411536059);
    FindNote(edge, folded);
    EXPECT_FLOAT_EQ(folded, edge);
    // A focused key of the custom tuning searches the keys around it.
    float keys[128] = {};
    keys[64] = 40.0f; // E4 raised by 40 cents
    Tuner::SetCustomTuningDiff(keys);
    SetTunerTemperament(2001);
    SetTunerFocusedNote(64);
    const float sharpE = GetCustomTuningFreqs()[64].load();
    EXPECT_EQ(FindNote(sharpE, folded), (64 + 3) % 12);
    EXPECT_EQ(folded, sharpE);
}

// The harmonic spectrum estimate the NSDF detector asks for finds a tone
// from its magnitude spectrum alone and allocates nothing once sized.
TEST_F(TunerState, HarmonicSpectrumEstimateOnMagnitudes) {
    Tuner::CookNotesFrequencies(true);
    for (int rate : {44100, 48000, 96000}) {
        const int size = 8192;
        Frame f = AnalyseTone(220.0, rate, size, 8, 0);
        std::vector<float> magnitudes(f.power.size());
        for (size_t i = 0; i < magnitudes.size(); ++i) {
            magnitudes[i] = std::sqrt(f.power[i]);
        }
        Tuner tuner;
        tuner.HarmonicSpectrumPitchDetection(magnitudes, static_cast<int>(magnitudes.size()), 0, size / 2,
                                             rate, false);
        const double binWidth = rate / 2.0 / static_cast<double>(magnitudes.size());
        EXPECT_NEAR(tuner.frequency, 220.0, binWidth * 0.5) << rate;
    }
}

namespace {

std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = ::testing::TempDir() + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

void ClearUserLists() {
    LoadCustomTemperamentDiffDeserialize(std::array<float, 12>{}, 9, 0, {});
    LoadCustomTuningDiff(std::array<float, 128>{}, {}, -1);
}

} // namespace

TEST_F(TunerState, UserTemperamentsAndTuningsAreSavedRenamedAndDeleted) {
    ClearUserLists();
    const float deviations[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    Tuner::SetCustomTemperamentDiff(deviations);
    EXPECT_EQ(Tuner::SaveCurrentTemperamentAs(false, ""), -1);
    EXPECT_EQ(Tuner::SaveCurrentTemperamentAs(false, "Mine"), 149);
    Tuner::SetTemperamentRootNote(0, false);
    EXPECT_EQ(Tuner::SaveCurrentTemperamentAs(false, "From C"), 149); // sorts first
    std::string name;
    const std::vector<float> fromA = GetImportedTemperament(150, name);
    EXPECT_EQ(name, "Mine");
    EXPECT_EQ(fromA, std::vector<float>(deviations, deviations + 12));
    const std::vector<float> fromC = GetImportedTemperament(149, name);
    EXPECT_EQ(name, "From C");
    EXPECT_EQ(fromC[0], deviations[3]);
    EXPECT_EQ(fromC[11], deviations[2]);
    Tuner::SetTemperamentRootNote(9, false);
    EXPECT_EQ(GetImportedTemperament(400, name), std::vector<float>(12, 0.0f));

    // The list shows the built-ins, then the user entries from 149.
    const auto list = Tuner::GetTemperaments();
    EXPECT_EQ(list[3].name, "Werkmeister III");
    EXPECT_EQ(list[list.size() - 2].id, 149);
    EXPECT_EQ(list.back().id, 150);
    EXPECT_TRUE(list.back().custom);

    Tuner::SetTemperamentAndUpdateNotes(150, false);
    EXPECT_TRUE(Tuner::IsCurrentTemperamentCustom(false));
    EXPECT_EQ(Tuner::GetCurrentTunerTemperamentName(), "Mine");
    Tuner::RenameCurrentTemperament(false, "Ours");
    EXPECT_EQ(Tuner::GetTemperamentName(150), "Ours");
    Tuner::DeleteCurrentTemperament(false);
    EXPECT_EQ(Tuner::GetTemperamentName(150), "");
    EXPECT_EQ(Tuner::GetTemperamentName(2000), "Custom Temperament");
    EXPECT_EQ(Tuner::GetTemperamentName(2001), "Custom Tuning");

    // Tunings: positions in name order.
    float keys[128] = {};
    keys[60] = 12.5f;
    Tuner::SetCustomTuningDiff(keys);
    EXPECT_EQ(Tuner::SaveCurrentTemperamentAs(true, "B tuning"), 0);
    Tuner::SetCustomTuning(0);
    EXPECT_EQ(Tuner::GetCurrentCustomTuningName(), "B tuning");
    EXPECT_EQ(Tuner::SaveCurrentTemperamentAs(true, "A tuning"), 0);
    EXPECT_EQ(GetCurrentCustomTuning(), 0); // now names "A tuning"
    Tuner::SetCustomTuning(1);
    EXPECT_EQ(GetCustomTuningDiff()[60], 12.5f);
    Tuner::DeleteCurrentTemperament(true);
    EXPECT_EQ(GetCurrentCustomTuning(), -1);
    EXPECT_EQ(GetCustomTuningDiff()[60], 0.0f);
    EXPECT_EQ(Tuner::GetCustomTunings().size(), 1u);
    ClearUserLists();
}

TEST_F(TunerState, TemperamentFilesAreReadAndDamagedOnesRefused) {
    ClearUserLists();
    std::string last;
    const std::string good =
        WriteFile("quendra_temperaments.csv", "TEMPERAMENT;A;Bb;B;C;C#;D;Eb;E;F;F#;G;G#\n"
                                              "Sweet;0;1;2;3;4;5;6;7;8;9;10;11;extra\n"
                                              "Sour;0;-1;-2;-3;-4;-5;-6;-7;-8;-9;-10;-11\r\n"
                                              "Short;0;1;2;3;4;5;6;7;8;9;10\n"
                                              "Never;0;0;0;0;0;0;0;0;0;0;0;0\n");
    EXPECT_EQ(Tuner::ImportTemperamentFromFile(good, last, false), 2);
    EXPECT_EQ(last, "Sour");
    std::string name;
    EXPECT_EQ(GetImportedTemperament(149, name)[11], -11.0f);
    EXPECT_EQ(name, "Sour");
    EXPECT_EQ(GetImportedTemperament(150, name)[5], 5.0f);

    struct Case {
        const char* text;
        int count;
    };
    const Case damaged[] = {{"", 0},
                            {"Tuning;A\nX;1;2;3;4;5;6;7;8;9;10;11;12\n", 0},
                            {"temperament\nBad;1;2;x;4;5;6;7;8;9;10;11;12\n", 0},
                            {"temperament\nOne;1;2;3;4;5;6;7;8;9;10;11;12\n\x01\x02;\xff\n", 1},
                            {"\x89PNG\r\n\x1a\n\0\0\0", 0}};
    for (const Case& c : damaged) {
        const std::string path = WriteFile("quendra_damaged.csv", c.text);
        EXPECT_EQ(Tuner::ImportTemperamentFromFile(path, last, false), c.count) << c.text;
    }
    EXPECT_EQ(Tuner::ImportTemperamentFromFile("/nonexistent/quendra.csv", last, false), 0);
    // A file far larger than any list is not read.
    const std::string huge = WriteFile("quendra_huge.csv", "temperament\n" + std::string(9u << 20, ';'));
    EXPECT_EQ(Tuner::ImportTemperamentFromFile(huge, last, false), 0);
    ClearUserLists();
}

TEST_F(TunerState, TuningFilesPlaceValuesFromTheirStartNote) {
    ClearUserLists();
    const std::string path = WriteFile("quendra_tunings.csv", "Low C;C-2;1;2;3\n"
                                                              "High;C9;5;5\n"
                                                              "From D;d4;7.5\n"
                                                              "From A;A3;-3\n"
                                                              "Broken;C4;1;x\n"
                                                              "After;C4;9\n");
    EXPECT_EQ(Tuner::ImportTuningCsv(path, false), 0);
    const auto list = Tuner::GetCustomTunings();
    ASSERT_EQ(list.size(), 4u); // reading stopped at the damaged line
    Tuner::SetCustomTuning(3);  // "Low C"
    EXPECT_EQ(Tuner::GetCurrentCustomTuningName(), "Low C");
    EXPECT_EQ(GetCustomTuningDiff()[0], 1.0f);
    EXPECT_EQ(GetCustomTuningDiff()[2], 3.0f);
    EXPECT_EQ(GetCustomTuningDiff()[3], 0.0f);
    Tuner::SetCustomTuning(2); // "High": starts past the last key
    for (int k = 0; k < 128; ++k) {
        ASSERT_EQ(GetCustomTuningDiff()[k], 0.0f);
    }
    // Start letters count semitones from C: D4 is key 74, A3 key 69.
    Tuner::SetCustomTuning(1);
    EXPECT_EQ(Tuner::GetCurrentCustomTuningName(), "From D");
    EXPECT_EQ(GetCustomTuningDiff()[74], 7.5f);
    Tuner::SetCustomTuning(0);
    EXPECT_EQ(GetCustomTuningDiff()[69], -3.0f);
    ClearUserLists();
}
