#pragma once

// The mixer's sample precision as the plug-in core needs it, until the mixing
// engine owns its configuration: 32 (single) or 64 (double) bits for the
// whole process. Instances negotiate it when they initialise processing.

namespace Quendra::PluginCore {

int GetMixerBitDepth();
// Any value but 32 selects 64.
void SetMixerBitDepth(int bits);

} // namespace Quendra::PluginCore
