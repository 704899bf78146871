#pragma once

// The pan value each channel keeps, and the pan laws that turn a position
// into left and right gains. DoGetCookedPan runs on the mixing threads: it
// only reads host settings and never allocates.

#include "QuendraCore/TimeBase/PanLaw.h"

#include <cstdint>

using QuendraPanChannel = std::int32_t;

class ChannelPan {
public:
    void InitOnCenter();
    short GetPanL() const { return panLeft_; }
    short GetPanMono() const { return panLeft_; }
    short GetPanR() const { return panRight_; }
    short GetPan(QuendraPanChannel channel) const { return channel == 1 ? panRight_ : panLeft_; }
    void SetPan(short pan, QuendraPanChannel channel);
    void SetUnlinkedStereoChan(bool unlinked) { unlinked_ = unlinked; }
    bool IsStereoChanUnlinked() const { return unlinked_; }
    void SetLaw(QuendraPanLaw law) { law_ = law; }
    QuendraPanLaw GetLaw() const { return law_; }
    bool CheckInvalidLaw() const { return law_ == QuendraPanLawInvalid; }

    // Gain of output side 0 (left) or 1 (right); without `useValue` the
    // channel's own pan is used and `value` ignored.
    double GetCookedPan(int side, int value, bool useValue) const;
    // The gain with which input 0 or 1 of an unlinked channel feeds the
    // opposite output; 0 for a linked channel.
    double GetCookedCrossPan(int input) const;
    // x in -1 (left) .. +1 (right). The one pan-law arithmetic: the channel
    // gains and the cooked pan envelopes both come here.
    static double DoGetCookedPan(double x, int side, QuendraPanLaw law, bool noBoost);

private:
    std::int16_t panLeft_ = 100;
    std::int16_t panRight_ = 100;
    QuendraPanLaw law_ = QuendraPanLawInvalid;
    bool unlinked_ = false;
};
