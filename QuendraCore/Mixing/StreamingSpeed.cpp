#include "QuendraCore/Mixing/StreamingSpeed.h"

#include <cmath>
#include <cstring>

namespace {
// One semitone as a natural logarithm of the frequency ratio.
constexpr double kSemitoneLog = 0.05776226504666211;
constexpr double kSemitoneLogCompensation = 0.05776231;
} // namespace

StreamingSpeedAndDirection::StreamingSpeedAndDirection(std::int32_t dir, float requested)
    : direction(dir), speed(requested) {
    CookSpeedAndTranspose();
}

void StreamingSpeedAndDirection::CookSpeedAndTranspose() {
    double newSpeed = static_cast<double>(speed) * tempoFactor;
    double newPitch = pitch;
    switch (transposeMode) {
    case Quendra::TransposeVarispeed:
        // The speed change is heard as a pitch change as well.
        if (newSpeed > 0.0) {
            newPitch += std::log(newSpeed) / kSemitoneLog;
        }
        break;
    case Quendra::TransposeRepitch:
        // The transposition is made by playing the source faster or slower.
        newSpeed *= std::exp(static_cast<double>(pitch) * kSemitoneLog);
        break;
    default:
        break;
    }
    double shift = newPitch;
    if (compensateSamplingFreq && sampleRateRatio > 0.0f && sampleRateRatio != 1.0f) {
        newSpeed *= sampleRateRatio;
        shift += std::log(static_cast<double>(sampleRateRatio)) / kSemitoneLogCompensation;
    }
    const float cookedSpeedNew = static_cast<float>(newSpeed);
    const float cookedPitchNew = static_cast<float>(newPitch);
    if (cookedSpeedNew != cookedSpeed || cookedPitchNew != cookedPitch) {
        changed = true;
    }
    cookedSpeed = cookedSpeedNew;
    cookedPitch = cookedPitchNew;
    totalShift = static_cast<float>(shift);
}

void StreamingSpeedAndDirection::SerializeAll(BrixFiles::CFileBase& file) const {
    std::uint8_t bytes[32] = {};
    auto put = [&bytes](std::size_t at, const auto& value) { std::memcpy(bytes + at, &value, sizeof value); };
    put(0, direction);
    put(4, speed);
    put(8, pitch);
    put(12, transposeMode);
    bytes[16] = compensateSamplingFreq ? 1 : 0;
    bytes[17] = changed ? 1 : 0;
    put(20, cookedSpeed);
    put(24, cookedPitch);
    put(28, sampleRateRatio);
    if (file.Write(bytes, sizeof bytes) != static_cast<std::int64_t>(sizeof bytes)) {
        throw QuendraException("Error writing data");
    }
}

void StreamingSpeedAndDirection::DeSerializeAll(BrixFiles::CFileBase& file) {
    std::uint8_t bytes[32] = {};
    if (file.Read(bytes, sizeof bytes) != static_cast<std::int64_t>(sizeof bytes)) {
        throw QuendraException("Error reading data");
    }
    auto get = [&bytes](std::size_t at, auto& value) { std::memcpy(&value, bytes + at, sizeof value); };
    get(0, direction);
    get(4, speed);
    get(8, pitch);
    get(12, transposeMode);
    compensateSamplingFreq = bytes[16] != 0;
    changed = bytes[17] != 0;
    get(20, cookedSpeed);
    get(24, cookedPitch);
    get(28, sampleRateRatio);
}

void StreamingSpeedAndDirection::Serialize(BrixFiles::CFileBase& file) const {
    file.WriteData(direction);
    file.WriteData(speed);
    file.WriteData(pitch);
    file.WriteData(transposeMode);
}

StreamingSpeedAndDirection* StreamingSpeedAndDirection::DeSerialize(BrixFiles::CFileBase& file) {
    auto* result = new StreamingSpeedAndDirection(0, 1.0f);
    try {
        file.ReadData(result->direction);
        file.ReadData(result->speed);
        file.ReadData(result->pitch);
        file.ReadData(result->transposeMode);
    } catch (...) {
        delete result;
        throw;
    }
    result->compensateSamplingFreq = false;
    result->CookSpeedAndTranspose();
    return result;
}
