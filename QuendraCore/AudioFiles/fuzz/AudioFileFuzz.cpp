// libFuzzer entry for the audio-file readers: the input is written to a
// file, opened as every container the readers know, read through, and its
// metadata and peaks taken. Built with clang (-fsanitize=fuzzer) by
// scripts/fuzz-audiofiles.sh; the unit tests replay the saved corpus.

#include "QuendraCore/AudioFiles/AudioFileManager.h"
#include "QuendraCore/AudioFiles/BroadcastWave.h"
#include "QuendraCore/AudioFiles/FileWave.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void ReadThroughReader(const std::string& path) {
    std::unique_ptr<AudioFileManagerBase> reader(AudioFileManagerBase::CreateCheckNull(path, false));
    if (reader && reader->GetNumChannels() <= 8) {
        std::vector<float> samples(4096 * 8);
        std::vector<float*> channels(reader->GetNumChannels());
        for (std::size_t c = 0; c < channels.size(); ++c) {
            channels[c] = samples.data() + c * 4096;
        }
        reader->Read(4096, channels.data(), reader->GetNumFrames() - 100);
        reader->ReadNoConversion(1000, 0);
        reader->ConvertCachedToSignal<float>(100, channels.data(), 0);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string base = [] {
        const char* dir = std::getenv("TMPDIR");
        return std::string(dir && *dir ? dir : "/tmp") + "/quendra-fuzz-" + std::to_string(::getpid());
    }();
    for (const char* extension : {".wav", ".sxw"}) {
        const std::string path = base + extension;
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data, 1, size, file);
            std::fclose(file);
        }
        {
            CFileWave wave(1, path, 0);
            if (wave.IsOpen()) {
                std::vector<char> buffer(65536);
                // Bounded: a header may claim gigabytes the file does not hold.
                for (int i = 0; i < 64 && wave.read(buffer.data(), 4099) > 0; ++i) {
                }
                wave.set_position_sample(wave.GetLengthSamples() / 2, 1);
                wave.read(buffer.data(), 7);
                std::vector<Quendra::Wavefiles::wave_region> regions;
                wave.regions_get(regions, true, false);
                wave.GetTempo();
                wave.GetRootNote(true);
                Quendra::BroadcastWave::GetDescription(wave);
            }
        }
        // Readers report damage found while reading by throwing QuendraException.
        try {
            ReadThroughReader(path);
        } catch (const QuendraException&) {
        }
        ::unlink(path.c_str());
    }
    return 0;
}
