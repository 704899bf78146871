#pragma once

// Cloning a track with a choice of what it takes along, and the scoped
// object that gives cloned parts group ids of their own.

#include <cstdint>
#include <map>

class Channel;

namespace CloneTrackNs {

struct CloneTrackSettings {
    // Volume, pan, mute, solo, sends and the built-in effect records.
    bool mixer = false;
    // The envelopes.
    bool automation = false;
    // The parts, frozen parts and takes.
    bool parts = false;
    // The plug-in chain.
    bool plugins = false;
    // The target is a new track: what is not copied is reset.
    bool newTrack = false;
};

} // namespace CloneTrackNs

// On construction maps every group id used by the source's parts to a new
// group id of the song; on destruction gives the target's parts in those
// groups the new ids. A MIDI hybrid source keeps its group ids.
class CheckAssignNewGroupID {
public:
    CheckAssignNewGroupID(Channel* source, Channel* target);
    ~CheckAssignNewGroupID();
    CheckAssignNewGroupID(const CheckAssignNewGroupID&) = delete;
    CheckAssignNewGroupID& operator=(const CheckAssignNewGroupID&) = delete;

    const std::map<std::int32_t, std::int32_t>& GetMap() const { return map_; }

private:
    Channel* source_;
    Channel* target_;
    bool hybrid_;
    std::map<std::int32_t, std::int32_t> map_;
};
