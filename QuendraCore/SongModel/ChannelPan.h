#pragma once

// The pan value each channel keeps, and the pan laws that turn a position
// into left and right gains. DoGetCookedPan runs on the mixing threads: it
// only reads host settings and never allocates.

#include <cstdint>

using QuendraPanLaw = std::int32_t;
using QuendraPanChannel = std::int32_t;

namespace QuendraPanLaws {
inline constexpr QuendraPanLaw Unset = -1;
inline constexpr QuendraPanLaw Legacy = 0;
inline constexpr QuendraPanLaw ConstantPower = 1;
inline constexpr QuendraPanLaw Linear = 2;
inline constexpr QuendraPanLaw PanDepth = 3;
} // namespace QuendraPanLaws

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
    bool CheckInvalidLaw() const { return law_ == QuendraPanLaws::Unset; }

    // Gain of output side 0 (left) or 1 (right); without `useValue` the
    // channel's own pan is used and `value` ignored.
    double GetCookedPan(int side, int value, bool useValue) const;
    // The gain with which input 0 or 1 of an unlinked channel feeds the
    // opposite output; 0 for a linked channel.
    double GetCookedCrossPan(int input) const;
    // x in -1 (left) .. +1 (right).
    static double DoGetCookedPan(double x, int side, QuendraPanLaw law, bool noBoost);

private:
    std::int16_t panLeft_ = 100;
    std::int16_t panRight_ = 100;
    QuendraPanLaw law_ = QuendraPanLaws::Unset;
    bool unlinked_ = false;
};
