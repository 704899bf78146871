#include "SignalCore/PitchTime/NSDF_PitchDetector.h"
#include "SignalCore/PitchTime/PitchAdapterPsola.h"
#include "SignalCore/PitchTime/TD_PSOLA.h"
#include "SignalCore/PitchTime/tests/PitchTestSignals.h"

#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <memory>
#include <vector>

using namespace PitchTest;

namespace {

template <typename T>
std::unique_ptr<psola::NSDF_PitchDetector<T>> Detector(int rate) {
    auto d = std::make_unique<psola::NSDF_PitchDetector<T>>();
    d->initDetector();
    d->setSampleRate(static_cast<T>(rate));
    return d;
}

// Feeds a signal; returns the last estimate (a result > 0).
template <typename T>
T RunDetector(psola::NSDF_PitchDetector<T>& d, const std::vector<float>& x) {
    T last = 0;
    for (float v : x) {
        const T r = d.processSample(static_cast<T>(v));
        if (r > 0) {
            last = r;
        }
    }
    return last;
}

// Magnitude of the DFT of x[from, from + n) at frequency hz (Hann window).
double Magnitude(const std::vector<float>& x, size_t from, size_t n, double hz, int rate) {
    std::complex<double> sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n);
        sum += w * x[from + i] * std::polar(1.0, -2.0 * std::numbers::pi * hz * i / rate);
    }
    return std::abs(sum);
}

// A vowel-like tone: a pulse train at f0 through one resonance.
std::vector<float> Vowel(double f0, double formantHz, int rate, int frames) {
    std::vector<float> out(static_cast<size_t>(frames));
    const double r = 0.995;
    const double theta = 2.0 * std::numbers::pi * formantHz / rate;
    double y1 = 0.0, y2 = 0.0, phase = 0.0;
    for (int i = 0; i < frames; ++i) {
        phase += f0 / rate;
        double pulse = 0.0;
        if (phase >= 1.0) {
            phase -= 1.0;
            pulse = 1.0;
        }
        const double y = pulse + 2.0 * r * std::cos(theta) * y1 - r * r * y2;
        y2 = y1;
        y1 = y;
        out[static_cast<size_t>(i)] = static_cast<float>(0.02 * y);
    }
    return out;
}

// The harmonic of f0 with the largest magnitude in a frame.
double StrongestHarmonic(const std::vector<float>& x, size_t from, double f0, int rate) {
    double best = 0.0, at = 0.0;
    for (int k = 1; k * f0 < 4000.0; ++k) {
        const double m = Magnitude(x, from, 8192, k * f0, rate);
        if (m > best) {
            best = m;
            at = k * f0;
        }
    }
    return at;
}

} // namespace

TEST(NsdfDetector, SizesFollowTheSampleRate) {
    struct Case {
        int rate, window, minPeriod, maxPeriod, interval, nsdf;
    };
    const Case cases[] = {{48000, 4096, 25, 1600, 480, 3200},
                          {44100, 4096, 23, 1470, 441, 2940},
                          {96000, 8192, 49, 3200, 960, 6400}};
    for (const Case& c : cases) {
        auto d = Detector<float>(c.rate);
        EXPECT_EQ(d->getWindowLenght(), c.window) << c.rate;
        EXPECT_EQ(d->minPeriod, c.minPeriod) << c.rate;
        EXPECT_EQ(d->maxPeriod, c.maxPeriod) << c.rate;
        EXPECT_FLOAT_EQ(d->detectionInterval, static_cast<float>(c.interval)) << c.rate;
        EXPECT_EQ(d->nsdf.size(), static_cast<size_t>(c.nsdf)) << c.rate;
        EXPECT_EQ(d->fftSize, 2 * c.window);
    }
    auto d = Detector<double>(48000);
    const std::pair<int, int> lengths[] = {{4096, 4096}, {4097, 8192}, {20000, 16384}, {3000, 4096}};
    for (auto [asked, got] : lengths) {
        d->setWindowLenght(asked);
        EXPECT_EQ(d->getWindowLenght(), got) << asked;
        EXPECT_DOUBLE_EQ(d->silenceThreshold, got * 0.001);
    }
}

TEST(NsdfDetector, SilenceGivesNoPeriod) {
    auto d = Detector<float>(48000);
    for (int i = 0; i < 48000; ++i) {
        ASSERT_EQ(d->processSample(0.0f), -2.0f) << i;
    }
    EXPECT_TRUE(d->getIsSilence());
    EXPECT_EQ(d->findFoundamentalPeriodWithFFT(), -1.0f);
    EXPECT_EQ(d->getFrequency(), -1.0f);
    // Setting the same rate again keeps everything, the rings included.
    d->processSample(0.5f);
    const std::vector<float> ring = d->sampleRing;
    d->setSampleRate(48000.0f);
    EXPECT_EQ(d->sampleRing, ring);
}

// Steady tones across the accepted period range land on their period, at
// every 10 ms, and the frequency read back is within a few cents.
TEST(NsdfDetector, FindsThePeriodOfSteadyTones) {
    struct Case {
        int rate;
        double hz;
        bool harmonic;
    };
    const Case cases[] = {{48000, 1900.0, false}, {48000, 440.0, true}, {48000, 220.0, false},
                          {48000, 82.41, true},   {48000, 31.0, false}, {44100, 196.0, true},
                          {44100, 659.26, false}, {96000, 110.0, true}, {96000, 880.0, false}};
    for (const Case& c : cases) {
        auto d = Detector<double>(c.rate);
        const std::vector<float> x =
            c.harmonic ? HarmonicTone(c.hz, c.rate, c.rate * 2, 6, 0.4) : Sine(c.hz, c.rate, c.rate * 2, 0.4);
        int estimates = 0;
        double last = 0.0;
        for (size_t i = 0; i < x.size(); ++i) {
            const double r = d->processSample(x[i]);
            if (r > 0) {
                ++estimates;
                last = r;
            }
        }
        const double period = c.rate / c.hz;
        EXPECT_NEAR(last, std::trunc(period), 1.0 + period * 0.002) << c.rate << " " << c.hz;
        EXPECT_GE(d->getPitchConf(), 0.65) << c.hz;
        EXPECT_NEAR(Cents(d->getFrequency(), c.hz), 0.0, 5.0) << c.rate << " " << c.hz;
        // One estimate per detection interval once the tone is heard.
        EXPECT_NEAR(estimates, x.size() / d->detectionInterval, 3.0) << c.hz;
    }
}

TEST(NsdfDetector, CopiesAreIndependent) {
    auto d = Detector<float>(48000);
    RunDetector(*d, Sine(300.0, 48000, 24000));
    psola::NSDF_PitchDetector<float> copy(*d);
    EXPECT_NE(copy.fft.get(), d->fft.get());
    EXPECT_NE(copy.tuner.get(), d->tuner.get());
    RunDetector(copy, Sine(600.0, 48000, 24000));
    RunDetector(*d, Sine(300.0, 48000, 4800));
    EXPECT_NEAR(d->getFrequency(), 300.0, 2.0);
    EXPECT_NEAR(copy.getFrequency(), 600.0, 4.0);
}

TEST(NsdfDetector, EstimatesAllocateNothing) {
    auto d = Detector<float>(48000);
    const std::vector<float> x = HarmonicTone(150.0, 48000, 48000);
    RunDetector(*d, std::vector<float>(x.begin(), x.begin() + 4800));
    Quendra::Testing::NoAllocationScope audio;
    for (size_t i = 4800; i < x.size(); ++i) {
        d->processSample(x[i]);
    }
}

TEST(TdPsola, SettersClampOrIgnore) {
    psola::TD_PSOLA_pitchShifter<float> s;
    s.init();
    s.setSampleRate(48000);
    s.setRatio(0.05f);
    EXPECT_EQ(s.ratio, 1.0f);
    s.setRatio(13.0f);
    EXPECT_EQ(s.ratio, 1.0f);
    s.setRatio(12.0f);
    EXPECT_EQ(s.ratio, 12.0f);
    s.setPitchSemiTones(30.0f);
    EXPECT_FLOAT_EQ(s.ratio, 4.0f);
    EXPECT_EQ(s.getShiftAmount(), 24.0f);
    s.setPitchSemiTones(-12.0f);
    EXPECT_FLOAT_EQ(s.ratio, 0.5f);
    EXPECT_FLOAT_EQ(s.unconfidentRatio, 2.5f / 3.0f);
    s.setFormant(3.0f);
    EXPECT_EQ(s.getFormant(), 2.0f);
    s.setFormant(0.1f);
    EXPECT_EQ(s.getFormant(), 0.5f);
    const float before = s.targetPeriod;
    s.setFrequency(49.9f);
    s.setFrequency(2000.1f);
    EXPECT_EQ(s.targetPeriod, before);
    s.setFrequency(100.0f);
    EXPECT_FLOAT_EQ(s.targetPeriod, 480.0f);
    for (auto [k, threshold] : {std::pair{0.8, 4.0}, {1.25, 4.0}, {1.0, 0.0}}) {
        s.calculate_k_threshold(k);
        EXPECT_NEAR(s.kThreshold, threshold, 1e-9) << k;
    }

    psola::TD_PSOLA_pitchShifter<double> d;
    d.init();
    d.setSampleRate(44100);
    EXPECT_EQ(d.poolSize, 8192);
    EXPECT_NEAR(d.period, 44100.0 / 263.0, 1e-9);
    d.pool[5] = 0.25;
    d.setSampleRate(44100);
    EXPECT_EQ(d.pool[5], 0.25);
    d.setSampleRate(96000);
    EXPECT_EQ(d.poolSize, 16384);
    // The window is 0 at its ends and 1 at its centre.
    EXPECT_NEAR(d.window[0], 0.0, 1e-9);
    EXPECT_NEAR(d.window[1023], 0.0, 1e-9);
    EXPECT_NEAR(d.window[511] + d.window[512], 2.0, 1e-5);
}

TEST(TdPsola, UnisonReturnsTheInputAndSilenceMarksOnePeriodApart) {
    psola::TD_PSOLA_pitchShifter<double> s;
    s.init();
    s.setSampleRate(48000);
    const std::vector<float> x = HarmonicTone(200.0, 48000, 4800);
    for (float v : x) {
        ASSERT_NEAR(s.processSample(v), v, 1e-9);
    }
    psola::TD_PSOLA_pitchShifter<float> z;
    z.init();
    z.setSampleRate(48000);
    z.targetPeriod = 300.0f;
    std::vector<float> marks;
    for (int i = 0; i < 4000; ++i) {
        const float before = z.lastMark;
        z.processSample(0.0f);
        if (z.lastMark != before) {
            marks.push_back(z.lastMark);
        }
    }
    ASSERT_GE(marks.size(), 5u);
    for (size_t i = 1; i < marks.size(); ++i) {
        EXPECT_FLOAT_EQ(std::fmod(marks[i] - marks[i - 1] + 8192.0f, 8192.0f), 300.0f);
    }
}

// Given the period, the shifter puts a harmonic tone's fundamental where
// the ratio says, and keeps a vowel's formant where it was. Grains start
// and end on whole samples, so each output period comes out up to about
// one and a half samples long: at 220 Hz and a fifth up that is about ten
// cents flat.
TEST(TdPsola, ShiftsPitchAndKeepsFormants) {
    for (int rate : {44100, 48000, 96000}) {
        for (double semitones : {7.0, -5.0}) {
            psola::TD_PSOLA_pitchShifter<double> s;
            s.init();
            s.setSampleRate(rate);
            s.setFrequency(220.0);
            s.setConfidence(true);
            s.setPitchSemiTones(semitones);
            std::vector<float> x = HarmonicTone(220.0, rate, rate * 2);
            for (float& v : x) {
                v = static_cast<float>(s.processSample(v));
            }
            const double target = 220.0 * std::pow(2.0, semitones / 12.0);
            const double outputPeriod = rate / target;
            const double bound = 1200.0 * std::log2((outputPeriod + 1.5) / outputPeriod);
            const double cents = Cents(AutocorrelationFrequency(x, rate, x.size() / 2, 8192), target);
            EXPECT_LE(cents, 0.5) << rate << " " << semitones;
            EXPECT_GE(cents, -bound) << rate << " " << semitones;
        }
    }
    const int rate = 48000;
    psola::TD_PSOLA_pitchShifter<double> s;
    s.init();
    s.setSampleRate(rate);
    s.setFrequency(150.0);
    s.setConfidence(true);
    s.setPitchSemiTones(5.0);
    std::vector<float> x = Vowel(150.0, 1000.0, rate, rate * 2);
    const double before = StrongestHarmonic(x, 40000, 150.0, rate);
    for (float& v : x) {
        v = static_cast<float>(s.processSample(v));
    }
    const double shifted = 150.0 * std::pow(2.0, 5.0 / 12.0);
    const double after = StrongestHarmonic(x, 60000, shifted, rate);
    EXPECT_NEAR(before, 1050.0, 151.0);
    EXPECT_NEAR(after, 1000.0, shifted) << "the formant moved to " << after;
}

TEST(PsolaAdapter, ConfigurationAndLookAhead) {
    PitchAdapterPsola adapter;
    adapter.SetChannelsNum(2);
    adapter.SetSamplingFrequency(48000);
    EXPECT_EQ(adapter.GetLatency(), 2048);
    EXPECT_EQ(adapter.floatChannels[0].delaySize, 8192);
    EXPECT_EQ(adapter.floatChannels[0].inRing.size(), 4096u + 8);
    struct Case {
        float speed;
        int lookAhead;
        double hop;
    };
    const Case cases[] = {
        {2.0f, 1940, 1.0}, {0.5f, 682, 1.0}, {1.0f, 2048, 0.0}, {0.1f, 0, 1.0 / 9.0}, {25.0f, 0, 1.0 / 24.0}};
    for (const Case& c : cases) {
        adapter.SetSpeed(c.speed);
        EXPECT_EQ(adapter.GetLatency(), c.lookAhead) << c.speed;
        EXPECT_NEAR(adapter.doubleChannels[1].hop, c.hop, 1e-6) << c.speed;
    }
    adapter.SetSpeed(1.0f);
    EXPECT_EQ(adapter.SetPitch(1, 2.0f), 2048);
    EXPECT_EQ(adapter.floatChannels[1].shifter.ratio, 1.0f);
    adapter.SetPitch(0, 2.0f);
    EXPECT_EQ(adapter.floatChannels[1].shifter.ratio, 2.0f);
    EXPECT_EQ(adapter.doubleChannels[0].shifter.ratio, 2.0);
    EXPECT_EQ(adapter.GetNumSamplesAvailable(), 0);
}

// At ratio 1 the real-time road is the input delayed by the look-ahead; a
// harmonic tone shifted by the detector-steered shifter lands on target.
TEST(PsolaAdapter, RealTimeRoadDelaysAndShifts) {
    for (int rate : {44100, 48000, 96000}) {
        auto adapter =
            std::unique_ptr<PitchAdapter>(PitchAdapter::CreateAdapter(Quendra::kPitchAlgorithmPsola));
        adapter->SetChannelsNum(1);
        adapter->SetSamplingFrequency(rate);
        adapter->SetSpeed(1.0f);
        const int latency = adapter->GetLatency();
        const std::vector<float> in = HarmonicTone(180.0, rate, rate);
        std::vector<float> out = in;
        for (size_t at = 0; at < out.size(); at += 300) {
            float* p[1] = {out.data() + at};
            adapter->ProcessInPlace(p, static_cast<int>(std::min<size_t>(300, out.size() - at)));
        }
        double worst = 0.0;
        for (size_t i = static_cast<size_t>(latency); i < out.size(); ++i) {
            worst = std::max(worst,
                             static_cast<double>(std::fabs(out[i] - in[i - static_cast<size_t>(latency)])));
        }
        EXPECT_LT(worst, 1e-5) << rate;
    }
    for (int rate : {44100, 48000, 96000}) {
        for (int block : {64, 512}) {
            auto adapter =
                std::unique_ptr<PitchAdapter>(PitchAdapter::CreateAdapter(Quendra::kPitchAlgorithmPsola));
            adapter->SetChannelsNum(2);
            adapter->SetSamplingFrequency(rate);
            adapter->SetSpeed(1.0f);
            adapter->SetTranspose(7.0f);
            std::vector<double> l(static_cast<size_t>(rate * 2)), r;
            const std::vector<float> tone = HarmonicTone(180.0, rate, rate * 2);
            std::copy(tone.begin(), tone.end(), l.begin());
            r = l;
            for (size_t at = 0; at + static_cast<size_t>(block) <= l.size();
                 at += static_cast<size_t>(block)) {
                double* p[2] = {l.data() + at, r.data() + at};
                adapter->ProcessInPlace(p, block);
            }
            const std::vector<float> out(r.begin(), r.end());
            // Whole-sample grains make the output up to 1.5 samples per
            // period long (see the shifter's test).
            const double target = 180.0 * std::pow(2.0, 7.0 / 12.0);
            const double bound = 1200.0 * std::log2((rate / target + 1.5) / (rate / target));
            const double cents = Cents(AutocorrelationFrequency(out, rate, out.size() / 2, 8192), target);
            EXPECT_LE(cents, 0.5) << rate << " block " << block;
            EXPECT_GE(cents, -bound) << rate << " block " << block;
        }
    }
}

// Durations follow the speed on the batch road.
TEST(PsolaAdapter, BatchRoadFollowsTheSpeed) {
    const int rate = 48000;
    for (float speed : {2.0f, 1.25f, 1.0f}) {
        PitchAdapterPsola adapter;
        adapter.SetChannelsNum(1);
        adapter.SetSamplingFrequency(rate);
        adapter.SetSpeed(speed);
        const std::vector<float> tone = HarmonicTone(200.0, rate, rate * 2);
        int total = 0;
        int lastBlock = 0;
        for (size_t at = 0; at + 1024 <= tone.size(); at += 1024) {
            std::vector<float> block(tone.begin() + static_cast<long>(at),
                                     tone.begin() + static_cast<long>(at) + 1024);
            float* p[1] = {block.data()};
            lastBlock = adapter.ProcessBatchInPlace(p, 1024);
            for (int i = lastBlock; i < 1024; ++i) {
                ASSERT_EQ(block[static_cast<size_t>(i)], 0.0f);
            }
            total += lastBlock;
        }
        EXPECT_NEAR(lastBlock, 1024 / speed, 2.0) << speed;
        EXPECT_NEAR(total, (tone.size() / 1024 * 1024) / speed, 1024.0) << speed;
    }
}

TEST(PsolaAdapter, RealTimeRoadAllocatesNothing) {
    PitchAdapterPsola adapter;
    adapter.SetChannelsNum(2);
    adapter.SetSamplingFrequency(48000);
    adapter.SetSpeed(1.0f);
    adapter.SetTranspose(-5.0f);
    std::vector<float> l = HarmonicTone(150.0, 48000, 48000), r = l;
    float* first[2] = {l.data(), r.data()};
    adapter.ProcessInPlace(first, 512);
    Quendra::Testing::NoAllocationScope audio;
    for (size_t at = 512; at + 512 <= l.size(); at += 512) {
        float* p[2] = {l.data() + at, r.data() + at};
        adapter.ProcessInPlace(p, 512);
    }
}

TEST(NsdfPeakTracker, SettingsAndTheirLimits) {
    auto d = Detector<float>(48000);
    EXPECT_EQ(d->peakSearchMinBin, 5);
    EXPECT_EQ(d->peakSearchMaxBin, 341);
    d->setPeakAnalysisHopMs(10.0f);
    EXPECT_EQ(d->peakAnalysisHop, 480);
    d->setPeakAnalysisHopMs(0.1f);
    EXPECT_EQ(d->peakAnalysisHop, 32);
    d->setPeakAnalysisHopSamples(10000);
    EXPECT_EQ(d->peakAnalysisHop, 4096);
    d->setPeakReleaseDropDb(0.0f);
    EXPECT_EQ(d->peakReleaseDropDb, 1.0f);
    d->setPeakReleaseDropDb(200.0f);
    EXPECT_EQ(d->peakReleaseDropDb, 120.0f);
    d->setPeakTrackingRangeCents(0.0f);
    EXPECT_EQ(d->peakTrackingRangeCents, 1.0f);
    d->setPeakReleaseHoldFrames(0);
    EXPECT_EQ(d->peakReleaseHoldFrames, 1);
    psola::NSDF_PitchDetector<float> fresh;
    EXPECT_FALSE(fresh.processSampleForPeakTracking(0.5f));
}

// A 440 Hz sine of amplitude 0.5 is confirmed as one track with its level,
// frequency and period; once it stops, a hold of three analyses releases
// the track two analyses after a hold of one.
TEST(NsdfPeakTracker, FollowsAndReleasesASine) {
    std::unique_ptr<psola::NSDF_PitchDetector<double>> detectors[2] = {Detector<double>(48000),
                                                                       Detector<double>(48000)};
    const int holds[2] = {1, 3};
    for (int i = 0; i < 2; ++i) {
        detectors[i]->setUsePreProcessing(false);
        detectors[i]->setPeakReleaseHoldFrames(holds[i]);
    }
    const std::vector<float> x = Sine(440.0, 48000, 24000, 0.5);
    for (auto& d : detectors) {
        for (float v : x) {
            d->processSampleForPeakTracking(v);
        }
        ASSERT_TRUE(d->getIsFollowingPeak());
        EXPECT_NEAR(d->getTrackedPeakMagnitude(), 0.5, 0.02);
        EXPECT_NEAR(d->getTrackedPeakFrequency(), 440.0, 2.0);
        EXPECT_NEAR(d->getTrackedPeakPeriod(), 109.1, 0.5);
        EXPECT_EQ(d->getPeakTrackId(), 1);
    }
    int released[2] = {-1, -1};
    int analyses = 0;
    for (int i = 0; i < 48000 && released[1] < 0; ++i) {
        bool ran = false;
        for (int k = 0; k < 2; ++k) {
            ran = detectors[k]->processSampleForPeakTracking(0.0) || ran;
            if (released[k] < 0 && !detectors[k]->getIsFollowingPeak()) {
                released[k] = analyses + 1;
            }
        }
        analyses += ran ? 1 : 0;
    }
    ASSERT_GT(released[0], 0);
    EXPECT_EQ(released[1] - released[0], 2);
}

TEST(NsdfSpectrumFeatures, FramesAndBands) {
    auto d = Detector<float>(48000);
    d->setUsePreProcessing(false);
    d->configureManualSpectrumAnalysis(1024, 1, 500.0f, 3000.0f);
    psola::SpectrumFeatures f;
    for (int i = 0; i < 1023; ++i) {
        ASSERT_FALSE(d->processSampleForManualSpectrum(0.0f, f)) << i;
    }
    ASSERT_TRUE(d->processSampleForManualSpectrum(0.0f, f));
    EXPECT_TRUE(f.valid);
    EXPECT_EQ(f.rmsChange, 1.0f);
    EXPECT_EQ(f.rmsToPeak, 1.0f);
    for (int i = 0; i < 2048; ++i) {
        d->processSampleForManualSpectrum(0.5f, f);
    }
    EXPECT_GT(f.lowBandRatio, 0.99f);
    EXPECT_LT(f.highBandRatio, 0.01f);
    // A 5 kHz tone sits in the high band, with its frequency dominant.
    d->configureManualSpectrumAnalysis(1024, 256, 500.0f, 3000.0f);
    const std::vector<float> tone = Sine(5000.0, 48000, 4096, 0.5);
    for (float v : tone) {
        d->processSampleForManualSpectrum(v, f);
    }
    EXPECT_GT(f.highBandRatio, 0.95f);
    EXPECT_NEAR(f.dominantHz, 5000.0f, 48000.0f / 1024.0f);
    EXPECT_NEAR(f.centroidHz, 5000.0f, 300.0f);
}

// Our detector and aubio's yin agree on harmonic tones across the range.
TEST(NsdfDetector, AgreesWithAubioYin) {
    if (!ToolAvailable("aubiopitch")) {
        GTEST_SKIP() << "aubiopitch is not installed";
    }
    const std::string path = ::testing::TempDir() + "/quendra_nsdf_tone.wav";
    for (double hz : {82.41, 196.0, 440.0, 987.77}) {
        const std::vector<float> x = HarmonicTone(hz, 48000, 48000 * 2, 5, 0.4);
        WriteWav(path, x, 48000);
        std::vector<double> yin =
            Column(CommandOutput("aubiopitch -i " + path + " -p yin -u Hz 2>/dev/null"), 1);
        yin.erase(yin.begin(), yin.begin() + static_cast<long>(yin.size() / 2));
        const double theirs = Median(yin);
        auto d = Detector<double>(48000);
        RunDetector(*d, x);
        EXPECT_NEAR(Cents(d->getFrequency(), hz), 0.0, 5.0) << hz;
        EXPECT_NEAR(Cents(d->getFrequency(), theirs), 0.0, 5.0) << hz << " aubio " << theirs;
    }
}
