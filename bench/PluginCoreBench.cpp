// Plug-in instance core: the processing wrapper's cost per block beside the
// effect called directly, saving and loading the plug-in records of a song
// with 256 instances, and listing a folder of 1000 preset files.

#include "Bedrock/FrameworkBase/FileBase.h"
#include "QuendraCore/PluginCore/MixerPrecision.h"
#include "QuendraCore/PluginCore/PluginInstanceBuiltin.h"
#include "QuendraCore/PluginCore/PluginPresets.h"
#include "QuendraCore/PluginCore/PluginState.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kChorus = 1001;

EffectIdent Chorus() {
    EffectIdent ident;
    ident.SetType(Quendra::EffectType::Builtin);
    ident.GetId().uniqueId = kChorus;
    return ident;
}

PluginInstanceBuiltin* MakeChorus() {
    auto* instance = static_cast<PluginInstanceBuiltin*>(PluginInstance::CreateInstance(Chorus()));
    instance->Instantiate(instance->GetIdent(), 0, 512, 44100, nullptr);
    return instance;
}

tWAVEFORMATEX Format(int bits) {
    tWAVEFORMATEX format;
    format.wFormatTag = 3;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = static_cast<std::uint16_t>(bits);
    return format;
}

template <typename T>
struct Block {
    explicit Block(int frames)
        : left(static_cast<std::size_t>(frames)), right(static_cast<std::size_t>(frames)) {
        for (int i = 0; i < frames; ++i) {
            left[static_cast<std::size_t>(i)] = static_cast<T>(0.3 * std::sin(i * 0.05));
            right[static_cast<std::size_t>(i)] = static_cast<T>(0.3 * std::cos(i * 0.05));
        }
        pointers[0] = left.data();
        pointers[1] = right.data();
    }
    std::vector<T> left;
    std::vector<T> right;
    void* pointers[2];
};

// A chorus ready to process blocks of `frames` in T's precision.
template <typename T>
struct Rig {
    explicit Rig(int frames) : frames(frames), block(frames) {
        Quendra::PluginCore::SetMixerBitDepth(kBits);
        chorus = MakeChorus();
        chorus->InitProcessing(Format(kBits), frames, false, false, nullptr, true);
        all.channels = block.pointers;
        all.channelCount = 2;
        all.bitDepth = kBits;
    }
    ~Rig() { chorus->Release(); }
    static constexpr int kBits = sizeof(T) * 8;
    int frames;
    Block<T> block;
    PluginInstanceBuiltin* chorus = nullptr;
    Quendra::PluginCore::BuffersPointersTypeAll all;
};

template <typename T>
void BM_WrapperBlock(benchmark::State& state) {
    Rig<T> rig(static_cast<int>(state.range(0)));
    std::int64_t position = 0;
    for (auto _ : state) {
        rig.chorus->Process(&rig.all, rig.frames, 1, position, nullptr);
        position += rig.frames;
        benchmark::DoNotOptimize(rig.block.left.data());
    }
    state.SetItemsProcessed(state.iterations() * rig.frames);
}

template <typename T>
void BM_EffectDirect(benchmark::State& state) {
    Rig<T> rig(static_cast<int>(state.range(0)));
    tWAVEFORMATEX format = Format(Rig<T>::kBits);
    for (auto _ : state) {
        Quendra::DSP::ProcessFlags flags;
        rig.chorus->GetEffect()->ProcessNoninterleaved(reinterpret_cast<double**>(rig.block.pointers),
                                                       rig.frames, &format, flags);
        benchmark::DoNotOptimize(rig.block.left.data());
    }
    state.SetItemsProcessed(state.iterations() * rig.frames);
}

BENCHMARK_TEMPLATE(BM_WrapperBlock, float)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_EffectDirect, float)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_WrapperBlock, double)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_EffectDirect, double)->Arg(64)->Arg(512);

constexpr int kSongInstances = 256;

std::vector<char> SaveSong(const std::vector<PluginInstanceBuiltin*>& instances) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    for (PluginInstanceBuiltin* instance : instances) {
        Quendra::PluginCore::SerializePluginChunk(*instance, file);
    }
    return file.ToVector<char>();
}

void BM_SaveSong256(benchmark::State& state) {
    std::vector<PluginInstanceBuiltin*> instances;
    for (int i = 0; i < kSongInstances; ++i) {
        instances.push_back(MakeChorus());
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(SaveSong(instances));
    }
    for (PluginInstanceBuiltin* instance : instances) {
        instance->Release();
    }
}

void BM_LoadSong256(benchmark::State& state) {
    std::vector<PluginInstanceBuiltin*> instances;
    for (int i = 0; i < kSongInstances; ++i) {
        instances.push_back(MakeChorus());
    }
    std::vector<char> song = SaveSong(instances);
    for (PluginInstanceBuiltin* instance : instances) {
        instance->Release();
    }
    for (auto _ : state) {
        BrixFiles::CMemoryFile file;
        file.Assign(song.data(), static_cast<std::int64_t>(song.size()));
        for (int i = 0; i < kSongInstances; ++i) {
            PluginInstance* read = Quendra::PluginCore::DeSerializePluginChunk(file, 512, 44100);
            if (read != nullptr) {
                read->Release();
            }
        }
    }
}

BENCHMARK(BM_SaveSong256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSong256)->Unit(benchmark::kMillisecond);

void BM_ListPresets1000(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("quendra-bench-presets-" + std::to_string(::getpid()));
    const fs::path folder = root / "BuiltInPreset" / "Chorus";
    fs::create_directories(folder);
    for (int i = 0; i < 1000; ++i) {
        std::ofstream(folder / ("Preset " + std::to_string(i) + ".bi")) << "x";
    }
    Quendra::PluginCore::GetPresetFolders().userRoot = [root] { return root.string(); };
    presetSaveInfo info{"BuiltInPreset", "Chorus", ".bi", "bi"};
    for (auto _ : state) {
        benchmark::DoNotOptimize(Quendra::PluginCore::GetPluginPresets(info, false));
    }
    Quendra::PluginCore::ResetPresetFolders();
    fs::remove_all(root);
}

BENCHMARK(BM_ListPresets1000)->Unit(benchmark::kMicrosecond);

} // namespace
