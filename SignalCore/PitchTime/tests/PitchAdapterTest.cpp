#include "SignalCore/PitchTime/PitchAdapter.h"
#include "SignalCore/PitchTime/PitchAdapterPhaseVocoder.h"
#include "SignalCore/PitchTime/PitchAdapterPsola.h"
#include "SignalCore/PitchTime/PitchAdapterQuendraOld.h"
#include "SignalCore/PitchTime/PitchAdapterRubberband.h"
#include "SignalCore/PitchTime/PitchAdapterSoundTouch.h"
#include "SignalCore/PitchTime/tests/PitchTestSignals.h"

#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

using namespace PitchTest;
using Quendra::PitchAdapterAlgorithmId;

namespace {

// Records the pitch factors the base class hands to SetPitch.
class RecordingAdapter : public PitchAdapter {
public:
    std::vector<std::pair<int, float>> calls;
    void SetSamplingFrequency(int) override {}
    int SetPitch(int channel, float factor) override {
        calls.emplace_back(channel, factor);
        return 0;
    }
    void ProcessInPlace(float**, int) override {}
    void ProcessInPlace(double**, int) override {}
    void ProcessInPlaceInterleaved(float*, int) override {}
    void ProcessInPlaceInterleaved(double*, int) override {}
    int ProcessBatchInPlace(float**, int) override { return 0; }
    int ProcessBatchInPlaceInterleaved(float*, int) override { return 0; }
    int ProcessBatchInPlaceInterleaved(double*, int) override { return 0; }
    int ProcessBatchInPlace(double**, int) override { return 0; }
    int ReceiveSamples(float**, int) override { return 0; }
    int ReceiveSamples(double**, int) override { return 0; }
};

std::unique_ptr<PitchAdapter> Make(int id) {
    return std::unique_ptr<PitchAdapter>(
        PitchAdapter::CreateAdapter(static_cast<PitchAdapterAlgorithmId>(id)));
}

// The queue-based adapters, configured as the pitch shift effect does.
std::unique_ptr<PitchAdapter> Configured(int id, int channels, int rate, bool offline, int maxBlock = 4096) {
    auto adapter = Make(id);
    adapter->SetOffline(offline);
    adapter->SetChannelsNum(channels);
    adapter->SetSamplingFrequency(rate);
    adapter->SetMaximumFramesPerBuffer(maxBlock);
    adapter->SetQuality(10);
    adapter->CookFactors();
    return adapter;
}

const char* Name(int id) {
    return PitchAdapterInfo::GetPitchAdapters()[static_cast<size_t>(id)]->name.c_str();
}

// Runs a mono signal through the real-time road in blocks.
std::vector<float> RunInPlace(PitchAdapter& adapter, std::vector<float> x, int block) {
    for (std::size_t at = 0; at < x.size(); at += static_cast<std::size_t>(block)) {
        const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(block), x.size() - at));
        float* planes[1] = {x.data() + at};
        adapter.ProcessInPlace(planes, n);
    }
    return x;
}

// Receives everything the adapter reports available.
void Drain(PitchAdapter& adapter, std::vector<float>& out) {
    while (int available = adapter.GetNumSamplesAvailable()) {
        std::vector<float> got(static_cast<std::size_t>(available));
        float* planes[1] = {got.data()};
        const int n = adapter.ReceiveSamples(planes, available);
        if (n <= 0) {
            break;
        }
        out.insert(out.end(), got.begin(), got.begin() + n);
    }
}

// Whole-signal roads that end with Flush: mono blocks of 4096 through the
// batch road, or put (the last block marked final), then everything the
// adapter reports available after the flush.
enum class Feed { kBatch, kPutFinal };

std::vector<float> RunStreaming(PitchAdapter& adapter, const std::vector<float>& x, Feed feed) {
    std::vector<float> out;
    std::vector<float> block(4096);
    if (feed == Feed::kPutFinal) {
        // The offline engine studies the whole input first.
        for (std::size_t at = 0; at < x.size(); at += block.size()) {
            const int n = static_cast<int>(std::min(block.size(), x.size() - at));
            std::copy(x.begin() + static_cast<std::ptrdiff_t>(at),
                      x.begin() + static_cast<std::ptrdiff_t>(at) + n, block.begin());
            adapter.Study(block.data(), n, at + static_cast<std::size_t>(n) >= x.size());
        }
    }
    for (std::size_t at = 0; at < x.size(); at += block.size()) {
        const int n = static_cast<int>(std::min(block.size(), x.size() - at));
        std::copy(x.begin() + static_cast<std::ptrdiff_t>(at),
                  x.begin() + static_cast<std::ptrdiff_t>(at) + n, block.begin());
        if (feed == Feed::kBatch) {
            float* planes[1] = {block.data()};
            const int k = adapter.ProcessBatchInPlace(planes, n);
            out.insert(out.end(), block.begin(), block.begin() + std::max(k, 0));
        } else {
            adapter.PutSamplesInterleaved(block.data(), n, at + static_cast<std::size_t>(n) >= x.size());
            Drain(adapter, out);
        }
    }
    adapter.Flush();
    Drain(adapter, out);
    return out;
}

} // namespace

TEST(PitchAdapterRegistry, SevenAlgorithmsInIdOrderWithTheirLists) {
    const auto list = PitchAdapterInfo::GetPitchAdapters();
    ASSERT_EQ(list.size(), 7u);
    const char* names[] = {"Classic",
                           "Default",
                           "Phazed",
                           "Melodic",
                           "Percussive",
                           "Vocal (preserves formant)",
                           "Single melodic line (preserves formant)"};
    for (int id = 0; id < 7; ++id) {
        EXPECT_EQ(list[static_cast<size_t>(id)]->GetID(), id);
        EXPECT_EQ(list[static_cast<size_t>(id)]->name, names[id]);
        EXPECT_EQ(list[static_cast<size_t>(id)]->GetQualities().size(), id == 0 ? 14u : 10u);
        EXPECT_EQ(list[static_cast<size_t>(id)]->GetFFTSizes().size(), id == 0 ? 6u : 0u);
    }
    EXPECT_EQ(PitchAdapterInfo::OldQuendra->GetFFTSizes().back(), 8192);
    EXPECT_EQ(PitchAdapterInfo::OldQuendra->GetQualities().back(), 32);
    EXPECT_EQ(PitchAdapterInfo::SoundTouch->GetQualities().back(), 9);

    const auto shown = GetPitchAdapterPresets(true);
    ASSERT_EQ(shown.size(), 6u);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(shown[static_cast<size_t>(i)].first, i + 1);
        EXPECT_EQ(shown[static_cast<size_t>(i)].second, names[i + 1]);
    }
    const auto all = GetPitchAdapterPresets(false);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[0].first, 0);
    EXPECT_EQ(all[0].second, "Classic");
}

TEST(PitchAdapterRegistry, CreationByIdClampsIntoTheRegistry) {
    struct Case {
        int id;
        const std::type_info& type;
        int rubberBandId;
    };
    const Case cases[] = {
        {-5, typeid(PitchAdapterQuendraOld), -1}, {0, typeid(PitchAdapterQuendraOld), -1},
        {1, typeid(PitchAdapterSoundTouch), -1},  {2, typeid(PitchAdapterPhaseVocoder), -1},
        {3, typeid(PitchAdapterRubberband), 3},   {4, typeid(PitchAdapterRubberband), 4},
        {5, typeid(PitchAdapterRubberband), 5},
    };
    for (const Case& c : cases) {
        auto adapter = Make(c.id);
        ASSERT_NE(adapter, nullptr) << c.id;
        EXPECT_EQ(typeid(*adapter), c.type) << c.id;
        if (c.rubberBandId >= 0) {
            EXPECT_EQ(static_cast<PitchAdapterRubberband&>(*adapter).AlgorithmId(), c.rubberBandId);
        }
    }
    // A description that is not one of the registered ones gives no adapter.
    struct Foreign : PitchAdapterInfo {
        Foreign() : PitchAdapterInfo("Default") {}
        Quendra::PitchAdapterAlgorithmId GetID() const override { return Quendra::kPitchAlgorithmSoundTouch; }
        std::vector<int> GetFFTSizes() override { return {}; }
        std::vector<int> GetQualities() override { return {}; }
    } foreign;
    EXPECT_EQ(PitchAdapter::CreateAdapter(&foreign), nullptr);
    EXPECT_EQ(PitchAdapter::CreateAdapter(static_cast<const PitchAdapterInfo*>(nullptr)), nullptr);
}

TEST(PitchAdapterRegistry, TransposeSetsOneFactorOnEveryChannel) {
    const std::pair<float, double> cases[] = {{12.0f, 2.0},      {-12.0f, 0.5},  {0.5f, 1.0293022},
                                              {7.0f, 1.4983071}, {-24.0f, 0.25}, {0.0f, 1.0}};
    for (auto [semitones, factor] : cases) {
        RecordingAdapter adapter;
        adapter.channelsNum = 3;
        adapter.SetTranspose(semitones);
        ASSERT_EQ(adapter.calls.size(), 3u) << semitones;
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(adapter.calls[static_cast<size_t>(c)].first, c);
            EXPECT_NEAR(adapter.calls[static_cast<size_t>(c)].second, factor, factor * 2e-6) << semitones;
        }
    }
    RecordingAdapter none;
    none.SetTranspose(5.0f);
    EXPECT_TRUE(none.calls.empty());
}

TEST(PitchAdapterRegistry, LibraryWideSettings) {
    EXPECT_FALSE(IsSoundtouchPreventClickMode());
    const std::int64_t before = shortFaderNumSamples.load();
    SetShortFaderNumSamples(256);
    EXPECT_EQ(shortFaderNumSamples.load(), 256);
    SetShortFaderNumSamples(before);
    auto soundTouch = Make(1);
    auto melodic = Make(3);
    EXPECT_FALSE(soundTouch->SoundTouchMacroIsActive());
    EXPECT_EQ(melodic->GetSoundTouchAAFilterLenght(), 0);
    soundTouch->SetQuality(5);
    EXPECT_EQ(soundTouch->GetSoundTouchAAFilterLenght(), 64);
    soundTouch->SetQuality(10);
    EXPECT_EQ(soundTouch->GetSoundTouchAAFilterLenght(), 128);
    soundTouch->SetQuality(0);
    EXPECT_EQ(soundTouch->GetSoundTouchAAFilterLenght(), 32);
}

// After a flush the whole-signal roads deliver exactly input / speed
// frames (SoundTouch adds its anti-alias filter's tail at slow speeds),
// whatever the pitch, offline and in real time.
TEST(PitchAdapterStreaming, FlushedStreamDeliversInputLengthOverSpeed) {
    const int rate = 44100;
    const std::vector<float> input = HarmonicTone(220.0, rate, 30000);
    struct Road {
        int id;
        bool offline;
        Feed feed;
    };
    // Rubber Band's faster engine (Percussive) is left out in real time: when
    // its output buffer fills it stops taking input (see the closing note).
    const Road roads[] = {{1, true, Feed::kBatch},    {1, false, Feed::kBatch},   {3, true, Feed::kPutFinal},
                          {4, true, Feed::kPutFinal}, {5, true, Feed::kPutFinal}, {3, false, Feed::kBatch},
                          {5, false, Feed::kBatch}};
    for (const Road& road : roads) {
        const std::pair<float, float> settings[] = {{0.5f, -24.0f}, {0.5f, 7.0f},    {0.75f, 0.0f},
                                                    {1.0f, 24.0f},  {1.25f, -12.0f}, {2.0f, 24.0f}};
        for (auto [speed, semitones] : settings) {
            {
                auto adapter = Configured(road.id, 1, rate, road.offline);
                adapter->SetSpeed(speed);
                adapter->SetTranspose(semitones);
                const std::vector<float> out = RunStreaming(*adapter, input, road.feed);
                int expected = static_cast<int>(input.size() / static_cast<double>(speed));
                if (road.id == 1 && speed < 1.0f) {
                    expected += static_cast<int>(std::ceil(64.0f / speed) - 64.0f);
                }
                EXPECT_EQ(static_cast<int>(out.size()), expected)
                    << Name(road.id) << (road.offline ? " offline" : " real time") << " speed " << speed
                    << " semitones " << semitones;
            }
        }
    }
}

// Every batch road (float or double, planar or interleaved, stereo): the
// frames the batch calls return plus those received after the flush add up
// to the input length at speed 1, and carry the input's content.
TEST(PitchAdapterStreaming, BatchRoadsAndFlushAddUpToTheInput) {
    const int rate = 48000;
    const int frames = 24000;
    const int block = 1000;
    const std::vector<float> left = Sine(440.0, rate, frames);
    const std::vector<float> right = Sine(660.0, rate, frames);
    enum Road { kFloatPlanar, kDoublePlanar, kFloatInterleaved, kDoubleInterleaved };
    for (int id : {1, 3, 4}) {
        for (Road road : {kFloatPlanar, kDoublePlanar, kFloatInterleaved, kDoubleInterleaved}) {
            // The offline Rubber Band engine ends only on a final put.
            auto adapter = Configured(id, 2, rate, id == 1, block);
            adapter->SetSpeed(1.0f);
            std::vector<float> outLeft;
            for (int at = 0; at < frames; at += block) {
                std::vector<float> l(left.begin() + at, left.begin() + at + block);
                std::vector<float> r(right.begin() + at, right.begin() + at + block);
                std::vector<double> dl(l.begin(), l.end()), dr(r.begin(), r.end());
                std::vector<float> fi(static_cast<size_t>(block) * 2);
                std::vector<double> di(static_cast<size_t>(block) * 2);
                for (int f = 0; f < block; ++f) {
                    fi[static_cast<size_t>(2 * f)] = l[static_cast<size_t>(f)];
                    fi[static_cast<size_t>(2 * f + 1)] = r[static_cast<size_t>(f)];
                    di[static_cast<size_t>(2 * f)] = l[static_cast<size_t>(f)];
                    di[static_cast<size_t>(2 * f + 1)] = r[static_cast<size_t>(f)];
                }
                int k = 0;
                switch (road) {
                case kFloatPlanar: {
                    float* p[2] = {l.data(), r.data()};
                    k = adapter->ProcessBatchInPlace(p, block);
                    break;
                }
                case kDoublePlanar: {
                    double* p[2] = {dl.data(), dr.data()};
                    k = adapter->ProcessBatchInPlace(p, block);
                    l.assign(dl.begin(), dl.end());
                    break;
                }
                case kFloatInterleaved:
                    k = adapter->ProcessBatchInPlaceInterleaved(fi.data(), block);
                    for (int f = 0; f < std::max(k, 0); ++f) {
                        l[static_cast<size_t>(f)] = fi[static_cast<size_t>(2 * f)];
                    }
                    break;
                case kDoubleInterleaved:
                    k = adapter->ProcessBatchInPlaceInterleaved(di.data(), block);
                    for (int f = 0; f < std::max(k, 0); ++f) {
                        l[static_cast<size_t>(f)] = static_cast<float>(di[static_cast<size_t>(2 * f)]);
                    }
                    break;
                }
                ASSERT_LE(k, block);
                outLeft.insert(outLeft.end(), l.begin(), l.begin() + std::max(k, 0));
            }
            adapter->Flush();
            while (int available = adapter->GetNumSamplesAvailable()) {
                std::vector<double> a(static_cast<size_t>(available)), b(static_cast<size_t>(available));
                double* p[2] = {a.data(), b.data()};
                const int got = adapter->ReceiveSamples(p, available);
                if (got <= 0) {
                    break;
                }
                outLeft.insert(outLeft.end(), a.begin(), a.begin() + got);
            }
            EXPECT_EQ(static_cast<int>(outLeft.size()), frames) << Name(id) << " road " << road;
            const double hz = AutocorrelationFrequency(outLeft, rate, 8000, 8192);
            EXPECT_NEAR(Cents(hz, 440.0), 0.0, 3.0) << Name(id) << " road " << road;
        }
    }
}

// A sine on the real-time road lands on its target pitch at every sample
// rate and block size.
TEST(PitchAdapterShift, SinesLandOnTheTargetPitch) {
    struct Case {
        int rate;
        int block;
        float semitones;
    };
    const Case cases[] = {{44100, 512, 7.0f}, {48000, 64, -12.0f}, {96000, 1000, 5.0f}, {48000, 256, 12.0f}};
    for (int id : {1, 3, 4, 5}) {
        for (const Case& c : cases) {
            auto adapter = Configured(id, 1, c.rate, false, c.block);
            adapter->SetTranspose(c.semitones);
            const double source = 330.0;
            const std::vector<float> out = RunInPlace(*adapter, Sine(source, c.rate, c.rate * 2), c.block);
            const double target = source * std::pow(2.0, c.semitones / 12.0);
            const double hz = AutocorrelationFrequency(out, c.rate, out.size() / 2, 8192);
            // Formant preservation tilts a lone sine's spectrum a little.
            EXPECT_NEAR(Cents(hz, target), 0.0, id == 5 ? 8.0 : 3.0)
                << Name(id) << " at " << c.rate << " block " << c.block << " " << c.semitones;
        }
    }
}

TEST(PitchAdapterShift, HarmonicTonesKeepTheirFundamentalOnTarget) {
    const int rate = 48000;
    for (int id : {1, 3, 5}) {
        for (float semitones : {-7.0f, 4.0f}) {
            auto adapter = Configured(id, 1, rate, false, 480);
            adapter->SetTranspose(semitones);
            const std::vector<float> out = RunInPlace(*adapter, HarmonicTone(196.0, rate, rate * 3 / 2), 480);
            const double target = 196.0 * std::pow(2.0, semitones / 12.0);
            const double hz = AutocorrelationFrequency(out, rate, out.size() / 2, 8192);
            EXPECT_NEAR(Cents(hz, target), 0.0, 5.0) << Name(id) << " " << semitones;
        }
    }
}

// The real-time road's output lags its input by the latency the adapter
// reports: a tone switched on at a known frame comes out that many frames
// later.
TEST(PitchAdapterLatency, ReportedLatencyIsTheMeasuredDelay) {
    for (int rate : {44100, 48000, 96000}) {
        for (int id : {1, 3, 4, 5}) {
            const int block = 256;
            auto adapter = Configured(id, 1, rate, false, block);
            const int latency = adapter->SetPitch(0, 1.0f);
            EXPECT_EQ(latency, adapter->GetLatency());
            const int onset = rate / 2;
            std::vector<float> x(static_cast<size_t>(rate * 2), 0.0f);
            const std::vector<float> tone = Sine(500.0, rate, rate);
            std::copy(tone.begin(), tone.end(), x.begin() + onset);
            const std::vector<float> out = RunInPlace(*adapter, x, block);
            int first = -1;
            for (size_t i = 0; i < out.size(); ++i) {
                if (std::fabs(out[i]) > 0.25f) {
                    first = static_cast<int>(i);
                    break;
                }
            }
            ASSERT_GE(first, 0) << Name(id);
            // The tone reaches a quarter amplitude within a few of its
            // cycles after the onset passes through.
            const int measured = first - onset;
            EXPECT_NEAR(measured, latency, rate / 500 * 3) << Name(id) << " at " << rate;
        }
    }
}

TEST(PitchAdapterSoundTouch, RefusedSampleRatePassesAudioThrough) {
    auto adapter = Configured(1, 1, 250000, false);
    auto& soundTouch = static_cast<PitchAdapterSoundTouch&>(*adapter);
    EXPECT_TRUE(soundTouch.IsPassThrough());
    EXPECT_EQ(adapter->GetLatency(), 0);
    adapter->SetTranspose(7.0f);
    const std::vector<float> x = Sine(1000.0, 250000, 4096);
    const std::vector<float> out = RunInPlace(*adapter, x, 512);
    EXPECT_EQ(out, x);
    // And a usable rate brings the engine back.
    adapter->SetSamplingFrequency(48000);
    EXPECT_FALSE(soundTouch.IsPassThrough());
    EXPECT_GT(adapter->GetLatency(), 0);
}

TEST(PitchAdapterSoundTouch, CrossOverOnlyWhenThePitchCrossesUnity) {
    struct Case {
        float before, after;
        bool crosses;
    };
    const Case cases[] = {{0.8f, 1.2f, true}, {1.1f, 1.2f, false}, {1.2f, 1.0f, false}, {1.5f, 0.5f, true}};
    for (const Case& c : cases) {
        auto adapter = Configured(1, 2, 44100, false, 512);
        auto& soundTouch = static_cast<PitchAdapterSoundTouch&>(*adapter);
        adapter->SetPitch(0, c.before);
        std::vector<float> l = Sine(300.0, 44100, 512), r = l;
        for (int i = 0; i < 40; ++i) {
            float* p[2] = {l.data(), r.data()};
            adapter->ProcessInPlace(p, 512);
        }
        adapter->SetPitch(0, c.after);
        EXPECT_EQ(soundTouch.CrossFader().active, c.crosses) << c.before << " -> " << c.after;
        EXPECT_EQ(soundTouch.CrossFader().lastPitch, c.after);
    }
    auto adapter = Configured(1, 2, 44100, false);
    auto& soundTouch = static_cast<PitchAdapterSoundTouch&>(*adapter);
    EXPECT_EQ(adapter->SetPitch(1, 2.0f), adapter->GetLatency());
    EXPECT_EQ(soundTouch.CrossFader().lastPitch, 1.0f);
    adapter->SetPitch(0, 0.01f);
    EXPECT_EQ(soundTouch.EnginePitchForTest(), 0.02f);
    EXPECT_EQ(soundTouch.CrossFader().lastPitch, 0.01f);
    adapter->SetPitch(0, NAN);
    EXPECT_EQ(soundTouch.CrossFader().lastPitch, 0.01f);
}

// A block short of output begins with exact silence and ends with what
// the engine had, on the planar and interleaved double roads alike.
TEST(PitchAdapterSoundTouch, BlocksShortOfOutputStartWithSilence) {
    auto adapter = Configured(1, 1, 44100, false);
    std::vector<float> x = Sine(440.0, 44100, 512);
    float* p[1] = {x.data()};
    adapter->ProcessInPlace(p, 512);
    for (float v : x) {
        EXPECT_EQ(v, 0.0f);
    }
    auto stereo = Configured(1, 2, 44100, false);
    std::vector<double> interleaved(1024, 0.5);
    stereo->ProcessInPlaceInterleaved(interleaved.data(), 512);
    for (double v : interleaved) {
        EXPECT_EQ(v, 0.0);
    }
    // Once the engine holds output, a block is filled to its end.
    std::vector<float> steady;
    auto mono = Configured(1, 1, 44100, false);
    steady = RunInPlace(*mono, Sine(440.0, 44100, 44100), 512);
    EXPECT_GT(Rms(steady, steady.size() - 512, steady.size()), 0.3);
}

TEST(PitchAdapterRubberband, EngineOptionsAndConfigurationEdges) {
    EXPECT_EQ(PitchAdapterRubberband::EngineOptions(Quendra::kPitchAlgorithmRubberBandMelodic), 0x24000000);
    EXPECT_EQ(PitchAdapterRubberband::EngineOptions(Quendra::kPitchAlgorithmRubberBandPercussive),
              0x04102000);
    EXPECT_EQ(PitchAdapterRubberband::EngineOptions(Quendra::kPitchAlgorithmRubberBandVocal), 0x25000000);
    EXPECT_EQ(PitchAdapterRubberband::EngineOptions(Quendra::kPitchAlgorithmSoundTouch), 0x04000000);

    PitchAdapterRubberband adapter(Quendra::kPitchAlgorithmRubberBandPercussive);
    adapter.SetChannelsNum(2);
    adapter.SetSamplingFrequency(48000);
    EXPECT_GT(adapter.GetLatency(), 0);
    adapter.SetSpeed(2.0f);
    EXPECT_DOUBLE_EQ(adapter.EngineTimeRatio(), 0.5);
    adapter.SetSamplingFrequency(44100);
    EXPECT_DOUBLE_EQ(adapter.EngineTimeRatio(), 1.0);
    EXPECT_EQ(adapter.SetPitch(1, 2.0f), adapter.GetLatency());
    EXPECT_DOUBLE_EQ(adapter.EnginePitchScale(), 1.0);
    adapter.SetPitch(0, 0.0f);
    EXPECT_NEAR(adapter.EnginePitchScale(), 0.02, 1e-7);
    adapter.SetPitch(0, INFINITY);
    EXPECT_NEAR(adapter.EnginePitchScale(), 0.02, 1e-7);
    adapter.SetSpeed(NAN);
    EXPECT_DOUBLE_EQ(adapter.EngineTimeRatio(), 1.0);
}

// The offline batch road drops the engine's start delay: a tone that starts
// at frame 0 comes back starting at frame 0.
TEST(PitchAdapterRubberband, OfflineBatchOutputIsAlignedWithTheInput) {
    const int rate = 48000;
    auto adapter = Configured(4, 1, rate, true, 1024);
    std::vector<float> x(static_cast<size_t>(rate), 0.0f);
    const std::vector<float> tone = Sine(500.0, rate, rate / 2);
    const int onset = 10000;
    std::copy(tone.begin(), tone.end(), x.begin() + onset);
    std::vector<float> out;
    for (int at = 0; at < rate; at += 1024) {
        const int n = std::min(1024, rate - at);
        std::vector<float> b(x.begin() + at, x.begin() + at + n);
        float* p[1] = {b.data()};
        const int k = adapter->ProcessBatchInPlace(p, n);
        out.insert(out.end(), b.begin(), b.begin() + std::max(k, 0));
    }
    int first = -1;
    for (size_t i = 0; i < out.size(); ++i) {
        if (std::fabs(out[i]) > 0.25f) {
            first = static_cast<int>(i);
            break;
        }
    }
    ASSERT_GE(first, 0);
    EXPECT_NEAR(first, onset, rate / 500 * 3);
}

// No real-time road allocates once it has seen its largest block.
TEST(PitchAdapterAudioThread, RealTimeRoadsDoNotAllocateAfterTheFirstBlock) {
    const int block = 512;
    for (int id : {0, 1, 2, 3, 4, 5}) {
        auto adapter = Configured(id, 2, 48000, false, block);
        adapter->SetTranspose(7.0f);
        adapter->SetSpeed(1.0f);
        std::vector<float> l = Sine(300.0, 48000, block), r = l;
        std::vector<double> dl(l.begin(), l.end()), dr(r.begin(), r.end());
        float* p[2] = {l.data(), r.data()};
        double* dp[2] = {dl.data(), dr.data()};
        for (int i = 0; i < 200; ++i) {
            adapter->ProcessInPlace(p, block);
            adapter->ProcessInPlace(dp, block);
        }
        SCOPED_TRACE(Name(id));
        Quendra::Testing::NoAllocationScope audio;
        for (int i = 0; i < 50; ++i) {
            adapter->ProcessInPlace(p, block);
            adapter->ProcessInPlace(dp, block);
        }
    }
}

// SoundTouch and Rubber Band, driven through our adapters, agree with the
// libraries' own command-line tools on output length and pitch.
TEST(PitchAdapterTools, AdaptersAgreeWithTheCommandLineTools) {
    const int rate = 44100;
    const std::vector<float> input = Sine(330.0, rate, rate * 2);
    const std::string dir = ::testing::TempDir();
    const std::string in = dir + "/quendra_pitch_in.wav";
    WriteWav(in, input, rate);
    struct Case {
        int id;
        const char* tool;
        std::string command;
        float speed;
        float semitones;
    };
    const std::string out = dir + "/quendra_pitch_out.wav";
    const Case cases[] = {
        // soundstretch's rate is tape speed in percent; pitch in semitones.
        {1, "soundstretch", "soundstretch " + in + " " + out + " -rate=+25 -pitch=+7 >/dev/null 2>&1", 1.25f,
         7.0f},
        // rubberband's -t is the time ratio; -3 selects the finer engine.
        {3, "rubberband", "rubberband -3 -t 0.8 -p 7 " + in + " " + out + " >/dev/null 2>&1", 1.25f, 7.0f},
        {4, "rubberband", "rubberband -t 0.8 -p 7 " + in + " " + out + " >/dev/null 2>&1", 1.25f, 7.0f},
    };
    for (const Case& c : cases) {
        if (!ToolAvailable(c.tool)) {
            GTEST_SKIP() << c.tool << " is not installed";
        }
        std::remove(out.c_str());
        ASSERT_EQ(std::system(c.command.c_str()), 0) << c.command;
        const std::vector<float> theirs = ReadWav(out);
        ASSERT_FALSE(theirs.empty()) << c.command;

        auto adapter = Configured(c.id, 1, rate, true);
        adapter->SetSpeed(c.speed);
        adapter->SetTranspose(c.semitones);
        const std::vector<float> ours =
            RunStreaming(*adapter, input, c.id == 1 ? Feed::kBatch : Feed::kPutFinal);

        EXPECT_NEAR(static_cast<double>(ours.size()), static_cast<double>(theirs.size()),
                    theirs.size() * 0.01)
            << Name(c.id);
        // SoundTouch's rate raises the pitch with the speed.
        const double target = 330.0 * std::pow(2.0, c.semitones / 12.0) * (c.id == 1 ? c.speed : 1.0);
        const double oursHz = AutocorrelationFrequency(ours, rate, ours.size() / 3, 8192);
        const double theirsHz = AutocorrelationFrequency(theirs, rate, theirs.size() / 3, 8192);
        // The faster engine's short window with independent phases lets a
        // lone sine wander by some cents, ours and the tool's alike.
        const double cents = c.id == 4 ? 12.0 : 5.0;
        EXPECT_NEAR(Cents(oursHz, target), 0.0, cents) << Name(c.id);
        EXPECT_NEAR(Cents(oursHz, theirsHz), 0.0, cents) << Name(c.id);
    }
}

// The Classic shifter: one frame minus one hop of delay, a pitch that
// approaches its setting by 60 % per block, and sines on target.
TEST(PitchAdapterClassic, DelaySmoothingAndPitch) {
    for (int rate : {44100, 48000, 96000}) {
        PitchAdapterQuendraOld adapter;
        adapter.SetChannelsNum(1);
        adapter.SetSamplingFrequency(rate);
        adapter.SetPitch(0, 1.0f);
        adapter.SetFFTSize(3); // 2048
        adapter.SetQuality(2); // overlap 4
        adapter.CookFactors();
        EXPECT_EQ(adapter.Channel(0).stepSize, 512);
        EXPECT_EQ(adapter.Channel(0).inFifoLatency, 1536);
        const std::vector<float> in = Sine(440.0, rate, rate * 2);
        // The first hop comes from the emptied output queue; at unison the
        // tone keeps its frequency. Its phase is resynthesised, and the
        // window's two neighbouring bins add in phase with the centre one:
        // at overlap 4 the level comes out 1.5 times the input's.
        const std::vector<float> y = RunInPlace(adapter, in, 512);
        for (int i = 0; i < 512; ++i) {
            ASSERT_EQ(y[static_cast<size_t>(i)], 0.0f);
        }
        EXPECT_NEAR(Cents(AutocorrelationFrequency(y, rate, static_cast<size_t>(rate), 8192), 440.0), 0.0,
                    1.0);
        EXPECT_NEAR(Rms(y, static_cast<size_t>(rate), y.size()) / Rms(in, 0, in.size()), 1.5, 0.02) << rate;
    }
    PitchAdapterQuendraOld adapter;
    adapter.SetChannelsNum(2);
    adapter.SetSamplingFrequency(48000);
    adapter.SetFFTSize(4); // 4096
    adapter.SetQuality(4); // overlap 6
    adapter.CookFactors();
    adapter.SetPitch(0, 2.0f);
    adapter.SetPitch(1, 0.5f);
    std::vector<float> l = Sine(300.0, 48000, 48000 * 2), r = l;
    float* first[2] = {l.data(), r.data()};
    adapter.ProcessInPlace(first, 256);
    EXPECT_FLOAT_EQ(adapter.Channel(0).smoothedPitch, 1.6f);
    EXPECT_FLOAT_EQ(adapter.Channel(1).smoothedPitch, 0.7f);
    float* second[2] = {l.data() + 256, r.data() + 256};
    adapter.ProcessInPlace(second, 256);
    EXPECT_FLOAT_EQ(adapter.Channel(0).smoothedPitch, 1.84f);
    for (size_t at = 512; at + 512 <= l.size(); at += 512) {
        float* p[2] = {l.data() + at, r.data() + at};
        adapter.ProcessInPlace(p, 512);
    }
    EXPECT_NEAR(Cents(AutocorrelationFrequency(l, 48000, 48000, 8192), 600.0), 0.0, 5.0);
    EXPECT_NEAR(Cents(AutocorrelationFrequency(r, 48000, 48000, 8192, 60.0), 150.0), 0.0, 5.0);
    // Double and interleaved roads do not process.
    std::vector<double> d(64, 0.25);
    double* dp[2] = {d.data(), d.data()};
    adapter.ProcessInPlace(dp, 64);
    EXPECT_EQ(d, std::vector<double>(64, 0.25));
    EXPECT_EQ(adapter.ProcessBatchInPlaceInterleaved(d.data(), 32), 32);
    EXPECT_EQ(adapter.ReceiveSamples(dp, 32), 0);
}

// The phase vocoder: factors become resample lengths, the first frame of
// output is silent, and shifted tones land on target.
TEST(PitchAdapterPhaseVocoder, ResampleLengthsDelayAndPitch) {
    PitchAdapterPhaseVocoder adapter;
    adapter.SetChannelsNum(2);
    adapter.SetSamplingFrequency(48000);
    const std::pair<float, int> lengths[] = {{1.0f, 4096}, {2.0f, 2048}, {0.5f, 8192}};
    for (auto [factor, length] : lengths) {
        EXPECT_EQ(adapter.SetPitch(0, factor), 0);
        EXPECT_EQ(adapter.vocoders[0].resampleLength, length) << factor;
    }
    adapter.SetPitch(0, 1.5f);
    const double ratio = adapter.vocoders[0].pitchRatio;
    adapter.SetPitch(0, 1.50005f); // rounds to the same length
    EXPECT_EQ(adapter.vocoders[0].pitchRatio, ratio);
    adapter.SetTranspose(7.0f);
    EXPECT_NEAR(adapter.vocoders[1].pitchShiftSemitones, 7.0, 1e-4);

    for (int rate : {44100, 48000, 96000}) {
        for (float semitones : {-12.0f, 12.0f, 7.0f, -5.0f}) {
            PitchAdapterPhaseVocoder v;
            v.SetChannelsNum(1);
            v.SetSamplingFrequency(rate);
            v.SetTranspose(semitones);
            const std::vector<float> out = RunInPlace(v, Sine(330.0, rate, rate * 2), 500);
            for (int i = 0; i < 4096; ++i) {
                ASSERT_EQ(out[static_cast<size_t>(i)], 0.0f) << i;
            }
            // Frames of 4096 / ratio samples overlapping at a hop of 1024
            // leave a level ripple at other than octave ratios, which
            // misleads period estimates: the spectral peak gives the pitch.
            const double target = 330.0 * std::pow(2.0, semitones / 12.0);
            EXPECT_NEAR(Cents(SpectralPeakFrequency(out, rate, out.size() / 2, 16384, target), target), 0.0,
                        3.0)
                << rate << " " << semitones;
        }
    }
    std::vector<float> x(64, 0.25f);
    adapter.ProcessInPlaceInterleaved(x.data(), 32);
    EXPECT_EQ(x, std::vector<float>(64, 0.25f));
    float* p[2] = {x.data(), x.data() + 32};
    EXPECT_EQ(adapter.ReceiveSamples(p, 32), 0);
}
