// Track content: playback layers, take lanes, MIDI flattening and the saved
// forms of parts and event lists.

#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/TimeBase/AutomationDisplay.h"
#include "QuendraCore/TimeBase/Envelope.h"
#include "QuendraCore/TimeBase/TimeConversion.h"
#include "QuendraCore/TrackContent/MidiEvents.h"
#include "QuendraCore/TrackContent/TakeLanes.h"
#include "QuendraCore/TrackContent/TrackItemMIDI.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace {

TrackItemPart* RandomPart(std::mt19937& rng, TimeUnit span) {
    auto* part = new TrackItemPart();
    part->SetName("/nonexistent/take.wav");
    part->SetOffset(std::uniform_int_distribution<TimeUnit>(0, span)(rng));
    part->SetLength(std::uniform_int_distribution<TimeUnit>(5000, 50000)(rng));
    part->SetZOrder(std::uniform_int_distribution<int>(0, 4)(rng));
    if (rng() % 2 == 0) {
        part->SetCrossfade(Quendra::CrossfadeStart, Quendra::CrossfadeData(Quendra::CrossfadeLinear, 100.0f));
        part->SetCrossfade(Quendra::CrossfadeEnd, Quendra::CrossfadeData(Quendra::CrossfadeLinear, 100.0f));
    }
    return part;
}

// Cost of one cook's playback versions of a track of overlapping parts.
void BM_FlattenOverlappingParts(benchmark::State& state) {
    std::mt19937 rng(1);
    TrackItemComposite container;
    for (int i = 0; i < state.range(0); ++i) {
        container.AddItem(RandomPart(rng, 20 * state.range(0) * 1000));
    }
    for (auto _ : state) {
        std::unique_ptr<TrackItemComposite> flat(
            container.GetVersionWithoutOverlap(false, -1, nullptr, nullptr, false));
        bool second = false;
        vol_evol gain;
        std::unique_ptr<TrackItemComposite> layer(
            container.GetVersionWithoutOverlap(false, 0, &second, &gain, false));
        benchmark::DoNotOptimize(flat->GetItemCount() + layer->GetItemCount());
    }
}
BENCHMARK(BM_FlattenOverlappingParts)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_MergeTakeLanes(benchmark::State& state) {
    std::mt19937 rng(2);
    std::unique_ptr<Channel> channel(Channel::Create(StripeModes::Tracks, 0, 0));
    Quendra::AppLogic::TakesManager* takes = channel->GetTakesManager();
    for (int take = 0; take < 8; ++take) {
        if (take > 0) {
            takes->AddAndSelectEmptyTake();
        }
        TimeUnit at = std::uniform_int_distribution<TimeUnit>(0, 20000)(rng);
        for (int part = 0; part < state.range(0); ++part) {
            std::unique_ptr<TrackItemPart> item(new TrackItemPart());
            item->SetName("/nonexistent/take.wav");
            item->SetOffset(at);
            const TimeUnit length = std::uniform_int_distribution<TimeUnit>(20000, 60000)(rng);
            item->SetLength(length);
            channel->AddItem(item.get(), false, false);
            at += length + std::uniform_int_distribution<TimeUnit>(0, 5000)(rng);
        }
    }
    for (auto _ : state) {
        std::unique_ptr<TrackItemComposite> merged(Quendra::TakeLanes::GetMergedTrackTakes(channel.get()));
        benchmark::DoNotOptimize(merged->GetItemCount());
    }
}
BENCHMARK(BM_MergeTakeLanes)->Arg(200)->Unit(benchmark::kMillisecond);

std::unique_ptr<TrackItemMIDI> MidiPart(int events) {
    auto part = std::make_unique<TrackItemMIDI>();
    tempo_map& map = Quendra::TimeConversion::GetTempoMap();
    for (int i = 0; i < events; ++i) {
        const MBT at = Quendra::TimeConversion::ticks_to_mbt(static_cast<std::int64_t>(i) * 120, map);
        if (i % 2 == 0) {
            auto* note = new MidiEventNote();
            note->SetPosition(at);
            note->pitch = 36 + i % 48;
            note->length = 240;
            note->node.value = 100;
            part->GetMidilist()->AddEvent(note, false, false);
        } else {
            auto* controller = new MidiEventController();
            controller->SetPosition(at);
            controller->controller = i % 3 == 0 ? 7 : 74;
            controller->node.value = static_cast<float>(i % 128);
            part->GetMidilist()->AddEvent(controller, false, false);
        }
    }
    part->SetLoopLength(-1);
    return part;
}

void BM_FlattenMidiPart(benchmark::State& state) {
    std::unique_ptr<TrackItemMIDI> part = MidiPart(static_cast<int>(state.range(0)));
    part->SetTranspose(2.0f);
    for (auto _ : state) {
        notemidi flat;
        part->FlattenInto(flat, true, true, true, 0, nullptr, false, false);
        benchmark::DoNotOptimize(flat.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FlattenMidiPart)->Arg(10000)->Unit(benchmark::kMillisecond);

// Controllers rendered as continuous envelopes, the track's volume and pan
// automation multiplied into controllers 7 and 10.
void BM_FlattenMidiPartWithEnvelopes(benchmark::State& state) {
    std::unique_ptr<Channel> channel(Channel::Create(StripeModes::Tracks, 0, TrackSubtypes::Pianoroll));
    std::unique_ptr<TrackItemMIDI> part = MidiPart(static_cast<int>(state.range(0)));
    vol_evol* volume = channel->GetAutomation(Quendra::EnvelopeVolume, 0);
    for (int i = 0; i < 100; ++i) {
        (*volume)[i * 44100] = vol_evol_data(0.5f + 0.005f * static_cast<float>(i % 100), 0);
    }
    for (auto _ : state) {
        notemidi flat;
        part->FlattenInto(flat, true, true, true, 0, channel.get(), false, true);
        benchmark::DoNotOptimize(flat.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FlattenMidiPartWithEnvelopes)->Arg(10000)->Unit(benchmark::kMillisecond);

template <typename Make>
void SaveAndLoad(benchmark::State& state, Make&& make) {
    std::unique_ptr<Quendra::Serializable> object = make();
    std::int64_t bytes = 0;
    for (auto _ : state) {
        BrixFiles::CMemoryFile file;
        file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
        object->SerializeToFile(&file);
        file.Seek(0, BrixFiles::kSeekBegin);
        std::unique_ptr<Quendra::Serializable> back(Quendra::Serializable::DeSerializeItem(&file));
        benchmark::DoNotOptimize(back.get());
        bytes += file.GetLength();
    }
    state.SetBytesProcessed(bytes);
}

void BM_SaveLoadTrack(benchmark::State& state) {
    SaveAndLoad(state, [&] {
        std::mt19937 rng(3);
        auto container = std::make_unique<TrackItemComposite>("track");
        for (int i = 0; i < state.range(0); ++i) {
            container->AddItem(RandomPart(rng, 100000000));
        }
        return container;
    });
}
BENCHMARK(BM_SaveLoadTrack)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_SaveLoadEventList(benchmark::State& state) {
    SaveAndLoad(state, [&] {
        std::unique_ptr<TrackItemMIDI> part = MidiPart(static_cast<int>(state.range(0)));
        return std::unique_ptr<Quendra::Serializable>(part->GetMidilist()->Clone(false));
    });
}
BENCHMARK(BM_SaveLoadEventList)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
