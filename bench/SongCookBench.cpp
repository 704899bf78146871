// The main thread's cost per edit: cooking a copy of the edited song for the
// audio threads, for songs of 8, 64 and 256 channels.

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"

#include <benchmark/benchmark.h>

namespace {

class BenchProperties : public Quendra::engine::EnginePropertiesAbstract {
public:
    int GetAuxBusNum() override { return 4; }
    int GetNumSchedePlay() override { return 2; }
};

void CookSong(benchmark::State& state) {
    BenchProperties properties;
    Quendra::engine::RefactoringFacadeAbstract facade;
    Quendra::engine::InitEngineProperties(&properties);
    Quendra::engine::InitRefactoringFacade(&facade);
    Quendra::SongManager::Initialize();
    Song* song = Quendra::SongManager::GetUI();
    song->InitChannels();
    const int tracks = static_cast<int>(state.range(0)) - 6; // 4 aux and 2 masters
    for (int i = 0; i < tracks; ++i) {
        Channel* track = Channel::Create(StripeModes::Tracks, 0, i % 3 == 0 ? 1 : 0);
        track->SetName("Track " + std::to_string(i));
        song->AddChannel(track, false, true);
    }
    for (auto _ : state) {
        song->SetModified(false);
        // The audio side takes each copy (stopped: the cooking thread does),
        // and the previous one is retired and freed: the full cost of an edit.
        Quendra::SongManager::CookMixingSong(true, false, false);
    }
    state.SetLabel(std::to_string(state.range(0)) + " channels");
    SongManagerOnAppExitCleanupAudioThreadSong();
    Quendra::engine::InitEngineProperties(nullptr);
    Quendra::engine::InitRefactoringFacade(nullptr);
}

} // namespace

BENCHMARK(CookSong)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
