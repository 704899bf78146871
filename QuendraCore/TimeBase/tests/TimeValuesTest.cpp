#include "QuendraCore/TimeBase/TimeValues.h"
#include "QuendraCore/TimeBase/TimeConversion.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

std::vector<std::uint8_t> Bytes(const BrixFiles::CMemoryFile& file) {
    return std::vector<std::uint8_t>(file.GetData(), file.GetData() + file.GetLength());
}

TEST(TimeUnitSpan, DefaultIsVoidAtZero) {
    TimeUnitSpan span;
    EXPECT_TRUE(span.isVoid);
    EXPECT_EQ(span.start, 0);
    EXPECT_EQ(span.end, 0);
}

TEST(TimeUnitSpan, InclusionRules) {
    const TimeUnitSpan span(100, 200);
    struct Case {
        TimeUnit t;
        bool includes, closed, strict;
    } cases[] = {
        {99, false, false, false}, {100, true, true, false},  {150, true, true, true},
        {199, true, true, true},   {200, false, true, false}, {201, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(span.Includes(c.t), c.includes) << c.t;
        EXPECT_EQ(span.IncludesClosed(c.t), c.closed) << c.t;
        EXPECT_EQ(span.IncludesStrict(c.t), c.strict) << c.t;
    }
    EXPECT_TRUE(span.Includes(TimeUnitSpan(100, 199)));
    EXPECT_FALSE(span.Includes(TimeUnitSpan(100, 200)));
    EXPECT_TRUE(span.IncludesClosed(TimeUnitSpan(100, 200)));
    // A set span with both ends negative includes everything.
    EXPECT_TRUE(TimeUnitSpan(-1, -1).Includes(TimeUnitSpan(5, 5000)));
}

TEST(TimeUnitSpan, IntersectionAndIntersects) {
    const TimeUnitSpan a(100, 200);
    EXPECT_TRUE(a.Intersects(TimeUnitSpan(150, 300)));
    EXPECT_TRUE(a.Intersects(TimeUnitSpan(0, 1000)));
    // The inclusive end of one touching the start of the other counts.
    EXPECT_TRUE(a.Intersects(TimeUnitSpan(200, 300)));
    EXPECT_FALSE(a.Intersects(TimeUnitSpan(201, 300)));
    EXPECT_EQ(a.Intersection(TimeUnitSpan(150, 300)), TimeUnitSpan(150, 200, false));
    EXPECT_EQ(a.Intersection(TimeUnitSpan(300, 400)), TimeUnitSpan());
}

TEST(TimeUnitSpan, ScaleShiftAndOrder) {
    EXPECT_EQ(TimeUnitSpan(10, 21).ScaledBy(0.5), TimeUnitSpan(5, 11));
    EXPECT_EQ(TimeUnitSpan(-10, 21).ScaledBy(2.0), TimeUnitSpan(-10, 42));
    const TimeUnit max = std::numeric_limits<TimeUnit>::max();
    EXPECT_EQ(TimeUnitSpan(4, max).ScaledBy(3.0), TimeUnitSpan(12, max));
    TimeUnitSpan voided(10, 20, true);
    EXPECT_EQ(voided.ScaledBy(2.0), voided);
    TimeUnitSpan s(300, 100);
    s.Shift(-50);
    s.AssurePositive();
    EXPECT_EQ(s, TimeUnitSpan(50, 250));
}

TEST(TimeUnitSpan, SerializationIsTwoInt64AndClearsVoid) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    TimeUnitSpan span(0x0102030405060708ll, -2, true);
    SerializeTimeUnitSpan(&file, span);
    const std::vector<std::uint8_t> expected = {8,    7,    6,    5,    4,    3,    2,    1,
                                                0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(Bytes(file), expected);
    file.Seek(0, BrixFiles::kSeekBegin);
    TimeUnitSpan read;
    DeSerializeTimeUnitSpan(&file, read);
    EXPECT_EQ(read, TimeUnitSpan(0x0102030405060708ll, -2, false));
    EXPECT_THROW(DeSerializeTimeUnitSpan(&file, read), QuendraException);
}

TEST(TimeUnitSerialized, SixteenBytesWithZeroTail) {
    TimeUnitSerialized saved(-5);
    std::uint8_t bytes[16];
    std::memcpy(bytes, &saved, 16);
    const std::uint8_t expected[16] = {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                       0,    0,    0,    0,    0,    0,    0,    0};
    EXPECT_EQ(0, std::memcmp(bytes, expected, 16));
    EXPECT_EQ(saved.ToTimeUnit(), -5);
}

class TimeUnitMultiTest : public ::testing::Test {
protected:
    void SetUp() override { Quendra::TimeConversion::GetTempoMap().SetDefaults(); }
};

TEST_F(TimeUnitMultiTest, ConvertsThroughTheCurrentMap) {
    // 120 BPM, 960 ticks per quarter, 44100 Hz: one quarter = 22050 samples.
    TimeUnitMulti ticks(TimeUnitMulti::Ticks, 960);
    EXPECT_EQ(ticks.ToSamples(), 22050);
    EXPECT_EQ(ticks.ToMBT(), MBT(1, 2, 0));
    ticks.SwitchMode(TimeUnitMulti::Samples);
    EXPECT_EQ(ticks.GetMode(), TimeUnitMulti::Samples);
    EXPECT_EQ(ticks.GetValue(), 22050);
    TimeUnitMulti unit = TimeUnitFactory(TimeUnitMulti::Ticks).GetUnit(44100);
    EXPECT_EQ(unit.GetValue(), 1920);
    EXPECT_TRUE(TimeUnitMulti(TimeUnitMulti::Ticks, 959) < TimeUnitMulti(TimeUnitMulti::Samples, 22050));
    EXPECT_FALSE(TimeUnitMulti::Invalid.IsValid());
    EXPECT_EQ(TimeUnitMulti::MaxTime.ToSamples(), std::numeric_limits<std::int64_t>::max());
}

TEST_F(TimeUnitMultiTest, SavedAsValueThenModeAndRejectsUnknownModes) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    TimeUnitMulti(TimeUnitMulti::Ticks, 258).Serialize(file);
    const std::vector<std::uint8_t> expected = {2, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(Bytes(file), expected);
    file.Seek(0, BrixFiles::kSeekBegin);
    TimeUnitMulti read;
    read.DeSerialize(file);
    EXPECT_EQ(read.GetMode(), TimeUnitMulti::Ticks);
    EXPECT_EQ(read.GetValue(), 258);

    std::uint8_t bad[12] = {1, 0, 0, 0, 0, 0, 0, 0, 7, 0, 0, 0};
    BrixFiles::CMemoryFile badFile;
    badFile.Assign(bad, sizeof bad);
    EXPECT_THROW(read.DeSerialize(badFile), QuendraException);
    EXPECT_EQ(read.GetValue(), 258);
}

} // namespace
