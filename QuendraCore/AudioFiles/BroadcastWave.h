#pragma once

// Broadcast WAV: the `bext` chunk (602 bytes before the coding history):
// Description[256], Originator[32], OriginatorReference[32],
// OriginationDate[10] "yyyy-mm-dd", OriginationTime[8] "hh:mm:ss",
// TimeReference (64-bit, low word first), Version, UMID[64], loudness
// values[10], reserved[180], then the coding history text.

#include "QuendraCore/AudioFiles/FileWave.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Quendra {

class BroadcastWaveInfo {
public:
    static constexpr std::size_t kFixedSize = 602;

    BroadcastWaveInfo(const std::uint8_t* chunk, std::uint32_t size);

    // The time reference in samples, -1 without a chunk.
    std::int64_t GetOffset() const;
    std::string GetDescriptionText() const;
    std::string GetOriginator() const;
    std::string GetOriginatorReference() const;
    std::string GetOriginationDate() const;
    std::string GetOriginationTime() const;
    std::string GetCodingHistory() const;

    // Builds a chunk body. `creationTime` counts 100-nanosecond ticks since
    // 1601-01-01 UTC; the date and time are stored in UTC.
    static std::vector<std::uint8_t> Build(std::int64_t timeReference, const std::string& description,
                                           std::int64_t creationTime, const std::string& originator,
                                           const std::string& originatorReference);
    // Writes the chunk into an existing WAV file (other metadata is kept).
    static bool WriteBroadcastWaveData(const std::string& path, std::int64_t timeReference,
                                       const std::string& description, std::int64_t creationTime,
                                       const std::string& originator, const std::string& originatorReference);

private:
    std::vector<std::uint8_t> chunk_;
};

namespace BroadcastWave {
// The Broadcast WAV text of a file, lines separated by CR LF.
std::string GetDescription(CFileWave& file);
} // namespace BroadcastWave

} // namespace Quendra
