// Pitch and time: each adapter's real-time factor (48 kHz, blocks of 512,
// stereo, +7 semitones, speed 1.25 where the algorithm has a speed) beside
// the rubberband (both engines) and soundstretch tools on the same
// material; ns per sample of the NSDF detector and of the pitch shift
// effect; the tuner per frame; tempo detection on thirty seconds.
//
// real_time_factor = seconds of audio processed per second of computing.

#include "SignalCore/Analysis/QuendraFFT.h"
#include "SignalCore/Analysis/Tuner.h"
#include "SignalCore/EffectFramework/PitchShift.h"
#include "SignalCore/PitchTime/NSDF_PitchDetector.h"
#include "SignalCore/PitchTime/PitchAdapter.h"
#include "SignalCore/PitchTime/TempoDetection.h"
#include "SignalCore/PitchTime/tests/PitchTestSignals.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
constexpr int kBlock = 512;

const std::vector<float>& Material() {
    static const std::vector<float> tone = PitchTest::HarmonicTone(196.0, kRate, kRate * 4, 8, 0.4);
    return tone;
}

void RealTimeFactor(benchmark::State& state, double secondsPerIteration) {
    state.counters["real_time_factor"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * secondsPerIteration, benchmark::Counter::kIsRate);
}

// The streaming road at speed 1.25 for algorithms with a speed, the
// real-time in-place road for the others.
void Adapter(benchmark::State& state) {
    const int id = static_cast<int>(state.range(0));
    std::unique_ptr<PitchAdapter> adapter(
        PitchAdapter::CreateAdapter(static_cast<Quendra::PitchAdapterAlgorithmId>(id)));
    if (!adapter) {
        state.SkipWithError("no adapter for this algorithm");
        return;
    }
    adapter->SetChannelsNum(2);
    adapter->SetSamplingFrequency(kRate);
    adapter->SetMaximumFramesPerBuffer(kBlock);
    adapter->SetFFTSize(3);
    adapter->SetQuality(id == 0 ? 2 : 10);
    adapter->CookFactors();
    const bool hasSpeed = id == 1 || (id >= 3 && id <= 6);
    adapter->SetSpeed(hasSpeed ? 1.25f : 1.0f);
    adapter->SetTranspose(7.0f);
    std::vector<float> l(kBlock), r(kBlock);
    std::vector<float> receivedL(kBlock * 4), receivedR(kBlock * 4);
    const std::vector<float>& tone = Material();
    size_t at = 0;
    for (auto _ : state) {
        std::copy(tone.begin() + static_cast<long>(at), tone.begin() + static_cast<long>(at) + kBlock,
                  l.begin());
        std::copy(l.begin(), l.end(), r.begin());
        at = (at + kBlock) % (tone.size() - kBlock);
        float* p[2] = {l.data(), r.data()};
        if (hasSpeed) {
            benchmark::DoNotOptimize(adapter->ProcessBatchInPlace(p, kBlock));
        } else {
            adapter->ProcessInPlace(p, kBlock);
        }
        benchmark::ClobberMemory();
    }
    state.SetLabel(PitchAdapterInfo::GetPitchAdapters()[static_cast<size_t>(id)]->name);
    RealTimeFactor(state, static_cast<double>(kBlock) / kRate);
}
BENCHMARK(Adapter)->DenseRange(0, 6)->Unit(benchmark::kMicrosecond);

// The command-line tools on four seconds of the same material (their file
// reading and writing included).
void Tool(benchmark::State& state, const std::string& name, const std::string& arguments) {
    if (!PitchTest::ToolAvailable(name.c_str())) {
        state.SkipWithError((name + " is not installed").c_str());
        return;
    }
    const std::string in = "/tmp/quendra_bench_pitch_in.wav";
    const std::string out = "/tmp/quendra_bench_pitch_out.wav";
    std::vector<float> stereo;
    PitchTest::WriteWav(in, Material(), kRate);
    const std::string command = name + " " + arguments + " " + in + " " + out + " >/dev/null 2>&1";
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::system(command.c_str()));
    }
    RealTimeFactor(state, static_cast<double>(Material().size()) / kRate);
}
BENCHMARK_CAPTURE(Tool, rubberband_faster, std::string("rubberband"), std::string("-t 0.8 -p 7"))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tool, rubberband_finer, std::string("rubberband"), std::string("-3 -t 0.8 -p 7"))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Tool, soundstretch, std::string("soundstretch"), std::string("-tempo=+25 -pitch=+7"))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void PerSample(benchmark::State& state, int samplesPerIteration) {
    state.counters["ns_per_sample"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * samplesPerIteration * 1e-9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void NsdfDetector(benchmark::State& state) {
    psola::NSDF_PitchDetector<float> detector;
    detector.initDetector();
    detector.setSampleRate(kRate);
    const std::vector<float>& tone = Material();
    size_t at = 0;
    for (auto _ : state) {
        for (int i = 0; i < kBlock; ++i) {
            benchmark::DoNotOptimize(detector.processSample(tone[at + static_cast<size_t>(i)]));
        }
        at = (at + kBlock) % (tone.size() - kBlock);
    }
    PerSample(state, kBlock);
}
BENCHMARK(NsdfDetector);

void PitchShiftEffect(benchmark::State& state) {
    Quendra::DSP::PitchShift effect;
    effect.SetPreset(0);
    effect.DoSetParamPlain(2, static_cast<float>(state.range(0)), true);
    effect.DoSetParamPlain(0, 43000.0f, true);
    effect.DoSetParamPlain(1, 43000.0f, true);
    effect.SetMaximumFramesPerBuffer(kBlock);
    tWAVEFORMATEX format = Quendra::DSP::DefaultEffectFormat();
    format.nSamplesPerSec = kRate;
    format.nChannels = 2;
    format.wBitsPerSample = 64;
    effect.SetNeedsCook();
    std::vector<double> l(kBlock), r(kBlock);
    const std::vector<float>& tone = Material();
    size_t at = 0;
    Quendra::DSP::ProcessFlags flags{};
    for (auto _ : state) {
        std::copy(tone.begin() + static_cast<long>(at), tone.begin() + static_cast<long>(at) + kBlock,
                  l.begin());
        std::copy(l.begin(), l.end(), r.begin());
        at = (at + kBlock) % (tone.size() - kBlock);
        double* p[2] = {l.data(), r.data()};
        effect.ProcessNoninterleaved(p, kBlock, &format, flags);
    }
    PerSample(state, kBlock * 2);
}
BENCHMARK(PitchShiftEffect)->Arg(1)->Arg(3)->Arg(4)->Arg(5)->Arg(6);

// One analyser frame through the tuner's default method and through the
// harmonic spectrum estimate on magnitudes, as the NSDF detector asks.
void TunerFrame(benchmark::State& state) {
    const int size = 8192;
    const std::vector<float>& tone = Material();
    std::vector<double> re(size, 0.0), im(size, 0.0);
    for (int i = 0; i < size / 2; ++i) {
        re[static_cast<size_t>(i)] =
            tone[static_cast<size_t>(i)] * (0.5 - 0.5 * std::cos(2.0 * M_PI * i / (size / 2)));
    }
    Quendra::DSP::QuendraFFT fft;
    fft.Allocate(size, 0);
    Quendra::DSP::Vdsp::DSPDoubleSplitComplex split{re.data(), im.data()};
    Quendra::DSP::Vdsp::fft_zipD(fft.setupD, &split, 1, 13, Quendra::DSP::Vdsp::kFFTDirection_Forward);
    std::vector<float> power(size / 2);
    VectorDataForFFT bins(size);
    for (int k = 0; k < size; ++k) {
        if (k < size / 2) {
            power[static_cast<size_t>(k)] =
                static_cast<float>(re[static_cast<size_t>(k)] * re[static_cast<size_t>(k)] +
                                   im[static_cast<size_t>(k)] * im[static_cast<size_t>(k)]);
        }
        bins[static_cast<size_t>(k)] = {static_cast<float>(re[static_cast<size_t>(k)]),
                                        static_cast<float>(im[static_cast<size_t>(k)])};
    }
    Tuner::tunerTechnique = static_cast<int>(state.range(0));
    Tuner tuner;
    float nudge = 0.0f;
    for (auto _ : state) {
        power[0] = (nudge += 1.0f); // defeats the unchanged-frame shortcut
        tuner.Tune(power, &bins, size, 1024, size / 2, kRate, true, false);
        benchmark::DoNotOptimize(tuner.frequency);
    }
    Tuner::tunerTechnique = 1;
}
BENCHMARK(TunerFrame)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// Thirty seconds of a 128 BPM kick loop at 22050 Hz, as the engine hands
// an audio file to the background detection.
void DetectBpm(benchmark::State& state) {
    const int rate = 22050;
    std::vector<float> loop(static_cast<size_t>(rate * 30), 0.0f);
    const double period = 60.0 / 128.0;
    for (double at = 0.1; at < 30.0; at += period) {
        const size_t start = static_cast<size_t>(at * rate);
        for (int i = 0; i < rate / 5 && start + static_cast<size_t>(i) < loop.size(); ++i) {
            const double t = static_cast<double>(i) / rate;
            loop[start + static_cast<size_t>(i)] +=
                static_cast<float>(std::exp(-t * 18.0) * std::sin(2.0 * M_PI * 60.0 * t));
        }
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(DoDetectBpm(loop, static_cast<int>(loop.size()), rate));
    }
}
BENCHMARK(DetectBpm)->Unit(benchmark::kMillisecond);

} // namespace
