#pragma once

// A named point in time of the song: an ordinary marker or one of the
// special markers that delimit the loop and the song. Saved as a serializable
// object (class id 14) and as the fixed 1264-byte legacy record of the song
// file's marker list.

#include "QuendraCore/SongModel/Serializable.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <cstdint>
#include <string>

#pragma pack(push, 1)
struct MarkerSerialize {
    char firstText[500];
    char name[256];
    char thirdText[499];
    std::uint8_t flag;
    std::uint32_t colour;
    std::int32_t position;
};
#pragma pack(pop)
static_assert(sizeof(MarkerSerialize) == 1264);

class CMarker : public Quendra::Serializable {
public:
    enum MarkerType : std::int32_t { Ordinary = 0, LoopStart = 1, LoopEnd = 2, SongStart = 3, SongEnd = 4 };
    static constexpr std::int32_t kClassId = 14;

    CMarker() : CMarker(0, 0) {}
    CMarker(TimeUnit position, unsigned colour);
    CMarker(const CMarker&) = default;
    CMarker& operator=(const CMarker&) = default;

    void init(TimeUnit position, unsigned colour);

    std::int32_t GetClassId() override { return kClassId; }
    std::int32_t GetVersion() override { return 2; }
    void Serialize(Quendra::SerializeChunkInfo& chunk) override;
    void DeSerialize(Quendra::DeSerializeChunkInfo& chunk) override;

    // The legacy record; it carries no attribute and no type.
    MarkerSerialize Serialize() const;
    static CMarker DeSerialize(const MarkerSerialize& record);

    bool IsLoopMarker() const { return type == LoopStart || type == LoopEnd; }
    std::string GetNameForDisplay() const;

    std::string firstText;
    std::string name;
    std::string thirdText;
    bool flag = true;
    std::uint32_t colour = 0;
    TimeUnit position = 0;
    std::int32_t attribute = 0;
    MarkerType type = Ordinary;
};
