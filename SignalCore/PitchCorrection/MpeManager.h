#pragma once

// Sends registered-parameter (RPN) messages as control-change sequences:
// the MPE configuration message that announces a zone's member channels,
// and a channel's pitch-bend sensitivity. The owning effect binds the send
// function to its MIDI output.

#include "SignalCore/EffectFramework/EffectRecords.h"

#include <functional>

namespace Quendra {

class MPE_Manager {
public:
    using SendFunction = std::function<void(DSP::QuendraMidiEvent)>;

    static constexpr int kPitchBendSensitivity = 0;
    static constexpr int kMpeConfiguration = 6;

    void Bind(SendFunction send) { send_ = std::move(send); }

    // Sends RPN `rpn` = value (coarse) on a channel from 0, one control
    // change per offset from firstOffset on, closed by the null RPN.
    // Returns the offset after the last event; nothing is sent (and
    // firstOffset comes back) for channels of 16 and above or without a
    // bound function.
    int SendRPNmessage(int channel, int rpn, int value, int firstOffset) const;

    // One control change as the manager sends it.
    static DSP::QuendraMidiEvent ControlChange(int channel, int controller, int value, int offset);

private:
    SendFunction send_;
};

} // namespace Quendra
