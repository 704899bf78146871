#pragma once

// The wave format records shared by the engine, its audio files and the
// built-in effects. Both are written to disk as raw bytes, so they keep the
// packed Win32 layout: 18 bytes, and 22 with the sample-format code. Every
// field defaults to zero; callers set what they mean.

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

// The wave format followed by the engine's sample-format code (a
// BrixWAVEFORMATEXStandard value): 16, 24 (packed integers), 32, 64 (IEEE
// float), 66, 67 (24-bit samples in 4-byte slots). 0 marks a layout the
// codes cannot express (8-bit or 32-bit integer files).
struct BrixWAVEFORMATEX : tWAVEFORMATEX {
    std::int32_t sampleFormat = 0;
};
#pragma pack(pop)
static_assert(sizeof(tWAVEFORMATEX) == 18);
static_assert(sizeof(BrixWAVEFORMATEX) == 22);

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
