#pragma once

// The blocks an input device hands to the recorder.

#include <cstdint>

// One device input block: interleaved samples in the device's container
// format. With a second block the two channels come in separate blocks.
struct RecordedBuffer {
    std::uint8_t* primaryData = nullptr;
    // Null when both channels are interleaved in the primary block.
    std::uint8_t* secondData = nullptr;
    // Bytes of the primary block.
    std::int32_t length = 0;
    // Samples between the starts of consecutive frames in the source; 0 when
    // the block is contiguous.
    std::int32_t stride = 0;
    // Channels to take per frame (1 or 2).
    std::int32_t channels = 1;
    // The input driver's position.
    std::int32_t position = 0;
    // Levels of the first and second channel, filled in by the recorder.
    float level[2] = {0.0f, 0.0f};
};
