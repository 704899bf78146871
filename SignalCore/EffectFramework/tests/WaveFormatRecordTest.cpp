#include "SignalCore/EffectFramework/WaveFormatRecord.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

// In memory the record is the packed Win32 format, two bytes of padding and
// the sample-format code at byte 20, as stored tables of formats expect.
TEST(WaveFormatRecord, MemoryLayoutPutsTheCodeAtByteTwenty) {
    BrixWAVEFORMATEX f = MakeWaveFormat(2, 24, false, 44100);
    f.cbSize = 0x0102;
    f.sampleFormat = BrixInt24In32;
    ASSERT_EQ(sizeof f, 24u);
    std::array<unsigned char, sizeof(BrixWAVEFORMATEX)> bytes{};
    std::memcpy(bytes.data(), &f, sizeof f);
    EXPECT_EQ(bytes[16], 0x02);
    EXPECT_EQ(bytes[17], 0x01);
    EXPECT_EQ(bytes[18], 0);
    EXPECT_EQ(bytes[19], 0);
    std::int32_t code = 0;
    std::memcpy(&code, bytes.data() + 20, 4);
    EXPECT_EQ(code, BrixInt24In32);
}

TEST(WaveFormatRecord, PackedFormIsTheWin32RecordFieldByField) {
    BrixWAVEFORMATEX f = MakeWaveFormat(6, 32, true, 96000);
    f.cbSize = 22;
    f.sampleFormat = BrixFloat32;
    std::array<std::uint8_t, kPackedWaveFormatSize + 1> packed{};
    packed.back() = 0xEE;
    PackWaveFormat(f, packed.data());
    const std::array<std::uint8_t, kPackedWaveFormatSize + 1> expected = {
        0x03, 0x00,             // IEEE float
        0x06, 0x00,             // channels
        0x00, 0x77, 0x01, 0x00, // 96000 Hz
        0x00, 0x28, 0x23, 0x00, // 2304000 bytes a second
        0x18, 0x00,             // 24-byte frames
        0x20, 0x00,             // 32 bits
        0x16, 0x00,             // extra size
        0xEE,                   // untouched
    };
    EXPECT_EQ(packed, expected);
    const tWAVEFORMATEX back = UnpackWaveFormat(packed.data());
    EXPECT_EQ(std::memcmp(&back, static_cast<const tWAVEFORMATEX*>(&f), sizeof back), 0);
}
