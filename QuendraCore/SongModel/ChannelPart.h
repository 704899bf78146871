#pragma once

// The address of one part: its number, its channel and its take lane (-1 or
// -2 for the channel's own parts).

#include "QuendraCore/SongModel/StripeID.h"

#include <cstdint>

struct ChannelPart {
    std::int32_t part = -1;
    StripeID channel = kAnyStripe;
    std::int32_t lane = -1;
};
