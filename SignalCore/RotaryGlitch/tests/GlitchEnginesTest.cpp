#include "SignalCore/RotaryGlitch/GlitchEngines.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

using namespace Quendra::DSP::Glitch;
using Quendra::Testing::NoAllocationScope;

namespace {

// Runs a granular engine over a mono input (the same on both channels);
// returns the left output and the grain ages seen at each sample.
// The pad goes on at sample onFrom.
std::vector<float> RunGranular(GranularEngine& engine, const std::vector<float>& input,
                               std::vector<int>* ages = nullptr, std::size_t onFrom = 0) {
    std::vector<float> out(input.size());
    if (ages != nullptr) {
        ages->reserve(input.size());
    }
    NoAllocationScope audio;
    for (std::size_t n = 0; n < input.size(); ++n) {
        engine.BeginSample(n >= onFrom, static_cast<long long>(n));
        out[n] = engine.Process(0, input[n]);
        engine.Process(1, input[n]);
        if (ages != nullptr) {
            int age = -1;
            for (const auto& g : engine.Grains()) {
                age = g.active ? std::max(age, g.age) : age;
            }
            ages->push_back(age);
        }
        engine.Advance();
    }
    return out;
}

std::vector<float> Ramp(int n) {
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        x[static_cast<std::size_t>(i)] =
            std::sin(0.001f * static_cast<float>(i)) + 0.0001f * static_cast<float>(i % 7);
    }
    return x;
}

} // namespace

TEST(GlitchEngines, InterpolatedReadsStayInsideTheRing) {
    std::vector<float> ring(16);
    for (int i = 0; i < 16; ++i) {
        ring[static_cast<std::size_t>(i)] = static_cast<float>(i);
    }
    // Write index 10: a delay of 3 reads sample 7; a ramp is exact between samples.
    EXPECT_FLOAT_EQ(InterpolatedRead(ring, 16, 10, 3.0), 7.0f);
    EXPECT_FLOAT_EQ(InterpolatedRead(ring, 16, 10, 3.5), 6.5f);
    EXPECT_FLOAT_EQ(InterpolatedRead(ring, 16, 10, 0.5), 8.0f) << "below 2 reads at 2";
    EXPECT_FLOAT_EQ(InterpolatedRead(ring, 16, 10, 40.0), InterpolatedRead(ring, 16, 10, 13.0));
}

// Slices without jumps play the input 2 samples late; reversed slices from
// 2 samples back play it backwards.
TEST(GlitchEngines, SlicesPlayTheInputLateOrBackwards) {
    for (bool reversed : {false, true}) {
        GranularEngine engine;
        engine.Prepare(48000);
        auto& s = engine.Configure();
        s.sliceMode = true;
        s.grainLength = 4800;
        s.triggerPeriod = 4800;
        s.reverseProbability = reversed ? 1.0f : 0.0f;
        s.jumpProbability = 0.0f;
        s.mix = 1.0f;
        engine.SetRandomPan(false);
        const std::vector<float> input = Ramp(20000);
        std::vector<int> ages;
        const std::vector<float> out = RunGranular(engine, input, &ages);
        int checked = 0;
        for (std::size_t n = 4800; n < out.size(); ++n) {
            const int age = ages[n];
            if (age < 240 || age > 4560) {
                continue; // inside the slice's fades
            }
            const std::size_t source = reversed ? n - 2 - 2 * static_cast<std::size_t>(age) : n - 2;
            ASSERT_NEAR(out[n], input[source], 1e-5) << n << " age " << age;
            ++checked;
        }
        EXPECT_GT(checked, 10000);
    }
}

TEST(GlitchEngines, PitchModesDrawFromTheirScalesAndSeedsRepeat) {
    GranularEngine engine;
    engine.Prepare(48000);
    engine.Seed(5);
    auto& s = engine.Configure();
    s.pitchMode = 3; // harmony
    s.semitones = 12;
    s.triggerPeriod = 10;
    s.grainLength = 100;
    s.range = 2000;
    s.scatter = 1.0f;
    std::map<int, int> seen;
    for (int n = 0; n < 20000; ++n) {
        engine.BeginSample(true, n);
        engine.Process(0, 0.0f);
        engine.Process(1, 0.0f);
        engine.Advance();
        if (n % 10 == 0) {
            ++seen[engine.LastSemitones()];
        }
    }
    std::set<int> keys;
    for (const auto& [k, count] : seen) {
        keys.insert(k);
        EXPECT_GT(count, 2000 / 7 / 2) << "roughly uniform: " << k;
    }
    EXPECT_EQ(keys, (std::set<int>{-12, -7, -5, 0, 5, 7, 12}));

    // The same seed gives the same grains; another seed other ones.
    auto run = [](std::uint32_t seed) {
        GranularEngine e;
        e.Prepare(44100);
        e.Seed(seed);
        auto& c = e.Configure();
        c.triggerPeriod = 50;
        c.grainLength = 400;
        c.range = 3000;
        c.scatter = 0.8f;
        c.width = 1.0f;
        c.reverseProbability = 0.3f;
        return RunGranular(e, Ramp(8000), nullptr, 4000); // grains read what came before
    };
    EXPECT_EQ(run(9), run(9));
    EXPECT_NE(run(9), run(10));
}

TEST(GlitchEngines, RingAndFm) {
    FmEngine fm;
    fm.Prepare(48000);
    FmEngine::Settings s;
    s.ringFrequency = 480.0f;
    s.spread = 1.0f;
    s.drive = 1.0f;
    fm.Configure(s, false);
    EXPECT_EQ(fm.PhaseIncrement(0), fm.PhaseIncrement(1)) << "mono: no spread";
    fm.Configure(s, true);
    EXPECT_NEAR(fm.PhaseIncrement(0) / fm.PhaseIncrement(1), 2.0, 1e-9);
    fm.Configure(s, false);

    // Off: both pass the input. Ring on a constant: the sine itself.
    std::vector<float> ring;
    ring.reserve(4800);
    {
        NoAllocationScope audio;
        for (int n = 0; n < 4800; ++n) {
            fm.BeginSample(false, n >= 100);
            const float x = fm.ProcessFm(0, 0.5f);
            if (n < 100) {
                ASSERT_EQ(x, 0.5f);
                ASSERT_EQ(fm.ProcessRing(0, 0.5f), 0.5f);
            } else {
                ring.push_back(fm.ProcessRing(0, 0.5f));
            }
            fm.Advance();
        }
    }
    int crossings = 0;
    for (std::size_t i = 1000; i < ring.size(); ++i) {
        crossings += ring[i - 1] < 0.0f && ring[i] >= 0.0f ? 1 : 0;
    }
    const double seconds = static_cast<double>(ring.size() - 1000) / 48000.0;
    EXPECT_NEAR(crossings / seconds, 480.0, 15.0);

    // FM on a constant: the delay reads the same constant back.
    for (int n = 0; n < 2000; ++n) {
        fm.BeginSample(true, false);
        const float y = fm.ProcessFm(0, 0.5f);
        fm.Advance();
        if (n > 1500) {
            ASSERT_NEAR(y, 0.5f, 1e-5);
        }
    }
}
