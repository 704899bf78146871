// The cost of undo on the main thread: recording a snapshot of the song,
// undoing and redoing it, a command's execute and undo, and the memory that
// a full history of snapshots holds, for songs of 8, 64 and 256 channels.

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"
#include "QuendraCore/Undo/Command.h"
#include "QuendraCore/Undo/EngineUndo.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <memory>
#include <string>

namespace {

class BenchProperties : public Quendra::engine::EnginePropertiesAbstract {
public:
    int GetAuxBusNum() override { return 4; }
    int GetNumSchedePlay() override { return 2; }
};

// A song of the given channel count (4 aux and 2 masters among them) with
// an engine undo stack.
class UndoSetup {
public:
    explicit UndoSetup(int channels) {
        Quendra::engine::InitEngineProperties(&properties_);
        Quendra::engine::InitRefactoringFacade(&facade_);
        Quendra::SongManager::Initialize();
        song = Quendra::SongManager::GetUI();
        song->InitChannels();
        for (int i = 0; i < channels - 6; ++i) {
            Channel* track = Channel::Create(StripeModes::Tracks, 0, i % 3 == 0 ? 1 : 0);
            track->SetName("Track " + std::to_string(i));
            song->AddChannel(track, false, true);
        }
    }
    ~UndoSetup() {
        undo.Reset();
        SongManagerOnAppExitCleanupAudioThreadSong();
        Quendra::engine::InitEngineProperties(nullptr);
        Quendra::engine::InitRefactoringFacade(nullptr);
    }
    UndoSetup(const UndoSetup&) = delete;
    UndoSetup& operator=(const UndoSetup&) = delete;

    bool Snapshot() { return undo.modifica_doc("Edit", nullptr, false, AnalyticsObject(), false); }

    EngineUndo undo;
    Song* song = nullptr;

private:
    BenchProperties properties_;
    Quendra::engine::RefactoringFacadeAbstract facade_;
};

void Label(benchmark::State& state) {
    state.SetLabel(std::to_string(state.range(0)) + " channels");
}

void ModificaDoc(benchmark::State& state) {
    UndoSetup setup(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A full history: every new snapshot also frees the oldest one.
        benchmark::DoNotOptimize(setup.Snapshot());
    }
    Label(state);
}

void Revert(benchmark::State& state) {
    UndoSetup setup(static_cast<int>(state.range(0)));
    setup.Snapshot();
    for (auto _ : state) {
        setup.undo.revert(nullptr, true);
        state.PauseTiming();
        setup.undo.redo(true);
        state.ResumeTiming();
    }
    Label(state);
}

void Redo(benchmark::State& state) {
    UndoSetup setup(static_cast<int>(state.range(0)));
    setup.Snapshot();
    for (auto _ : state) {
        state.PauseTiming();
        setup.undo.revert(nullptr, true);
        state.ResumeTiming();
        setup.undo.redo(true);
    }
    Label(state);
}

void CommandExecuteAndUndo(benchmark::State& state) {
    UndoSetup setup(8);
    bool mute = true;
    for (auto _ : state) {
        setup.undo.Execute(std::make_shared<CommandMute>(StripeID(StripeModes::Tracks, 0), mute), true);
        setup.undo.revert(nullptr, false);
        mute = !mute;
    }
}

// Bytes held by 100 snapshots of the song.
void SnapshotMemory(benchmark::State& state) {
    UndoSetup setup(static_cast<int>(state.range(0)));
    double bytes = 0;
    for (auto _ : state) {
        setup.undo.Reset();
        const std::size_t before = mallinfo2().uordblks;
        for (int i = 0; i < 100; ++i) {
            setup.Snapshot();
        }
        bytes = static_cast<double>(mallinfo2().uordblks - before);
    }
    state.counters["bytes_for_100"] = bytes;
    Label(state);
}

} // namespace

BENCHMARK(ModificaDoc)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(Revert)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(Redo)->Arg(8)->Arg(64)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(CommandExecuteAndUndo)->Unit(benchmark::kMicrosecond);
BENCHMARK(SnapshotMemory)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(3);
