#include "SignalCore/PitchTime/TempoDetection.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

float Fold(float x) {
    if (!(x > 0.0f) || !std::isfinite(x)) {
        return x;
    }
    while (x < 70.0f) {
        x *= 2.0f;
    }
    while (x > 180.0f) {
        x *= 0.5f;
    }
    return x;
}

int RoundToNearest(double v) {
    return static_cast<int>(v + (v < 0.0 ? -0.49999997 : 0.49999997));
}

float RoundBpm(float bpm) {
    return static_cast<float>(RoundToNearest(bpm * 100.0) / 100.0);
}

// Parabolic refinement of y at i, allowed only when 0 < i < bound - 1.
double Refine(const std::vector<float>& y, int i, int bound) {
    if (!(i > 0 && i < bound - 1 && i + 1 < static_cast<int>(y.size()))) {
        return 0.0;
    }
    const double d =
        y[static_cast<size_t>(i - 1)] - 2.0 * y[static_cast<size_t>(i)] + y[static_cast<size_t>(i + 1)];
    return std::fabs(d) > 1e-12 ? 0.5 * (y[static_cast<size_t>(i - 1)] - y[static_cast<size_t>(i + 1)]) / d
                                : 0.0;
}

float LagTempo(double position, int minLag, float frameRate) {
    return static_cast<float>(60.0 / ((position + minLag + 1) / frameRate));
}

// The spacing of successive peak positions: the middle of the sorted
// differences, or `fallback` with fewer than two peaks.
int PeakSpacing(const std::vector<int>& peaks, int fallback) {
    if (peaks.size() < 2) {
        return fallback;
    }
    std::vector<int> differences;
    for (size_t i = 1; i < peaks.size(); ++i) {
        differences.push_back(peaks[i] - peaks[i - 1]);
    }
    std::sort(differences.begin(), differences.end());
    return differences[differences.size() / 2];
}

int MedianWidth(double spacing, int length) {
    int w = RoundToNearest(spacing);
    if (w < 4) {
        w = 3;
    }
    w = std::min(length / 4, w);
    return w < 4 ? 3 : w;
}

float Ramp(double v, double lo, double hi) {
    if (v <= lo) {
        return 0.0f;
    }
    if (v >= hi) {
        return 1.0f;
    }
    return static_cast<float>((v - lo) / (hi - lo));
}

} // namespace

std::vector<float> movmedian(const std::vector<float>& v, int w) {
    const int n = static_cast<int>(v.size());
    std::vector<float> out(v.size());
    std::vector<float> window;
    for (int i = 0; i < n; ++i) {
        const int lo = std::max(0, i - w / 2);
        const int hi = std::min(n - 1, i + w / 2 - (w % 2 == 0 ? 1 : 0));
        window.assign(v.begin() + lo, v.begin() + std::max(lo, hi) + 1);
        std::sort(window.begin(), window.end());
        const size_t m = window.size();
        out[static_cast<size_t>(i)] = m % 2 ? window[m / 2] : 0.5f * (window[m / 2 - 1] + window[m / 2]);
    }
    return out;
}

float GetBPMSpectr::interpBPM(int position, int minLag, int bound, const std::vector<float>& segment,
                              float frameRate) {
    return Fold(LagTempo(position + Refine(segment, position, bound), minLag, frameRate));
}

float ComputeConfidence(const std::vector<float>& segment, const std::vector<float>& tempoAxis,
                        const std::vector<int>&, int lag) {
    const size_t n = segment.size();
    if (n < 2) {
        return 0.0f;
    }
    // Positions in order of descending tempo (ascending position).
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return tempoAxis[a] > tempoAxis[b]; });
    double area = 0.0;
    for (size_t i = 0; i + 1 < n; ++i) {
        const size_t here = order[i], next = order[i + 1];
        area += (tempoAxis[next] - tempoAxis[here]) * (segment[here] + segment[next]) / 2.0;
    }
    const double span = (tempoAxis[order[n - 1]] - tempoAxis[order[0]]) * segment[static_cast<size_t>(lag)];
    const double a = area / (span + 1e-12);
    return static_cast<float>(1.0 - std::min(1.0, a));
}

void ComputeBPMBuffer(float* samples, int count, int sampleRate, STFT& stft, FilterBank& bank, float& tempo,
                      float& confidence, float& peakTempo, float& reported, float& firstBeat,
                      float& gridOffset) {
    tempo = confidence = peakTempo = reported = firstBeat = gridOffset = 0.0f;
    if (count <= 0 || sampleRate <= 0) {
        return;
    }
    // 1. Conditioning.
    double mean = 0.0;
    for (int i = 0; i < count; ++i) {
        mean += samples[i];
    }
    mean /= count;
    float peak = 0.0f;
    for (int i = 0; i < count; ++i) {
        samples[i] = static_cast<float>(samples[i] - mean);
        peak = std::max(peak, std::fabs(samples[i]));
    }
    if (peak > 0.0f) {
        for (int i = 0; i < count; ++i) {
            samples[i] /= peak;
        }
    }
    // 2. Analysis.
    stft.Compute(samples, count);
    const STFT::Result& r = stft.result;
    const int frames = r.numFrames;
    const int binsPerFrame = r.numBins;
    // 3. Band bins.
    for (int b = 0; b < bank.numBands; ++b) {
        int lo = binsPerFrame;
        for (int k = 0; k < binsPerFrame; ++k) {
            if (r.frequencies[static_cast<size_t>(k)] >= bank.lowEdge[b]) {
                lo = k;
                break;
            }
        }
        int hi = binsPerFrame;
        for (int k = lo; k < binsPerFrame; ++k) {
            if (r.frequencies[static_cast<size_t>(k)] > bank.highEdge[b]) {
                hi = k;
                break;
            }
        }
        bank.lowBin[b] = lo;
        bank.highBin[b] = hi;
    }
    // 4, 5. Band energy and weighted flux.
    SpectralFlux sf;
    auto power = [&](int t, int k) {
        const size_t at = static_cast<size_t>(t) * static_cast<size_t>(binsPerFrame) + static_cast<size_t>(k);
        return static_cast<double>(r.re[at]) * r.re[at] + static_cast<double>(r.im[at]) * r.im[at];
    };
    for (int b = 0; b < bank.numBands; ++b) {
        double e = 0.0;
        for (int t = 0; t < frames; ++t) {
            for (int k = bank.lowBin[b]; k < bank.highBin[b]; ++k) {
                e += power(t, k);
            }
        }
        sf.bandEnergy[b] = static_cast<float>(e);
        sf.totalEnergy += sf.bandEnergy[b];
    }
    sf.flux.assign(static_cast<size_t>(frames), 0.0f);
    for (int b = 0; b < bank.numBands; ++b) {
        if (bank.lowBin[b] >= bank.highBin[b]) {
            continue;
        }
        const double weight = sf.totalEnergy > 0.0f ? sf.bandEnergy[b] / sf.totalEnergy : 0.0;
        for (int t = 0; t < frames; ++t) {
            double bandFlux = 0.0;
            for (int k = bank.lowBin[b]; k < bank.highBin[b]; ++k) {
                const double m = std::sqrt(power(t, k));
                bandFlux += t == 0 ? m : std::max(0.0, m - std::sqrt(power(t - 1, k)));
            }
            sf.flux[static_cast<size_t>(t)] += static_cast<float>(weight * bandFlux);
        }
    }
    // 6. Onset curve.
    double gauss[25];
    double gaussSum = 0.0;
    for (int j = -12; j <= 12; ++j) {
        gauss[j + 12] = std::exp(-0.5 * j * j / 16.0);
        gaussSum += gauss[j + 12];
    }
    sf.onset.assign(static_cast<size_t>(frames), 0.0f);
    double onsetMean = 0.0;
    for (int t = 0; t < frames; ++t) {
        double v = 0.0;
        for (int j = -12; j <= 12; ++j) {
            if (t + j >= 0 && t + j < frames) {
                v += gauss[j + 12] / gaussSum * sf.flux[static_cast<size_t>(t + j)];
            }
        }
        sf.onset[static_cast<size_t>(t)] = static_cast<float>(v);
        onsetMean += v;
    }
    onsetMean = frames > 0 ? onsetMean / frames : 0.0;
    for (float& v : sf.onset) {
        v = std::max(0.0f, static_cast<float>(v - onsetMean));
    }
    // 7. Tempo range and autocorrelation.
    const float fr = static_cast<float>(sampleRate) / 128.0f;
    const int minLag = std::max(0, static_cast<int>(std::floor(60.0 * fr / 300.0)));
    const int maxLag = static_cast<int>(std::ceil(60.0 * fr / 10.0));
    if (minLag >= frames) {
        return;
    }
    double energy = 0.0;
    for (float v : sf.onset) {
        energy += static_cast<double>(v) * v;
    }
    std::vector<float> segment;
    for (int k = minLag + 1; k <= std::min(frames - 1, maxLag); ++k) {
        double a = 0.0;
        if (energy >= 1e-20) {
            for (int t = 0; t + k < frames; ++t) {
                a += static_cast<double>(sf.onset[static_cast<size_t>(t)]) *
                     sf.onset[static_cast<size_t>(t + k)];
            }
            a /= energy;
        }
        segment.push_back(static_cast<float>(a));
    }
    if (segment.size() < 3) {
        return;
    }
    const float lowest = *std::min_element(segment.begin(), segment.end());
    for (float& v : segment) {
        v -= lowest;
    }
    // 8. Peaks and first estimate.
    const int length = static_cast<int>(segment.size());
    const int bound = maxLag - minLag;
    std::vector<int> peaks;
    for (int j = 1; j < length - 1; ++j) {
        const float v = segment[static_cast<size_t>(j)];
        if (v > segment[static_cast<size_t>(j - 1)] && v >= 0.01f &&
            v > segment[static_cast<size_t>(j + 1)]) {
            peaks.push_back(j);
        }
    }
    if (peaks.empty()) {
        return;
    }
    int best = peaks[0];
    for (int p : peaks) {
        if (segment[static_cast<size_t>(p)] > segment[static_cast<size_t>(best)]) {
            best = p;
        }
    }
    peakTempo = GetBPMSpectr::interpBPM(best, minLag, bound, segment, fr);
    std::vector<float> candidates;
    for (int p : peaks) {
        candidates.push_back(LagTempo(p, minLag, fr));
    }
    // 9. Families of tempi related by near-integer ratios.
    FamilyResult families;
    for (size_t i = 0; i < candidates.size(); ++i) {
        std::vector<float> bpms = {candidates[i]};
        std::vector<std::int32_t> lags = {peaks[i]};
        for (size_t j = 0; j < candidates.size(); ++j) {
            if (j == i) {
                continue;
            }
            const double ratio = std::max(candidates[i], candidates[j]) /
                                 static_cast<double>(std::min(candidates[i], candidates[j]));
            const int n = RoundToNearest(ratio);
            if (n >= 2 && std::fabs(ratio - n) <= 0.1) {
                bpms.push_back(candidates[j]);
                lags.push_back(peaks[j]);
            }
        }
        if (bpms.size() < 2) {
            continue;
        }
        std::vector<float> sorted = bpms;
        std::sort(sorted.begin(), sorted.end());
        bool duplicate = false;
        for (const auto& kept : families.familyBpms) {
            std::vector<float> keptSorted = kept;
            std::sort(keptSorted.begin(), keptSorted.end());
            duplicate = duplicate || keptSorted == sorted;
        }
        if (duplicate) {
            continue;
        }
        float score = 0.0f;
        for (int lag : lags) {
            score += segment[static_cast<size_t>(lag)];
        }
        families.familyBpms.push_back(bpms);
        families.familyLags.push_back(lags);
        families.familyScores.push_back(score);
    }
    if (families.familyBpms.empty()) {
        return;
    }
    // 10. Choice of the lag.
    size_t e = 0;
    for (size_t f = 1; f < families.familyScores.size(); ++f) {
        if (families.familyScores[f] > families.familyScores[e]) {
            e = f;
        }
    }
    const auto& memberLags = families.familyLags[e];
    const auto& memberBpms = families.familyBpms[e];
    size_t m = 0;
    for (size_t i = 1; i < memberLags.size(); ++i) {
        if (segment[static_cast<size_t>(memberLags[i])] > segment[static_cast<size_t>(memberLags[m])]) {
            m = i;
        }
    }
    const double relation =
        std::max(memberBpms[m], memberBpms[0]) / static_cast<double>(std::min(memberBpms[m], memberBpms[0]));
    const int rounded = RoundToNearest(relation);
    const bool powerOfTwo = rounded == 1 || rounded == 2 || rounded == 4 || rounded == 8 || rounded == 16;
    double meanPeak = 0.0;
    for (int p : peaks) {
        meanPeak += segment[static_cast<size_t>(p)];
    }
    meanPeak /= static_cast<double>(peaks.size());
    const double stand = meanPeak / segment[static_cast<size_t>(best)];
    const bool bestInFamily = std::find(memberLags.begin(), memberLags.end(), best) != memberLags.end();
    int lag = best;
    double bonus = 0.0;
    if (!bestInFamily) {
        if (stand < 0.45) {
            peakTempo = GetBPMSpectr::interpBPM(powerOfTwo ? memberLags[m] : memberLags[0], minLag, bound,
                                                segment, fr);
            bonus = 0.2;
        } else if (powerOfTwo) {
            lag = memberLags[m];
            bonus = 0.2;
        } else {
            lag = memberLags[0];
        }
    } else if (powerOfTwo) {
        lag = memberLags[m];
        bonus = stand < 0.45 ? 0.6 : 0.4;
    } else {
        lag = memberLags[0];
        bonus = 0.2;
    }
    tempo = GetBPMSpectr::interpBPM(lag, minLag, bound, segment, fr);
    if (std::fabs(tempo - peakTempo) < 0.001f) {
        bonus += 0.2;
    }
    // 11. Confidence.
    float highest = 0.0f;
    for (int p : peaks) {
        highest = std::max(highest, segment[static_cast<size_t>(p)]);
    }
    const float strength = highest <= 0.1f ? 0.0f : (highest >= 0.85f ? 1.0f : (highest - 0.1f) / 0.75f);
    const int width = MedianWidth(PeakSpacing(peaks, length) * 0.98, length);
    const std::vector<float> baseline = movmedian(segment, width);
    double weighted = 0.0, weights = 0.0;
    bool anyPositive = false;
    for (int p : peaks) {
        const double prominence = segment[static_cast<size_t>(p)] - baseline[static_cast<size_t>(p)];
        if (prominence > 0.0) {
            anyPositive = true;
            const double w = prominence >= 0.08 ? 1.0 : 0.1;
            weighted += w * prominence;
            weights += w;
        }
    }
    const double pm = highest <= 1e-12 || !anyPositive ? 0.0 : weighted / (weights + 1e-12) / highest;
    const float prominenceScore = Ramp(pm, 0.08, 0.35);
    std::vector<float> axis(segment.size());
    for (size_t j = 0; j < axis.size(); ++j) {
        axis[j] = static_cast<float>(60.0 * fr / (minLag + static_cast<double>(j) + 1.0));
    }
    const float sharp = ComputeConfidence(segment, axis, peaks, lag);
    const float sharpnessScore = Ramp(sharp, 0.15, 0.85);
    const double q = (static_cast<double>(prominenceScore) < 0.1 && static_cast<double>(sharpnessScore) < 0.3)
                         ? 0.55 * sharpnessScore + 0.45 * prominenceScore
                         : 0.4 * sharpnessScore + 0.25 * strength + 0.35 * prominenceScore;
    confidence = static_cast<float>((bonus + q) / 1.8);
    if (confidence < 0.4f) {
        tempo = 0.0f;
        return;
    }
    // 12. Beat grid.
    if (frames <= 0) {
        return;
    }
    confidence = std::clamp(confidence, 0.0f, 1.0f);
    std::vector<float> o(static_cast<size_t>(frames), 0.0f);
    for (int i = 4; i < frames; ++i) {
        o[static_cast<size_t>(i)] = sf.onset[static_cast<size_t>(i - 4)];
    }
    std::vector<float> tempos = {RoundBpm(tempo)};
    if (std::fabs(tempo - peakTempo) >= 0.001f && confidence < 0.8f) {
        tempos.push_back(RoundBpm(peakTempo));
    }
    const int lags = RoundToNearest(0.75 * (frames - 1)) + 1;
    double levelO = 0.0;
    for (float v : o) {
        levelO += static_cast<double>(v) * v;
    }
    levelO = std::sqrt(levelO / frames);
    struct Candidate {
        float bpm;
        std::vector<int> beats;
        std::vector<float> x;
        float bestValue = 0.0f;
        int bestLag = 0;
    };
    std::vector<Candidate> combs;
    for (float bpm : tempos) {
        Candidate c{bpm, {}, std::vector<float>(static_cast<size_t>(lags), 0.0f)};
        if (!(bpm > 0.0f)) {
            combs.push_back(c);
            continue;
        }
        const double period = 60.0 * fr / bpm;
        std::vector<float> u(static_cast<size_t>(frames), 0.0f);
        for (int i = 0; i <= static_cast<int>(frames / period); ++i) {
            const int beat = RoundToNearest(i * period);
            if (beat < frames) {
                u[static_cast<size_t>(beat)] = 1.0f;
                c.beats.push_back(beat);
            }
            const int off = RoundToNearest(beat + period / 2.0);
            if (off < frames) {
                u[static_cast<size_t>(off)] = 0.6f;
            }
        }
        double levelU = 0.0;
        for (float v : u) {
            levelU += static_cast<double>(v) * v;
        }
        levelU = std::sqrt(levelU / frames);
        if (levelO >= 1e-20 && levelU >= 1e-20) {
            for (int k = 0; k < lags; ++k) {
                double s = 0.0;
                for (int t = 0; t + k < frames; ++t) {
                    s += static_cast<double>(o[static_cast<size_t>(t + k)]) * u[static_cast<size_t>(t)];
                }
                c.x[static_cast<size_t>(k)] = static_cast<float>(s / (levelO * levelU));
            }
        }
        for (int k = 0; k < lags; ++k) {
            const float v = std::fabs(c.x[static_cast<size_t>(k)]);
            if (v > 0.0f && v > c.bestValue) {
                c.bestValue = v;
                c.bestLag = k;
            }
        }
        combs.push_back(std::move(c));
    }
    const Candidate& chosen =
        combs.size() > 1 && combs[1].bestValue > combs[0].bestValue ? combs[1] : combs[0];
    reported = chosen.bpm;
    // Phase clarity.
    std::vector<int> xPeaks;
    for (int k = 1; k < lags - 1; ++k) {
        if (chosen.x[static_cast<size_t>(k)] > chosen.x[static_cast<size_t>(k - 1)] &&
            chosen.x[static_cast<size_t>(k)] > chosen.x[static_cast<size_t>(k + 1)]) {
            xPeaks.push_back(k);
        }
    }
    if (!xPeaks.empty()) {
        float highestX = 0.0f;
        for (int k : xPeaks) {
            highestX = std::max(highestX, chosen.x[static_cast<size_t>(k)]);
        }
        const int w = MedianWidth(1.3 * PeakSpacing(xPeaks, lags), lags);
        const std::vector<float> xBaseline = movmedian(chosen.x, w);
        double sum = 0.0;
        int positive = 0;
        for (int k : xPeaks) {
            const double prominence = chosen.x[static_cast<size_t>(k)] - xBaseline[static_cast<size_t>(k)];
            if (prominence > 0.0) {
                sum += prominence;
                ++positive;
            }
        }
        const double pp = highestX <= 1e-12 || positive == 0 ? 0.0 : sum / (positive + 1e-12) / highestX;
        if (Ramp(pp, 0.02, 0.35) > 0.01f) {
            confidence = std::min(1.0f, confidence + 0.1f);
        }
    }
    // Beats moved by the best lag, each with the strongest onset near it.
    std::vector<std::pair<int, float>> beats;
    for (int beat : chosen.beats) {
        const int b = beat + chosen.bestLag;
        float value = 0.0f;
        int at = b;
        if (b < frames) {
            for (int t = std::max(0, b - 3); t <= std::min(b + 3, frames - 1); ++t) {
                if (std::fabs(o[static_cast<size_t>(t)]) > value) {
                    value = std::fabs(o[static_cast<size_t>(t)]);
                    at = t;
                }
            }
            at = value > 0.0f ? at : b;
        }
        beats.emplace_back(b, value);
    }
    double meanO = 0.0;
    for (float v : o) {
        meanO += v;
    }
    meanO /= frames;
    const double threshold = 1.6 * std::max(meanO, levelO);
    int first = beats.empty() ? 0 : beats[0].first;
    bool found = false;
    for (const auto& b : beats) {
        if (b.second >= threshold) {
            first = b.first;
            found = true;
            break;
        }
    }
    if (!found && !beats.empty()) {
        float top = -1.0f;
        for (const auto& b : beats) {
            if (b.second > top) {
                top = b.second;
                first = b.first;
            }
        }
    }
    // Onset refinement in the samples.
    int s = 128 * first;
    if (s >= 0 && s < count) {
        const int lo = std::max(0, s - 512);
        const int hi = std::min(s + 512, count - 1);
        double squares = 0.0;
        for (int i = lo; i <= hi; ++i) {
            squares += static_cast<double>(samples[i]) * samples[i];
        }
        const double rho = std::sqrt(squares / (hi - lo + 1));
        for (int i = lo; i <= hi; ++i) {
            if (std::fabs(samples[i]) > 0.35 * rho) {
                s = i;
                break;
            }
        }
    }
    firstBeat = static_cast<float>(static_cast<double>(s) / sampleRate);
    if (reported > 0.0f) {
        const double beatPeriod = 60.0 / reported;
        const double grid = RoundToNearest(firstBeat / beatPeriod) * beatPeriod - firstBeat;
        gridOffset = static_cast<float>(std::fmod(std::fmod(grid, beatPeriod) + beatPeriod, beatPeriod));
    }
}

DetectedTempo DoDetectBpm(std::vector<float> samples, int count, int sampleRate) {
    DetectedTempo result;
    count = std::min(count, static_cast<int>(samples.size()));
    if (count < 1024 || sampleRate <= 0) {
        return result;
    }
    FilterBank bank;
    bank.sampleRate = static_cast<float>(sampleRate);
    bank.numBands = 8;
    const float e0 = 1.30103f;
    const float step = (std::log10(static_cast<float>(sampleRate) / 3.0f) - 1.30103f) * 0.125f;
    for (int i = 0; i < 8; ++i) {
        bank.lowEdge[i] = std::pow(10.0f, e0 + static_cast<float>(i) * step);
        bank.highEdge[i] = std::pow(10.0f, e0 + static_cast<float>(i + 1) * step);
    }
    STFT stft(sampleRate, 1024, 128);
    float tempo, confidence, peakTempo, reported, firstBeat, gridOffset;
    ComputeBPMBuffer(samples.data(), count, sampleRate, stft, bank, tempo, confidence, peakTempo, reported,
                     firstBeat, gridOffset);
    result.bpm = reported;
    result.confidence = confidence;
    result.firstBeatSeconds = firstBeat;
    result.gridOffsetSeconds = gridOffset;
    return result;
}
