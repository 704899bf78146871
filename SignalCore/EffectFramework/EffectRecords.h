#pragma once

// Plain records that pass between the engine's built-in plug-in instance and
// the built-in effects. The engine fills and reads them; libSignalCore owns
// their declarations because the engine library links this one, not the other
// way round. Only the fields the effects use are here.

#include "SignalCore/EffectFramework/WaveFormatRecord.h"

#include <cstdint>
#include <string>
#include <vector>

class WindowImpl;

namespace Quendra {
class LevelMeterProcessor;
namespace ColorId {
// The user interface's colour table; the application completes the enum.
enum UIColors : int;
} // namespace ColorId
} // namespace Quendra

namespace Quendra::PluginAutomation {

// One timed change of a plug-in parameter inside the current buffer, queued by
// the engine's plug-in automation and read by the effects. A default record
// (parameter -1) marks "no change yet".
struct ParamTimedChange {
    std::int32_t paramIndex = -1;         // public index of the parameter
    double value = -1.0;                  // normalised 0..1
    std::int32_t sampleOffset = -1;       // 0 .. frames - 1
    std::int32_t offsetFromPrevious = -1; // from the previous change queued
};

} // namespace Quendra::PluginAutomation

namespace Quendra::DSP {

// The format an effect assumes until the host says otherwise: stereo double
// samples at 44.1 kHz.
inline tWAVEFORMATEX DefaultEffectFormat() {
    tWAVEFORMATEX format;
    format.wFormatTag = 3;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = 64;
    return format;
}

// Passed by reference with every process call. The layout is ten bytes of
// flags with the tail frame count in bytes 4..7: byte 0 is what effects pass
// on to CheckCookProperties, byte 9 is set while the transport plays.
struct ProcessFlags {
    bool startOfTail = false;    // in: restart the tail from now
    bool tailMode = false;       // in: produce only what is left of the tail
    bool tailFinished = false;   // out: the tail is used up
    std::int32_t tailFrames = 0; // out: frames produced in tail mode
    bool reserved = false;       // in: copied by effects, read by none
    bool isPlaying = false;      // in: the transport plays
};
static_assert(sizeof(ProcessFlags) == 12);

// One MIDI event as it travels through the plug-in MIDI queues (32 bytes).
struct QuendraMidiEvent {
    std::int32_t type = 1; // 1 = MIDI message
    std::int32_t deltaFrames = 0;
    std::int32_t flags = 0;
    std::int32_t noteLength = 0;
    std::int32_t noteOffset = 0;
    std::uint8_t midiData[4] = {0, 0, 0, 0};
    float value = -1.0f; // high-resolution data 2 on 0..127; -1 = none
    std::int8_t detune = 0;
    std::uint8_t noteOffVelocity = 0;
    std::uint8_t reserved[2] = {0, 0};
};
static_assert(sizeof(QuendraMidiEvent) == 32);

} // namespace Quendra::DSP

// The engine's generic layout record of one parameter, which an effect may
// adjust in GetParamSectionInfo.
struct PluginParameterInfo {
    std::int32_t index = 0;
    std::int32_t automationType = 0; // 0 continuous, 1 switch, 2 list
    std::int32_t section = 0;
    std::int32_t gridPosition = -1;
    std::vector<std::string> valueTexts;
    std::uint8_t hidden = 0;
    std::uint8_t secondFlag = 0;
    std::string label;
    bool automatable = true;
};

// Four parameter indices edited on one XY pad: first axis, second axis, then
// the same two for the right member of a left/right pair.
struct PluginParamXYCoupleInfo {
    std::int32_t x = -1;
    std::int32_t y = -1;
    std::int32_t xRight = -1;
    std::int32_t yRight = -1;
};

// One XY-pad preset group of the generic editor.
struct PluginParamXYGroupInfo {
    struct Preset {
        std::string name;
        std::vector<float> values; // normalised, real parameter order
        std::int32_t number = 0;
    };
    std::string name;
    std::vector<std::int32_t> parameters;
    std::vector<Preset> presets;
    std::string secondName;
    std::vector<float> secondValues;
    std::int32_t reserved = 0;
    float positions[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    std::int32_t groupNumber = 0;
};

// The generic editor's data of one plug-in instance.
struct GenericUIData {
    std::vector<std::vector<PluginParamXYCoupleInfo>> xyPages;
    std::vector<PluginParamXYGroupInfo> groups;
};

// The editor object of a built-in effect; the effect only keeps the pointer.
class BuiltinEditor;
