#include "QuendraCore/AudioFiles/BroadcastWave.h"

#include "QuendraCore/AudioFiles/ByteOrder.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace Quendra {

using namespace AudioFiles::Bytes;

BroadcastWaveInfo::BroadcastWaveInfo(const std::uint8_t* chunk, std::uint32_t size) {
    if (chunk && size > 0) {
        chunk_.assign(chunk, chunk + size);
    }
}

std::int64_t BroadcastWaveInfo::GetOffset() const {
    if (chunk_.size() < 346) {
        return -1;
    }
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(LE(chunk_, 342, 4)) << 32 |
                                     LE(chunk_, 338, 4));
}

std::string BroadcastWaveInfo::GetDescriptionText() const {
    return FixedText(chunk_, 0, 256);
}
std::string BroadcastWaveInfo::GetOriginator() const {
    return FixedText(chunk_, 256, 32);
}
std::string BroadcastWaveInfo::GetOriginatorReference() const {
    return FixedText(chunk_, 288, 32);
}
std::string BroadcastWaveInfo::GetOriginationDate() const {
    return FixedText(chunk_, 320, 10);
}
std::string BroadcastWaveInfo::GetOriginationTime() const {
    return FixedText(chunk_, 330, 8);
}
std::string BroadcastWaveInfo::GetCodingHistory() const {
    return chunk_.size() > kFixedSize ? FixedText(chunk_, kFixedSize, chunk_.size() - kFixedSize)
                                      : std::string();
}

std::vector<std::uint8_t> BroadcastWaveInfo::Build(std::int64_t timeReference, const std::string& description,
                                                   std::int64_t creationTime, const std::string& originator,
                                                   const std::string& originatorReference) {
    // 100 ns ticks from 1601 to 1970.
    constexpr std::int64_t kUnixEpochTicks = 116444736000000000ll;
    const std::time_t seconds = static_cast<std::time_t>((creationTime - kUnixEpochTicks) / 10000000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char date[32];
    char time[32];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d", (utc.tm_year + 1900) % 10000, utc.tm_mon + 1,
                  utc.tm_mday);
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", utc.tm_hour, utc.tm_min, utc.tm_sec);
    std::vector<std::uint8_t> b;
    b.reserve(kFixedSize);
    PutFixedText(b, description, 256);
    PutFixedText(b, originator, 32);
    PutFixedText(b, originatorReference, 32);
    PutFixedText(b, date, 10);
    PutFixedText(b, time, 8);
    PutLE(b, static_cast<std::uint64_t>(std::max<std::int64_t>(0, timeReference)), 8);
    PutLE(b, 1, 2); // version
    b.resize(kFixedSize, 0);
    return b;
}

bool BroadcastWaveInfo::WriteBroadcastWaveData(const std::string& path, std::int64_t timeReference,
                                               const std::string& description, std::int64_t creationTime,
                                               const std::string& originator,
                                               const std::string& originatorReference) {
    CFileWave file(1, path, CFileWave::kOpenReadWrite);
    if (!file.IsOpen() || file.GetType() != CFileWave::kTypeWav) {
        return false;
    }
    return file.SetBwfChunk(Build(timeReference, description, creationTime, originator, originatorReference));
}

std::string BroadcastWave::GetDescription(CFileWave& file) {
    const BroadcastWaveInfo info(file.get_bwf_chunk(), file.get_bwf_chunk_size());
    if (!file.get_bwf_chunk()) {
        return {};
    }
    std::string text;
    if (!info.GetDescriptionText().empty()) {
        text += "Description: " + info.GetDescriptionText() + "\r\n";
    }
    const std::int64_t offset = info.GetOffset();
    const std::int64_t rate = file.wf.nSamplesPerSec ? file.wf.nSamplesPerSec : 1;
    const std::int64_t ms = offset * 1000 / rate;
    char clock[64];
    std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld.%03lld (", static_cast<long long>(ms / 3600000),
                  static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                  static_cast<long long>(ms % 1000));
    text += "Time Reference: " + std::string(clock) + std::to_string(offset) + " samples)\r\n";
    if (!info.GetOriginationDate().empty()) {
        text += "Created on: " + info.GetOriginationDate() + " " + info.GetOriginationTime() + "\r\n";
    }
    text += "Originator: " + info.GetOriginator() + "\r\n";
    text += "Reference: " + info.GetOriginatorReference() + "\r\n";
    text += "Processing history:" + info.GetCodingHistory();
    return text;
}

} // namespace Quendra
