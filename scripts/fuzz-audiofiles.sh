#!/usr/bin/env bash
# Builds the audio-file reader fuzzer with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) and runs it for a while on the saved corpus.
# Usage: fuzz-audiofiles.sh <work folder> [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

work=${1:?work folder}
seconds=${2:-20}
cxx=$(command -v clang++ || true)
if [ -z "$cxx" ]; then
    echo "fuzz-audiofiles: clang++ is not installed" >&2
    exit 1
fi
mkdir -p "$work/corpus"
cp QuendraCore/AudioFiles/fuzz/corpus/* "$work/corpus/"

# The audio files use the DSP library's sample-rate converter and dither.
sources=(QuendraCore/AudioFiles/*.cpp Bedrock/FrameworkBase/QuendraException.cpp
         SignalCore/PitchTime/Dither.cpp
         SignalCore/PitchTime/FilterDesign.cpp
         SignalCore/PitchTime/SamplingFrequencyConverter.cpp
         QuendraCore/AudioFiles/fuzz/AudioFileFuzz.cpp)
"$cxx" -std=c++20 -O1 -g -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
       -I. "${sources[@]}" $(pkg-config --cflags --libs flac soxr) -o "$work/audiofile-fuzzer"

# Inputs the fuzzer writes go to its own folder, never the home folder.
export TMPDIR="$work"
"$work/audiofile-fuzzer" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus"
