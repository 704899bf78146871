#include "QuendraCore/AudioFiles/WaveFormat.h"

#include <algorithm>
#include <cstring>

namespace Quendra {

void AudioFormatUtility::Adjust(BrixWAVEFORMATEX* format) {
    if (!format) {
        return;
    }
    auto& f = *format;
    switch (f.sampleFormat) {
    case 16:
    case 24:
    case 32:
    case 64:
    case 66:
    case 67:
        break;
    default:
        f.sampleFormat = 16;
        f.wBitsPerSample = 16;
        break;
    }
    if (f.wBitsPerSample == 20) {
        f.wBitsPerSample = 24;
    }
    if (f.sampleFormat == 66 || f.sampleFormat == 67) {
        f.wBitsPerSample = 24;
        f.nBlockAlign = static_cast<std::uint16_t>(f.nChannels * 4);
    } else {
        f.wBitsPerSample = static_cast<std::uint16_t>(f.sampleFormat);
        f.nBlockAlign = static_cast<std::uint16_t>(f.nChannels * f.wBitsPerSample / 8);
    }
    f.wFormatTag = (f.sampleFormat == 32 || f.sampleFormat == 64) ? kWaveFormatIeeeFloat : kWaveFormatPcm;
    f.nAvgBytesPerSec = static_cast<std::uint32_t>(f.nBlockAlign) * f.nSamplesPerSec;
    f.cbSize = 0;
}

namespace SampleConversion {

Layout LayoutOf(const tWAVEFORMATEX& f) {
    if (f.nChannels == 0 || f.nBlockAlign == 0 || f.nBlockAlign % f.nChannels != 0) {
        return Layout::Unsupported;
    }
    const unsigned container = f.nBlockAlign / f.nChannels;
    if (f.wFormatTag == kWaveFormatIeeeFloat) {
        if (container == 4 && f.wBitsPerSample == 32) {
            return Layout::F32;
        }
        if (container == 8 && f.wBitsPerSample == 64) {
            return Layout::F64;
        }
        return Layout::Unsupported;
    }
    if (f.wFormatTag != kWaveFormatPcm || f.wBitsPerSample == 0 || f.wBitsPerSample > container * 8) {
        return Layout::Unsupported;
    }
    switch (container) {
    case 1:
        return Layout::U8;
    case 2:
        return Layout::I16;
    case 3:
        return Layout::I24;
    case 4:
        return f.wBitsPerSample <= 24 ? Layout::I24In32 : Layout::I32;
    default:
        return Layout::Unsupported;
    }
}

std::int32_t SampleFormatCodeOf(const tWAVEFORMATEX& f) {
    switch (LayoutOf(f)) {
    case Layout::I16:
        return 16;
    case Layout::I24:
        return 24;
    case Layout::F32:
        return 32;
    case Layout::F64:
        return 64;
    case Layout::I24In32:
        return 66;
    default:
        return 0;
    }
}

std::size_t BytesPerSample(Layout layout) {
    switch (layout) {
    case Layout::U8:
        return 1;
    case Layout::I16:
        return 2;
    case Layout::I24:
        return 3;
    case Layout::I32:
    case Layout::I24In32:
    case Layout::F32:
        return 4;
    case Layout::F64:
        return 8;
    default:
        return 0;
    }
}

namespace {

template <typename T>
inline T Load(const std::uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline std::int32_t Load24(const std::uint8_t* p) {
    // Sign-extend through the top byte of a 32-bit word.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) << 8 |
                                     static_cast<std::uint32_t>(p[1]) << 16 |
                                     static_cast<std::uint32_t>(p[2]) << 24) >>
           8;
}

// One sample of a layout as a value of Out, full scale at +-1.
template <Layout L, typename Out>
struct SampleReader;

template <typename Out>
struct SampleReader<Layout::U8, Out> {
    static constexpr std::size_t kWidth = 1;
    static Out Read(const std::uint8_t* p) {
        return static_cast<Out>(static_cast<int>(*p) - 128) * static_cast<Out>(1.0 / 128.0);
    }
};

template <typename Out>
struct SampleReader<Layout::I16, Out> {
    static constexpr std::size_t kWidth = 2;
    static Out Read(const std::uint8_t* p) {
        return static_cast<Out>(Load<std::int16_t>(p)) * static_cast<Out>(1.0 / 32768.0);
    }
};

template <typename Out>
struct SampleReader<Layout::I24, Out> {
    static constexpr std::size_t kWidth = 3;
    static Out Read(const std::uint8_t* p) {
        return static_cast<Out>(Load24(p)) * static_cast<Out>(1.0 / 8388608.0);
    }
};

template <typename Out>
struct SampleReader<Layout::I24In32, Out> {
    static constexpr std::size_t kWidth = 4;
    static Out Read(const std::uint8_t* p) {
        return static_cast<Out>(Load24(p)) * static_cast<Out>(1.0 / 8388608.0);
    }
};

template <typename Out>
struct SampleReader<Layout::I32, Out> {
    static constexpr std::size_t kWidth = 4;
    static Out Read(const std::uint8_t* p) {
        return static_cast<Out>(static_cast<double>(Load<std::int32_t>(p)) * (1.0 / 2147483648.0));
    }
};

template <typename Out>
struct SampleReader<Layout::F32, Out> {
    static constexpr std::size_t kWidth = 4;
    static Out Read(const std::uint8_t* p) { return static_cast<Out>(Load<float>(p)); }
};

template <typename Out>
struct SampleReader<Layout::F64, Out> {
    static constexpr std::size_t kWidth = 8;
    static Out Read(const std::uint8_t* p) { return static_cast<Out>(Load<double>(p)); }
};

// One pass over the interleaved frames, writing every channel. Mono and
// stereo have loops of their own over pointers that cannot alias, so that
// the compiler turns the loads and the de-interleaving into vector code.
template <Layout L, typename Out>
void DeinterleaveMono(const std::uint8_t* __restrict in, std::size_t frames, Out* __restrict dst) {
    using Reader = SampleReader<L, Out>;
    for (std::size_t i = 0; i < frames; ++i) {
        dst[i] = Reader::Read(in + i * Reader::kWidth);
    }
}

template <Layout L, typename Out>
void DeinterleaveStereo(const std::uint8_t* __restrict in, std::size_t frames, Out* __restrict left,
                        Out* __restrict right) {
    using Reader = SampleReader<L, Out>;
    constexpr std::size_t stride = 2 * Reader::kWidth;
    for (std::size_t i = 0; i < frames; ++i) {
        left[i] = Reader::Read(in + i * stride);
        right[i] = Reader::Read(in + i * stride + Reader::kWidth);
    }
}

template <Layout L, typename Out>
void DeinterleaveAny(const std::uint8_t* in, std::size_t frames, unsigned channels, Out* const* out,
                     std::size_t offset) {
    using Reader = SampleReader<L, Out>;
    const std::size_t stride = Reader::kWidth * channels;
    for (unsigned c = 0; c < channels; ++c) {
        Out* dst = out[c] + offset;
        const std::uint8_t* src = in + c * Reader::kWidth;
        for (std::size_t i = 0; i < frames; ++i) {
            dst[i] = Reader::Read(src + i * stride);
        }
    }
}

template <Layout L, typename Out>
void Deinterleave(const std::uint8_t* in, std::size_t frames, unsigned channels, Out* const* out,
                  std::size_t offset) {
    switch (channels) {
    case 1:
        DeinterleaveMono<L>(in, frames, out[0] + offset);
        break;
    case 2:
        if (out[0] != out[1]) {
            DeinterleaveStereo<L>(in, frames, out[0] + offset, out[1] + offset);
            break;
        }
        [[fallthrough]];
    default:
        DeinterleaveAny<L>(in, frames, channels, out, offset);
        break;
    }
}

template <typename Out>
void ToPlanarT(Layout layout, const std::uint8_t* in, std::size_t frames, unsigned channels, Out* const* out,
               std::size_t offset) {
    if (frames == 0) {
        return;
    }
    switch (layout) {
    case Layout::U8:
        return Deinterleave<Layout::U8>(in, frames, channels, out, offset);
    case Layout::I16:
        return Deinterleave<Layout::I16>(in, frames, channels, out, offset);
    case Layout::I24:
        return Deinterleave<Layout::I24>(in, frames, channels, out, offset);
    case Layout::I24In32:
        return Deinterleave<Layout::I24In32>(in, frames, channels, out, offset);
    case Layout::I32:
        return Deinterleave<Layout::I32>(in, frames, channels, out, offset);
    case Layout::F32:
        return Deinterleave<Layout::F32>(in, frames, channels, out, offset);
    case Layout::F64:
        return Deinterleave<Layout::F64>(in, frames, channels, out, offset);
    case Layout::Unsupported:
        for (unsigned c = 0; c < channels; ++c) {
            std::fill(out[c] + offset, out[c] + offset + frames, Out(0));
        }
        return;
    }
}

} // namespace

void ToPlanar(Layout layout, const std::uint8_t* in, std::size_t frames, unsigned channels, float* const* out,
              std::size_t offset) {
    ToPlanarT(layout, in, frames, channels, out, offset);
}

void ToPlanar(Layout layout, const std::uint8_t* in, std::size_t frames, unsigned channels,
              double* const* out, std::size_t offset) {
    ToPlanarT(layout, in, frames, channels, out, offset);
}

float SampleToFloat(Layout layout, const std::uint8_t* in) {
    float value = 0.0f;
    float* out[1] = {&value};
    ToPlanarT(layout, in, 1, 1, out, 0);
    return value;
}

void SwapBytes(std::uint8_t* data, std::size_t bytes, std::size_t width) {
    if (width < 2) {
        return;
    }
    for (std::size_t i = 0; i + width <= bytes; i += width) {
        std::reverse(data + i, data + i + width);
    }
}

} // namespace SampleConversion
} // namespace Quendra
