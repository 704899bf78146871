#pragma once

// A signal pin: where a channel's output or send leads. A target of type 8
// (side chain) names the receiving channel by the pin's StripeID.

#include "QuendraCore/SongModel/StripeID.h"

#include <cstdint>

namespace Quendra {

struct SignalPinID {
    StripeIDType target;
    // Read together as a StripeID: the kind in the low 16 bits, the index in
    // the high 16.
    StripeID pin{0, 0};
    std::int32_t first = -1;
    std::int32_t second = 0;
    std::int32_t third = -1;

    SignalPinID() = default;
    explicit SignalPinID(StripeIDType t) : target(t) {}
    SignalPinID(StripeIDType t, StripeID p) : target(t), pin(p) {}

    bool operator==(const SignalPinID& other) const {
        if (target != other.target || first != other.first || second != other.second ||
            third != other.third) {
            return false;
        }
        const StripeMode a = pin.GetMode();
        const StripeMode b = other.pin.GetMode();
        if (a == StripeModes::Any || b == StripeModes::Any) {
            return true;
        }
        return a == b &&
               (pin.GetIndex() == other.pin.GetIndex() || pin.GetIndex() == -1 || other.pin.GetIndex() == -1);
    }
    bool operator!=(const SignalPinID& other) const { return !(*this == other); }
};

} // namespace Quendra
