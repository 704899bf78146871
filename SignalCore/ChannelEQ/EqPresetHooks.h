#pragma once

// Channel EQ presets live in the application's preset store; the dynamic EQ
// in this library lists, saves and deletes them through three process-wide
// hooks that the application fills at start-up. ApplyEqPreset loads a stored
// preset into a channel's EQ settings. User-interface thread only.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "SignalCore/ChannelEQ/EqData.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace TrackEQPresets {

// A stored channel EQ preset: two arrays of 20 bands (the store fills both
// with the same bands), then the band count at byte 1760.
struct _eq_data_preset {
    _eq_data bands[20];
    _eq_data bandsSecond[20];
    std::int32_t numBands = 0;
};
static_assert(sizeof(_eq_data_preset) == 1764);

} // namespace TrackEQPresets

using EqPresetList = std::vector<std::pair<builtin_effects_data, std::string>>;

// Fired with a preset and its name when the user saves a preset.
Vov::Delegate<TrackEQPresets::_eq_data_preset&, std::string>& GetEqPluginSavePreset();
// Fired with a name when the user deletes a preset.
Vov::Delegate<std::string>& GetEqPluginDeletePreset();
// Loads presets: true the user's, false the additional built-in ones. Empty
// when the application installed no store.
std::function<EqPresetList(bool)>& EqPluginLoadTrackEqPresets();

// Replaces the bands of data with the preset's active bands and fires
// OnBandChanged(-1) once, also when a step throws.
void ApplyEqPreset(builtin_effects_data* data, TrackEQPresets::_eq_data_preset& preset);
