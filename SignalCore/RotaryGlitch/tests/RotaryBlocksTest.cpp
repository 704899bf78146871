#include "SignalCore/RotaryGlitch/LeslieProcessor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

using namespace Quendra;

namespace {

constexpr double kPi = std::numbers::pi;

// Level in dB of one frequency in a signal (a single-bin DFT with a Hann window).
double LevelDb(const std::vector<double>& x, double hz, double rate) {
    std::complex<double> sum = 0.0;
    double window = 0.0;
    const std::size_t n = x.size();
    for (std::size_t i = 0; i < n; ++i) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) / static_cast<double>(n));
        sum += w * x[i] * std::polar(1.0, -2.0 * kPi * hz * static_cast<double>(i) / rate);
        window += w;
    }
    return 20.0 * std::log10(std::abs(sum) / window * 2.0 + 1e-300);
}

template <typename Rotor>
void HoldStill(Rotor& rotor, double angle) {
    rotor.speedHz = rotor.targetHz = 0;
    rotor.angle = angle;
}

} // namespace

TEST(RotaryBlocks, CubicDelayLineReadsWholeAndFractionalDelays) {
    CubicDelayLine<double> line;
    line.Resize(43, 44100.0);
    for (int i = 0; i < 100; ++i) {
        line.Write(static_cast<double>(i));
    }
    // The newest sample is 99; a ramp is reproduced exactly between samples.
    EXPECT_DOUBLE_EQ(line.Read(1.0), 99.0);
    EXPECT_DOUBLE_EQ(line.Read(10.0), 90.0);
    EXPECT_NEAR(line.Read(10.25), 89.75, 1e-12);
    // Reads are clamped into the ring: below one sample and beyond length - 3.
    EXPECT_DOUBLE_EQ(line.Read(0.2), 99.0);
    EXPECT_DOUBLE_EQ(line.Read(500.0), line.Read(40.0));
}

TEST(RotaryBlocks, CookbookDesignsMeetTheirGains) {
    const double rate = 44100.0;
    Biquad<double> shelf;
    shelf.Design(BiquadLowShelf, 100.0, 0.7, 5.0, rate);
    EXPECT_NEAR(20.0 * std::log10(shelf.Magnitude(5.0, rate)), 5.0, 0.05);
    EXPECT_NEAR(20.0 * std::log10(shelf.Magnitude(10000.0, rate)), 0.0, 0.05);
    Biquad<double> peak;
    peak.Design(BiquadPeaking, 1000.0, 1.0, -6.0, rate);
    EXPECT_NEAR(20.0 * std::log10(peak.Magnitude(1000.0, rate)), -6.0, 0.01);
    Biquad<double> low;
    low.Design(BiquadLowPass, 800.0, 5.0, 0.0, rate); // Q is always 1/sqrt 2 here
    EXPECT_NEAR(low.Magnitude(800.0, rate), std::sqrt(0.5), 1e-3);
    Biquad<double> notch;
    notch.Design(BiquadNotch, 2000.0, 1.0, 0.0, rate);
    EXPECT_LT(notch.Magnitude(2000.0, rate), 1e-3);
    Biquad<double> band;
    band.Design(BiquadBandPass, 2000.0, 2.0, 0.0, rate);
    EXPECT_NEAR(band.Magnitude(2000.0, rate), 1.0, 1e-3);
}

TEST(RotorProcessor, SpeedGlidesWithItsTimeConstant) {
    MicPlacement<double> mic;
    RotorProcessor<DrumTraits, double> drum;
    drum.prepare(44100.0);
    drum.mic = &mic;
    drum.speedHz = 0.8;
    drum.targetHz = 6.0;
    double a, b;
    for (int i = 0; i < 3.5 * 44100; ++i) {
        drum.processSample(0.0, a, b);
    }
    EXPECT_NEAR((drum.speedHz - 0.8) / 5.2, 1.0 - std::exp(-1.0), 1e-3);
    // Slowing down uses the deceleration time.
    drum.targetHz = 0.8;
    const double from = drum.speedHz;
    for (int i = 0; i < 2.75 * 44100; ++i) {
        drum.processSample(0.0, a, b);
    }
    EXPECT_NEAR((from - drum.speedHz) / (from - 0.8), 1.0 - std::exp(-1.0), 1e-3);
}

TEST(RotorProcessor, WithoutMicrophonesItIsSilentAndSymmetricMicsAgree) {
    RotorProcessor<HornTraits, float> horn;
    horn.prepare(48000.0f);
    float a = 1.0f, b = 1.0f;
    horn.processSample(0.7f, a, b);
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);

    MicPlacement<float> mic;
    horn.mic = &mic;
    horn.micHalfAngle = horn.currentMicHalfAngle = 0.0f;
    for (int i = 0; i < 5000; ++i) {
        horn.processSample(std::sin(0.3f * static_cast<float>(i)), a, b);
        ASSERT_EQ(a, b) << i;
    }
}

// The amplitude modulation follows the rotor angle: a drum rotor held still
// passes a constant with the direct and back weights of its angle.
TEST(RotorProcessor, LevelFollowsTheAngle) {
    for (double angle : {0.0, kPi / 3, kPi / 2, kPi, 1.6 * kPi}) {
        MicPlacement<double> mic;
        RotorProcessor<DrumTraits, double> drum;
        drum.prepare(44100.0);
        drum.mic = &mic;
        drum.amDepth = drum.currentAmDepth = 0.8;
        drum.micHalfAngle = drum.currentMicHalfAngle = 0.5;
        HoldStill(drum, angle);
        double a = 0, b = 0;
        for (int i = 0; i < 44100; ++i) {
            drum.processSample(1.0, a, b);
        }
        const double m = 0.46, bk = 0.98, g = 0.5 * m / bk;
        const double theta = angle + 0.008 * std::sin(angle) * (1 + std::cos(angle)) / 2;
        for (int mic_ = 0; mic_ < 2; ++mic_) {
            const double c = std::cos(theta + (mic_ == 0 ? 0.5 : -0.5));
            const double expected =
                (g * std::sqrt((1 - 0.8 * c) / 2) + std::sqrt((1 + 0.8 * c) / 2)) / std::sqrt(g * g + 1);
            EXPECT_NEAR(mic_ == 0 ? a : b, expected, 1e-6) << angle << " mic " << mic_;
        }
    }
}

// Doppler: the direct path is shorter by the radius when the outlet faces
// the microphone; an impulse arrives r * 1.5 / 343 s earlier than from a
// rotor without radius.
TEST(RotorProcessor, PathDelayFollowsTheGeometry) {
    auto peak = [](double radius) {
        MicPlacement<double> mic;
        RotorProcessor<DrumTraits, double> drum;
        drum.prepare(44100.0);
        drum.mic = &mic;
        drum.radius = radius;
        drum.amDepth = drum.currentAmDepth = 0.95;
        HoldStill(drum, 0.0);
        drum.warpDepth = drum.currentWarpDepth = 0.0;
        std::vector<double> out(600);
        double unused;
        for (int i = 0; i < 600; ++i) {
            drum.processSample(i == 0 ? 1.0 : 0.0, out[static_cast<std::size_t>(i)], unused);
        }
        return std::max_element(out.begin(), out.end()) - out.begin();
    };
    const double shift = 0.216 * 1.5 / 343.0 * 44100.0;
    EXPECT_NEAR(static_cast<double>(peak(0.0) - peak(0.216)), shift, 1.0);
}

// The instantaneous frequency of a sine through a turning horn swings by
// the Doppler ratio of the outlet's speed toward the microphone.
TEST(RotorProcessor, DopplerSwingOfATurningHorn) {
    const double rate = 96000.0, f0 = 3000.0, turn = 2.0;
    MicPlacement<double> mic;
    RotorProcessor<HornTraits, double> horn;
    horn.prepare(rate);
    horn.mic = &mic;
    horn.speedHz = horn.targetHz = turn;
    horn.micHalfAngle = horn.currentMicHalfAngle = 0.0;
    horn.warpDepth = horn.currentWarpDepth = 0.0;
    horn.amDepth = horn.currentAmDepth = 0.95;
    horn.sweepMinHz = horn.sweepMaxHz = 9000.0;
    horn.SetSweepMin(20000.0); // the back path keeps little of the band
    std::vector<double> out(static_cast<std::size_t>(rate));
    double unused;
    for (std::size_t i = 0; i < out.size(); ++i) {
        horn.processSample(std::sin(2 * kPi * f0 * static_cast<double>(i) / rate), out[i], unused);
    }
    // Zero-crossing frequency over quarter-turn windows of the second half.
    double lowest = 1e9, highest = 0.0;
    const std::size_t window = static_cast<std::size_t>(rate / turn / 16);
    for (std::size_t start = out.size() / 2; start + window < out.size(); start += window / 4) {
        std::vector<double> crossings;
        for (std::size_t i = start; i < start + window; ++i) {
            if (out[i - 1] < 0 && out[i] >= 0) {
                crossings.push_back(static_cast<double>(i - 1) + out[i - 1] / (out[i - 1] - out[i]));
            }
        }
        if (crossings.size() > 2) {
            const double hz =
                rate * static_cast<double>(crossings.size() - 1) / (crossings.back() - crossings.front());
            lowest = std::min(lowest, hz);
            highest = std::max(highest, hz);
        }
    }
    // Largest rate of change of the direct path: d/dt of sqrt(m^2 + r^2 - 2 r m cos wt).
    const double m = 0.46, r = 0.254, w = 2 * kPi * turn;
    double most = 0.0;
    for (int k = 0; k < 3600; ++k) {
        const double t = k / 3600.0 / turn;
        const double d = std::sqrt(m * m + r * r - 2 * r * m * std::cos(w * t));
        most = std::max(most, std::fabs(r * m * w * std::sin(w * t) / d));
    }
    const double swing = most * 1.5 / 343.0;
    EXPECT_NEAR(highest / f0 - 1.0, swing, swing * 0.25);
    EXPECT_NEAR(1.0 - lowest / f0, swing, swing * 0.25);
}

TEST(SaturationProcessor, ProfilesSetLevelsAndSag) {
    SaturationProcessor<double> s;
    s.prepare(44100.0);
    s.setProfileByCabinet(0);
    s.setDrive(10.0);
    EXPECT_NEAR(s.LevelTarget(), std::pow(10.0, -0.85 * 0.9 * 0.8 * 1.0), 1e-6);
    EXPECT_NEAR(s.PreFilterHz(), 10363.5, 0.01);
    s.setProfileByCabinet(1);
    s.setProfileByCabinet(3); // "Flat" keeps the 31H sag until the next preparation
    EXPECT_NEAR(s.SagGain(), std::pow(10.0, -1.0 / 20.0), 1e-6);
    s.setProfileByCabinet(-5);
    EXPECT_EQ(s.Kind(), 1);
    s.setProfileByCabinet(9);
    EXPECT_EQ(s.Kind(), 0);
    // The divided difference of equal inputs is the shaper itself.
    for (double u : {-1.3, 0.0, 0.4, 2.0}) {
        EXPECT_NEAR(SaturationProcessor<double>::DividedDifference(u, u),
                    SaturationProcessor<double>::Shape(u), 1e-12);
    }
}

// A driven 5 kHz sine: the antiderivative form keeps the aliases folded
// below the fundamental far down, for the polynomials and the clipper.
TEST(SaturationProcessor, DrivenSineAliasesStayLow) {
    const double rate = 44100.0, f0 = 5000.0;
    const double drive = 2.8, amp = 0.5; // the default Drive, a healthy level
    for (int cabinet : {0, 2, 3}) {
        SaturationProcessor<double> s;
        s.prepare(rate);
        s.setProfileByCabinet(cabinet);
        s.setDrive(drive);
        std::vector<double> out(16384);
        for (std::size_t i = 0; i < 4096 + out.size(); ++i) {
            const double y = s.processMono(amp * std::sin(2 * kPi * f0 * static_cast<double>(i) / rate));
            if (i >= 4096) {
                out[i - 4096] = y;
            }
        }
        const double fundamental = LevelDb(out, f0, rate);
        // Odd harmonics 9 and 11 fold to 900 Hz and 10.9 kHz, 7 to 9.1 kHz.
        for (double alias : {900.0, 9100.0}) {
            EXPECT_LT(LevelDb(out, alias, rate) - fundamental, -60.0) << cabinet << " at " << alias;
        }
    }
}

TEST(CabinetProcessor, ProfilesAndUserBands) {
    CabinetProcessor<double> c;
    c.prepare(44100.0, 256);
    EXPECT_EQ(c.activeStages, 6);
    EXPECT_NEAR(c.gainTarget, std::pow(10.0, -0.4 / 20.0), 1e-6);
    // The low shelf is designed with +5 dB, the high shelf with -6.5 dB.
    EXPECT_NEAR(20 * std::log10(c.stagesLeft[1].Magnitude(1.0, 44100.0)), 5.0, 0.05);
    EXPECT_NEAR(20 * std::log10(c.stagesLeft[4].Magnitude(20000.0, 44100.0)), -6.5, 0.3);
    c.type = 3;
    c.updateFilters();
    EXPECT_EQ(c.activeStages, 0);
    EXPECT_EQ(c.gainTarget, 1.0);
    double l = 0.3, r = -0.2;
    c.gain = 1.0;
    c.processSamplePair(l, r);
    EXPECT_NEAR(l, 0.3, 1e-9) << "flat and 0 dB bands pass the signal";
    EXPECT_NEAR(UserEqQ(-12.0, 0.7), 0.7, 1e-12);
    EXPECT_NEAR(UserEqQ(0.0, 0.7), 0.21, 1e-12);
    EXPECT_NEAR(UserEqQ(6.0, 0.7), 0.21 + 0.49 * std::pow(0.5, 0.75), 1e-12);
}

TEST(RoomProcessor, SizesAndLevels) {
    RoomProcessor<double> room;
    room.prepareRoom(44100.0, 1.0);
    EXPECT_EQ(room.predelay.data.size(), 441u);
    const std::size_t combs[2][4] = {{1310, 1636, 1813, 1927}, {1332, 1658, 1835, 1949}};
    const std::size_t allpasses[2][2] = {{221, 75}, {243, 97}};
    for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(room.networks[k].combs[i].data.size(), combs[k][i]);
        }
        EXPECT_EQ(room.networks[k].allpass1.data.size(), allpasses[k][0]);
        EXPECT_EQ(room.networks[k].allpass2.data.size(), allpasses[k][1]);
    }
    EXPECT_NEAR(20 * std::log10(room.level), -60.0, 1e-6);
    EXPECT_NEAR(20 * std::log10(RoomProcessor<double>::LevelFor(0.0)), -12.0, 1e-6);
    // One channel: the second receives nothing.
    double l = 0, r = 0, energy = 0;
    for (int i = 0; i < 44100; ++i) {
        l = i == 0 ? 1.0 : 0.0;
        r = 0.0;
        room.processSamplePair(l, r, false, 1.0);
        EXPECT_EQ(r, 0.0);
        energy += l * l;
    }
    EXPECT_GT(energy, 0.0);
}

TEST(LeslieProcessor, MicrophonePlacementAndCabinetVoicing) {
    LeslieProcessor<double> p;
    p.InitProperties(44100.0, 512);
    EXPECT_EQ(p.hornBleedLines[0].length, 43);
    EXPECT_NEAR(p.mic.closeness, 1.0, 1e-12);
    EXPECT_NEAR(p.mic.hornWarp, 0.015 * std::pow(0.8, 1.5), 1e-6);
    EXPECT_NEAR(p.hornRotors[0].amDepth, 0.46 * 1.6, 1e-6);
    EXPECT_NEAR(p.drumRotors[0].amDepth, 0.38 * 1.5, 1e-6);
    p.mic.distanceCm = 100.0;
    p.mic.setup = 1;
    p.ApplyMicPlacement();
    EXPECT_NEAR(p.mic.closeness, 0.0, 1e-6);
    EXPECT_EQ(p.mic.hornWarp, 0.0);
    EXPECT_NEAR(p.cabinet.highOffsetDb, -6.0, 1e-6);
    EXPECT_NEAR(p.cabinet.lowOffsetDb, 0.0, 1e-6);
    EXPECT_NEAR(p.mic.spread, 0.25, 1e-12);
    p.ApplyCabinet(2);
    EXPECT_NEAR(p.drumRotors[1].radius, 0.191f, 1e-9);
    EXPECT_NEAR(p.hornRotors[0].sweepMinHz, 2400.0, 1e-9);
    p.ApplyCabinet(3);
    EXPECT_NEAR(p.hornRotors[0].accelSeconds, 0.9f, 1e-9);
    EXPECT_NEAR(p.drumRotors[0].baseAmDepth, 0.12f, 1e-9);
    EXPECT_EQ(p.cabinet.activeStages, 0);

    // A stereo block in mono-sum form: drums at 0, horns at +-2 pi spread.
    p.mic.distanceCm = 20.0;
    p.mic.setup = 0;
    p.ApplyMicPlacement();
    std::vector<double> a(64, 0.1), b(64, 0.1);
    double* ch[2] = {a.data(), b.data()};
    p.Process(ch, 64, LeslieInputMode::Mono, false, 1.0f, 1.0f);
    EXPECT_EQ(p.drumRotors[0].micHalfAngle, 0.0);
    EXPECT_NEAR(p.hornRotors[0].micHalfAngle, 6.2831855f * 0.125, 1e-6);
    p.Process(ch, 0, LeslieInputMode::DualMono, false, 1.0f, 1.0f);
    EXPECT_NEAR(p.drumRotors[0].micHalfAngle, -6.2831855f * 0.125, 1e-6);
    p.Process(ch, 0, LeslieInputMode::DualMono, true, 1.0f, 1.0f);
    EXPECT_EQ(p.hornRotors[1].micHalfAngle, 0.0);
}

// With the drum weight at 0 a row still carries the drum through the horn
// microphone's bleed, 0.9 ms late.
TEST(LeslieProcessor, DrumReachesTheOutputThroughBleed) {
    LeslieProcessor<double> p;
    p.InitProperties(44100.0, 4096);
    std::vector<double> x(4096);
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] = 0.5 * std::sin(2 * kPi * 100.0 * static_cast<double>(i) / 44100.0);
    }
    double* ch[2] = {x.data(), x.data()};
    p.Process(ch, 4096, LeslieInputMode::Mono, false, 0.0f, 0.0f);
    EXPECT_EQ(*std::max_element(p.wetBuffers[0].begin(), p.wetBuffers[0].end()), 0.0);
    LeslieProcessor<double> q;
    q.InitProperties(44100.0, 4096);
    q.Process(ch, 4096, LeslieInputMode::Mono, false, 0.0f, 1.0f);
    LeslieProcessor<double> hornOnly;
    hornOnly.InitProperties(44100.0, 4096);
    for (auto& r : hornOnly.drumRotors) {
        r.mic = nullptr; // the drum rotors stay silent
    }
    hornOnly.Process(ch, 4096, LeslieInputMode::Mono, false, 0.0f, 1.0f);
    double difference = 0.0;
    for (std::size_t i = 0; i < 4096; ++i) {
        difference = std::max(difference, std::fabs(q.wetBuffers[0][i] - hornOnly.wetBuffers[0][i]));
    }
    EXPECT_GT(difference, 1e-4) << "the 100 Hz drum band arrives through the bleed";
}
