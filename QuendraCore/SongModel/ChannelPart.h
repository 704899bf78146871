#pragma once

// The address of one part: its number, its channel and its take lane (-1 or
// -2 for the channel's own parts).

#include "Bedrock/FrameworkBase/FileBase.h"
#include "QuendraCore/SongModel/StripeID.h"

#include <cstdint>

struct ChannelPart {
    std::int32_t part = -1;
    StripeID channel = kAnyStripe;
    std::int32_t lane = -1;

    ChannelPart() = default;
    ChannelPart(std::int32_t partNumber, StripeID id, std::int32_t laneIndex)
        : part(partNumber), channel(id), lane(laneIndex) {}

    StripeID GetID() const { return channel; }
    std::int32_t GetPartNumber() const { return part; }

    // Channels compare with wildcards (mode 4 or index -1 match anything).
    bool operator==(const ChannelPart& o) const {
        return channel.MatchesWildcard(o.channel) && part == o.part && lane == o.lane;
    }
    bool operator!=(const ChannelPart& o) const { return !(*this == o); }
    // By channel index within a mode, then by mode, then part and lane.
    bool operator<(const ChannelPart& o) const;

    // A versioned frame holding the channel (nested), the part and the lane.
    void Serialize(BrixFiles::CFileBase* file) const;
    void DeSerialize(BrixFiles::CFileBase* file);

    // Every bit of the part number and the channel set, lane -1.
    static const ChannelPart Invalid;
    static ChannelPart InvalidStatic() { return ChannelPart(-1, StripeID::FromValue(0xFFFFFFFFu), -1); }
};
