#include "QuendraCore/AudioFiles/TransientDetector.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <algorithm>
#include <cmath>
#include <numbers>

std::string TransientDetectorTypes::GetPresetLabel(Detection detection, Preset preset) {
    static const char* const kLabels[] = {"Percussive Slow", "Percussive", "Percussive Fast", "Melodic"};
    if (static_cast<int>(preset) < 0 || static_cast<int>(preset) > 3) {
        return {};
    }
    return detection == Time ? kLabels[preset] : "NA";
}

// ---------------------------------------------------------------- common

template <typename T>
void TransientDetector<T>::setSensibility(float value) {
    sensibility_ = std::clamp(value, 0.0f, 1.0f);
}

template <typename T>
void TransientDetector<T>::setMinThr(float value) {
    minThreshold_ = std::clamp(value, 0.0f, 1.0f);
}

template <typename T>
std::vector<std::string> TransientDetector<T>::getPresetNames() const {
    return {"Noisy recording", "With loud background sounds", "With background sounds", "Clean recording"};
}

template <typename T>
bool TransientDetector<T>::doDetection(std::string path, std::vector<long long>& positions) {
    std::shared_ptr<AudioFileManagerBase> reader(AudioFileManagerBase::CreateCheckNull(path, false));
    return reader && doDetection(reader, positions);
}

template <typename T>
bool TransientDetector<T>::doDetection(std::shared_ptr<AudioFileManagerBase> reader,
                                       std::vector<long long>& positions) {
    stopDetection.store(false);
    if (!reader || reader->GetNumChannels() == 0 || reader->GetSamplerate() <= 0) {
        return false;
    }
    constexpr std::int64_t kBlock = 8192;
    const unsigned channels = reader->GetNumChannels();
    const std::int64_t total = reader->GetNumFrames();
    std::vector<T> planar(static_cast<std::size_t>(kBlock) * channels);
    std::vector<T*> pointers(channels);
    for (unsigned c = 0; c < channels; ++c) {
        pointers[c] = planar.data() + c * kBlock;
    }
    std::vector<T> mono(kBlock);
    std::vector<long long> onsets;
    Reset(reader->GetSamplerate());
    for (std::int64_t start = 0; start < total; start += kBlock) {
        if (stopDetection.load()) {
            if (progressListener) {
                progressListener->OnTransfer(1.0f);
            }
            return false;
        }
        if (progressListener) {
            progressListener->OnTransfer(static_cast<float>(start) / static_cast<float>(total));
        }
        const std::int64_t n = std::min(kBlock, total - start);
        try {
            reader->Read(n, pointers.data(), start);
        } catch (const QuendraException&) {
            return false; // the file is damaged past its header
        }
        for (std::int64_t i = 0; i < n; ++i) {
            T sum = 0;
            for (unsigned c = 0; c < channels; ++c) {
                sum += pointers[c][i];
            }
            mono[static_cast<std::size_t>(i)] = sum / static_cast<T>(channels);
        }
        Analyse(mono.data(), n, start, reader->GetSamplerate(), onsets);
    }
    for (const long long onset : onsets) {
        positions.push_back(std::clamp<long long>(onset + offset_, 0, std::max<long long>(0, total - 1)));
    }
    return true;
}

// ---------------------------------------------------------------- time kind

template <typename T>
TransientDetectorTime<T>::TransientDetectorTime() {
    setPreset(TransientDetectorTypes::BackgroundSounds);
}

template <typename T>
void TransientDetectorTime<T>::setPreset(TransientDetectorTypes::Preset preset) {
    struct Values {
        float sensibility, minThreshold;
        int stopTracking;
    };
    static const Values kPresets[] = {
        {0.3f, 0.1f, 100}, {0.4f, 0.05f, 80}, {0.5f, 0.02f, 50}, {0.7f, 0.005f, 30}};
    const int index = std::clamp(static_cast<int>(preset), 0, 3);
    this->preset_ = static_cast<TransientDetectorTypes::Preset>(index);
    this->sensibility_ = kPresets[index].sensibility;
    this->minThreshold_ = kPresets[index].minThreshold;
    this->stopTracking_ = kPresets[index].stopTracking;
}

template <typename T>
void TransientDetectorTime<T>::Reset(int rate) {
    fast_ = 0.0;
    slow_ = 0.0;
    fastRelease_ = std::exp(-1.0 / (0.005 * rate));
    slowCoefficient_ = 1.0 - std::exp(-1.0 / (0.05 * rate));
    lastOnset_ = -1;
}

template <typename T>
void TransientDetectorTime<T>::Analyse(const T* mono, std::int64_t frames, std::int64_t start, int rate,
                                       std::vector<long long>& onsets) {
    // More sensibility: a smaller leap of the fast envelope over the slow one.
    const double ratio = 1.5 + (1.0 - this->sensibility_) * 6.0;
    const std::int64_t hold = static_cast<std::int64_t>(this->stopTracking_) * rate / 1000;
    for (std::int64_t i = 0; i < frames; ++i) {
        const double x = std::fabs(static_cast<double>(mono[i]));
        fast_ = std::max(x, fast_ * fastRelease_);
        slow_ += (fast_ - slow_) * slowCoefficient_;
        const std::int64_t position = start + i;
        const bool above = fast_ > this->minThreshold_ && fast_ > slow_ * ratio;
        if (above && (lastOnset_ < 0 || position - lastOnset_ >= std::max<std::int64_t>(hold, 1))) {
            onsets.push_back(position);
            lastOnset_ = position;
        }
    }
}

// ---------------------------------------------------------------- frequency kind

template <typename T>
TransientDetectorFreq<T>::TransientDetectorFreq() {
    setPreset(TransientDetectorTypes::BackgroundSounds);
}

template <typename T>
void TransientDetectorFreq<T>::setPreset(TransientDetectorTypes::Preset preset) {
    struct Values {
        float sensibility, minThreshold, thresholdDb;
    };
    static const Values kPresets[] = {
        {0.3f, 0.05f, -30.0f}, {0.4f, 0.03f, -36.0f}, {0.5f, 0.01f, -42.0f}, {0.7f, 0.002f, -54.0f}};
    const int index = std::clamp(static_cast<int>(preset), 0, 3);
    this->preset_ = static_cast<TransientDetectorTypes::Preset>(index);
    this->sensibility_ = kPresets[index].sensibility;
    this->minThreshold_ = kPresets[index].minThreshold;
    this->maxThresholdDb_ = kPresets[index].thresholdDb;
}

template <typename T>
void TransientDetectorFreq<T>::Reset(int rate) {
    // Band-pass filters an octave apart from 80 Hz, below 45% of the rate.
    const double top = 0.45 * rate;
    for (int k = 0; k < kBands; ++k) {
        const double centre = std::min(80.0 * std::pow(2.0, k * 1.1), top);
        const double w = 2.0 * std::numbers::pi * centre / rate;
        const double alpha = std::sin(w) / (2.0 * 1.4);
        const double a0 = 1.0 + alpha;
        Band& band = bands_[k];
        band = Band{};
        band.b0 = alpha / a0;
        band.b1 = 0.0;
        band.b2 = -alpha / a0;
        band.a1 = -2.0 * std::cos(w) / a0;
        band.a2 = (1.0 - alpha) / a0;
        band.previous = -120.0;
    }
    hop_ = std::max(64, rate / 94); // about 10.6 ms
    inHop_ = 0;
    hopIndex_ = 0;
    fluxMean_ = 0.0;
    lastOnsetHop_ = -1000;
    wasAbove_ = false;
    hopPeak_ = 0.0;
}

template <typename T>
void TransientDetectorFreq<T>::FinishHop(std::int64_t hopStart, std::vector<long long>& onsets) {
    double flux = 0.0;
    double total = 0.0;
    for (auto& band : bands_) {
        const double level = 10.0 * std::log10(band.energy / hop_ + 1e-12);
        flux += std::max(0.0, level - band.previous);
        band.previous = level;
        total += band.energy;
        band.energy = 0.0;
    }
    flux /= kBands;
    const double levelDb = 10.0 * std::log10(total / hop_ + 1e-12);
    // The rise needed, in dB per band.
    const double delta = 2.0 + (1.0 - this->sensibility_) * 10.0;
    double threshold = delta;
    if (this->maxValueType_ == TransientDetectorTypes::Local) {
        threshold = fluxMean_ + delta;
    } else if (this->maxValueType_ == TransientDetectorTypes::Adaptive) {
        threshold = std::max(delta, fluxMean_ * (1.5 + (1.0 - this->sensibility_) * 3.0));
    }
    fluxMean_ += (flux - fluxMean_) * 0.1;
    const bool above = flux > threshold && levelDb >= this->maxThresholdDb_ && hopPeak_ > this->minThreshold_;
    if (above && !wasAbove_ && hopIndex_ - lastOnsetHop_ >= 3) {
        onsets.push_back(hopStart);
        lastOnsetHop_ = hopIndex_;
    }
    wasAbove_ = above;
    hopPeak_ = 0.0;
    ++hopIndex_;
}

template <typename T>
void TransientDetectorFreq<T>::Analyse(const T* mono, std::int64_t frames, std::int64_t start, int,
                                       std::vector<long long>& onsets) {
    for (std::int64_t i = 0; i < frames; ++i) {
        const double x = static_cast<double>(mono[i]);
        hopPeak_ = std::max(hopPeak_, std::fabs(x));
        for (auto& band : bands_) {
            const double y = band.b0 * x + band.z1;
            band.z1 = band.b1 * x - band.a1 * y + band.z2;
            band.z2 = band.b2 * x - band.a2 * y;
            band.energy += y * y;
        }
        if (++inHop_ == hop_) {
            FinishHop(start + i + 1 - hop_, onsets);
            inHop_ = 0;
        }
    }
}

// ---------------------------------------------------------------- factory

template <typename T>
TransientDetector<T>* TransientDetectorFactory<T>::create(TransientDetectorTypes::Detection detection) {
    switch (detection) {
    case TransientDetectorTypes::Time:
        return new TransientDetectorTime<T>();
    case TransientDetectorTypes::Freq:
        return new TransientDetectorFreq<T>();
    default:
        return nullptr;
    }
}

template class TransientDetector<float>;
template class TransientDetector<double>;
template class TransientDetectorTime<float>;
template class TransientDetectorTime<double>;
template class TransientDetectorFreq<float>;
template class TransientDetectorFreq<double>;
template class TransientDetectorFactory<float>;
template class TransientDetectorFactory<double>;
