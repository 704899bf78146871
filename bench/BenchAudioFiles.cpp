#include "bench/BenchAudioFiles.h"

#include "QuendraCore/AudioFiles/AudioFileManager.h"
#include "QuendraCore/AudioFiles/FlacCodec.h"

#include <sndfile.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace BenchAudioFiles {

namespace fs = std::filesystem;

namespace {

constexpr int kBlock = 4096;

struct Cleanup {
    ~Cleanup() { fs::remove_all(Folder()); }
} cleanup;

} // namespace

const fs::path& Folder() {
    static const fs::path folder = [] {
        auto path = fs::temp_directory_path() / ("quendra-bench-audiofiles-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return folder;
}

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
std::string TestFile(const std::string& name, unsigned bits, bool isFloat, std::int64_t frames) {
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
    for (std::int64_t start = 0; start < frames; start += kBlock) {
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

void ReadWithReader(benchmark::State& state, const std::string& path, std::int64_t frames) {
    std::unique_ptr<AudioFileManagerBase> reader(AudioFileManagerBase::CreateCheckNull(path, false));
    if (!reader) {
        state.SkipWithError("cannot open");
        return;
    }
    std::vector<float> left(kBlock), right(kBlock);
    float* buffers[2] = {left.data(), right.data()};
    for (auto _ : state) {
        for (std::int64_t start = 0; start < frames; start += kBlock) {
            reader->Read(kBlock, buffers, start);
        }
        benchmark::DoNotOptimize(left.data());
    }
    state.SetBytesProcessed(state.iterations() * frames * reader->GetAudioFormat().nBlockAlign);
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

} // namespace BenchAudioFiles
