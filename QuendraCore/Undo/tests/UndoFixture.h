#pragma once

// A song on the main thread with an engine undo stack, a host and a clock the
// tests move by hand.

#include "QuendraCore/SongModel/tests/Fakes.h"

#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/MixingSeams.h"
#include "QuendraCore/SongModel/SongManager.h"
#include "QuendraCore/Undo/Command.h"
#include "QuendraCore/Undo/EngineUndo.h"
#include "QuendraCore/Undo/UndoHooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace undotest {

inline constexpr std::int64_t kTicksPerMs = 10000;

// Everything a user can see of the song's channels, as text.
inline std::string SongState(Song* song) {
    std::ostringstream out;
    ChannelManager* manager = song->GetChannelManager();
    for (StripeMode mode = 0; mode <= StripeModes::Groups; ++mode) {
        out << "mode " << mode << ":";
        for (Channel* channel : *manager->GetList(mode)) {
            out << " [" << channel->GetName() << " m" << channel->GetMute() << " s" << channel->GetSolo()
                << " x" << channel->GetExclusiveSolo() << " v" << channel->GetVolume() << " p"
                << channel->GetPan(0) << "/" << channel->GetPan(1) << " c" << channel->GetColor() << " a"
                << channel->GetRecArmEnabled(Quendra::DevicesInfo::Recording) << " eq"
                << channel->Efx(0).GetEqFreq(1) << "]";
        }
        out << "\n";
    }
    out << "markers " << song->GetMarkerList().size();
    return out.str();
}

// Counts the events it makes.
class CountingUndo : public EngineUndo {
public:
    UndoEvent* CreateUndoEvent(bool bridge) override {
        ++created;
        return EngineUndo::CreateUndoEvent(bridge);
    }
    int created = 0;
};

class UndoFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Quendra::MixingHooks::Get() = {};
        Quendra::UndoHooks::Get() = {};
        Quendra::UndoHooks::Get().now = [this] { return clock; };
        Quendra::UndoHooks::Get().reportError = [this](QuendraException& error, int kind) {
            reported.push_back(std::to_string(kind) + ":" + error.GetMessage());
        };
        Quendra::SongManager::Initialize();
        song = Quendra::SongManager::GetUI();
        song->InitChannels();
        for (int i = 0; i < 4; ++i) {
            songtest::Add(*song, StripeModes::Tracks)->SetName("track " + std::to_string(i));
        }
        host.properties.undo = &undo;
    }
    void TearDown() override {
        // The tests' handlers capture their locals.
        undo.OnStateChanged.Clear();
        undo.OnSongRestored.Clear();
        host.properties.undo = nullptr;
        undo.Reset();
        SongManagerOnAppExitCleanupAudioThreadSong();
        Quendra::UndoHooks::Get() = {};
    }

    // Advances the clock.
    void Wait(std::int64_t ms) { clock += ms * kTicksPerMs; }
    Channel* Track(int i) { return song->GetChannelManager()->GetChannel(StripeModes::Tracks, i); }
    StripeID TrackId(int i) { return StripeID(StripeModes::Tracks, i); }
    std::string State() { return SongState(song); }
    // One user undo or redo.
    bool Undo() { return undo.revert(nullptr, true); }
    void Redo() { undo.redo(true); }

    songtest::Host host;
    CountingUndo undo;
    Song* song = nullptr;
    std::int64_t clock = 130000000000000000;
    std::vector<std::string> reported;
};

} // namespace undotest
