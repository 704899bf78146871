#include "SignalCore/PitchTime/PitchAdapter.h"

#include "SignalCore/PitchTime/PitchAdapterPhaseVocoder.h"
#include "SignalCore/PitchTime/PitchAdapterPsola.h"
#include "SignalCore/PitchTime/PitchAdapterQuendraOld.h"
#include "SignalCore/PitchTime/PitchAdapterRubberband.h"
#include "SignalCore/PitchTime/PitchAdapterSoundTouch.h"

#include <soundtouch/SoundTouch.h>

#include <atomic>
#include <cmath>

namespace {

std::vector<int> PositionsZeroToNine() {
    return {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
}

class PitchAdapterInfoOldQuendra final : public PitchAdapterInfo {
public:
    PitchAdapterInfoOldQuendra() : PitchAdapterInfo("Classic") {}
    Quendra::PitchAdapterAlgorithmId GetID() const override { return Quendra::kPitchAlgorithmClassic; }
    std::vector<int> GetFFTSizes() override { return {256, 512, 1024, 2048, 4096, 8192}; }
    std::vector<int> GetQualities() override { return {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 16, 24, 32}; }
};

class PitchAdapterInfoSoundTouch final : public PitchAdapterInfo {
public:
    PitchAdapterInfoSoundTouch() : PitchAdapterInfo("Default") {}
    Quendra::PitchAdapterAlgorithmId GetID() const override { return Quendra::kPitchAlgorithmSoundTouch; }
    std::vector<int> GetFFTSizes() override { return {}; }
    std::vector<int> GetQualities() override { return PositionsZeroToNine(); }
};

class PitchAdapterInfoPhaseVocoder final : public PitchAdapterInfo {
public:
    PitchAdapterInfoPhaseVocoder() : PitchAdapterInfo("Phazed") {}
    Quendra::PitchAdapterAlgorithmId GetID() const override { return Quendra::kPitchAlgorithmPhaseVocoder; }
    std::vector<int> GetFFTSizes() override { return {}; }
    std::vector<int> GetQualities() override { return PositionsZeroToNine(); }
};

class PitchAdapterInfoRubberbandBase : public PitchAdapterInfo {
public:
    explicit PitchAdapterInfoRubberbandBase(std::string displayName)
        : PitchAdapterInfo(std::move(displayName)) {}
    std::vector<int> GetFFTSizes() override { return {}; }
    std::vector<int> GetQualities() override { return PositionsZeroToNine(); }
};

class PitchAdapterInfoRubberbandMelodic final : public PitchAdapterInfoRubberbandBase {
public:
    PitchAdapterInfoRubberbandMelodic() : PitchAdapterInfoRubberbandBase("Melodic") {}
    Quendra::PitchAdapterAlgorithmId GetID() const override {
        return Quendra::kPitchAlgorithmRubberBandMelodic;
    }
};

class PitchAdapterInfoRubberbandPercussive final : public PitchAdapterInfoRubberbandBase {
public:
    PitchAdapterInfoRubberbandPercussive() : PitchAdapterInfoRubberbandBase("Percussive") {}
    Quendra::PitchAdapterAlgorithmId GetID() const override {
        return Quendra::kPitchAlgorithmRubberBandPercussive;
    }
};

class PitchAdapterInfoRubberbandVocal final : public PitchAdapterInfoRubberbandBase {
public:
    PitchAdapterInfoRubberbandVocal() : PitchAdapterInfoRubberbandBase("Vocal (preserves formant)") {}
    Quendra::PitchAdapterAlgorithmId GetID() const override {
        return Quendra::kPitchAlgorithmRubberBandVocal;
    }
};

class PitchAdapterInfoPsola final : public PitchAdapterInfo {
public:
    PitchAdapterInfoPsola() : PitchAdapterInfo("Single melodic line (preserves formant)") {}
    Quendra::PitchAdapterAlgorithmId GetID() const override { return Quendra::kPitchAlgorithmPsola; }
    std::vector<int> GetFFTSizes() override { return {}; }
    std::vector<int> GetQualities() override { return PositionsZeroToNine(); }
};

// Objects of static storage, so the registry never leaks and every pointer
// stays valid for the life of the process.
PitchAdapterInfoOldQuendra infoOldQuendra;
PitchAdapterInfoSoundTouch infoSoundTouch;
PitchAdapterInfoPhaseVocoder infoPhaseVocoder;
PitchAdapterInfoRubberbandMelodic infoRubberBandMelodic;
PitchAdapterInfoRubberbandPercussive infoRubberBandPercussive;
PitchAdapterInfoRubberbandVocal infoRubberBandVocal;
PitchAdapterInfoPsola infoPsola;

} // namespace

PitchAdapterInfo* const PitchAdapterInfo::OldQuendra = &infoOldQuendra;
PitchAdapterInfo* const PitchAdapterInfo::SoundTouch = &infoSoundTouch;
PitchAdapterInfo* const PitchAdapterInfo::PhaseVocoder = &infoPhaseVocoder;
PitchAdapterInfo* const PitchAdapterInfo::RubberBandMelodic = &infoRubberBandMelodic;
PitchAdapterInfo* const PitchAdapterInfo::RubberBandPercussive = &infoRubberBandPercussive;
PitchAdapterInfo* const PitchAdapterInfo::RubberBandVocal = &infoRubberBandVocal;
PitchAdapterInfo* const PitchAdapterInfo::Psola = &infoPsola;

std::vector<PitchAdapterInfo*> PitchAdapterInfo::GetPitchAdapters() {
    return {OldQuendra,           SoundTouch,      PhaseVocoder, RubberBandMelodic,
            RubberBandPercussive, RubberBandVocal, Psola};
}

PitchAdapter* PitchAdapter::CreateAdapter(const PitchAdapterInfo* info) {
    if (info == PitchAdapterInfo::OldQuendra) {
        return new PitchAdapterQuendraOld();
    }
    if (info == PitchAdapterInfo::SoundTouch) {
        return new PitchAdapterSoundTouch();
    }
    if (info == PitchAdapterInfo::RubberBandMelodic || info == PitchAdapterInfo::RubberBandPercussive ||
        info == PitchAdapterInfo::RubberBandVocal) {
        return new PitchAdapterRubberband(info->GetID());
    }
    if (info == PitchAdapterInfo::PhaseVocoder) {
        return new PitchAdapterPhaseVocoder();
    }
    if (info == PitchAdapterInfo::Psola) {
        return new PitchAdapterPsola();
    }
    return nullptr;
}

PitchAdapter* PitchAdapter::CreateAdapter(Quendra::PitchAdapterAlgorithmId id) {
    const std::vector<PitchAdapterInfo*> list = PitchAdapterInfo::GetPitchAdapters();
    const int n = static_cast<int>(list.size());
    int entry = 0;
    if (id >= 1 && id < n) {
        entry = id;
    } else if (id >= n) {
        entry = n < 2 ? 0 : n - 1;
    }
    return CreateAdapter(list[static_cast<size_t>(entry)]);
}

void PitchAdapter::SetTranspose(float semitones) {
    // The twelfth root of two as the single-precision constant 0x3F879C7D.
    const float factor = std::pow(1.0594631f, semitones);
    for (int channel = 0; channel < channelsNum; ++channel) {
        SetPitch(channel, factor);
    }
}

std::vector<std::pair<Quendra::PitchAdapterAlgorithmId, std::string>>
GetPitchAdapterPresets(bool hideClassic) {
    std::vector<std::pair<Quendra::PitchAdapterAlgorithmId, std::string>> presets;
    for (PitchAdapterInfo* info : PitchAdapterInfo::GetPitchAdapters()) {
        if (hideClassic && info->GetID() == Quendra::kPitchAlgorithmClassic) {
            continue;
        }
        presets.emplace_back(info->GetID(), info->name);
    }
    return presets;
}

std::atomic<std::int64_t> shortFaderNumSamples{64};

void SetShortFaderNumSamples(std::int64_t frames) {
    shortFaderNumSamples.store(frames, std::memory_order_relaxed);
}

bool IsSoundtouchPreventClickMode() {
#ifdef SOUNDTOUCH_PREVENT_CLICK_AT_RATE_CROSSOVER
    return true;
#else
    return false;
#endif
}
