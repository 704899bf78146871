#pragma once

// The last steps before samples reach a device or leave one: the soft
// clipper that keeps each output device's mix under the soft limiter level,
// and the repacking of 4-byte input containers into 3-byte samples.

#include "QuendraCore/Mixing/DeviceBuffers.h"

#include <cstdint>
#include <vector>

namespace Quendra::Mixing {

// A peak limiter with instant attack, a hold of half a second and an
// exponential release, one per output device. All channels of the device
// share one gain, so the stereo image stays in place.
template <typename T>
class SoftClipping {
public:
    // Sizes the per-channel peaks (the only allocation) and sets the release.
    void Init(int sampleRate, float releaseMs, int channels);

    // Scales the block in place so that no sample exceeds level (a linear
    // gain; 1 is full scale, a level of 0 or below means full scale).
    // Records each channel's peak before limiting. Audio thread: no
    // allocation, no lock.
    void Process(T** buffers, int frames, int channels, const T& level);

    float GetGain() const { return gain; }
    float GetPeak(int channel) const;

    float gain = 1.0f;
    // The share of the distance to unity that the gain recovers per frame
    // once the hold ends, and its complement.
    float a = 0.0f;
    float oneMinusA = 1.0f;
    int channelCount = 0;
    int holdLength = 0;
    int holdCounter = 0;
    std::vector<float> peaks;
};

extern template class SoftClipping<float>;
extern template class SoftClipping<double>;

} // namespace Quendra::Mixing

// Sample-format codes of device blocks.
enum PackFormatCode : int {
    PackFormat16 = 16,
    PackFormat24 = 24,
    // 24-bit samples in the first three bytes of 4-byte containers.
    PackFormat24InFirstThreeOf32 = 66,
    // 24-bit samples in the last three bytes of 4-byte containers.
    PackFormat24InLastThreeOf32 = 67,
};

// Codes 66 and 67: copies three bytes of every 4-byte container of source
// into consecutive 3-byte samples at destination and sets *length (bytes) to
// (length / 4) * 3. Any other code does nothing.
void pack_format(int code, const std::uint8_t* source, std::uint8_t* destination, int* length);

// Takes `channels` samples of every frame of a strided block (2 bytes for
// code 16, 3 for 24, three of every 4 for 66 and 67) into destination, then
// points the block at destination, packed and contiguous. Any other code
// changes nothing.
void pack_format_with_stride(int code, RecordedBuffer& block, std::uint8_t* destination);
