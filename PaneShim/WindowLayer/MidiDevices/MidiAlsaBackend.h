#pragma once

// The MIDI calls over the ALSA sequencer: one client named after the
// program, an input port "Midi In" and an output port "Midi Out" for each
// open handle, one queue for time-stamped output and input time stamps, and
// a receive thread that also follows the System Announce port.

#include "PaneShim/WindowLayer/MidiDevices/MidiBackend.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct snd_seq_event;

namespace Quendra::MidiDevices {

// The device node the sequencer needs; without it every call fails cleanly.
inline constexpr const char* kAlsaSequencerDevice = "/dev/snd/seq";

std::shared_ptr<MidiBackend> MakeAlsaSequencerBackend();

// Fills in the type and data of the sequencer event carrying one short
// message (status first); false for bytes that make none.
bool EncodeShortEvent(const std::uint8_t* bytes, std::size_t length, snd_seq_event& event);

} // namespace Quendra::MidiDevices
