#pragma once

// The container of all channels of one song: one list per stripe mode,
// found by StripeID. The lists own nothing; the song creates and deletes the
// channels.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "QuendraCore/SongModel/Iterator.h"
#include "QuendraCore/SongModel/Notification.h"
#include "QuendraCore/SongModel/StripeID.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Channel;
#include "QuendraCore/SongModel/ChannelPart.h"

class ChannelManager : public SubjectDeferDoneNotify {
public:
    using ChannelList = std::vector<Channel*>;

    ChannelManager();
    ChannelManager(const ChannelManager&) = delete;
    ChannelManager& operator=(const ChannelManager&) = delete;

    // Throws QuendraException (empty message) for a mode above 3.
    std::size_t ChannelCount(StripeMode mode) const;
    bool ChannelExists(StripeID id) const;
    bool ChannelExists(const StripeIDType& ref);
    Channel* GetChannel(StripeID id) const;
    Channel* GetChannel(StripeMode mode, int index) const;
    Channel* GetChannelByUniqueId(StripeMode mode, int uniqueId) const;
    StripeID GetChannelID(const Channel* channel) const;

    // The list of a mode (0..3), or null.
    ChannelList* GetList(StripeMode mode) const;
    // Points the mode table at the four lists again.
    void ResetModeTable();

    void CalculateNameClonedTrack(const StripeID& id);
    int MoveBottomChannelAfterSelected();
    // The highest selected track of the process-wide selection; -999 when
    // none is selected.
    static int GetOrderLastSelectedChannel();

    // Bumped by every modification of any song; the song manager cooks a new
    // copy for the audio threads when it moved.
    static std::atomic<std::int64_t> globalModificationCount;
    static bool moveNewChannelAfterSelected;
    static Vov::Delegate<ChannelManager*, Quendra::Model::Iterator<ChannelPart>*, bool>& OnDeleteParts();

private:
    ChannelList groups_;
    ChannelList aux_;
    ChannelList masters_;
    ChannelList tracks_;
    std::array<ChannelList*, 5> modeTable_{};
};

void SetMoveNewChannelAfterSelected(bool move);

namespace ChannelNameIncrementerNs {

inline constexpr const char* separator = " - ";

class ChannelNameIncrementer {
public:
    explicit ChannelNameIncrementer(std::string name) : name_(std::move(name)) {}
    std::string Run() const;
    static std::string::size_type GetCloneNumberPositionFromText(const std::string& text);
    static int ReadCloneNumberFromText(const std::string& text);
    static bool IsNumber(const std::string& text);
    static std::string CalculateNewName(const std::string& name, int number);

private:
    std::string name_;
};

} // namespace ChannelNameIncrementerNs
