#pragma once

// FLAC through libFLAC: the streaming decoder behind CFileWave's FLAC and
// ".sxf" reading, and FlacWrapper, which encodes a wave file to FLAC and
// decodes a FLAC file to a wave file.

#include "QuendraCore/AudioFiles/AudioFileEvents.h"
#include "QuendraCore/AudioFiles/RawAudioFile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Quendra::AudioFiles {

// Decodes a FLAC stream to little-endian interleaved integers in whole-byte
// containers (20-bit samples shifted into 24-bit containers, as in WAV).
class FlacDecoder {
public:
    FlacDecoder();
    ~FlacDecoder();
    FlacDecoder(const FlacDecoder&) = delete;
    FlacDecoder& operator=(const FlacDecoder&) = delete;

    bool Open(RawAudioFile* file, std::string& error);
    unsigned Channels() const { return channels_; }
    unsigned SampleRate() const { return rate_; }
    unsigned BitsPerSample() const { return bits_; }
    unsigned ContainerBytes() const { return (bits_ + 7) / 8; }
    std::int64_t TotalFrames() const { return totalFrames_; }
    bool HasError() const { return error_; }
    // RIFF chunks of the original file the encoder kept (id, body).
    const std::vector<std::pair<std::string, std::vector<std::uint8_t>>>& ForeignChunks() const {
        return foreign_;
    }

    // Decodes `frames` frames from `frame` into `out`; returns frames decoded.
    std::int64_t Read(std::int64_t frame, std::uint8_t* out, std::int64_t frames);

    struct Callbacks;

private:
    friend struct Callbacks;
    bool SeekTo(std::int64_t frame);

    void* decoder_ = nullptr;
    RawAudioFile* file_ = nullptr;
    std::int64_t fileSize_ = 0;
    std::int64_t readOffset_ = 0;
    unsigned channels_ = 0;
    unsigned rate_ = 0;
    unsigned bits_ = 0;
    std::int64_t totalFrames_ = 0;
    bool error_ = false;
    bool haveInfo_ = false;
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> foreign_;
    // The last decoded block, as output bytes.
    std::vector<std::uint8_t> block_;
    std::int64_t blockStart_ = 0;
    std::int64_t blockFrames_ = 0;
    std::int64_t nextFrame_ = 0; // frame the next decoded block starts at
};

class FlacWrapper {
public:
    // Encodes the wave file `source` (integer samples up to 24 bits) into the
    // FLAC file `output`. `progress`, when given, receives the fraction done
    // and 1.0 on success; `cancel` is asked between blocks. `ok` tells whether
    // the file was completed. Returns the output name.
    static std::string Encode(const std::string& source, const std::string& output, bool& ok,
                              std::shared_ptr<float> progress = nullptr,
                              std::function<bool()> cancel = nullptr);
    // Decodes the FLAC file `source` into the wave file `output`.
    static std::string Convert(const std::string& source, const std::string& output, bool& ok);

    static void progressRoute(float fraction);

    // The progress cell of the running encode (null otherwise) and the
    // progress event raised with every fraction.
    static std::shared_ptr<float> progressCell;
    static MulticastEvent<void(float)> OnProgress;
};

} // namespace Quendra::AudioFiles

namespace Quendra {
using FlacWrapper = Quendra::AudioFiles::FlacWrapper;
}
