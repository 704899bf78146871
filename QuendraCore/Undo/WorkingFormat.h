#pragma once

// The recording-input format records: one per input device, 64 in the
// engine's table. The layout is stored as it is in the preferences and the
// song file (48 bytes each, little-endian).

#include <array>
#include <cstdint>

namespace QuendraWorkingFormat {

struct Out_format {
    std::uint16_t formatTag = 0;
    std::uint16_t channels = 0;
    std::uint32_t samplesPerSec = 0;
    std::uint32_t avgBytesPerSec = 0;
    std::uint16_t blockAlign = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t extraSize = 0;
    std::uint16_t unused = 0;
    std::int32_t nativeFormatCode = 0;
    std::int32_t splitStereo = 0;
    // Per side (0 left or whole, 1 right): the track recorded to, -1 a new
    // track, -2 none. Changed only through SetRoutingForInput.
    std::array<std::int32_t, 2> inputTrack{-1, -1};
    std::int32_t inputState = 0;
    std::int32_t liveEnabled = 0;
    std::int32_t recordingFormatCode = 0;

    // Sides above 1 are ignored. Unless keepRecordArm, a change disarms the
    // track the side recorded to before.
    void SetRoutingForInput(int side, int track, bool keepRecordArm);
    // Copies the whole record, the routing through SetRoutingForInput.
    void SetFormat(const Out_format& other, bool keepRecordArm);
};

static_assert(sizeof(Out_format) == 48, "the record is a stored layout");

// Temporary storage that never disarms a track.
struct Out_format_temp_wrapper : Out_format {
    void SetFormat(const Out_format& other) { Out_format::SetFormat(other, true); }
};

inline constexpr int kNumInputFormats = 64;
using InputFormatTable = std::array<Out_format, kNumInputFormats>;

// The engine's table: the host's (engine properties) when it offers one,
// otherwise the engine's own.
Out_format* GetInputFormats();

} // namespace QuendraWorkingFormat
