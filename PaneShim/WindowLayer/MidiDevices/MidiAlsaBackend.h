#pragma once

// The MIDI calls over the ALSA sequencer: one client named after the
// program, an input port "Midi In" and an output port "Midi Out" for each
// open handle, one queue for time-stamped output and input time stamps, and
// a receive thread that also follows the System Announce port.

#include "PaneShim/WindowLayer/MidiDevices/MidiBackend.h"

#include <memory>

namespace Quendra::MidiDevices {

// The device node the sequencer needs; without it every call fails cleanly.
inline constexpr const char* kAlsaSequencerDevice = "/dev/snd/seq";

std::shared_ptr<MidiBackend> MakeAlsaSequencerBackend();

} // namespace Quendra::MidiDevices
