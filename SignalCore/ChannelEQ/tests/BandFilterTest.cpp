#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/ChannelEQ/BandFilterTable.h"
#include "SignalCore/ChannelEQ/CrashLog.h"
#include "SignalCore/ChannelEQ/DynEq.h"
#include "SignalCore/ChannelEQ/tests/EqTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

using namespace EqTest;

namespace {

template <typename T>
std::unique_ptr<DynEqBase<T>> MakeBand(const BandSettings& b) {
    std::unique_ptr<DynEqBase<T>> band(CreateBandFilter<T>(b.shape, b.order));
    band->setCutoffFreq(static_cast<T>(b.frequency));
    band->setQuality(static_cast<T>(b.quality));
    band->setGain(static_cast<T>(b.gainDb));
    return band;
}

std::vector<double> Grid(double bandFrequency) {
    std::vector<double> grid;
    for (int i = 0; i <= 60; ++i) {
        grid.push_back(0.0004 * std::pow(0.4995 / 0.0004, i / 60.0));
    }
    grid.push_back(std::min(bandFrequency, 0.4995));
    return grid;
}

// nearLimitTolerance applies where a section is tuned at the 0.499 limit:
// there g is about 318, and float coefficients resolve the response only to
// about 1 %.
template <typename T>
void CheckClosedForms(double tolerance, double nearLimitTolerance) {
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        // Mid band, low band, close to Nyquist and beyond the 0.499 limit.
        const struct {
            double hz, quality, gain;
        } cases[] = {
            {1000.0, 0.7, 6.0}, {150.0, 2.0, -9.0}, {0.45 * rate, 1.0, 12.0}, {0.4995 * rate, 1.4, -6.0}};
        for (int shape = 0; shape < kEqShapes; ++shape) {
            for (int order = 0; order < kEqOrders; ++order) {
                for (const auto& c : cases) {
                    const double allowed = c.hz > 0.4 * rate ? nearLimitTolerance : tolerance;
                    const BandSettings b{shape, order, c.hz / rate, c.quality, c.gain};
                    auto band = MakeBand<T>(b);
                    const std::vector<double> grid = Grid(b.frequency);
                    const std::vector<Complex> measured = MeasureResponse(*band, grid);
                    for (std::size_t i = 0; i < grid.size(); ++i) {
                        const Complex expected = ExpectedResponse(b, grid[i]);
                        ASSERT_LE(std::abs(measured[i] - expected),
                                  allowed * std::max(1.0, std::abs(expected)))
                            << typeid(T).name() << " shape " << shape << " order " << order << " at " << rate
                            << " Hz, band " << c.hz << " Hz, evaluated at " << grid[i] * rate
                            << " Hz: " << Db(measured[i]) << " dB vs " << Db(expected) << " dB";
                    }
                }
            }
        }
    }
}

} // namespace

TEST(BandFilterShapes, EveryShapeMatchesItsClosedFormInDouble) {
    CheckClosedForms<double>(1e-7, 1e-7);
}

TEST(BandFilterShapes, EveryShapeMatchesItsClosedFormInFloat) {
    CheckClosedForms<float>(3e-3, 1.5e-2);
}

TEST(BandFilterShapes, DocumentedPointsOfTheShapes) {
    const struct {
        BandSettings band;
        double at;
        double db;
        double tolerance;
    } points[] = {
        // Peaks at the centre and at 0.8 times it.
        {{2, 0, 0.05, 1.0, 6.0}, 0.05, 6.0, 1e-9},
        {{2, 1, 0.05, 1.0, -6.0}, 0.05, -6.0, 1e-9},
        {{2, 0, 0.05, 1.0, 6.0}, 0.04, 5.7, 0.05},
        {{2, 1, 0.05, 1.0, 6.0}, 0.04, 4.8, 0.05},
        // Wide peaks: a flat top, and the skirts of both orders.
        {{5, 0, 0.05, 1.0, 6.0}, 0.04, 6.0, 0.03},
        {{5, 0, 0.05, 1.0, 6.0}, 0.06, 6.0, 0.03},
        {{5, 0, 0.05, 1.0, 6.0}, 0.02, 2.7, 0.05},
        {{5, 1, 0.05, 1.0, 6.0}, 0.02, 2.3, 0.05},
        {{5, 0, 0.02, 1.0, 12.0}, 0.01, 8.78, 0.005},
        {{5, 0, 0.02, 1.0, 12.0}, 0.005, 1.12, 0.005},
        {{5, 1, 0.02, 1.0, 12.0}, 0.01, 10.64, 0.005},
        {{5, 1, 0.02, 1.0, 12.0}, 0.005, 0.10, 0.005},
        {{5, 0, 0.02, 3.0, 12.0}, 0.016, 9.59, 0.005},
        // Shelves: full gain at 0 Hz, 0 dB at Nyquist (and the mirror).
        {{1, 0, 0.01, 1.0, 12.0}, 1e-7, 12.0, 1e-6},
        {{1, 0, 0.01, 1.0, 12.0}, 0.5, 0.0, 1e-6},
        {{1, 0, 0.01, 1.0, 12.0}, 0.01, 9.7, 0.05},
        {{1, 1, 0.01, 1.0, 12.0}, 0.01, 11.9, 0.05},
        {{1, 1, 0.01, 1.0, -12.0}, 1e-7, -12.0, 1e-6},
        {{3, 0, 0.01, 1.0, 12.0}, 0.5, 12.0, 1e-6},
        {{3, 1, 0.01, 1.0, 12.0}, 1e-7, 0.0, 1e-6},
        // Pass shapes at their cutoff: quality / 2.
        {{0, 0, 0.05, 1.0, 0.0}, 0.05, -6.0206, 1e-3},
        {{4, 0, 0.05, std::sqrt(2.0), 0.0}, 0.05, -3.0103, 1e-3},
        {{4, 0, 0.05, 4.0, 0.0}, 0.05, 6.0206, 1e-3},
        {{0, 1, 0.05, std::sqrt(2.0), 0.0}, 0.05, -3.0103, 1e-3},
        {{4, 1, 0.05, 2.0, 0.0}, 0.05, 0.0, 1e-3},
        {{4, 0, 0.05, 1.0, -6.0206}, 1e-7, -6.0206, 1e-3},
    };
    for (const auto& point : points) {
        auto band = MakeBand<double>(point.band);
        const double db = Db(MeasureResponse(*band, {point.at}, 65536)[0]);
        EXPECT_NEAR(db, point.db, point.tolerance)
            << "shape " << point.band.shape << " order " << point.band.order << " at " << point.at;
    }
}

TEST(BandFilterShapes, WidePeakBoostAndCutMirrorEachOther) {
    for (int order = 0; order < 2; ++order) {
        auto boost = MakeBand<double>({5, order, 0.02, 1.0, 12.0});
        auto cut = MakeBand<double>({5, order, 0.02, 1.0, -12.0});
        const std::vector<double> grid = Grid(0.02);
        const auto b = MeasureResponse(*boost, grid);
        const auto c = MeasureResponse(*cut, grid);
        for (std::size_t i = 0; i < grid.size(); ++i) {
            EXPECT_NEAR(std::abs(b[i] * c[i]), 1.0, 1e-9) << grid[i];
        }
    }
}

TEST(BandFilterShapes, ShelfCornerFollowsTheGain) {
    const struct {
        int shape;
        double db;
        double factor;
    } corners[] = {{1, 0.0, 2.0}, {1, 12.0, 1.5012}, {1, -12.0, 2.9953},
                   {3, 0.0, 0.5}, {3, 12.0, 0.6661}, {3, -12.0, 0.3339}};
    for (const auto& c : corners) {
        DynEq<double, SecondOrderLowShelf<double>> low;
        DynEq<double, SecondOrderHighShelf<double>> high;
        DynEqBase<double>& band = c.shape == 1 ? static_cast<DynEqBase<double>&>(low) : high;
        band.setCutoffFreq(0.01);
        band.setQuality(1.0);
        band.setGain(c.db);
        const SvfSection<double>& s = c.shape == 1 ? low.GetFilter().Section(0) : high.GetFilter().Section(0);
        EXPECT_NEAR(std::atan(s.g) / kPi / 0.01, c.factor, 1e-4) << c.shape << " " << c.db;
    }
    // Worked example of a low shelf: coefficients and mix.
    DynEq<double, SecondOrderLowShelf<double>> shelf;
    shelf.setCutoffFreq(0.01);
    shelf.setQuality(1.0);
    shelf.setGain(12.0);
    const auto& filter = shelf.GetFilter();
    EXPECT_NEAR(filter.Amplitude(), 1.995262, 1e-6);
    EXPECT_NEAR(filter.Section(0).g, 0.0471962, 1e-7);
    EXPECT_NEAR(filter.Section(0).twoRPlusG, 2.0471962, 1e-7);
    EXPECT_NEAR(filter.Section(0).h, 0.911893, 1e-6);
    EXPECT_NEAR(filter.HighPassMix(), -0.995262, 1e-6);
    EXPECT_NEAR(filter.LowPassMix(), 1.985809, 1e-6);
    // Beyond the limit the corner stays at 0.499.
    DynEq<double, SecondOrderLowShelf<double>> limited;
    limited.setCutoffFreq(0.3);
    EXPECT_NEAR(limited.GetFilter().Section(0).g, std::tan(kPi * 0.499), 1e-9);
}

TEST(BandFilterShapes, FourthOrderDesignsSplitTheirDampings) {
    DynEq<double, FourthOrderLowPass<double>> pass;
    pass.setQuality(std::sqrt(2.0));
    EXPECT_NEAR(pass.GetFilter().Section(0).r, 0.92388, 1e-5);
    EXPECT_NEAR(pass.GetFilter().Section(1).r, 0.38268, 1e-5);
    pass.setQuality(0.5);
    pass.setCutoffFreq(0.01);
    EXPECT_NEAR(pass.GetFilter().Section(0).g / pass.GetFilter().Section(1).g, 1.93185 * 1.93185, 1e-4);
    // Quality then cutoff gives what cutoff then quality gives.
    DynEq<double, FourthOrderHighPass<double>> a, b;
    a.setQuality(3.0);
    a.setCutoffFreq(0.07);
    b.setCutoffFreq(0.07);
    b.setQuality(3.0);
    EXPECT_EQ(a.GetFilter().Section(0).h, b.GetFilter().Section(0).h);
    EXPECT_EQ(a.GetFilter().Section(1).g, b.GetFilter().Section(1).g);
    // The fourth-order peak's detector at quality 0.5 staggers two sections.
    DynEq<double, FourthOrderPeak<double>> peak;
    peak.setCutoffFreq(0.01);
    peak.setQuality(0.5);
    const double m = peak.GetFilter().DetectorSection(0).g / std::tan(kPi * 0.01);
    EXPECT_NEAR(m, 1.932, 1e-3);
    peak.setQuality(1.0);
    EXPECT_NEAR(peak.GetFilter().DetectorSection(0).r, std::sqrt(0.5), 1e-12);
    EXPECT_NEAR(peak.GetFilter().DetectorSection(1).r, std::sqrt(0.5), 1e-12);
}

TEST(BandFilterShapes, TransparentBandsReportSoAndPassTheirInput) {
    for (int shape = 0; shape < kEqShapes; ++shape) {
        for (int order = 0; order < kEqOrders; ++order) {
            auto band = MakeBand<float>({shape, order, 0.03, 0.8, 0.0});
            const bool pass = shape == 0 || shape == 4;
            EXPECT_EQ(band->hasToBeProcessed(), pass) << shape << " " << order;
            band->setDynamicOn(1.0f);
            band->setEnvelopeGain(-6.0f);
            EXPECT_TRUE(band->hasToBeProcessed());
            band->setDynamicOn(0.0f);
            if (!pass) {
                // Bells and shelves pass their input sample for sample; the
                // wide peak's H + 2aB + L equals it to rounding.
                std::vector<float> x = Sine<float>(0.03, 0.5, 512);
                std::vector<float> y(x.size());
                band->process(x.data(), y.data(), 512, 0);
                for (std::size_t n = 0; n < x.size(); ++n) {
                    if (shape == kShapeWidePeak) {
                        ASSERT_NEAR(x[n], y[n], 1e-5) << order << " " << n;
                    } else {
                        ASSERT_EQ(x[n], y[n]) << shape << " " << order << " " << n;
                    }
                }
            }
        }
    }
    auto nanGain = MakeBand<double>({2, 0, 0.03, 1.0, std::nan("")});
    EXPECT_TRUE(nanGain->hasToBeProcessed());
}

// ----------------------------------------------------------- dynamics ----

TEST(BandDynamics, SteadyToneDrivesTheBandToItsEnvelopeGain) {
    for (int shape : {1, 2, 3, 5, 0, 4}) {
        for (int order = 0; order < 2; ++order) {
            auto band = MakeBand<double>({shape, order, 0.02, 1.0, 0.0});
            band->setDynamicOn(1.0);
            band->setEnvelopeGain(-6.0);
            band->setThreshold(-40.0);
            band->setAttack(1.0);
            band->setRelease(1.0);
            // Far above the threshold at a frequency each detector passes.
            const double tone = shape == 3 ? 0.2 : (shape == 1 ? 0.005 : 0.02);
            std::vector<double> x = Sine<double>(tone, 0.9, 48000);
            band->process(x.data(), x.data(), static_cast<int>(x.size()), 0);
            EXPECT_NEAR(band->getInstantDynamicGain(), std::pow(10.0, 6.0 / 20.0), 0.02)
                << "shape " << shape << " order " << order;
        }
    }
}

TEST(BandDynamics, SilentDetectorKeepsTheStaticGain) {
    DynEq<double, SecondOrderPeak<double>> band;
    band.setCutoffFreq(0.02);
    band.setGain(3.0);
    band.setDynamicOn(1.0);
    band.setEnvelopeGain(-12.0);
    band.setThreshold(-20.0);
    std::vector<double> silence(4096, 0.0);
    band.process(silence.data(), silence.data(), 4096, 0);
    EXPECT_FLOAT_EQ(band.getInstantDynamicGain(), static_cast<float>(std::pow(10.0, -3.0 / 20.0)));
    // An envelope gain equal to the static gain takes dynamics out of effect.
    band.setEnvelopeGain(3.0);
    band.process(silence.data(), silence.data(), 4096, 0);
    EXPECT_EQ(band.getInstantDynamicGain(), 0.0f);
    band.process(silence.data(), silence.data(), 0, 0);
    EXPECT_EQ(band.getInstantDynamicGain(), 0.0f);
}

TEST(BandDynamics, SidechainFeedsTheDetectorForOneCallOnly) {
    auto run = [](int sidechainChannels, int channel, bool loudSidechain) {
        DynEq<double, SecondOrderPeak<double>> band;
        band.setCutoffFreq(0.02);
        band.setDynamicOn(1.0);
        band.setEnvelopeGain(-12.0);
        band.setThreshold(-30.0);
        band.setAttack(1.0);
        std::vector<double> loud = Sine<double>(0.02, 1.0, 8192);
        std::vector<double> quiet(8192, 0.0);
        double* sidechain[2] = {loudSidechain ? loud.data() : quiet.data(),
                                loudSidechain ? quiet.data() : loud.data()};
        std::vector<double> input(8192, 0.0);
        band.SetSideChainBuffer(sidechain, sidechainChannels);
        band.process(input.data(), input.data(), 8192, channel);
        const float first = band.getInstantDynamicGain();
        // The next call, without a sidechain, listens to its silent input.
        band.process(input.data(), input.data(), 8192, channel);
        return std::pair{first, band.getInstantDynamicGain()};
    };
    const double full = std::pow(10.0, 12.0 / 20.0);
    EXPECT_GT(run(2, 1, false).first, 0.8 * full); // stereo: channel 1 reads sidechain 1
    EXPECT_LT(run(2, 0, false).first, 1.01);       // channel 0 reads the quiet sidechain 0
    EXPECT_GT(run(1, 1, true).first, 0.8 * full);  // mono: every channel reads sidechain 0
    EXPECT_LT(run(1, 1, true).second, run(1, 1, true).first);
}

TEST(BandDynamics, AttackAndReleaseRates) {
    DynEq<double, SecondOrderPeak<double>> band;
    for (const auto& [value, rate] : {std::pair{2.0, 0.2}, {5.0, 0.2}, {100.0, 0.01}, {0.1, 0.2}}) {
        band.setAttack(value);
        band.setRelease(value);
        EXPECT_DOUBLE_EQ(band.GetAttackRate(), rate);
        EXPECT_DOUBLE_EQ(band.GetReleaseRate(), rate);
    }
}

TEST(BandProcessing, InterleavedProcessingTouchesOnlyItsChannel) {
    DynEq<float, SecondOrderPeak<float>> band;
    band.setCutoffFreq(0.05f);
    band.setGain(9.0f);
    std::vector<float> buffer = Sine<float>(0.01, 0.5, 1024);
    const std::vector<float> before = buffer;
    band.processInterleavedSingle(buffer.data(), buffer.data(), 2, 1, 512, 0);
    int changedOdd = 0;
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        if (i % 2 == 0) {
            EXPECT_EQ(buffer[i], before[i]) << i;
        } else {
            changedOdd += buffer[i] != before[i];
        }
    }
    EXPECT_GT(changedOdd, 400);
}

TEST(BandProcessing, AutomationRecordsApplyPerSample) {
    // A record per sample that holds the settings constant gives the
    // unautomated output; a record that changes at one sample switches there.
    DynEq<double, FourthOrderPeak<double>> automated, reference;
    std::vector<filterParams<double>> records(256);
    for (auto& r : records) {
        r.frequency = 0.03;
        r.quality = 2.0;
        r.gain = -8.0;
        r.threshold = -20.0;
        r.envelopeGain = 0.0;
    }
    reference.setCutoffFreq(0.03);
    reference.setQuality(2.0);
    reference.setGain(-8.0);
    automated.SetAutomationArray(records.data());
    automated.markForAutomation(true);
    std::vector<double> x = Sine<double>(0.031, 0.7, 256), y = x;
    automated.process(x.data(), x.data(), 256, 0);
    reference.process(y.data(), y.data(), 256, 0);
    EXPECT_EQ(x, y);
}

TEST(BandProcessing, SmoothedProcessingFadesInAndConverges) {
    for (int shape : {2, 1, 3, 0, 4, 5}) {
        const double gain = shape == kShapeHighPass || shape == kShapeLowPass ? 0.0 : 6.0;
        auto smoothed = MakeBand<double>({shape, 0, 0.05, 1.0, gain});
        auto plain = MakeBand<double>({shape, 0, 0.05, 1.0, gain});
        smoothed->resetMemoryStates();
        std::vector<double> x = Sine<double>(0.05, 0.5, 400000), y = x;
        std::vector<double> first(x.begin(), x.begin() + 64);
        smoothed->processSmoothed(x.data(), x.data(), static_cast<int>(x.size()), 0);
        plain->process(y.data(), y.data(), static_cast<int>(y.size()), 0);
        if (shape == 2 || shape == 0 || shape == 1) {
            // Peak, high-pass and low shelf start from the unchanged input.
            for (int n = 0; n < 64; ++n) {
                EXPECT_NEAR(x[n], first[n], 0.02) << shape << " " << n;
            }
        }
        if (shape == 4) {
            for (int n = 0; n < 64; ++n) {
                EXPECT_NEAR(x[n], 0.0, 1e-3) << n; // the low-pass fades in from silence
            }
        }
        for (std::size_t n = x.size() - 256; n < x.size(); ++n) {
            EXPECT_NEAR(x[n], y[n], 5e-3) << shape << " " << n;
        }
    }
}

TEST(BandProcessing, ResetClearsStatesButNotSettings) {
    for (int shape = 0; shape < kEqShapes; ++shape) {
        for (int order = 0; order < kEqOrders; ++order) {
            auto a = MakeBand<double>({shape, order, 0.02, 1.5, 5.0});
            auto fresh = MakeBand<double>({shape, order, 0.02, 1.5, 5.0});
            std::vector<double> noise = Sine<double>(0.013, 0.8, 2000);
            a->process(noise.data(), noise.data(), 2000, 0);
            a->resetMemoryStates();
            std::vector<double> x = Sine<double>(0.02, 0.5, 1000), y = x;
            a->process(x.data(), x.data(), 1000, 0);
            fresh->process(y.data(), y.data(), 1000, 0);
            EXPECT_EQ(x, y) << "shape " << shape << " order " << order;
        }
    }
}

// ------------------------------------------------------------ the table ----

namespace {

class BreadcrumbCapture {
public:
    BreadcrumbCapture() {
        previous_ =
            Quendra::DSP::SetBreadcrumbSink([this](const std::string& line) { lines.push_back(line); });
    }
    ~BreadcrumbCapture() { Quendra::DSP::SetBreadcrumbSink(previous_); }
    std::vector<std::string> lines;

private:
    Quendra::DSP::BreadcrumbSink previous_;
};

template <typename T>
int CountFilled(BandFilterTable<T>& table, int band) {
    int n = 0;
    for (auto& shape : table[band]) {
        for (auto& slot : shape) {
            n += slot.load() != nullptr;
        }
    }
    return n;
}

} // namespace

TEST(BandFilterTable, FillsOnlyTheSelectedEmptySlots) {
    BreadcrumbCapture log;
    BandFilterTable<double> table{};
    DoAllocateFilters(table, 3, -1, -1);
    EXPECT_EQ(CountFilled(table, 3), 12);
    EXPECT_TRUE((dynamic_cast<DynEq<double, FourthOrderWidePeak<double>>*>(table[3][5][1].load())));
    EXPECT_TRUE((dynamic_cast<DynEq<double, SecondOrderHighPass<double>>*>(table[3][0][0].load())));
    DynEqBase<double>* kept = table[3][2][1].load();
    kept->setGain(7.0);
    DoAllocateFilters(table, 3, -1, -1);
    EXPECT_EQ(table[3][2][1].load(), kept);
    EXPECT_TRUE(kept->hasToBeProcessed()); // parameters survive

    DoAllocateFilters(table, 4, 2, 1);
    EXPECT_EQ(CountFilled(table, 4), 1);
    EXPECT_TRUE((dynamic_cast<DynEq<double, FourthOrderPeak<double>>*>(table[4][2][1].load())));
    for (auto [shape, order] : {std::pair{6, 0}, {-2, 0}, {1, 2}, {1, -2}}) {
        DoAllocateFilters(table, 5, shape, order);
    }
    EXPECT_EQ(CountFilled(table, 5), 0);
    EXPECT_TRUE(log.lines.empty());
    FreeBandFilters(table);
    EXPECT_EQ(CountFilled(table, 3), 0);
    ASSERT_EQ(log.lines.size(), 13u);
    EXPECT_NE(log.lines[0].find("EQ Crash DynEq::~DynEq destructor"), std::string::npos);
    EXPECT_EQ(log.lines[0].rfind("Thread ", 0), 0u);
}

TEST(BandFilterTable, FailedAllocationLeavesTheSlotEmptyAndLogsOnce) {
    BreadcrumbCapture log;
    BandFilterTable<float> table{};
    {
        Quendra::Testing::NothrowFailureScope failNext(1);
        DoAllocateFilters(table, 0, 1, -1);
    }
    EXPECT_EQ(table[0][1][0].load(), nullptr);
    EXPECT_NE(table[0][1][1].load(), nullptr);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("EQ CRASH construction of EQ object FAILED!"), std::string::npos);
    FreeBandFilters(table);
}
