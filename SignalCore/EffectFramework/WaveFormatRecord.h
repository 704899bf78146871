#pragma once

// The wave format records shared by the engine, its audio files and the
// built-in effects. tWAVEFORMATEX keeps the packed Win32 layout (18 bytes);
// BrixWAVEFORMATEX follows it with two bytes of padding and the 4-byte
// sample-format code (24 bytes, the code at byte 20). Files never hold
// either as raw memory: writers store the fields one by one
// (PackWaveFormat). Every field defaults to zero; callers set what they mean.

#include <cstddef>
#include <cstdint>

// The engine's sample-format codes.
enum BrixWAVEFORMATEXStandard : std::int32_t {
    BrixInt16 = 16,
    BrixInt24Packed = 24,
    BrixFloat32 = 32,
    BrixFloat64 = 64,
    BrixInt24In32 = 66,
    BrixInt32 = 67,
};

#pragma pack(push, 1)
// The Win32 wave format layout.
struct tWAVEFORMATEX {
    std::uint16_t wFormatTag = 0; // 1 integer PCM, 3 IEEE float
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0; // bytes per frame
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;
};
using WAVEFORMATEX = tWAVEFORMATEX;

#pragma pack(pop)
static_assert(sizeof(tWAVEFORMATEX) == 18);

// The wave format followed by the engine's sample-format code (a
// BrixWAVEFORMATEXStandard value): 16, 24 (packed integers), 32, 64 (IEEE
// float), 66, 67 (24-bit samples in 4-byte slots). 0 marks a layout the
// codes cannot express (8-bit or 32-bit integer files).
struct BrixWAVEFORMATEX : tWAVEFORMATEX {
    std::uint16_t padding = 0; // after cbSize; always 0
    std::int32_t sampleFormat = 0;
};
static_assert(sizeof(BrixWAVEFORMATEX) == 24);
static_assert(alignof(BrixWAVEFORMATEX) == 4);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(BrixWAVEFORMATEX, cbSize) == 16);
static_assert(offsetof(BrixWAVEFORMATEX, padding) == 18);
static_assert(offsetof(BrixWAVEFORMATEX, sampleFormat) == 20);
#pragma GCC diagnostic pop

// The packed 18-byte Win32 form of a wave format, little-endian, field by
// field, as files store it.
inline constexpr std::size_t kPackedWaveFormatSize = 18;

inline void PackWaveFormat(const tWAVEFORMATEX& f, std::uint8_t* out) {
    auto put = [&out](std::uint32_t value, int width) {
        for (int i = 0; i < width; ++i) {
            *out++ = static_cast<std::uint8_t>(value >> (8 * i));
        }
    };
    put(f.wFormatTag, 2);
    put(f.nChannels, 2);
    put(f.nSamplesPerSec, 4);
    put(f.nAvgBytesPerSec, 4);
    put(f.nBlockAlign, 2);
    put(f.wBitsPerSample, 2);
    put(f.cbSize, 2);
}

inline tWAVEFORMATEX UnpackWaveFormat(const std::uint8_t* in) {
    auto get = [&in](int width) {
        std::uint32_t value = 0;
        for (int i = 0; i < width; ++i) {
            value |= static_cast<std::uint32_t>(*in++) << (8 * i);
        }
        return value;
    };
    tWAVEFORMATEX f;
    f.wFormatTag = static_cast<std::uint16_t>(get(2));
    f.nChannels = static_cast<std::uint16_t>(get(2));
    f.nSamplesPerSec = get(4);
    f.nAvgBytesPerSec = get(4);
    f.nBlockAlign = static_cast<std::uint16_t>(get(2));
    f.wBitsPerSample = static_cast<std::uint16_t>(get(2));
    f.cbSize = static_cast<std::uint16_t>(get(2));
    return f;
}

// A PCM integer or IEEE float record whose block alignment and byte rate
// follow from its width; the sample-format code is left for the caller.
inline BrixWAVEFORMATEX MakeWaveFormat(unsigned channels, unsigned bits, bool isFloat, unsigned rate) {
    BrixWAVEFORMATEX f;
    f.wFormatTag = isFloat ? 3 : 1;
    f.nChannels = static_cast<std::uint16_t>(channels);
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = static_cast<std::uint16_t>(bits);
    f.nBlockAlign = static_cast<std::uint16_t>(channels * ((bits + 7) / 8));
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    return f;
}
