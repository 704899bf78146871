// Audio files: reading to float per format (beside libsndfile's
// sf_readf_float on the same file, as a yardstick), peak-file building, and
// the asynchronous writer's throughput.

#include "QuendraCore/AudioFiles/AsyncWriter.h"
#include "QuendraCore/AudioFiles/AudioFileManager.h"
#include "QuendraCore/AudioFiles/PeakFiles.h"
#include "bench/BenchAudioFiles.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace BenchAudioFiles;
namespace fs = std::filesystem;

constexpr std::int64_t kFrames = 48000 * 30; // 30 s of stereo

struct FileCase {
    const char* name;
    unsigned bits;
    bool isFloat;
};
const FileCase kFiles[] = {{"pcm16.wav", 16, false}, {"pcm24.wav", 24, false},  {"float32.wav", 32, true},
                           {"pcm24.aif", 24, false}, {"pcm16.flac", 16, false}, {"pcm24.flac", 24, false}};

void RegisterReadBenchmarks() {
    for (const auto& c : kFiles) {
        const std::string name = c.name;
        const unsigned bits = c.bits;
        const bool isFloat = c.isFloat;
        benchmark::RegisterBenchmark(("BM_ReadToFloat/quendra/" + name).c_str(), [=](benchmark::State&
                                                                                         state) {
            ReadWithReader(state, TestFile(name, bits, isFloat, kFrames), kFrames);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            ("BM_ReadToFloat/sndfile/" + name).c_str(),
            [=](benchmark::State& state) { ReadWithSndfile(state, TestFile(name, bits, isFloat, kFrames)); })
            ->Unit(benchmark::kMillisecond);
    }
}

const int registered = (RegisterReadBenchmarks(), 0);

void BM_PeakBuild(benchmark::State& state) {
    const auto path = TestFile("pcm24.wav", 24, false, kFrames);
    for (auto _ : state) {
        if (!Quendra::Waveforms::NpkFile::Build(path)) {
            state.SkipWithError("build failed");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
    state.SetBytesProcessed(state.iterations() * kFrames * 6);
}
BENCHMARK(BM_PeakBuild)->Unit(benchmark::kMillisecond);

// Hands 256-frame blocks of 24-bit mono to `tracks` writers as fast as they
// are accepted; the figure is the audio written per second, all tracks.
void BM_AsyncWrite(benchmark::State& state) {
    const int tracks = static_cast<int>(state.range(0));
    constexpr std::int64_t kTrackFrames = 96000 * 5;
    std::vector<char> block(256 * 3, 5);
    std::uint64_t refused = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<CFileWaveBuf>> writers;
        for (int t = 0; t < tracks; ++t) {
            auto writer = std::make_unique<CFileWaveBuf>();
            writer->wf = Format(24, false);
            writer->wf.nChannels = 1;
            writer->wf.nBlockAlign = 3;
            writer->set_silent(1);
            std::string name = std::to_string(t);
            name += ".wav";
            writer->open_w_async((Folder() / name).string(), 1 << 16, nullptr);
            writers.push_back(std::move(writer));
        }
        for (std::int64_t frame = 0; frame < kTrackFrames; frame += 256) {
            for (auto& writer : writers) {
                // Offer the block again until the writer has room.
                while (writer->write(block.data(), 768, true) == 0) {
                    ++refused;
                    std::this_thread::yield();
                }
            }
        }
        for (auto& writer : writers) {
            writer->close_async(0, nullptr);
        }
        for (auto& writer : writers) {
            writer->wait_closed();
        }
    }
    state.SetBytesProcessed(state.iterations() * tracks * kTrackFrames * 3);
    state.counters["refused_blocks"] = static_cast<double>(refused);
}
BENCHMARK(BM_AsyncWrite)->Arg(1)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
