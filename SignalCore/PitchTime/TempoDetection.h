#pragma once

// Tempo of a piece of mono audio: an onset-strength curve from the spectral
// flux of eight logarithmic bands, its autocorrelation over 10 to 300 BPM,
// families of related peaks, a choice of lag folded into 70..180 BPM, a
// confidence from the chosen peak's height, prominence and sharpness, and
// for a confident result the beat grid's phase and first beat. Stateless
// and reentrant: detections may run on several threads at once.

#include "SignalCore/PitchTime/STFT.h"

#include <cstdint>
#include <vector>

struct FilterBank {
    float sampleRate = 0.0f;
    std::int32_t numBands = 8;
    float lowEdge[8] = {};
    float highEdge[8] = {};
    std::int32_t lowBin[8] = {};
    std::int32_t highBin[8] = {};
};

struct SpectralFlux {
    float bandEnergy[8] = {};
    float totalEnergy = 0.0f;
    std::vector<float> flux;
    std::vector<float> onset;
};

struct FamilyResult {
    std::vector<std::vector<float>> familyBpms;
    std::vector<std::vector<std::int32_t>> familyLags;
    std::vector<float> familyScores;
};

struct DetectedTempo {
    float bpm = 0.0f; // 0 when no reliable tempo was found
    float confidence = 0.0f;
    float firstBeatSeconds = 0.0f;
    float gridOffsetSeconds = 0.0f;
};

DetectedTempo DoDetectBpm(std::vector<float> samples, int count, int sampleRate);

// Outputs: final tempo before rounding, confidence, tempo of the highest
// autocorrelation peak (folded), reported tempo, first beat (s), grid offset (s).
void ComputeBPMBuffer(float* samples, int count, int sampleRate, STFT& stft, FilterBank& bank, float& tempo,
                      float& confidence, float& peakTempo, float& reported, float& firstBeat,
                      float& gridOffset);

std::vector<float> movmedian(const std::vector<float>& v, int w);

namespace GetBPMSpectr {
float interpBPM(int position, int minLag, int bound, const std::vector<float>& segment, float frameRate);
}

float ComputeConfidence(const std::vector<float>& segment, const std::vector<float>& tempoAxis,
                        const std::vector<int>& peaks, int lag);
