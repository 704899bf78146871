#pragma once

// Changes the sampling rate of interleaved multichannel audio. Reads and
// writes 16-bit, 24-bit, float or double samples, optionally dithering each
// output sample. Conversion is streamed: each block call continues where the
// last one stopped, and splitting the input into blocks never changes the
// output bytes (dither included, given the same rand() sequence).
//
// Two paths:
// - Between two rates (InitConversion): the exact ratio, with libsoxr's
//   filtering at its very-high-quality setting: linear phase, flat within
//   0.01 dB up to 91 % of the lower Nyquist frequency, aliases and images
//   below -140 dB. The filter holds back output (its length and the bursts
//   in which it delivers); Flush at the end of the input delivers the tail,
//   so that N input frames give exactly round(N x L / M) frames in all,
//   aligned with the input (no leading delay). Set-up, Init and Flush
//   allocate; block calls allocate nothing of their own and, once Init has
//   run the filter in, the library's buffers keep their size (ratios whose
//   reduced M exceeds 65536, or above 64, are not run in: the library may
//   grow its buffers during their first blocks). A call whose output room is
//   too small keeps the rest for later calls and may grow the library's
//   buffers; room for the block's share (frames x L / M) plus kBurstRoom
//   frames is enough for ratios up to 8. For offline conversion, disk and
//   analysis threads.
// - By factors (InitConversionByFactors), the effects' oversampling on the
//   audio thread: up-samples by L with zero stuffing, filters with a
//   tenth-order Butterworth low-pass recurrence (corner at 91 % of the lower
//   Nyquist frequency; the design leaves flush-to-zero on for the thread that
//   runs Init) and keeps every M-th value. No delay beyond the filter's
//   phase: a block of n frames yields its share of about n x L / M frames at
//   once, and nothing is held for Flush. A full output ends the call there
//   (the rest of that block is lost). Block calls never allocate, lock or
//   wait.
//
// Calling order: InitConversion (or InitConversionByFactors), Init with the
// channel count, block calls, then Flush until it returns less than its
// capacity. One thread at a time per converter.

#include "SignalCore/PitchTime/Dither.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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
    // Output frames beyond a block's share that a block call may write.
    static constexpr int kBurstRoom = 8192;

    // L and M: the output rate is the input rate x L / M. InitConversion
    // reduces to/from to lowest terms; InitConversionByFactors keeps them as
    // given.
    std::int32_t up_factor = 1;
    std::int32_t down_factor = 1;

    // Sets L/M to the exact ratio of the rates and forgets any stream;
    // returns 1. Equal rates return 0 and change nothing: no conversion is
    // needed. A rate of 0 or less, or a ratio beyond 256 either way, returns
    // 0 and leaves the converter unable to convert (down_factor 0) until the
    // next set-up.
    int InitConversion(int fromRate, int toRate);
    // Sets L and M as given for the oversampling path and forgets any
    // stream; returns 1 (0 when they cannot be converted, as above; block
    // calls then write nothing).
    int InitConversionByFactors(int up, int down);

    // Starts a stream of min(channels, 48) channels at the ratio set up
    // last: creates the resampler, sizes every buffer and runs the filter in.
    // A channel count of 0 or less prepares nothing.
    void Init(int channels);

    // Converts `frames` interleaved input frames and writes output frames.
    // Strides are the bytes of one frame (all channels); channel ch lies at
    // stride x ch / channels within a frame. `capacity` is the room of the
    // output in frames; between two rates, output beyond it stays in the
    // converter for the next call (a call with 0 frames only delivers what is
    // kept) and the whole input is always taken. Returns the frames written (every channel writes the
    // same number). dither is null or one object per channel. Channels
    // beyond 48, or beyond those Init prepared, are not converted; a channel
    // count below 1 returns the capacity and converts nothing.
    template <typename InTag, typename OutTag>
    int sfreq_conversion_core_block(int frames, const std::uint8_t* input, int capacity, std::uint8_t* output,
                                    int channels, int inStride, int outStride, CDither<double>* dither);

    // Ends the input: writes what the converter still holds, up to
    // `capacity` frames, and returns the frames written. Call it again while
    // it returns `capacity`. Arguments as for the block calls; after it, the
    // stream is over (block calls return 0) until the next Init. The audio-file
    // conversion calls it at the end of each file.
    template <typename OutTag>
    int Flush(int capacity, std::uint8_t* output, int channels, int outStride, CDither<double>* dither);

    // The resampler and the buffers of a stream (made by Init).
    struct Stream;
    struct StreamDeleter {
        void operator()(Stream* stream) const;
    };

private:
    void InitOversampling(int channels);
    template <typename InTag, typename OutTag>
    int ConvertRecursive(int frames, const std::uint8_t* input, int capacity, std::uint8_t* output,
                         int inStride, int outStride, const std::ptrdiff_t* inOffsets,
                         const std::ptrdiff_t* outOffsets, int converted, CDither<double>* dither);
    template <typename OutTag>
    int Deliver(int capacity, int written, std::uint8_t* output, int outStride, const std::ptrdiff_t* offsets,
                int converted, CDither<double>* dither, const double* input, int inputFrames);

    std::unique_ptr<Stream, StreamDeleter> stream_;
    bool byFactors_ = false;
};
