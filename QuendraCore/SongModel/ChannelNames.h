#pragma once

// The texts shown for channels and the default colours of new tracks.

#include "QuendraCore/SongModel/StripeID.h"

#include <cstdint>
#include <string>
#include <vector>

class Channel;
class ChannelManager;
class Song;

class ChannelName {
public:
    enum ChannelNameMode : int { Full = 0, Compact = 1, FullWithOwnName = 2 };

    static std::string GetChannelName(Channel* channel, ChannelNameMode mode);
    static std::string GetChannelName(Channel* channel) { return GetChannelName(channel, Full); }
    static std::string GetChannelName(ChannelManager* manager, StripeID id, ChannelNameMode mode);
    static std::string GetChannelName(ChannelManager* manager, StripeID id, bool compact);
    static std::string GetChannelName(ChannelManager* manager, StripeID id);
    // The two-part form: a label and a detail, full or compact.
    static void GetChannelName(Channel* channel, bool compact, std::string& label, std::string& detail);
    static std::string GetUnnamedTrackLabel(Channel* channel);
};

class ChannelColor {
public:
    static constexpr unsigned kDefaultWave = 0xDAA215;
    static constexpr unsigned kDefaultMidi = 0x73C990;
    static constexpr unsigned kDefaultStepSeq = 0x5A5A5A;

    static unsigned GetDefaultWaveColor() { return kDefaultWave; }
    static unsigned GetDefaultMidiColor() { return kDefaultMidi; }
    static unsigned GetDefaultStepSeqColor() { return kDefaultStepSeq; }
    static unsigned GetColorNoDefault(const Channel& channel);
    static unsigned GetNewWaveColor(Song* song);
    static unsigned GetNewMidiColor(Song* song, bool stepSequencer);
    // The first palette colour no track uses, else the one whose last use is
    // highest in the track list. Main thread only.
    static unsigned GetNewColor(Song* song);
};

// The 19-entry palette, 0xAARRGGBB.
std::vector<std::uint32_t> GetDefaultColorList();
