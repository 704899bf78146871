#pragma once

// Channel addresses. StripeID names a slot in one of a song's channel lists
// and changes meaning when channels move; StripeIDType names a channel by its
// kind and its order among channels of that kind, and is what saved data,
// undo commands and settings keep.

#include "QuendraCore/SongModel/Serializable.h"

#include <cstdint>
#include <string>

class ChannelManager;
class Channel;

using StripeMode = std::uint16_t;

namespace StripeModes {
inline constexpr StripeMode Tracks = 0;
inline constexpr StripeMode Masters = 1;
inline constexpr StripeMode Aux = 2;
inline constexpr StripeMode Groups = 3;
inline constexpr StripeMode Any = 4;
} // namespace StripeModes

using StripeType = std::int32_t;

namespace StripeTypes {
inline constexpr StripeType AudioTrack = 0;
inline constexpr StripeType PianorollTrack = 1;
inline constexpr StripeType Master = 2;
inline constexpr StripeType Aux = 3;
inline constexpr StripeType Group = 4;
inline constexpr StripeType Instrument = 5;
inline constexpr StripeType Rewire = 6;
inline constexpr StripeType SurroundOutput = 7;
inline constexpr StripeType SideChain = 8;
inline constexpr StripeType InstrumentBuiltin = 9;
inline constexpr StripeType StepSequencerTrack = 10;
inline constexpr StripeType Invalid = 11;
} // namespace StripeTypes

extern const char* const StripeTypeDescriptions[11];
std::string StripeTypeName(StripeType type);

// 32 bits: the mode in the low 16, the signed index in the high 16.
class StripeID {
public:
    constexpr StripeID() = default;
    constexpr StripeID(StripeMode mode, int index)
        : value_(static_cast<std::uint32_t>(mode) | (static_cast<std::uint32_t>(index & 0xFFFF) << 16)) {}
    static constexpr StripeID FromValue(std::uint32_t value) {
        StripeID id;
        id.value_ = value;
        return id;
    }

    constexpr StripeMode GetMode() const { return static_cast<StripeMode>(value_ & 0xFFFF); }
    constexpr int GetIndex() const { return static_cast<std::int16_t>(value_ >> 16); }
    constexpr std::uint32_t GetValue() const { return value_; }
    constexpr std::int32_t GetSignedValue() const { return static_cast<std::int32_t>(value_); }
    void SetMode(StripeMode mode) { *this = StripeID(mode, GetIndex()); }
    void SetIndex(int index) { *this = StripeID(GetMode(), index); }

    // Exact equality of both halves.
    constexpr bool operator==(const StripeID& other) const { return value_ == other.value_; }
    constexpr bool operator!=(const StripeID& other) const { return value_ != other.value_; }
    constexpr bool operator<(const StripeID& other) const { return value_ < other.value_; }
    // Mode 4 or index -1 on either side match anything.
    bool MatchesWildcard(const StripeID& other) const;

    static std::string StripeModeName(StripeMode mode);
    bool CheckExists(ChannelManager* manager) const;
    // Falls back to master output 0 when the channel does not exist.
    bool Fix(ChannelManager* manager);
    static class StripeIDType ToStripeIDType(StripeID id, ChannelManager* manager, bool perInstrument);
    std::string ToString() const;

    void SerializeToFile(Quendra::SerializeChunkInfo& chunk) const;
    // A new StripeID owned by the caller; the stream ends at the chunk's end.
    static StripeID* DeSerializeFromFile(Quendra::DeSerializeChunkInfo& chunk);

private:
    std::uint32_t value_ = 0;
};

inline constexpr StripeID kAnyStripe{StripeModes::Any, -1};

class StripeIDType {
public:
    StripeType type = StripeTypes::Master;
    std::int32_t order = 0;

    constexpr StripeIDType() = default;
    constexpr StripeIDType(StripeType t, std::int32_t o) : type(t), order(o) {}
    static const StripeIDType Invalid;

    bool operator==(const StripeIDType& other) const { return type == other.type && order == other.order; }
    bool operator!=(const StripeIDType& other) const { return !(*this == other); }
    bool operator<(const StripeIDType& other) const {
        return type != other.type ? type < other.type : order < other.order;
    }

    static StripeIDType MasterFromEnabledOnlyOrder(int order) {
        return StripeIDType(StripeTypes::Master, order);
    }

    // Fail-safe: falls back to the first enabled master output.
    StripeID ToStripeID(ChannelManager* manager, bool perInstrument) const;
    // Throws std::runtime_error for an unknown type or a missing instrument.
    StripeID ToStripeIDCheckExists(ChannelManager* manager, bool perInstrument) const;
    // Reports the fallback through `exists`.
    StripeID ToStripeIDCheckExists(ChannelManager* manager, bool perInstrument, bool& exists) const;
    std::string ToString(ChannelManager* manager) const;

    bool IsTrack() const { return type == 0 || type == 1 || type == 10; }
    bool IsAudioTrack() const { return type == 0; }
    bool IsMidiTrack() const { return type == 1 || type == 10; }
    bool IsPianorollTrack() const { return type == 1; }
    bool IsStepSequencerTrack() const { return type == 10; }
    bool IsMaster() const { return type == 2; }
    bool IsAux() const { return type == 3; }
    bool IsGroup() const { return type == 4; }
    bool IsInstrument() const { return type == 5; }
    bool IsRewire() const { return type == 6; }
    bool IsSurround() const { return type == 7; }
    bool IsInstrumentBuiltin() const { return type == 9; }
    bool IsValid() const { return order != -1; }

    void DoSerializeToFile(BrixFiles::CFileBase* file) const;
    static StripeIDType* DoDeSerializeFromFile(BrixFiles::CFileBase* file);
    void SerializeToFile(Quendra::SerializeChunkInfo& chunk) const;
    static StripeIDType* DeSerializeFromFile(Quendra::DeSerializeChunkInfo& chunk);
};

StripeIDType GetStripeIdTypeForTrack(StripeID id, Channel* track);
StripeID MasterStripeIDFromEnabledOnlyOrder(int order);
