#pragma once

// Test audio files for the benchmarks and the two ways of reading them to
// float: ours through the audio-file layer, and libsndfile's sf_readf_float
// as the yardstick.

#include "QuendraCore/AudioFiles/FileWave.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace BenchAudioFiles {

// A folder of this process's own under the temporary folder, removed at exit.
const std::filesystem::path& Folder();

// Stereo 48 kHz, `bits` per sample (float when isFloat).
BrixWAVEFORMATEX Format(unsigned bits, bool isFloat);

// A file of a sine plus noise of `frames` frames, made once per name; a
// name ending in ".flac" is encoded from a WAV file.
std::string TestFile(const std::string& name, unsigned bits, bool isFloat, std::int64_t frames);

// Reads the whole file to planar float in blocks of 4096 frames.
void ReadWithReader(benchmark::State& state, const std::string& path, std::int64_t frames);
void ReadWithSndfile(benchmark::State& state, const std::string& path);

} // namespace BenchAudioFiles
