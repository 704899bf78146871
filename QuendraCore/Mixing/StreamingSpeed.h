#pragma once

// The playback speed, direction and transposition of a part or a channel,
// with the values cooked from them that the streaming code reads. Nothing
// here allocates except DeSerialize, which returns a new object.

#include "Bedrock/FrameworkBase/FileBase.h"

#include <cstdint>

namespace Quendra {
// 0 keeps the pitch tied to the speed (varispeed), 1 stretches time and
// keeps the pitch, 2 shifts the pitch by resampling ("repitch").
enum TransposeMode : std::int32_t { TransposeVarispeed = 0, TransposeStretch = 1, TransposeRepitch = 2 };
} // namespace Quendra

class StreamingSpeedAndDirection {
public:
    StreamingSpeedAndDirection() : StreamingSpeedAndDirection(0, 1.0f) {}
    StreamingSpeedAndDirection(std::int32_t direction, float speed);

    // Derives the cooked speed and pitch from the requested speed times the
    // tempo factor, the pitch shift and the transpose mode; with sample-rate
    // compensation the cooked speed is multiplied by the sample-rate ratio.
    // Sets the changed flag when a cooked value moved.
    void CookSpeedAndTranspose();

    void SetTransposeMode(std::int32_t mode) {
        transposeMode = mode;
        CookSpeedAndTranspose();
    }
    std::int32_t GetTransposeMode() const { return transposeMode; }
    bool GetCompensateSamplingFreq() const { return compensateSamplingFreq; }
    void SetCompensateSamplingFreq(bool on) { compensateSamplingFreq = on; }

    // The factor by which the source plays faster; exactly 1.0 is normal.
    float GetCookedSpeed() const { return cookedSpeed; }
    float GetCookedPitch() const { return cookedPitch; }

    // The 32-byte form written as one unit: direction, speed, pitch,
    // transpose mode, compensation and changed bytes, two zero bytes, cooked
    // speed, cooked pitch, sample-rate ratio. Reading does not re-cook.
    void SerializeAll(BrixFiles::CFileBase& file) const;
    void DeSerializeAll(BrixFiles::CFileBase& file);
    // The 16-byte form: direction, speed, pitch, transpose mode.
    void Serialize(BrixFiles::CFileBase& file) const;
    // A new object (the caller owns it) with the four values read, sample-rate
    // compensation off, cooked.
    static StreamingSpeedAndDirection* DeSerialize(BrixFiles::CFileBase& file);

    bool SameSettings(const StreamingSpeedAndDirection& o) const {
        return direction == o.direction && speed == o.speed && pitch == o.pitch &&
               transposeMode == o.transposeMode && compensateSamplingFreq == o.compensateSamplingFreq &&
               sampleRateRatio == o.sampleRateRatio && tempoFactor == o.tempoFactor;
    }

    // 0 forward, 1 backwards.
    std::int32_t direction = 0;
    float speed = 1.0f;
    // Semitones.
    float pitch = 0.0f;
    std::int32_t transposeMode = Quendra::TransposeStretch;
    bool compensateSamplingFreq = true;
    bool changed = false;
    float cookedSpeed = 0.0f;
    float cookedPitch = 0.0f;
    // Source rate over engine rate.
    float sampleRateRatio = 1.0f;
    // Song tempo over source tempo, for parts that follow the song tempo.
    float tempoFactor = 1.0f;
    float totalShift = 0.0f;
};
