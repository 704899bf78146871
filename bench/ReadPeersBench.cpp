// Reading audio files of over 200 MB to float beside libsndfile: 16-bit and
// float WAV, 16- and 24-bit FLAC, stereo 48 kHz, in blocks of 4096 frames.

#include "bench/BenchAudioFiles.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// 55 million stereo frames (19 minutes at 48 kHz): 220 MB of 16-bit
// samples, 440 MB of float.
constexpr std::int64_t kFrames = 55'000'000;

struct FileCase {
    const char* name;
    unsigned bits;
    bool isFloat;
};
const FileCase kFiles[] = {{"pcm16.wav", 16, false},
                           {"float32.wav", 32, true},
                           {"pcm16.flac", 16, false},
                           {"pcm24.flac", 24, false}};

void Register() {
    using namespace BenchAudioFiles;
    for (const auto& c : kFiles) {
        const std::string name = c.name;
        const unsigned bits = c.bits;
        const bool isFloat = c.isFloat;
        benchmark::RegisterBenchmark(("ReadToFloat/ours/" + name).c_str(), [=](benchmark::State& state) {
            ReadWithReader(state, TestFile(name, bits, isFloat, kFrames), kFrames);
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            ("ReadToFloat/libsndfile/" + name).c_str(),
            [=](benchmark::State& state) { ReadWithSndfile(state, TestFile(name, bits, isFloat, kFrames)); })
            ->Unit(benchmark::kMillisecond);
    }
}

const int registered = (Register(), 0);

} // namespace
