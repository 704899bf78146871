#include "QuendraCore/Undo/WorkingFormat.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"

namespace QuendraWorkingFormat {

void Out_format::SetRoutingForInput(int side, int track, bool keepRecordArm) {
    if (side < 0 || side > 1) {
        return;
    }
    std::int32_t& current = inputTrack[static_cast<std::size_t>(side)];
    if (current == track) {
        return;
    }
    if (!keepRecordArm && current >= 0) {
        Song* song = Quendra::SongManager::GetCheckIfNull();
        Channel* old = song ? song->GetChannelManager()->GetChannel(StripeModes::Tracks, current) : nullptr;
        if (old != nullptr) {
            old->SetRecArmEnabled(Quendra::DevicesInfo::Recording, false);
        }
    }
    current = track;
}

void Out_format::SetFormat(const Out_format& other, bool keepRecordArm) {
    const std::array<std::int32_t, 2> tracks = other.inputTrack;
    const std::array<std::int32_t, 2> mine = inputTrack;
    *this = other;
    inputTrack = mine;
    SetRoutingForInput(0, tracks[0], keepRecordArm);
    SetRoutingForInput(1, tracks[1], keepRecordArm);
}

Out_format* GetInputFormats() {
    auto* properties = Quendra::engine::GetEngineProperties();
    Out_format* table = properties ? properties->GetPreferenzeVu_formato_in() : nullptr;
    if (table != nullptr) {
        return table;
    }
    static InputFormatTable own{};
    return own.data();
}

} // namespace QuendraWorkingFormat
