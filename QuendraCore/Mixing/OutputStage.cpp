#include "QuendraCore/Mixing/OutputStage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Quendra::Mixing {

template <typename T>
void SoftClipping<T>::Init(int sampleRate, float releaseMs, int channels) {
    channelCount = channels;
    peaks.assign(static_cast<std::size_t>(std::max(channels, 0)), 0.0f);
    if (channels >= 1) {
        gain = 1.0f;
        holdCounter = 0;
    }
    a = static_cast<float>(1.0 - std::pow(10.0, -1.0 / (releaseMs * sampleRate / 1000.0 + 1.0)));
    oneMinusA = 1.0f - a;
    holdLength = sampleRate / 2;
}

template <typename T>
float SoftClipping<T>::GetPeak(int channel) const {
    return channel >= 0 && channel < static_cast<int>(peaks.size()) ? peaks[static_cast<std::size_t>(channel)]
                                                                    : 0.0f;
}

template <typename T>
void SoftClipping<T>::Process(T** buffers, int frames, int channels, const T& level) {
    if (buffers == nullptr || frames <= 0 || channels <= 0) {
        return;
    }
    const double threshold = level > T(0) && std::isfinite(static_cast<double>(level)) ? level : 1.0;
    const int recorded = std::min(channels, static_cast<int>(peaks.size()));
    for (int c = 0; c < recorded; ++c) {
        peaks[static_cast<std::size_t>(c)] = 0.0f;
    }
    for (int i = 0; i < frames; ++i) {
        double peak = 0.0;
        for (int c = 0; c < channels; ++c) {
            const double magnitude = std::fabs(static_cast<double>(buffers[c][i]));
            peak = std::max(peak, magnitude);
            if (c < recorded) {
                float& p = peaks[static_cast<std::size_t>(c)];
                p = std::max(p, static_cast<float>(magnitude));
            }
        }
        // What the frame needs to stay under the level.
        const double needed = peak > threshold ? threshold / peak : 1.0;
        if (needed < gain) {
            gain = static_cast<float>(needed);
            // The float gain may round above what is needed.
            while (peak * gain > threshold) {
                gain = std::nextafter(gain, 0.0f);
            }
            holdCounter = holdLength;
        } else if (holdCounter > 0) {
            --holdCounter;
        } else if (gain < 1.0f) {
            gain = std::min(1.0f,
                            static_cast<float>(std::min(needed, static_cast<double>(a + oneMinusA * gain))));
        }
        if (gain != 1.0f) {
            const T g = static_cast<T>(gain);
            for (int c = 0; c < channels; ++c) {
                buffers[c][i] *= g;
            }
        }
    }
}

template class SoftClipping<float>;
template class SoftClipping<double>;

} // namespace Quendra::Mixing

void pack_format(int code, const std::uint8_t* source, std::uint8_t* destination, int* length) {
    if ((code != PackFormat24InFirstThreeOf32 && code != PackFormat24InLastThreeOf32) || length == nullptr) {
        return;
    }
    const int samples = std::max(*length, 0) / 4;
    const int skip = code == PackFormat24InFirstThreeOf32 ? 0 : 1;
    for (int i = 0; i < samples; ++i) {
        std::memcpy(destination + static_cast<std::ptrdiff_t>(i) * 3,
                    source + static_cast<std::ptrdiff_t>(i) * 4 + skip, 3);
    }
    *length = samples * 3;
}

void pack_format_with_stride(int code, RecordedBuffer& block, std::uint8_t* destination) {
    int container = 0;
    int packed = 0;
    int skip = 0;
    switch (code) {
    case PackFormat16:
        container = packed = 2;
        break;
    case PackFormat24:
        container = packed = 3;
        break;
    case PackFormat24InFirstThreeOf32:
        container = 4;
        packed = 3;
        break;
    case PackFormat24InLastThreeOf32:
        container = 4;
        packed = 3;
        skip = 1;
        break;
    default:
        return;
    }
    const int channels = std::max(block.channels, 1);
    const int frames = std::max(block.length, 0) / (channels * container);
    const std::uint8_t* source = block.primaryData;
    std::uint8_t* out = destination;
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            std::memcpy(out, source + static_cast<std::ptrdiff_t>(c) * container + skip,
                        static_cast<std::size_t>(packed));
            out += packed;
        }
        // A stride of 0 marks a contiguous block.
        source += static_cast<std::ptrdiff_t>(block.stride > 0 ? block.stride : channels) * container;
    }
    block.length = channels * frames * packed;
    block.primaryData = destination;
    block.stride = 0;
}
