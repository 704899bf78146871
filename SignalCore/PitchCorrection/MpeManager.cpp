#include "SignalCore/PitchCorrection/MpeManager.h"

namespace Quendra {

DSP::QuendraMidiEvent MPE_Manager::ControlChange(int channel, int controller, int value, int offset) {
    DSP::QuendraMidiEvent event;
    event.type = 1;
    event.deltaFrames = offset;
    event.midiData[0] = static_cast<std::uint8_t>(0xB0 | (channel & 0x0F));
    event.midiData[1] = static_cast<std::uint8_t>(controller & 0x7F);
    event.midiData[2] = static_cast<std::uint8_t>(value & 0x7F);
    event.value = -1.0f;
    return event;
}

int MPE_Manager::SendRPNmessage(int channel, int rpn, int value, int firstOffset) const {
    if (channel >= 16 || channel < 0 || !send_) {
        return firstOffset;
    }
    const int a = firstOffset;
    send_(ControlChange(channel, 101, 0, a));
    send_(ControlChange(channel, 100, rpn, a + 1));
    send_(ControlChange(channel, 6, value, a + 2));
    int n = a + 2;
    if (rpn < 6 && rpn != 2) {
        send_(ControlChange(channel, 38, 0, a + 3));
        n = a + 3;
    }
    send_(ControlChange(channel, 101, 127, n + 1));
    send_(ControlChange(channel, 100, 127, n + 2));
    return n + 3;
}

} // namespace Quendra
