// Lists the MIDI inputs and outputs the sequencer offers, numbered and named
// as the studio's MIDI settings show them.

#include "PaneShim/WindowLayer/MidiDevices/MidiAlsaBackend.h"
#include "PaneShim/WindowLayer/MidiDevices/MidiDevices.h"

#include <unistd.h>

#include <cstdio>

int main() {
    if (access(Quendra::MidiDevices::kAlsaSequencerDevice, R_OK | W_OK) != 0) {
        std::printf("No MIDI: %s is missing (load the snd-seq module).\n",
                    Quendra::MidiDevices::kAlsaSequencerDevice);
        return 1;
    }
    std::printf("MIDI inputs:\n");
    for (unsigned i = 0; i < midiInGetNumDevs(); ++i) {
        midiincaps_tag caps{};
        std::printf("  %u  %s\n", i,
                    midiInGetDevCaps(i, &caps, sizeof caps) == 0 ? caps.szPname : "(no name)");
    }
    std::printf("MIDI outputs:\n");
    for (unsigned i = 0; i < midiOutGetNumDevs(); ++i) {
        midioutcaps_tag caps{};
        std::printf("  %u  %s\n", i,
                    midiOutGetDevCaps(i, &caps, sizeof caps) == 0 ? caps.szPname : "(no name)");
    }
    return 0;
}
