#pragma once

// The wave format record every audio file, reader and writer of the engine
// speaks, and the conversions between its sample layouts and float/double.
// Sample bytes handed across the audio-file API are always in this record's
// layout: little-endian, interleaved, 8-bit unsigned, 16/24/32-bit signed
// integer (tag 1) or 32/64-bit IEEE float (tag 3), whatever the container on
// disk (AIFF and FLAC are converted on the way in and out).

#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// The Win32 wave format layout, 18 bytes.
struct tWAVEFORMATEX {
    std::uint16_t wFormatTag = 0;
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;
};
using WAVEFORMATEX = tWAVEFORMATEX;

// The wave format followed by the engine's sample-format code: 16, 24 (packed
// integers), 32, 64 (IEEE float), 66, 67 (24-bit samples in 4-byte slots).
// 0 marks a layout the codes cannot express (8-bit or 32-bit integer files).
struct BrixWAVEFORMATEX : tWAVEFORMATEX {
    std::int32_t sampleFormat = 0;
};
#pragma pack(pop)
static_assert(sizeof(tWAVEFORMATEX) == 18);
static_assert(sizeof(BrixWAVEFORMATEX) == 22);

inline constexpr std::uint16_t kWaveFormatPcm = 1;
inline constexpr std::uint16_t kWaveFormatIeeeFloat = 3;
inline constexpr std::uint16_t kWaveFormatExtensible = 0xFFFE;

namespace Quendra {

namespace AudioFormatUtility {
// Completes a format whose sample-format code, channels and rate are set.
void Adjust(BrixWAVEFORMATEX* format);
inline void Adjust(BrixWAVEFORMATEX& format) {
    Adjust(&format);
}
} // namespace AudioFormatUtility

namespace SampleConversion {

// The sample layouts the converters know.
enum class Layout { Unsupported, U8, I16, I24, I32, I24In32, F32, F64 };

// The layout of a record's sample bytes (block align decides the container
// of 24-bit samples).
Layout LayoutOf(const tWAVEFORMATEX& format);

// The engine's sample-format code for a record (0 when none fits).
std::int32_t SampleFormatCodeOf(const tWAVEFORMATEX& format);

// Bytes per sample of one channel in a layout.
std::size_t BytesPerSample(Layout layout);

// Converts `frames` interleaved frames of `channels` channels into one
// buffer per channel, starting at out[c][offset]. Integers are scaled by
// 1/2^(bits-1); floats are copied. Never allocates (audio-thread safe).
void ToPlanar(Layout layout, const std::uint8_t* in, std::size_t frames, unsigned channels, float* const* out,
              std::size_t offset = 0);
void ToPlanar(Layout layout, const std::uint8_t* in, std::size_t frames, unsigned channels,
              double* const* out, std::size_t offset = 0);

// Converts one interleaved sample to float in [-1, 1).
float SampleToFloat(Layout layout, const std::uint8_t* in);

// Reverses the bytes of every `width`-byte sample in place.
void SwapBytes(std::uint8_t* data, std::size_t bytes, std::size_t width);

} // namespace SampleConversion
} // namespace Quendra
