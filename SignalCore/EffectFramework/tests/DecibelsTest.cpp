#include "SignalCore/EffectFramework/Decibels.h"

#include <gtest/gtest.h>

using Quendra::DSP::DbToTenths;
using Quendra::DSP::TenthsToDb;
using Quendra::DSP::TenthsToGain;

TEST(TenthsOfADecibel, ConvertToDecibelsAndGains) {
    struct Case {
        std::int32_t tenths;
        float db;
        double gain;
    };
    const Case cases[] = {
        {0, 0.0f, 1.0},     {60, 6.0f, 1.99526},    {-60, -6.0f, 0.501187},
        {200, 20.0f, 10.0}, {-30, -3.0f, 0.707946},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(TenthsToDb(c.tenths), c.db) << c.tenths;
        EXPECT_NEAR(TenthsToGain(c.tenths), c.gain, 1e-5) << c.tenths;
        EXPECT_EQ(DbToTenths(c.db), c.tenths) << c.tenths;
    }
    // An edited gain keeps the integer part of its tenths.
    EXPECT_EQ(DbToTenths(2.38f), 23);
    EXPECT_EQ(DbToTenths(-2.38f), -23);
}
