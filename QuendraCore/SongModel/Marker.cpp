#include "QuendraCore/SongModel/Marker.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"

#include <algorithm>
#include <cstring>

namespace {

Quendra::SerializableRegistration<CMarker> registerMarker(CMarker::kClassId);

template <std::size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    const std::size_t count = std::min(text.size(), N - 1);
    std::memcpy(field, text.data(), count);
    std::memset(field + count, 0, N - count);
}

template <std::size_t N>
std::string ReadField(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

} // namespace

CMarker::CMarker(TimeUnit at, unsigned markerColour) {
    init(at, markerColour);
}

void CMarker::init(TimeUnit at, unsigned markerColour) {
    flag = true;
    position = at;
    colour = markerColour;
    attribute = 0;
    type = Ordinary;
}

void CMarker::Serialize(Quendra::SerializeChunkInfo& chunk) {
    Quendra::Serializable::Serialize(chunk);
    Quendra::WriteNestedChunk(chunk.file, 2, [this](Quendra::SerializeChunkInfo& own) {
        BrixFiles::CFileBase& file = *own.file;
        BrixFiles::SerializeString(file, firstText);
        BrixFiles::SerializeString(file, name);
        BrixFiles::SerializeString(file, thirdText);
        file.WriteData<std::uint8_t>(flag ? 1 : 0);
        file.WriteData(TimeUnitSerialized(position));
        file.WriteData(attribute);
        file.WriteData<std::int32_t>(type);
        file.WriteData(colour);
    });
}

void CMarker::DeSerialize(Quendra::DeSerializeChunkInfo& chunk) {
    Quendra::Serializable::DeSerialize(chunk);
    Quendra::DeSerializeChunkInfo own(chunk.file);
    own.ReadHeader();
    BrixFiles::CFileBase& file = *own.file;
    firstText = BrixFiles::DeSerializeCheckedString(file);
    name = BrixFiles::DeSerializeCheckedString(file);
    thirdText = BrixFiles::DeSerializeCheckedString(file);
    std::uint8_t flagByte = 0;
    file.ReadData(flagByte);
    flag = flagByte != 0;
    TimeUnitSerialized saved;
    file.ReadData(saved);
    position = saved.ToTimeUnit();
    file.ReadData(attribute);
    std::int32_t savedType = 0;
    file.ReadData(savedType);
    type = static_cast<MarkerType>(savedType);
    if (own.version >= 2) {
        file.ReadData(colour);
    }
}

MarkerSerialize CMarker::Serialize() const {
    MarkerSerialize record{};
    CopyField(record.firstText, firstText);
    CopyField(record.name, name);
    CopyField(record.thirdText, thirdText);
    record.flag = flag ? 1 : 0;
    record.colour = colour;
    record.position = static_cast<std::int32_t>(static_cast<std::uint32_t>(position & 0xFFFFFFFF));
    return record;
}

CMarker CMarker::DeSerialize(const MarkerSerialize& record) {
    CMarker marker(record.position, record.colour);
    marker.firstText = ReadField(record.firstText);
    marker.name = ReadField(record.name);
    marker.thirdText = ReadField(record.thirdText);
    marker.flag = record.flag != 0;
    return marker;
}

std::string CMarker::GetNameForDisplay() const {
    if (!name.empty()) {
        return name;
    }
    TimeUnit at = position;
    auto* facade = Quendra::engine::GetRefactoringFacade();
    return "Marker at " + (facade ? facade->GetSamplesTimeString(at) : std::to_string(at));
}
