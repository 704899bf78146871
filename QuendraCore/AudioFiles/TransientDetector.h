#pragma once

// Transient detection over audio files, in two kinds: the time kind follows
// the signal's envelope and marks where a fast envelope leaps above a slow
// one; the frequency kind splits the signal into bands and marks peaks of
// the summed rise of the band energies (spectral flux over a filter bank).
// Detection runs on the caller's thread (never the audio thread) and
// allocates its analysis buffers.

#include "QuendraCore/AudioFiles/AudioFileManager.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TransientDetectorTypes {
enum Detection { Freq = 0, Time = 1 };
enum Preset { NoisyRecording = 0, LoudBackgroundSounds = 1, BackgroundSounds = 2, CleanRecording = 3 };
enum PresetMaxValue { Static = 0, Local = 1, Adaptive = 2 };

// The label of a preset as the sampler shows it: for the time kind
// "Percussive Slow", "Percussive", "Percussive Fast", "Melodic"; "NA" for
// other kinds; empty for presets above 3.
std::string GetPresetLabel(Detection detection, Preset preset);
} // namespace TransientDetectorTypes

class ITransientsProgessState {
public:
    virtual ~ITransientsProgessState() = default;
    // The fraction done, before each analysis buffer (1.0 when aborted).
    virtual void OnTransfer(float fraction) = 0;
};

template <typename T>
class TransientDetector {
public:
    virtual ~TransientDetector() = default;

    // Fills `positions` with transient positions in frames of the file.
    // False when the file cannot be read or the detection was stopped.
    bool doDetection(std::string path, std::vector<long long>& positions);
    bool doDetection(std::shared_ptr<AudioFileManagerBase> reader, std::vector<long long>& positions);
    void abortDetection() { stopDetection.store(true); }

    void setSensibility(float value);
    float getCurrentSensibility() const { return sensibility_; }
    void setMinThr(float value);
    float getCurrentMinThr() const { return minThreshold_; }
    void setOffset(int samples) { offset_ = samples; }
    int getCurrentOffset() const { return offset_; }
    // Milliseconds after a transient during which no other is marked (time kind).
    void setStopTracking(int ms) { stopTracking_ = ms < 0 ? 0 : ms; }
    int getStopTracking() const { return stopTracking_; }
    // The detection threshold in dB (frequency kind).
    void setCurrentMaxThresholdValue(float db) { maxThresholdDb_ = db; }
    float getCurrentMaxThresholdValue() const { return maxThresholdDb_; }
    virtual void setPreset(TransientDetectorTypes::Preset preset) = 0;
    TransientDetectorTypes::Preset getCurrentPresetType() const { return preset_; }
    std::vector<std::string> getPresetNames() const;
    void setMaxValueType(TransientDetectorTypes::PresetMaxValue type) { maxValueType_ = type; }
    TransientDetectorTypes::PresetMaxValue getCurrentPresetMaxValue() const { return maxValueType_; }
    virtual std::vector<std::string> getPresetMaxValueList() const = 0;

    ITransientsProgessState* progressListener = nullptr;
    std::atomic<bool> stopDetection{false};

protected:
    // Analyses one mono block starting at frame `start`, appending onsets.
    virtual void Analyse(const T* mono, std::int64_t frames, std::int64_t start, int rate,
                         std::vector<long long>& onsets) = 0;
    virtual void Reset(int rate) = 0;

    float sensibility_ = 0.5f;
    float minThreshold_ = 0.01f;
    int offset_ = 0;
    int stopTracking_ = 50;
    float maxThresholdDb_ = -30.0f;
    TransientDetectorTypes::Preset preset_ = TransientDetectorTypes::BackgroundSounds;
    TransientDetectorTypes::PresetMaxValue maxValueType_ = TransientDetectorTypes::Static;
};

template <typename T>
class TransientDetectorTime : public TransientDetector<T> {
public:
    TransientDetectorTime();
    void setPreset(TransientDetectorTypes::Preset preset) override;
    std::vector<std::string> getPresetMaxValueList() const override { return {}; }

protected:
    void Analyse(const T* mono, std::int64_t frames, std::int64_t start, int rate,
                 std::vector<long long>& onsets) override;
    void Reset(int rate) override;

private:
    double fast_ = 0.0;
    double slow_ = 0.0;
    double fastRelease_ = 0.0;
    double slowCoefficient_ = 0.0;
    std::int64_t lastOnset_ = -1;
};

template <typename T>
class TransientDetectorFreq : public TransientDetector<T> {
public:
    TransientDetectorFreq();
    void setPreset(TransientDetectorTypes::Preset preset) override;
    std::vector<std::string> getPresetMaxValueList() const override {
        return {"Static", "Local", "Adaptive"};
    }

protected:
    void Analyse(const T* mono, std::int64_t frames, std::int64_t start, int rate,
                 std::vector<long long>& onsets) override;
    void Reset(int rate) override;

private:
    static constexpr int kBands = 8;
    struct Band {
        double b0, b1, b2, a1, a2; // band-pass biquad
        double z1 = 0.0, z2 = 0.0;
        double energy = 0.0;
        double previous = 0.0;
    };
    void FinishHop(std::int64_t hopStart, std::vector<long long>& onsets);

    Band bands_[kBands];
    int hop_ = 512;
    int inHop_ = 0;
    std::int64_t hopIndex_ = 0;
    double fluxMean_ = 0.0; // running mean of the flux (Local, Adaptive)
    std::int64_t lastOnsetHop_ = -1000;
    bool wasAbove_ = false;
    double hopPeak_ = 0.0;
};

template <typename T>
class TransientDetectorFactory {
public:
    // TransientDetectorTime for Time (1), TransientDetectorFreq for Freq (0),
    // null otherwise; owned by the caller.
    static TransientDetector<T>* create(TransientDetectorTypes::Detection detection);
};
