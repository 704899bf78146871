// The tuner's pitch detection: the five methods, note search, octave
// hysteresis, peak memory, harmonic product and sub-bin refinement.

#include "SignalCore/Analysis/Tuner.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kMinus50Cents = 0.9715319411536059;
constexpr double kPlus50Cents = 1.029302236643492;

struct SensibilityRow {
    float minFrequency, maxFrequency, minProminence, maxPeakWidth, strongProminence;
    int maxPeaks, maxCandidates, historyLength, harmonicCount;
    float minLevel;
};
const SensibilityRow kPresets[6] = {
    {20, 17000, 5, 25, 15, 60, 40, 3, 9, 21.5f}, {70, 10000, 25, 20, 40, 40, 25, 6, 3, 24},
    {30, 17000, 4, 25, 11, 60, 40, 2, 2, 18},    {70, 15000, 8, 13, 18, 40, 30, 8, 3, 21.5f},
    {40, 12000, 25, 15, 35, 50, 30, 4, 7, 24},   {100, 19000, 15, 15, 35, 50, 30, 4, 2, 21.5f},
};

const double kGuitarFrequencies[6] = {82.41, 110.0, 146.83, 196.0, 493.88, 988.89};

double Notes(int k) {
    return notes_freqs[k].load(std::memory_order_relaxed);
}

// Nearest local minima of `p` around `index` (the harmonic product's tests).
bool ProductMinima(const std::vector<double>& p, int index, int& left, int& right) {
    const int length = static_cast<int>(p.size());
    right = -1;
    for (int k = index + 1; k < length - 1; ++k) {
        if (p[static_cast<size_t>(k - 1)] >= p[static_cast<size_t>(k)] &&
            p[static_cast<size_t>(k)] <= p[static_cast<size_t>(k + 1)]) {
            right = k;
            break;
        }
    }
    left = -1;
    for (int k = std::min(length - 2, index - 1); k >= 1; --k) {
        if (p[static_cast<size_t>(k - 1)] >= p[static_cast<size_t>(k)] &&
            p[static_cast<size_t>(k)] <= p[static_cast<size_t>(k + 1)]) {
            left = k;
            break;
        }
    }
    return left >= 0 && right >= 0;
}

double Prominence(double value, double leftMin, double rightMin) {
    return 10.0 * std::log10(value) - 5.0 * std::log10(leftMin * rightMin);
}

} // namespace

// ---------------------------------------------------------------------------
// Object

Tuner::Tuner() : stringFrequencies(6, 0.0f) {
    SetSensibilityPreset(0);
    historyIndex = 0;
    sampleRate = 44100;
    fftSize = 8192;
    windowLength = 8192;
    denoisedSpectrum.assign(8192, 0.0f);
    harmonicProductLength = fftSize / harmonicCount;
    harmonicProduct.assign(static_cast<size_t>(harmonicProductLength), 0.0);
    matchCapacity = maxPeaks + 20;
    matchPeaks.assign(static_cast<size_t>(matchCapacity), TunerPeak{});
    matchIndices.assign(static_cast<size_t>(matchCapacity), 0);
    updateTunerOnCustomTemperamentEdit = [] {};
    updateTunerOnCustomTuningEdit = [] {};
}

void Tuner::PrepareHarmonicSpectrum(int n) {
    n = std::max(n, 0);
    denoisedSpectrum.assign(static_cast<size_t>(n), 0.0f);
    workSpectrum.assign(static_cast<size_t>(n), 0.0);
    workHarmonic.assign(static_cast<size_t>(n), 0.0);
}

void Tuner::SetSensibilityPreset(int preset) {
    if (preset >= 0 && preset < 6) {
        const SensibilityRow& r = kPresets[preset];
        minFrequency = r.minFrequency;
        maxFrequency = r.maxFrequency;
        minProminence = r.minProminence;
        maxPeakWidth = r.maxPeakWidth;
        strongProminence = r.strongProminence;
        maxPeaks = r.maxPeaks;
        maxCandidates = r.maxCandidates;
        historyLength = r.historyLength;
        harmonicCount = r.harmonicCount;
        minLevel = r.minLevel;
        sensibilityPreset = preset;
    }
    ResetPeakMemories();
}

void Tuner::ResetPeakMemories(bool) {
    keptPeaks.resize(static_cast<size_t>(historyLength));
    for (auto& slot : keptPeaks) {
        slot.resize(static_cast<size_t>(maxPeaks));
    }
    candidatePeaks.resize(static_cast<size_t>(historyLength));
    for (auto& slot : candidatePeaks) {
        slot.resize(static_cast<size_t>(maxCandidates));
    }
    peaks.resize(static_cast<size_t>(maxPeaks));
    keptPeakCounts.assign(static_cast<size_t>(historyLength), 0);
    candidatePeakCounts.assign(static_cast<size_t>(historyLength), 0);
    historyIndex = 0;
    peakCount = 0;
}

// ---------------------------------------------------------------------------
// Notes

double DistanceInCents(double a, double b) {
    return std::fabs(1200.0 * std::log(a / b) / std::log(2.0));
}

int FindNote(float frequency, float& folded, float) {
    const int focus = GetTunerFocusedNote();
    if (focus >= 0 && IsUsingCustomTuning()) {
        folded = frequency;
        const std::atomic<float>* keys = GetCustomTuningFreqs();
        int best = -1;
        double bestDistance = std::numeric_limits<double>::infinity();
        for (int key = std::max(0, focus - 6); key < std::min(focus, 122) + 6; ++key) {
            const double d = DistanceInCents(frequency, keys[key].load(std::memory_order_relaxed));
            if (best < 0 || d < bestDistance) {
                best = key;
                bestDistance = d;
            }
        }
        return best < 0 ? 3 : (best + 3) % 12;
    }
    double f = frequency;
    for (int i = 0; i < 100 && f < Notes(0) * kMinus50Cents; ++i) {
        f *= 2.0;
    }
    for (int i = 0; i < 100 && f > Notes(11) * kPlus50Cents; ++i) {
        f *= 0.5;
    }
    folded = static_cast<float>(f);
    int note = 0;
    double best = DistanceInCents(folded, Notes(0));
    for (int i = 1; i < 12; ++i) {
        const double d = DistanceInCents(folded, Notes(i));
        if (d < best) {
            best = d;
            note = i;
        }
    }
    return note;
}

void Tuner::ResetOnFrameChange(int fftSizeIn, int windowLengthIn, int sampleRateIn) {
    if (fftSizeIn != fftSize || windowLengthIn != windowLength || sampleRateIn != sampleRate) {
        std::fill(keptPeakCounts.begin(), keptPeakCounts.end(), 0);
        std::fill(candidatePeakCounts.begin(), candidatePeakCounts.end(), 0);
        historyIndex = 0;
        peakCount = 0;
        fftSize = fftSizeIn;
        windowLength = windowLengthIn;
        sampleRate = sampleRateIn;
    }
}

int Tuner::DetectAndKeepPeaks(const std::vector<float>& spectrum, int rate, int size, int window, int& slot) {
    peakCount = DetectPeaks(spectrum.data(), static_cast<int>(spectrum.size()), peaks, rate, size, window);
    const int kept = FilterPeaks(peaks, peakCount);
    slot = historyIndex;
    historyIndex = (historyIndex + historyLength - 1) % historyLength;
    return kept;
}

void Tuner::PublishNoPitch() {
    noteIndex = -1;
    octave = -10;
}

void Tuner::ComputeNoteAndError(double f, bool levelOk, bool noteReference, float, float atLevel) {
    float folded = 0.0f;
    const int note = FindNote(static_cast<float>(f), folded);
    const double x = noteReference ? folded : f;
    const double reference = noteReference ? Notes(note) : manualTargetFrequency;
    if (levelOk) {
        level = atLevel;
        noteIndex = note;
    } else {
        PublishNoPitch();
    }
    errorPercent = static_cast<float>(100.0 * (x - reference) / reference);
    errorCents = static_cast<float>(1200.0 * std::log(x / reference) / std::log(2.0));
    frequency = static_cast<float>(f);
}

bool Tuner::CheckPitchInRangeForManualMode(int& bin, float binWidth) const {
    const double t = manualTargetFrequency;
    const double f = bin * static_cast<double>(binWidth);
    const double span = t >= 60.0 ? std::pow(2.0, 1.0 / 3.0) : std::pow(2.0, 1.0 / 4.0);
    return f >= t / span && f <= t * span;
}

void Tuner::InterpolatePitchAndAssignOutputValues(const std::vector<float>& spectrum,
                                                  const VectorDataForFFT* fft, int bin, bool noteReference,
                                                  float binWidth) {
    if (bin < 0 || bin >= static_cast<int>(spectrum.size())) {
        PublishNoPitch();
        return;
    }
    if (!noteReference && !CheckPitchInRangeForManualMode(bin, binWidth)) {
        PublishNoPitch();
        return;
    }
    const double refined = InterpolateMax(bin, spectrum, fft).first;
    ComputeNoteAndError(refined * binWidth, true, noteReference, 0.0f, spectrum[static_cast<size_t>(bin)]);
}

void Tuner::ComputeNoteOctave() {
    static const double kEdges[10] = {20,    31.785, 63.575, 127.15, 254.25,
                                      508.6, 1017.4, 2034.5, 4068.5, 7902};
    int band = 10;
    for (int b = 1; b < 10; ++b) {
        if (frequency > kEdges[b - 1] && frequency <= kEdges[b]) {
            band = b;
            break;
        }
    }
    if (octaveBandHits[band - 1]++ > 1) {
        octaveBand = band;
        std::fill(std::begin(octaveBandHits), std::end(octaveBandHits), 0);
        octaveKnown = 1;
    }
    octave = octaveBand - octaveOffset;
}

// ---------------------------------------------------------------------------
// Per frame

void Tuner::Tune(std::vector<float>& spectrum, const VectorDataForFFT* fft, int fftSizeIn, int hopSize,
                 int windowLengthIn, int sampleRateIn, bool noteReference, bool multiString) {
    if (spectrum.empty()) {
        return;
    }
    const size_t quarter = spectrum.size() / 4;
    bool changed = false;
    for (int i = 0; i < 4; ++i) {
        const float v = spectrum[quarter * static_cast<size_t>(i)];
        if (std::fabs(v - probeValues[i]) > updateThreshold) {
            changed = true;
        }
        probeValues[i] = v;
    }
    if (!changed) {
        return;
    }
    CookNotesFrequencies(false);
    const bool useNote = noteReference && manualTargetFrequency == -1.0f;
    if (multiString) {
        TuneHPSdenoise(spectrum, fft, fftSizeIn, hopSize, windowLengthIn, sampleRateIn, true, true);
    } else {
        switch (tunerTechnique.load(std::memory_order_relaxed)) {
        case 0:
            TuneHPSdenoise(spectrum, fft, fftSizeIn, hopSize, windowLengthIn, sampleRateIn, useNote, false);
            break;
        case 1:
            HarmonicSpectrumPitchDetection(spectrum, fftSizeIn, fftSizeIn, windowLengthIn, sampleRateIn,
                                           useNote);
            break;
        case 2:
            TunePseudoHPS(spectrum, fft, fftSizeIn, hopSize, windowLengthIn, sampleRateIn, useNote);
            break;
        case 4:
            TuneTWMorig(spectrum, fft, fftSizeIn, hopSize, windowLengthIn, sampleRateIn, useNote);
            break;
        default:
            TuneLegacy(spectrum, fft, fftSizeIn, hopSize, windowLengthIn, sampleRateIn, useNote);
            break;
        }
    }
    ComputeNoteOctave();
    if (noteIndex != previousNoteIndex || octave != previousOctave) {
        if (OnTuningChange) {
            OnTuningChange->Invoke(noteIndex >= 0);
        }
        previousNoteIndex = noteIndex;
        previousOctave = octave;
    }
}

void Tuner::HarmonicSpectrumPitchDetection(std::vector<float>& spectrum, int fftSizeIn, int,
                                           int windowLengthIn, int sampleRateIn, bool noteReference) {
    ResetOnFrameChange(fftSizeIn, windowLengthIn, sampleRateIn);
    const int n = static_cast<int>(spectrum.size());
    if (static_cast<int>(denoisedSpectrum.size()) != n) {
        denoisedSpectrum.assign(static_cast<size_t>(n), 0.0f);
    }
    if (sampleRateIn == 0) {
        return;
    }
    if (static_cast<int>(workSpectrum.size()) != n) {
        workSpectrum.assign(static_cast<size_t>(n), 0.0);
        workHarmonic.assign(static_cast<size_t>(n), 0.0);
    }
    const double nyquist = sampleRateIn * 0.5;
    double maxValue = 0.0;
    int maxBin = 1;
    for (int i = 1; i < n; ++i) {
        workSpectrum[static_cast<size_t>(i)] = spectrum[static_cast<size_t>(i)];
        if (spectrum[static_cast<size_t>(i)] > maxValue) {
            maxValue = spectrum[static_cast<size_t>(i)];
            maxBin = i;
        }
    }
    const double threshold = std::pow(10.0, 0.5 * std::log10(maxValue));
    int found = 0;
    for (int i = 2; i <= n - 2; ++i) {
        const double v = workSpectrum[static_cast<size_t>(i)];
        if (spectrum[static_cast<size_t>(i)] > threshold &&
            workSpectrum[static_cast<size_t>(i - 2)] < workSpectrum[static_cast<size_t>(i - 1)] &&
            workSpectrum[static_cast<size_t>(i - 1)] < v && v > workSpectrum[static_cast<size_t>(i + 1)]) {
            ++found;
        }
    }
    const int harmonics = std::min(found, static_cast<int>(std::log2(nyquist / maxBin))) - 1;
    const double g = static_cast<double>(static_cast<long long>(threshold));
    const int low = static_cast<int>(static_cast<long long>(n) * 50 / sampleRateIn);
    int r = low;
    if (harmonics < 1) {
        float best = -1.0f;
        for (int l = low; l < n; ++l) {
            if (spectrum[static_cast<size_t>(l)] > best) {
                best = spectrum[static_cast<size_t>(l)];
                r = l;
            }
        }
    } else {
        const int length = n / (harmonics + 1);
        for (int l = 0; l < n; ++l) {
            workHarmonic[static_cast<size_t>(l)] =
                std::sqrt(static_cast<double>(spectrum[static_cast<size_t>(l)]));
        }
        for (int j = 2; j <= harmonics + 1; ++j) {
            for (int l = 0; l < length; ++l) {
                const double v = spectrum[static_cast<size_t>(l) * static_cast<size_t>(j)];
                workHarmonic[static_cast<size_t>(l)] *= v < g ? 0.5 : v;
            }
        }
        double best = -1.0;
        r = low;
        for (int l = low; l < length; ++l) {
            if (spectrum[static_cast<size_t>(l)] > g &&
                (best < 0.0 || workHarmonic[static_cast<size_t>(l)] > best)) {
                best = workHarmonic[static_cast<size_t>(l)];
                r = l;
            }
        }
        r = std::min(r, n);
    }
    // Look within 6 % for a stronger bin.
    const int w = static_cast<int>(r * 0.06);
    int best = r;
    for (int l = std::max(low, r - w); l < std::min(r + w, n - 2); ++l) {
        if (r >= 0 && r < n && spectrum[static_cast<size_t>(l)] > spectrum[static_cast<size_t>(best)]) {
            best = l;
        }
    }
    r = std::min(best, n - 1);
    double position = low;
    double atLevel = r >= 0 && r < n ? spectrum[static_cast<size_t>(r)] : 0.0;
    if (low < r && n >= 3) {
        const int p = std::min(r, n - 2);
        const double a = spectrum[static_cast<size_t>(p - 1)];
        const double b = spectrum[static_cast<size_t>(p)];
        const double e = spectrum[static_cast<size_t>(p + 1)];
        const double d = 4.0 * b - 2.0 * (a + e);
        position = p;
        if (d != 0.0) {
            position = p + std::clamp((e - a) / d, -1.0, 1.0);
        }
        atLevel = b;
    }
    const double f = nyquist * position / n;
    ComputeNoteAndError(f, atLevel > minLevel, noteReference, 0.0f, static_cast<float>(atLevel));
}

int Tuner::ClassicHistoryLength(int hopSize, int windowLengthIn) const {
    const int g = hopSize > 0 ? 16384 / hopSize : (windowLengthIn > 0 ? 16384 / windowLengthIn : 2);
    return std::clamp(g, 2, 50);
}

void Tuner::TuneLegacy(std::vector<float>& spectrum, const VectorDataForFFT* fft, int fftSizeIn, int hopSize,
                       int windowLengthIn, int sampleRateIn, bool noteReference) {
    const int n = static_cast<int>(spectrum.size());
    float maxValue = 0.0f;
    int maxBin = 5;
    bool found = false;
    for (int i = 5; i < n; ++i) {
        if (spectrum[static_cast<size_t>(i)] > maxValue) {
            maxValue = spectrum[static_cast<size_t>(i)];
            maxBin = i;
        }
        if (maxValue > 1.0f && spectrum[static_cast<size_t>(i)] < maxValue * 1e-5f && i < 1.4 * maxBin) {
            found = true;
            break;
        }
    }
    double refined = maxBin;
    if (fft && !fft->empty()) {
        fft_interpol f{fft, std::max(0, maxBin - 7), std::min(static_cast<int>(fft->size()), maxBin + 7)};
        double bestValue = 0.0;
        refined = golden(maxBin - 1, maxBin, maxBin + 1, f, 1e-8, &bestValue);
    }
    double freq = static_cast<double>(sampleRateIn) * refined / fftSizeIn;
    level = maxValue;
    double foldedFreq = freq;
    for (int i = 0; i < 100 && foldedFreq > kMinus50Cents * Notes(11); ++i) {
        foldedFreq *= 0.5;
    }
    for (int i = 0; i < 100 && foldedFreq < kMinus50Cents * Notes(0); ++i) {
        foldedFreq *= 2.0;
    }
    float unused = 0.0f;
    const int note = FindNote(static_cast<float>(freq), unused);
    const int g = ClassicHistoryLength(hopSize, windowLengthIn);
    for (int i = 0; i + 1 < g; ++i) {
        noteHistory[i] = noteHistory[i + 1];
    }
    noteHistory[g - 1] = note;
    bool steady = true;
    for (int i = 1; i < g; ++i) {
        steady = steady && noteHistory[i] == noteHistory[0];
    }
    if (steady && found && freq >= 20.0) {
        noteIndex = note;
        const double reference = Notes(note);
        errorPercent = static_cast<float>(100.0 * (foldedFreq - reference) / reference);
        errorCents = static_cast<float>(1200.0 * std::log(foldedFreq / reference) / std::log(2.0));
        frequency = static_cast<float>(freq);
    } else {
        PublishNoPitch();
    }
    (void)noteReference;
}

bool TuneTWM(const float* x, int twiceBins, int sampleRate, float& pitch) {
    const int n = twiceBins / 2;
    // Peaks, then the ten strongest, each clearing its neighbourhood.
    struct Peak {
        int bin;
        float amplitude;
        double frequency;
    };
    std::vector<int> candidates;
    for (int m = 1; m < n - 1; ++m) {
        if (x[m] - x[m - 1] > 0.0f && x[m + 1] - x[m] < 0.0f) {
            candidates.push_back(m);
        }
    }
    std::vector<Peak> chosen;
    for (int round = 0; round < 10 && !candidates.empty(); ++round) {
        size_t best = 0;
        for (size_t i = 1; i < candidates.size(); ++i) {
            if (x[candidates[i]] > x[candidates[best]]) {
                best = i;
            }
        }
        const int bin = candidates[best];
        const double denominator = x[bin - 1] + x[bin] + x[bin + 1];
        const double position = denominator != 0.0 ? bin + (x[bin + 1] - x[bin - 1]) / denominator : bin;
        chosen.push_back({bin, x[bin], position * sampleRate / twiceBins});
        candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                        [&](int c) { return std::abs(c - bin) <= 5; }),
                         candidates.end());
    }
    if (chosen.size() < 10) {
        // Too few partials for the mismatch measure: no pitch.
        return false;
    }
    float aMax = 0.0f;
    for (const Peak& p : chosen) {
        aMax = std::max(aMax, p.amplitude);
    }
    double bestPitch = 0.0;
    double bestError = std::numeric_limits<double>::infinity();
    for (int s = 0; s < 3; ++s) {
        for (int div = 10; div >= 1; --div) {
            const double f0 = chosen[static_cast<size_t>(s)].frequency / div;
            if (f0 <= 0.0) {
                continue;
            }
            double pm = 0.0;
            for (int k = 1; k <= 10; ++k) {
                const double h = k * f0;
                size_t nearest = 0;
                double delta = std::fabs(chosen[0].frequency - h);
                for (size_t i = 1; i < chosen.size(); ++i) {
                    const double d = std::fabs(chosen[i].frequency - h);
                    if (d < delta) {
                        delta = d;
                        nearest = i;
                    }
                }
                const double a = chosen[nearest].amplitude / aMax;
                pm += delta * std::pow(h, -0.5) + a * (1.4 * delta * std::pow(h, -0.5) - 0.5);
            }
            double mp = 0.0;
            for (const Peak& p : chosen) {
                const double k = std::max(1.0, std::round(p.frequency / f0));
                const double delta = std::fabs(p.frequency - std::min(k, 10.0) * f0);
                const double fi = std::pow(p.frequency, -0.5);
                const double a = p.amplitude / aMax;
                mp += delta * fi + a * (1.4 * delta * fi - 0.5);
            }
            const double total = pm / 10.0 + 0.33 * mp / 10.0;
            if (total < bestError) {
                bestError = total;
                bestPitch = f0;
            }
        }
    }
    pitch = static_cast<float>(bestPitch);
    const float previous = lastPitch.exchange(pitch);
    return previous != 0.0f && std::fabs(previous - pitch) / previous < 0.02f;
}

void Tuner::TuneTWMorig(std::vector<float>& spectrum, const VectorDataForFFT*, int, int, int,
                        int sampleRateIn, bool) {
    float pitch = 0.0f;
    if (TuneTWM(spectrum.data(), static_cast<int>(spectrum.size()) * 2, sampleRateIn, pitch)) {
        frequency = pitch;
        float folded = 0.0f;
        const int note = FindNote(pitch, folded);
        errorPercent = static_cast<float>(100.0 * (folded - Notes(note)) / Notes(note));
        noteIndex = note;
    } else {
        PublishNoPitch();
    }
}

// ---------------------------------------------------------------------------
// Peak memory and harmonic product

int Tuner::DetectPeaks(const float* spectrum, int n, std::vector<TunerPeak>& out, int rate, int size,
                       int window) {
    const double binWidth = static_cast<double>(rate) / size;
    const int from = std::max(1, static_cast<int>(static_cast<int>(minFrequency) / binWidth));
    const int to = static_cast<int>(static_cast<int>(maxFrequency) / binWidth);
    int count = 0;
    for (int j = from; j < to && j < n - 1 && count < maxPeaks; ++j) {
        if (!(spectrum[j] > spectrum[j - 1] && spectrum[j] > spectrum[j + 1])) {
            continue;
        }
        const float levelDb =
            static_cast<float>(10.0 * std::log10(spectrum[j] / (static_cast<double>(size) * size)));
        if (levelDb < -65.0f) {
            continue;
        }
        int left = 0;
        if (j < 2) {
            left = j - 1;
        } else {
            for (int k = j - 1; k >= 1; --k) {
                if (spectrum[k - 1] >= spectrum[k] && spectrum[k] <= spectrum[k + 1]) {
                    left = k;
                    break;
                }
            }
        }
        int right = -1;
        for (int k = j + 1; k < n - 1; ++k) {
            if (spectrum[k - 1] >= spectrum[k] && spectrum[k] <= spectrum[k + 1]) {
                right = k;
                break;
            }
        }
        if (right < 0) {
            continue;
        }
        const float width = static_cast<float>(right - left) * window / size;
        if (width > maxPeakWidth) {
            continue;
        }
        const float prominence = static_cast<float>(Prominence(spectrum[j], spectrum[left], spectrum[right]));
        if (!(prominence >= minProminence)) {
            continue;
        }
        TunerPeak& p = out[static_cast<size_t>(count++)];
        p = TunerPeak{static_cast<double>(j), left, right, spectrum[j], levelDb, prominence, width, -1};
    }
    return count;
}

int Tuner::FilterPeaks(std::vector<TunerPeak>& framePeaks, int count) {
    const int cur = historyIndex;
    const int prev = (cur + 1) % historyLength;
    int& kept = keptPeakCounts[static_cast<size_t>(cur)];
    int& candidates = candidatePeakCounts[static_cast<size_t>(cur)];
    kept = 0;
    candidates = 0;
    if (count == 0) {
        return 0;
    }
    auto keep = [&](const TunerPeak& q) {
        if (kept < maxPeaks) {
            keptPeaks[static_cast<size_t>(cur)][static_cast<size_t>(kept++)] = q;
            return true;
        }
        return false;
    };
    auto candidate = [&](const TunerPeak& q) {
        if (candidates < maxCandidates) {
            TunerPeak c = q;
            c.link = -1;
            candidatePeaks[static_cast<size_t>(cur)][static_cast<size_t>(candidates++)] = c;
        }
    };
    // Continuation of the previous frame's kept peaks.
    if (prev != cur) {
        const int previousKept = keptPeakCounts[static_cast<size_t>(prev)];
        for (int i = 0; i < previousKept; ++i) {
            const TunerPeak& p = keptPeaks[static_cast<size_t>(prev)][static_cast<size_t>(i)];
            int nearest = 0;
            double distance = DistanceInCents(p.position, framePeaks[0].position);
            for (int q = 1; q < count; ++q) {
                const double d = DistanceInCents(p.position, framePeaks[static_cast<size_t>(q)].position);
                if (d < distance) {
                    distance = d;
                    nearest = q;
                }
            }
            TunerPeak& q = framePeaks[static_cast<size_t>(nearest)];
            if (distance > 50.0 || (distance * distance / 2500.0) * p.prominence > q.prominence) {
                continue;
            }
            q.link = i;
            keep(q);
        }
    }
    // New peaks.
    for (int i = 0; i < count; ++i) {
        const TunerPeak& q = framePeaks[static_cast<size_t>(i)];
        if (q.link >= 0) {
            continue;
        }
        if (q.prominence > strongProminence) {
            if (!keep(q)) {
                candidate(q);
            }
            continue;
        }
        if (historyLength == 1) {
            if (!keep(q)) {
                candidate(q);
            }
            continue;
        }
        bool everyFrame = true;
        for (int step = 1; step < historyLength; ++step) {
            const int s = (cur + step) % historyLength;
            const int slotCount = candidatePeakCounts[static_cast<size_t>(s)];
            if (slotCount == 0) {
                everyFrame = false;
                break;
            }
            double nearest = std::numeric_limits<double>::infinity();
            int at = 0;
            for (int c = 0; c < slotCount; ++c) {
                const double d = std::fabs(
                    q.position - candidatePeaks[static_cast<size_t>(s)][static_cast<size_t>(c)].position);
                if (d < nearest) {
                    nearest = d;
                    at = c;
                }
            }
            const TunerPeak& match = candidatePeaks[static_cast<size_t>(s)][static_cast<size_t>(at)];
            if (nearest > (match.rightMin - match.leftMin) / 2.0) {
                everyFrame = false;
                break;
            }
        }
        if (!(everyFrame && keep(q))) {
            candidate(q);
        }
    }
    return kept;
}

int Tuner::HarmonicProductPitchDetection(const float* values, int n, double threshold, bool) {
    const int length = harmonicCount > 0 ? n / harmonicCount : n;
    if (static_cast<int>(harmonicProduct.size()) != length) {
        harmonicProduct.assign(static_cast<size_t>(std::max(length, 0)), 0.0);
        harmonicProductLength = length;
    }
    for (int i = 0; i < length; ++i) {
        double p = values[i];
        for (int h = 2; h <= harmonicCount; ++h) {
            p *= values[h * i];
        }
        harmonicProduct[static_cast<size_t>(i)] = p;
    }
    const int first = static_cast<int>(minFrequency / (static_cast<double>(sampleRate) / fftSize));
    if (first >= length) {
        return -1;
    }
    int b = first;
    for (int i = first; i < length; ++i) {
        if (harmonicProduct[static_cast<size_t>(i)] > harmonicProduct[static_cast<size_t>(b)]) {
            b = i;
        }
    }
    int left = -1, right = -1;
    if (!ProductMinima(harmonicProduct, b, left, right)) {
        return -1;
    }
    const double prominence =
        Prominence(harmonicProduct[static_cast<size_t>(b)], harmonicProduct[static_cast<size_t>(left)],
                   harmonicProduct[static_cast<size_t>(right)]);
    return prominence < threshold ? -1 : b;
}

void Tuner::TuneHPSdenoise(std::vector<float>& spectrum, const VectorDataForFFT* fft, int fftSizeIn, int,
                           int windowLengthIn, int sampleRateIn, bool noteReference, bool multiString) {
    ResetOnFrameChange(fftSizeIn, windowLengthIn, sampleRateIn);
    const int n = static_cast<int>(spectrum.size());
    if (static_cast<int>(denoisedSpectrum.size()) != n) {
        denoisedSpectrum.assign(static_cast<size_t>(n), 0.0f);
    }
    int cur = 0;
    const int kept = DetectAndKeepPeaks(spectrum, sampleRateIn, fftSizeIn, windowLengthIn, cur);
    if (kept == 0) {
        noteIndex = -1;
        return;
    }
    std::fill(denoisedSpectrum.begin(), denoisedSpectrum.end(), 1.0f);
    for (int i = 0; i < kept; ++i) {
        const TunerPeak& p = keptPeaks[static_cast<size_t>(cur)][static_cast<size_t>(i)];
        for (int b = p.leftMin; b <= p.rightMin && b < n; ++b) {
            denoisedSpectrum[static_cast<size_t>(b)] = std::max(1.0f, spectrum[static_cast<size_t>(b)]);
        }
    }
    const int bin = HarmonicProductPitchDetection(denoisedSpectrum.data(), n, 30.0, false);
    InterpolatePitchAndAssignOutputValues(spectrum, fft, bin, noteReference,
                                          static_cast<float>(static_cast<double>(sampleRateIn) / fftSizeIn));
    if (multiString && noteIndex >= 0) {
        size_t peak = 0, string = 0;
        const size_t total = peaks.size();
        while (peak < total && string < 6) {
            const TunerPeak& p = peaks[peak];
            const double fp = static_cast<double>(sampleRateIn) * p.position / fftSizeIn;
            const double cents = 1200.0 * std::log2(fp / kGuitarFrequencies[string]);
            if (std::fabs(cents) < 100.0) {
                const int b = static_cast<int>(p.position);
                InterpolatePitchAndAssignOutputValues(
                    spectrum, fft, b, true,
                    static_cast<float>(static_cast<double>(sampleRateIn) / fftSizeIn));
                stringFrequencies[string] = p.position < 0 ? -1.0f : frequency;
                if (peakCount <= 16) {
                    break;
                }
                ++string;
                ++peak;
            } else if (cents >= 100.0) {
                ++string;
            } else {
                ++peak;
            }
        }
    } else {
        std::fill(stringFrequencies.begin(), stringFrequencies.end(), 0.0f);
    }
    if (showDenoisedSpectrum.load(std::memory_order_relaxed)) {
        std::copy(denoisedSpectrum.begin(), denoisedSpectrum.end(), spectrum.begin());
    }
}

void Tuner::TunePseudoHPS(std::vector<float>& spectrum, const VectorDataForFFT* fft, int fftSizeIn, int,
                          int windowLengthIn, int sampleRateIn, bool) {
    ResetOnFrameChange(fftSizeIn, windowLengthIn, sampleRateIn);
    const int n = static_cast<int>(spectrum.size());
    int cur = 0;
    const int kept = DetectAndKeepPeaks(spectrum, sampleRateIn, fftSizeIn, windowLengthIn, cur);
    if (kept == 0) {
        noteIndex = -1;
        return;
    }
    std::vector<TunerPeak>& slot = keptPeaks[static_cast<size_t>(cur)];
    if (fft && !fft->empty()) {
        for (int i = 0; i < kept; ++i) {
            const int u = static_cast<int>(slot[static_cast<size_t>(i)].position);
            fft_interpol f{fft, std::max(0, u - 7), std::min(static_cast<int>(fft->size()), u + 7)};
            double bestValue = 0.0;
            slot[static_cast<size_t>(i)].position = golden(u - 1, u, u + 1, f, 1e-8, &bestValue);
        }
    }
    const double position = PseudoHarmonicProductPitchDetection(slot, kept, 0.0f);
    const int bin = std::clamp(static_cast<int>(position), 0, n - 1);
    const double refined = InterpolateMax(bin, spectrum, fft).first;
    const double f = refined * sampleRateIn / fftSizeIn;
    float folded = 0.0f;
    const int note = FindNote(static_cast<float>(f), folded);
    level = spectrum[static_cast<size_t>(bin)];
    noteIndex = note;
    errorPercent = static_cast<float>(100.0 * (folded - Notes(note)) / Notes(note));
    errorCents = static_cast<float>(1200.0 * std::log(folded / Notes(note)) / std::log(2.0));
    frequency = static_cast<float>(f);
}

double Tuner::PseudoHarmonicProductPitchDetection(std::vector<TunerPeak>& kept, int count, float) {
    int candidates = std::min(count, matchCapacity);
    std::copy(kept.begin(), kept.begin() + candidates, matchPeaks.begin());
    std::fill(matchIndices.begin(), matchIndices.end(), 0);
    for (int j = 0; j < std::min(count, matchCapacity); ++j) {
        ++matchIndices[static_cast<size_t>(j)];
        bool matchedBefore = false;
        for (int d = 2; d <= harmonicCount; ++d) {
            const double s = kept[static_cast<size_t>(j)].position / d;
            int match = -1;
            for (int c = 0; c < candidates; ++c) {
                if (DistanceInCents(matchPeaks[static_cast<size_t>(c)].position, s) <= 50.0) {
                    match = c;
                    break;
                }
            }
            if (match >= 0) {
                ++matchIndices[static_cast<size_t>(match)];
                matchedBefore = true;
            } else if (!matchedBefore && candidates < matchCapacity) {
                TunerPeak added = kept[static_cast<size_t>(j)];
                added.position = s;
                added.levelDb = kept[static_cast<size_t>(j)].levelDb - 5.0f * (d - 1);
                matchPeaks[static_cast<size_t>(candidates)] = added;
                matchIndices[static_cast<size_t>(candidates)] = 1;
                ++candidates;
            }
        }
    }
    int winner = 0;
    double bestScore = -std::numeric_limits<double>::infinity();
    for (int c = 0; c < candidates; ++c) {
        const double votes = matchIndices[static_cast<size_t>(c)];
        const double score = 10.0 * (votes - 1) * (votes - 1) + matchPeaks[static_cast<size_t>(c)].levelDb;
        if (score > bestScore) {
            bestScore = score;
            winner = c;
        }
    }
    return candidates > 0 ? matchPeaks[static_cast<size_t>(winner)].position : -1.0;
}

std::pair<double, int> Tuner::InterpolateMax(int bin, const std::vector<float>& spectrum,
                                             const VectorDataForFFT* fft) {
    const int n = static_cast<int>(spectrum.size());
    int harmonic = 1;
    double bestProminence = -1.0;
    for (int h = 1; h <= 3; ++h) {
        const int v = h * bin;
        if (v >= n) {
            continue;
        }
        double prominence = 0.0;
        int left = -1, right = -1;
        if (ProductMinima(harmonicProduct, v, left, right)) {
            prominence =
                Prominence(spectrum[static_cast<size_t>(v)], harmonicProduct[static_cast<size_t>(left)],
                           harmonicProduct[static_cast<size_t>(right)]);
            if (!(prominence >= 10.0)) {
                prominence = 0.0;
            }
        }
        if (h == 1) {
            bestProminence = prominence;
        } else if (prominence > bestProminence) {
            harmonic = h;
            bestProminence = prominence;
        }
    }
    // The harmonic's own peak lies within h bins of h times the integer
    // fundamental bin; the search is centred on it, so that the fraction
    // dropped from the fundamental's bin is not multiplied by h.
    int v = harmonic * bin;
    for (int k = std::max(1, v - harmonic + 1); k <= std::min(n - 1, v + harmonic - 1); ++k) {
        if (spectrum[static_cast<size_t>(k)] > spectrum[static_cast<size_t>(std::min(v, n - 1))]) {
            v = k;
        }
    }
    if (!fft || fft->empty()) {
        return {static_cast<double>(v) / harmonic, harmonic};
    }
    fft_interpol f{fft, std::max(0, v - 7), std::min(static_cast<int>(fft->size()), v + 7)};
    double bestValue = 0.0;
    const double refined = golden(v - 1, v, v + 1, f, 1e-8, &bestValue);
    return {refined / harmonic, harmonic};
}

// ---------------------------------------------------------------------------
// Sub-bin refinement

std::complex<double> fft_interpol::eval(double x) const {
    const int n = static_cast<int>(fft->size());
    const double omega = 2.0 * kPi * x / n;
    std::complex<double> sum = 0.0;
    for (int k = lo; k < hi; ++k) {
        const double delta = omega - 2.0 * kPi * k / n;
        const double num = std::sin(n * delta / 2.0);
        const double den = std::sin(delta / 2.0);
        const double d = (std::fabs(delta / 2.0) <= 1e-10 && std::fabs(num) < 1e-10) ? n : num / den;
        const std::complex<double> xk((*fft)[static_cast<size_t>(k)].real(),
                                      (*fft)[static_cast<size_t>(k)].imag());
        sum += xk * d * std::exp(std::complex<double>(0.0, -(n - 1) * delta / 2.0));
    }
    return sum / static_cast<double>(n);
}

double golden(double lo, double mid, double hi, const fft_interpol& f, double, double* best) {
    const double g1 = 0.61803399;
    const double g2 = 0.38196601;
    double x0 = lo, x3 = hi, x1, x2;
    if (std::fabs(hi - mid) > std::fabs(mid - lo)) {
        x1 = mid;
        x2 = mid + g2 * (hi - mid);
    } else {
        x2 = mid;
        x1 = mid - g2 * (mid - lo);
    }
    double f1 = std::abs(f.eval(x1));
    double f2 = std::abs(f.eval(x2));
    for (int guard = 0; guard < 200 && std::fabs(x3 - x0) > 1e-8 * (std::fabs(x1) + std::fabs(x2)); ++guard) {
        if (f2 > f1) {
            x0 = x1;
            x1 = x2;
            x2 = g1 * x2 + g2 * x3;
            f1 = f2;
            f2 = std::abs(f.eval(x2));
        } else {
            x3 = x2;
            x2 = x1;
            x1 = g1 * x1 + g2 * x0;
            f2 = f1;
            f1 = std::abs(f.eval(x1));
        }
    }
    if (f1 > f2) {
        if (best) {
            *best = f1;
        }
        return x1;
    }
    if (best) {
        *best = f2;
    }
    return x2;
}
