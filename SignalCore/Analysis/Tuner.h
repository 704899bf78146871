#pragma once

// The tuner: pitch tracking of the spectrum analyser, and the harmonic
// spectrum estimate the NSDF pitch detector asks for.
//
// Around the objects lies one process-wide tuning state: the reference note
// table, calibration, transposition, temperament and root note, the custom
// temperament (12 deviations) and custom tuning (128 keys), note naming,
// two change events and the callbacks through which the application stores
// the tuning and the engine hands key frequencies to instruments. The user
// interface writes it; detectors read it on audio threads, so every value a
// detector reads is a single atomic value.
//
// Notes are numbered three ways: a note index 0..11 counts semitones up from
// A (the reference table and 12-entry deviations); a key 0..127 is the MIDI
// key (69 = A440); a temperament root counts semitones up from C.

#include "Bedrock/FrameworkBase/Delegate.h"

#include <array>
#include <atomic>
#include <complex>
#include <functional>
#include <map>
#include <string>
#include <vector>

// An entry of the temperament and tuning lists shown to the user: the
// identifier (for tunings the position), the name, and whether the user made it.
struct TemperamentIdInfo {
    int id = 0;
    std::string name;
    bool custom = false;
};

struct TemperamentInfo {
    std::vector<float> values;
};

// One spectral peak of a tuner frame.
struct TunerPeak {
    double position = 0.0; // bin; fractional after refinement
    int leftMin = 0;
    int rightMin = 0;
    float value = 0.0f;
    float levelDb = 0.0f;
    float prominence = 0.0f;
    float width = 0.0f;
    int link = -1;
};

// The complex FFT of an analysis frame, one (re, im) pair per bin.
using VectorDataForFFT = std::vector<std::complex<float>>;

// Band-limited interpolation of a frame's spectrum at fractional bins, over
// the bins [lo, hi) of `fft`.
struct fft_interpol {
    const VectorDataForFFT* fft = nullptr;
    int lo = 0;
    int hi = 0;
    std::complex<double> eval(double bin) const;
};

// Golden-section search for the maximum of |eval| in (lo, hi) around mid.
double golden(double lo, double mid, double hi, const fft_interpol& f, double tolerance, double* best);

class Tuner {
public:
    // Process-wide tuning state.
    static std::atomic<int> temperament;
    static std::atomic<int> temperamentRootNote;
    static std::atomic<int> tunerTranspose;
    static std::atomic<bool> temperamentJustChanged;
    static std::atomic<int> noteNaming; // 0 English, 1 Latin, 2 German
    static std::atomic<bool> useFlatNotes;
    static std::atomic<float> tunedQuantum;
    static std::atomic<int> tunerTechnique;
    static std::atomic<bool> showDenoisedSpectrum;
    static Vov::Delegate<>* OnTemperamentChanged;
    static Vov::Delegate<bool>* OnTuningChange;
    static const char temperamentNames[149][30];
    static const char sensibilityPresetNames[6][30];

    Tuner();
    ~Tuner() = default;
    Tuner(const Tuner&) = delete;
    Tuner& operator=(const Tuner&) = delete;

    // Detection results.
    int noteIndex = -1;
    int previousNoteIndex = -1;
    int octave = -10;
    int previousOctave = -10;
    float level = 0.0f;
    int noteHistory[50] = {};
    float frequency = 0.0f;
    float errorPercent = 0.0f;
    float errorCents = 0.0f;
    float manualTargetFrequency = -1.0f;
    std::vector<float> stringFrequencies;
    double updateThreshold = 1.192092896e-07;

    // Sensibility.
    int sensibilityPreset = 0;
    float minFrequency = 20.0f;
    float maxFrequency = 17000.0f;
    int sampleRate = 44100;
    int fftSize = 8192;
    int windowLength = 8192;
    float minProminence = 5.0f;
    float maxPeakWidth = 25.0f;
    float strongProminence = 15.0f;
    int maxPeaks = 60;
    int maxCandidates = 40;
    float minLevel = 21.5f;

    // Peak memory.
    std::vector<TunerPeak> peaks;
    int peakCount = 0;
    std::vector<std::vector<TunerPeak>> keptPeaks;
    std::vector<int> keptPeakCounts;
    std::vector<std::vector<TunerPeak>> candidatePeaks;
    std::vector<int> candidatePeakCounts;
    int historyLength = 3;
    int historyIndex = 0;
    std::vector<float> denoisedSpectrum;
    std::vector<double> harmonicProduct;
    int harmonicProductLength = 0;
    int harmonicCount = 9;
    int matchCapacity = 0;
    std::vector<TunerPeak> matchPeaks;
    std::vector<int> matchIndices;
    int octaveBandHits[10] = {};
    int octaveBand = 5;
    unsigned char octaveKnown = 0;
    unsigned char octaveOffset = 0;
    float probeValues[4] = {};
    // Work arrays of the harmonic product method.
    std::vector<double> workSpectrum;
    std::vector<double> workHarmonic;
    std::vector<double> workSlopes;
    std::vector<double> workPeaks;

    // Sizes the harmonic method's work arrays for spectra of n bins, so that
    // a detector's frames allocate nothing.
    void PrepareHarmonicSpectrum(int n);
    void SetSensibilityPreset(int preset);
    void ResetPeakMemories(bool unused = false);
    void GetTunedNoteName(char* buffer, int size) const;
    void GetTuningErrorStr(char* buffer, int size, bool cents) const;

    // Per-frame entry: `spectrum` holds power values (squared magnitudes).
    void Tune(std::vector<float>& spectrum, const VectorDataForFFT* fft, int fftSize, int hopSize,
              int windowLength, int sampleRate, bool noteReference, bool multiString);
    void HarmonicSpectrumPitchDetection(std::vector<float>& spectrum, int fftSize, int ignored,
                                        int windowLength, int sampleRate, bool noteReference);
    void TuneHPSdenoise(std::vector<float>& spectrum, const VectorDataForFFT* fft, int fftSize, int hopSize,
                        int windowLength, int sampleRate, bool noteReference, bool multiString);
    void TunePseudoHPS(std::vector<float>& spectrum, const VectorDataForFFT* fft, int fftSize, int hopSize,
                       int windowLength, int sampleRate, bool noteReference);
    void TuneLegacy(std::vector<float>& spectrum, const VectorDataForFFT* fft, int fftSize, int hopSize,
                    int windowLength, int sampleRate, bool noteReference);
    void TuneTWMorig(std::vector<float>& spectrum, const VectorDataForFFT* fft, int fftSize, int hopSize,
                     int windowLength, int sampleRate, bool noteReference);

    void ComputeNoteOctave();
    void ComputeNoteAndError(double frequency, bool levelOk, bool noteReference, float folded, float level);
    void InterpolatePitchAndAssignOutputValues(const std::vector<float>& spectrum,
                                               const VectorDataForFFT* fft, int bin, bool noteReference,
                                               float binWidth);
    bool CheckPitchInRangeForManualMode(int& bin, float binWidth) const;

    int DetectPeaks(const float* spectrum, int n, std::vector<TunerPeak>& out, int sampleRate, int fftSize,
                    int windowLength);
    int FilterPeaks(std::vector<TunerPeak>& framePeaks, int count);
    int HarmonicProductPitchDetection(const float* values, int n, double threshold, bool unused);
    // Refined bin and harmonic number of a detected bin.
    std::pair<double, int> InterpolateMax(int bin, const std::vector<float>& spectrum,
                                          const VectorDataForFFT* fft);
    double PseudoHarmonicProductPitchDetection(std::vector<TunerPeak>& kept, int count, float unused);

    // Shared tuning state.
    static void GetNoteName(int noteIndex, char* buffer, int size);
    static std::string GetNoteNameWithOctave(int key, bool withOctave);
    static std::string GetLocalizedNoteNameWithOctave(int key, bool flatSpelling);
    static void SetTunerCalibrationNote(int key);
    static void SetTunerTranspose(int semitones);
    static void CookNotesFrequencies(bool force);
    static void CookNotesFrequencies(int id, double out[13], bool applyRoot);
    static std::array<float, 12> ComputeDiffFromEqual(int id);
    static std::array<float, 128> ComputeTuningDiffFromEqual(int id);
    static void UpdateCustomTuning();
    static void DoSetTemperament(int id);
    static void SetTemperamentRootNote(int root, bool updateCustom);
    static int GetTemperamentRootNote();
    static void SetTemperamentAndUpdateNotes(int id, bool toTuning);
    static void LoadTemperamentToCustom(int id, bool toTuning);
    static void SetCustomTemperamentDiff(const float values[12]);
    static void SetCustomTuningDiff(const float values[128]);

    // The named lists: user temperaments, temperaments from the program's
    // "temperaments.csv", and user tunings.
    static std::vector<TemperamentIdInfo> GetTemperaments();
    static std::vector<TemperamentIdInfo> GetCustomTunings();
    static std::string GetTemperamentName(int id);
    static std::string GetCurrentTunerTemperamentName();
    static std::string GetCurrentCustomTuningName();
    static bool IsCurrentTemperamentCustom(bool tuning);
    static void SetCustomTuning(int position);
    static int SaveCurrentTemperamentAs(bool tuning, const std::string& name);
    static void RenameCurrentTemperament(bool tuning, const std::string& newName);
    static void DeleteCurrentTemperament(bool tuning);
    // Reads a temperament file; returns how many were read (0 for a file
    // that cannot be read or is not a temperament file).
    static int ImportTemperamentFromFile(const std::string& path, std::string& lastName, bool toFileList);
    // Reads a tuning file; the tunings read before a damaged line stay.
    static int ImportTuningCsv(const std::string& path, bool unused);
    static void ImportTemperament(const std::string& name, const TemperamentInfo& info, bool toFileList);

private:
    int ClassicHistoryLength(int hopSize, int windowLength) const;
    void PublishNoPitch();
    // A new frame geometry empties the peak memory.
    void ResetOnFrameChange(int fftSize, int windowLength, int sampleRate);
    // Detects this frame's peaks, files them in the memory and steps the
    // ring; `slot` receives the frame's slot. Returns the kept count.
    int DetectAndKeepPeaks(const std::vector<float>& spectrum, int rate, int size, int window, int& slot);
};

// Reference table and key frequencies, read by detectors on any thread.
extern std::atomic<double> notes_freqs[13];
extern std::atomic<double> BASE_FREQ;
extern std::atomic<bool> redrawTunerBackground;
extern std::atomic<float> lastPitch;

// Application and engine callbacks (empty ones are skipped).
extern std::function<void(const std::array<float, 12>&, int, int, std::map<std::string, std::vector<float>>)>
    SaveCustomTemperamentDiff;
extern std::function<void(const std::array<float, 128>&, std::map<std::string, std::vector<float>>, int, int)>
    SaveCustomTuningDiff;
extern std::function<void(const std::array<float, 128>&)> DoSendCustomNotesToSynth;
extern std::function<void()> updateTunerOnCustomTemperamentEdit;
extern std::function<void()> updateTunerOnCustomTuningEdit;

void SetTunerFocusedNote(int key);
bool HasTunerFocusedNote();
int GetTunerFocusedNote();
int GetTunerCalibrationNote();
bool TunerCalibrateNow(float frequency);
bool TunerCalibrateReset();
bool TunerIsNonstandardCalibration(float& out);
bool TunerCalibrationNotStandardOrNotUseEqualTemperament();
int TunerGetNumLines();
void SendCustomNotesToSynth();
const std::atomic<float>* GetCustomTuningFreqs();
bool IsUsingCustomTuning();

int GetTunerTemperament();
void SetTunerTemperament(int id);
void ResetDefaultTemperament();
int GetTunerTotalTemperaments();
int TunerCustomTemperamentID();
std::vector<float> GetCustomTemperamentDiffs();
std::vector<float> GetCustomTuningDiffs();
float* GetCustomTuningDiff();
void LoadCustomTuningDiff(const float values[128]);
void LoadCustomTuningDiff(const std::array<float, 128>& values,
                          std::map<std::string, std::vector<float>> tunings, int position);
std::array<float, 12> GetCustomTemperamentDiffSerialize(int& root);
void LoadCustomTemperamentDiffDeserialize(const float stored[12], int root);
void LoadCustomTemperamentDiffDeserialize(const std::array<float, 12>& stored, int root, int id,
                                          std::map<std::string, std::vector<float>> temperaments);
void SaveTemperamentStuffToConfiguration();
void SaveTuningsStuffToConfiguration();
void BuildTemperedScale(float comma, float fraction, const float eitz[12], double out[13]);
void BuildTemperedScaleAsDiffFromEqual(const float dev[12], double out[13], bool applyRoot);
void RotateVectorTranspose(double table[13], int t);
void UpdateCustomTuningFreqs();
std::vector<float> GetImportedTemperament(int id, std::string& name);
std::vector<float> GetTemperamentFromFile(int id, std::string& name);
void CheckLoadTemperamentsFromFile();
int GetCurrentCustomTuning();

int FindNote(float frequency, float& folded, float unused = 0.0f);
double DistanceInCents(double a, double b);
bool TuneTWM(const float* spectrum, int twiceBins, int sampleRate, float& pitch);
