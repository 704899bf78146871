// Audio files: reading to float per format (beside libsndfile's
// sf_readf_float on the same file, as a yardstick), peak-file building, and
// the asynchronous writer's throughput.

#include "QuendraCore/AudioFiles/AsyncWriter.h"
#include "QuendraCore/AudioFiles/AudioFileManager.h"
#include "QuendraCore/AudioFiles/FlacCodec.h"
#include "QuendraCore/AudioFiles/PeakFiles.h"

#include <benchmark/benchmark.h>
#include <sndfile.h>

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

namespace fs = std::filesystem;

constexpr std::int64_t kFrames = 48000 * 30; // 30 s of stereo
constexpr int kBlock = 4096;

const fs::path& Folder() {
    static const fs::path folder = [] {
        auto path = fs::temp_directory_path() / ("quendra-bench-audiofiles-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

struct Cleanup {
    ~Cleanup() { fs::remove_all(Folder()); }
} cleanup;

BrixWAVEFORMATEX Format(unsigned bits, bool isFloat) {
    BrixWAVEFORMATEX f;
    f.wFormatTag = isFloat ? kWaveFormatIeeeFloat : kWaveFormatPcm;
    f.nChannels = 2;
    f.nSamplesPerSec = 48000;
    f.wBitsPerSample = static_cast<std::uint16_t>(bits);
    f.nBlockAlign = static_cast<std::uint16_t>(2 * bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * 48000u;
    return f;
}

// A test file of a sine plus noise, made once per name.
std::string TestFile(const std::string& name, unsigned bits, bool isFloat) {
    const auto path = (Folder() / name).string();
    if (fs::exists(path)) {
        return path;
    }
    const bool flac = name.ends_with(".flac");
    CFileWave out;
    out.set_silent(1);
    out.wf = Format(bits, isFloat);
    const std::string wave = flac ? path + ".wav" : path;
    out.open_w(wave.c_str(), true);
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> noise(-0.05, 0.05);
    std::vector<std::uint8_t> block(static_cast<std::size_t>(kBlock) * out.wf.nBlockAlign);
    for (std::int64_t start = 0; start < kFrames; start += kBlock) {
        std::uint8_t* p = block.data();
        for (int i = 0; i < kBlock * 2; ++i) {
            const double v = 0.5 * std::sin(static_cast<double>(start * 2 + i) * 0.01) + noise(rng);
            if (isFloat) {
                const float f = static_cast<float>(v);
                std::memcpy(p, &f, 4);
                p += 4;
            } else {
                const auto s = static_cast<std::int32_t>(v * ((1 << (bits - 1)) - 1));
                for (unsigned b = 0; b < bits / 8; ++b) {
                    *p++ = static_cast<std::uint8_t>(s >> (8 * b));
                }
            }
        }
        out.write(reinterpret_cast<char*>(block.data()), static_cast<unsigned>(block.size()), true);
    }
    out.close(0);
    if (flac) {
        bool ok = false;
        Quendra::FlacWrapper::Encode(wave, path, ok);
        fs::remove(wave);
    }
    return path;
}

void ReadWithReader(benchmark::State& state, const std::string& path) {
    std::unique_ptr<AudioFileManagerBase> reader(AudioFileManagerBase::CreateCheckNull(path, false));
    if (!reader) {
        state.SkipWithError("cannot open");
        return;
    }
    std::vector<float> left(kBlock), right(kBlock);
    float* buffers[2] = {left.data(), right.data()};
    for (auto _ : state) {
        for (std::int64_t start = 0; start < kFrames; start += kBlock) {
            reader->Read(kBlock, buffers, start);
        }
        benchmark::DoNotOptimize(left.data());
    }
    state.SetBytesProcessed(state.iterations() * kFrames * reader->GetAudioFormat().nBlockAlign);
}

void ReadWithSndfile(benchmark::State& state, const std::string& path) {
    std::vector<float> frames(static_cast<std::size_t>(kBlock) * 2);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        if (!file) {
            state.SkipWithError("cannot open");
            return;
        }
        while (sf_readf_float(file, frames.data(), kBlock) > 0) {
        }
        sf_close(file);
        benchmark::DoNotOptimize(frames.data());
    }
    CFileWave probe(1, path, 0);
    bytes = probe.GetDataSize();
    state.SetBytesProcessed(state.iterations() * bytes);
}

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
        benchmark::RegisterBenchmark(
            ("BM_ReadToFloat/quendra/" + name).c_str(),
            [=](benchmark::State& state) { ReadWithReader(state, TestFile(name, bits, isFloat)); })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            ("BM_ReadToFloat/sndfile/" + name).c_str(),
            [=](benchmark::State& state) { ReadWithSndfile(state, TestFile(name, bits, isFloat)); })
            ->Unit(benchmark::kMillisecond);
    }
}

const int registered = (RegisterReadBenchmarks(), 0);

void BM_PeakBuild(benchmark::State& state) {
    const auto path = TestFile("pcm24.wav", 24, false);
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
