#pragma once

// Changes the sampling rate of interleaved multichannel audio by a rational
// factor L/M: up-samples by L with zero stuffing, filters the up-sampled
// stream with a tenth-order Butterworth low-pass, and keeps every M-th value.
// Reads and writes 16-bit, 24-bit, float or double samples, optionally
// dithering each output sample. Conversion is streamed: each block call
// continues where the last one stopped, so splitting a signal into blocks
// never changes the output (without dither).
//
// Calling order: InitConversion (or InitConversionByFactors), Init with the
// channel count, then block calls. The set-up calls and Init allocate; block
// calls allocate nothing. The design leaves flush-to-zero on for the thread
// that made it, which should be the thread that converts.

#include "SignalCore/PitchTime/Dither.h"
#include "SignalCore/PitchTime/FilterDesign.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

// Sample-format tags of the block functions.
struct tipo_16bit {};
struct tipo_24bit {};
struct tipo_floatbit {};
struct tipo_doublebit {};
struct tipo_16bit_outd {};
struct tipo_24bit_outd {};
struct tipo_floatbit_outd {};
struct tipo_doublebit_outd {};

// How each tag reads a sample into a double and stores a double: 16 and 24
// bits little-endian signed, scaled by 2^-15 and 2^-23; integer outputs clip
// at full scale and truncate toward zero; float and double are not limited.
namespace SfreqFormats {

template <typename Tag>
struct InputFormat;

template <>
struct InputFormat<tipo_16bit> {
    static double Read(const std::uint8_t* p) {
        const auto value = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
        return value / 32768.0;
    }
};

template <>
struct InputFormat<tipo_24bit> {
    static double Read(const std::uint8_t* p) {
        const std::int32_t value =
            static_cast<std::int32_t>(p[0]) | (static_cast<std::int32_t>(p[1]) << 8) |
            static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int8_t>(p[2])) << 16);
        return value / 8388608.0;
    }
};

template <>
struct InputFormat<tipo_floatbit> {
    static double Read(const std::uint8_t* p) {
        float value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
};

template <>
struct InputFormat<tipo_doublebit> {
    static double Read(const std::uint8_t* p) {
        double value;
        std::memcpy(&value, p, sizeof value);
        return value;
    }
};

// Clamps in double before truncating toward zero (NaN reads as 0), which
// gives the same integers as truncating first and clamping after.
inline std::int32_t ClampTruncate(double value, double low, double high) {
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<std::int32_t>(std::clamp(value, low, high));
}

template <typename Tag>
struct OutputFormat;

template <>
struct OutputFormat<tipo_16bit_outd> {
    static void Write(std::uint8_t* p, double u) {
        const std::int32_t value = ClampTruncate(u * 32768.0, -32768.0, 32767.0);
        p[0] = static_cast<std::uint8_t>(value & 0xFF);
        p[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
    }
};

template <>
struct OutputFormat<tipo_24bit_outd> {
    static void Write(std::uint8_t* p, double u) {
        const std::int32_t value = ClampTruncate(u * 8388608.0, -8388608.0, 8388607.0);
        p[0] = static_cast<std::uint8_t>(value & 0xFF);
        p[1] = static_cast<std::uint8_t>((value >> 8) & 0xFF);
        p[2] = static_cast<std::uint8_t>((value >> 16) & 0xFF);
    }
};

template <>
struct OutputFormat<tipo_floatbit_outd> {
    static void Write(std::uint8_t* p, double u) {
        const float value = static_cast<float>(u);
        std::memcpy(p, &value, sizeof value);
    }
};

template <>
struct OutputFormat<tipo_doublebit_outd> {
    static void Write(std::uint8_t* p, double u) { std::memcpy(p, &u, sizeof u); }
};

} // namespace SfreqFormats

struct SamplingFrequencyConverter {
    static constexpr int kMaxChannels = 48;

    // Per channel, a ring of ring_length filtered up-sampled values.
    std::unique_ptr<double[]> ring[kMaxChannels];
    std::int32_t ring_length = 0;
    // Positions shared by all channels; the absolute position is laps x
    // ring_length + pos, and the read position takes only multiples of M.
    std::int32_t write_pos = 0;
    std::int32_t read_pos = 0;
    std::int32_t write_laps = 0;
    std::int32_t read_laps = 0;
    std::int32_t up_factor = 1;
    std::int32_t down_factor = 1;
    filter_coeffs filter;
    double x_hist[kMaxChannels][41] = {};
    double y_hist[kMaxChannels][41] = {};
    // Channels that have a ring (set by Init).
    std::int32_t ring_channels = 0;

    // Chooses L/M for the rates (the first pair l/i, l and i from 1 to 49,
    // within 0.001 of the ratio, else the closest), designs the filter and
    // clears every channel's history; returns 1. Equal rates return 0 and
    // change nothing: no conversion is needed.
    int InitConversion(int fromRate, int toRate);
    // Sets L and M as given, designs the filter, clears the histories; returns 1.
    int InitConversionByFactors(int up, int down);

    // Resets the positions and gives each of the first min(channels, 48)
    // channels a ring of 10 x max(L, M) values; the rings of an earlier Init
    // are released.
    void Init(int channels) {
        write_pos = read_pos = write_laps = read_laps = 0;
        ring_length = 10 * std::max(up_factor, down_factor);
        ring_channels = std::clamp(channels, 0, kMaxChannels);
        for (int ch = 0; ch < kMaxChannels; ++ch) {
            ring[ch].reset(ch < ring_channels ? new double[static_cast<std::size_t>(ring_length)]()
                                              : nullptr);
        }
    }

    // Converts `frames` interleaved input frames and writes output frames.
    // Strides are the bytes of one frame (all channels); channel ch lies at
    // stride x ch / channels within a frame. `capacity` is the room of the
    // output in frames; when a channel reaches it the call stops there and
    // returns it. Returns the frames written for the last channel processed.
    // dither is null or one object per channel. Channels beyond 48, or
    // beyond those Init prepared, are not converted.
    template <typename InTag, typename OutTag>
    int sfreq_conversion_core_block(int frames, const std::uint8_t* input, int capacity, std::uint8_t* output,
                                    int channels, int inStride, int outStride, CDither<double>* dither);

private:
    void Design();
    template <typename InTag, typename OutTag, int Order>
    int ConvertBlock(int frames, const std::uint8_t* input, int capacity, std::uint8_t* output, int channels,
                     int inStride, int outStride, CDither<double>* dither);
};
