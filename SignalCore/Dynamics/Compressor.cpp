#include "SignalCore/Dynamics/Compressor.h"

#include "SignalCore/Dynamics/DecibelText.h"
#include "SignalCore/EffectFramework/Decibels.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>

namespace Quendra::DSP {

using namespace CompressorPrivate;

namespace {

EffectParamInfo Row(const wchar_t* name, const wchar_t* units, float defaultValue, int index) {
    EffectParamInfo row;
    row.type = index <= 9 ? 1 : 2;
    row.secondWord = 1;
    row.minimum = 0.0f;
    const bool four =
        index == 19 || index == 21 || index == 23 || index == 25 || index == 27 || index == 29 || index == 31;
    row.maximum = four ? 4.0f : 1.0f;
    row.defaultValue = defaultValue;
    std::wcsncpy(row.name, name, 31);
    std::wcsncpy(row.units, units, 31);
    row.automatable = index <= 5;
    return row;
}

// A fixed array: first used on the audio thread (automation), where building
// it must not allocate.
const std::array<EffectParamInfo, Compressor::kParamCount>& ParamTable() {
    static const std::array<EffectParamInfo, Compressor::kParamCount> table = [] {
        struct ParamRow {
            const wchar_t* name;
            const wchar_t* units;
            float defaultValue;
        };
        const ParamRow paramRows[Compressor::kParamCount] = {
            {L"Attack L", L"ms", 0.5f},
            {L"Attack R", L"ms", 0.5f},
            {L"Release L", L"ms", 0.5f},
            {L"Release R", L"ms", 0.5f},
            {L"Out gain L", L"dB", 0.8275862f},
            {L"Out gain R", L"dB", 0.8275862f},
            {L"Threshold L", L"dB", 0.7594936f},
            {L"Threshold R", L"dB", 0.7594936f},
            {L"Ratio L", L"", 0.804f},
            {L"Ratio R", L"", 0.804f},
            {L"Stereo Link (mean)", L"", 0.5f},
            {L"Stereo Link (mean)", L"", 0.5f},
            {L"Auto Make-up Gain", L"", 0.5f},
            {L"Auto Make-up Gain", L"", 0.5f},
            {L"Monitor sidechain L", L"", 0.5f},
            {L"Monitor sidechain R", L"", 0.5f},
            {L"Lookahead", L"", 0.5f},
            {L"Lookahead", L"", 0.5f},
            {L"Smoothing Order1", L"", 0.0f},
            {L"Smoothing Order1", L"", 0.0f},
            {L"Smoothing Order2", L"", 0.0f},
            {L"Smoothing Order2", L"", 0.0f},
            {L"Smoothing Order3", L"", 0.0f},
            {L"Smoothing Order3", L"", 0.0f},
            {L"Smoothing Order4", L"", 0.0f},
            {L"Smoothing Order4", L"", 0.0f},
            {L"Absolute Env", L"", 0.0f},
            {L"Absolute Env", L"", 0.0f},
            {L"RMS", L"", 0.0f},
            {L"RMS", L"", 0.0f},
            {L"Peak-Hold Env", L"", 0.0f},
            {L"Peak-Hold Env", L"", 0.0f},
            {L"Stereo Link (max)", L"", 0.5f},
            {L"Stereo Link (max)", L"", 0.5f},
        };
        std::array<EffectParamInfo, Compressor::kParamCount> rows{};
        for (int i = 0; i < Compressor::kParamCount; ++i) {
            rows[static_cast<std::size_t>(i)] =
                Row(paramRows[i].name, paramRows[i].units, paramRows[i].defaultValue, i);
        }
        return rows;
    }();
    return table;
}

// The slope of a channel's ratio line in log-log terms.
float RatioSlope(const CompMapStereo& m, int channel) {
    const float x = m.thresholdPoint[channel].x;
    const float y = m.thresholdPoint[channel].y;
    const float z = m.ceiling[channel];
    return (std::log10(z) - std::log10(y)) / (-std::log10(x));
}

} // namespace

Compressor::Compressor() {
    SetEffectWord(0);
    uiState.map.maps[0].reserve(kMapPoints);
    uiState.map.maps[1].reserve(kMapPoints);
    snapshotBuffer_ = std::make_unique<TRANSFORM_PROPS>();
    for (int ch = 0; ch < 2; ++ch) {
        oversampler_[ch] = std::make_unique<FIROversamplerFloat>();
        runtimeMap_[ch].count = 2;
        runtimeMap_[ch].points[0] = {0.0, 0.0, 1.0};
        runtimeMap_[ch].points[1] = {1.0, 1.0, 1.0};
    }
    SetSidechainBusNumChannels(0, 0);
}

Compressor::~Compressor() = default;

std::string Compressor::GetName() {
    switch (GetEffectId()) {
    case 1015:
        return "Limiter";
    case 1016:
        return "Noise Gate";
    default:
        return "Compressor";
    }
}

int Compressor::GetDefaultPreset() {
    const int id = GetEffectId();
    return id == 1015 || id == 1016 ? 0 : 1;
}

const EffectParamInfo* Compressor::GetParametersInfo() const {
    return ParamTable().data();
}

void Compressor::SetParamInternal(int index, float value, TRANSFORM_PARAMETERS& params, CompMapStereo* maps) {
    if (index < 0 || index >= kParamCount) {
        return;
    }
    const EffectParamInfo& row = ParamTable()[index];
    value = std::isnan(value) ? row.minimum : std::max(std::min(row.maximum, value), row.minimum);
    const int ch = index & 1;
    switch (index) {
    case 0:
    case 1:
        params.attack[ch] = static_cast<std::int32_t>(value * 99999.0f + 1.0f);
        break;
    case 2:
    case 3:
        params.release[ch] = static_cast<std::int32_t>(value * 99999.0f + 1.0f);
        break;
    case 4:
    case 5:
        params.outGain[ch] = static_cast<std::int32_t>(value * 1160.0f - 960.0f);
        break;
    case 6:
    case 7:
        thresholdSetting = static_cast<std::int32_t>(value * 790.0f - 800.0f);
        AdjustThreshold(thresholdSetting, ch, maps);
        ApplyRatioToMap(maps);
        break;
    case 8:
    case 9:
        ratioSetting = static_cast<std::int32_t>(value * 251.0f);
        AdjustRatio(ratioSetting, ch, maps);
        break;
    case 10:
    case 11:
        if (value != 0.0f) {
            linkMean_ = true;
            linkMax_ = false;
        } else {
            linkMean_ = false;
        }
        // The mode goes into the record being changed, so that automation
        // reaches the audio settings and never touches the editor's.
        params.stereoLinkMode = 2 * linkMax_ + linkMean_;
        break;
    case 32:
    case 33:
        if (value != 0.0f) {
            linkMax_ = true;
            linkMean_ = false;
        } else {
            linkMax_ = false;
        }
        params.stereoLinkMode = 2 * linkMax_ + linkMean_;
        break;
    case 12:
    case 13:
        params.autoMakeupGain = value >= 0.5f ? 1 : 0;
        break;
    case 14:
    case 15:
        params.sidechainMonitor =
            static_cast<std::uint16_t>((params.sidechainMonitor & ~1u) | (value >= 0.5f ? 1u : 0u));
        break;
    case 16:
    case 17:
        params.lookahead = value > 0.5f ? 1 : 0;
        break;
    default:
        if (index >= 18 && index <= 25) {
            params.smoothingOrder = (index - 18) / 2 + 1;
        } else if (index >= 26 && index <= 31) {
            params.envelopeType = (index - 26) / 2;
        }
        break;
    }
}

void Compressor::UpdateStereoLink() {
    uiState.params.stereoLinkMode = 2 * linkMax_ + linkMean_;
}

void Compressor::SetParamFromUi(int index, float value, bool submit) {
    std::lock_guard lock(settingsLock);
    SetParamInternal(index, value, uiState.params, nullptr);
    if (submit) {
        SubmitUiSettingsChange();
    }
}

bool Compressor::DoSetParam(int index, float value, bool fromAutomation) {
    if (!fromAutomation) {
        std::lock_guard lock(settingsLock);
        SetParamInternal(index, value, uiState.params, nullptr);
        SubmitUiSettingsChange();
        return true;
    }
    // Audio thread: change the audio side's own settings and map copy.
    settingsManager_.TakeOnAudioThread();
    TRANSFORM_PROPS& cur = settingsManager_.CurrentOnAudioThread();
    const bool mapParam = index >= 6 && index <= 9;
    // Without a map copy (nothing handed over yet) thresholds and ratios have
    // no map to move on this thread; the editor still hears of the change.
    if (!mapParam || cur.uiMap) {
        SetParamInternal(index, value, cur.params, cur.uiMap.get());
    }
    if (mapParam && cur.uiMap) {
        BuildBlock(*cur.uiMap, 0, cur);
        BuildBlock(*cur.uiMap, 1, cur);
    }
    // The derived values (runtime maps, output gains, coefficients) follow
    // at the start of the next buffer.
    reinitPending_ = true;
    if (editorAttached.load(std::memory_order_acquire)) {
        paramChangeQueue_.PushFromAnyThread({index, value});
    } else {
        uiStale.store(true, std::memory_order_release);
    }
    ClearNeedsCook();
    return true;
}

void Compressor::SubmitUiSettingsChange() {
    std::lock_guard lock(settingsLock);
    auto props = std::make_unique<TRANSFORM_PROPS>();
    props->params = uiState.params;
    props->uiMap = std::make_unique<CompMapStereo>(uiState.map);
    props->uiMap->maps[0].reserve(kMapPoints);
    props->uiMap->maps[1].reserve(kMapPoints);
    BuildBlock(uiState.map, 0, *props);
    BuildBlock(uiState.map, 1, *props);
    settingsManager_.PublishFromMainThread(std::move(props));
    const CompMapStereo& m = uiState.map;
    thresholdSetting =
        static_cast<std::int32_t>(200.0 * std::log10((m.thresholdPoint[0].x + m.thresholdPoint[1].x) / 2.0));
    ratioSetting = static_cast<std::int32_t>((RatioSlope(m, 0) + RatioSlope(m, 1)) / 2.0f);
}

bool Compressor::ApplyEnvelopeToUi() {
    bool taken = false;
    if (TRANSFORM_PROPS* snapshot = uiSnapshot_.exchange(nullptr, std::memory_order_acq_rel)) {
        std::lock_guard lock(settingsLock);
        uiState.params = snapshot->params;
        CookMaps(uiState, *snapshot);
        taken = true;
    }
    ParamChangePair change;
    while (paramChangeQueue_.PopFromAnyThread(change)) {
        std::lock_guard lock(settingsLock);
        SetParamInternal(change.index, change.value, uiState.params, nullptr);
        taken = true;
    }
    return taken;
}

void Compressor::CheckCookProperties(tWAVEFORMATEX* format, bool formatChanged) {
    ClearNeedsCook();
    if (formatChanged) {
        const auto rate = static_cast<std::int32_t>(format->nSamplesPerSec);
        for (LookaheadDelay& delay : lookaheadDelay_) {
            if (delay.mask < rate) {
                std::size_t size = 4096;
                while (size < static_cast<std::size_t>(rate)) {
                    size *= 2;
                }
                delay.buffer.assign(size, 0.0);
                delay.mask = static_cast<std::int32_t>(size - 1);
                delay.writeIndex = delay.readIndex = 0;
            }
        }
    }
    const bool taken = settingsManager_.TakeOnAudioThread();
    if (taken || formatChanged || reinitPending_) {
        // After automation alone the true-peak filters keep their history
        // unless the factor changed, so detection does not restart every buffer.
        keepOversamplers_ = !taken && !formatChanged;
        reinitPending_ = false;
        InitState(settingsManager_.CurrentOnAudioThread(), *format, formatChanged);
        keepOversamplers_ = false;
    }
    if (formatChanged) {
        channelCount = format->nChannels;
    }
    if (editorAttached.load(std::memory_order_acquire) && snapshotRequested.load(std::memory_order_acquire) &&
        uiStale.load(std::memory_order_acquire)) {
        snapshotRequested.store(false, std::memory_order_release);
        uiStale.store(false, std::memory_order_release);
        snapshotBuffer_->params = settingsManager_.CurrentOnAudioThread().params;
        snapshotBuffer_->mapL = settingsManager_.CurrentOnAudioThread().mapL;
        snapshotBuffer_->mapR = settingsManager_.CurrentOnAudioThread().mapR;
        uiSnapshot_.store(snapshotBuffer_.get(), std::memory_order_release);
    }
}

bool Compressor::InitState(TRANSFORM_PROPS& props, const tWAVEFORMATEX& format, bool reset) {
    const double fs = format.nSamplesPerSec;
    sampleRate_ = fs;
    const TRANSFORM_PARAMETERS& p = props.params;
    for (int ch = 0; ch < 2; ++ch) {
        const double attack = p.attack[ch] / 100000.0;
        const double release = p.release[ch] / 100000.0;
        attackCoef_[ch] = static_cast<float>(1.0 - std::pow(10.0, -1.0 / (attack * fs + 1.0)));
        releaseCoef_[ch] = static_cast<float>(1.0 - std::pow(10.0, -1.0 / (release * fs + 1.0)));
        outGainLinear_[ch] = p.outGain[ch] < -959 ? 0.0 : Quendra::DSP::TenthsToGain(p.outGain[ch]);
    }
    smoothCoef_ = 1.0 - std::exp(-2.0 * 3.141592653589793 / (0.1 * fs));
    meterCoef_ = smoothCoef_;
    BuildRuntimeMap(0, props);
    BuildRuntimeMap(1, props);
    const int factor = std::clamp(p.truePeakFactor, 0, 16);
    if (factor != 0 && !(keepOversamplers_ && oversampler_[0]->Factor() == factor)) {
        oversampler_[0]->Design(factor);
        oversampler_[1]->Design(factor);
    }
    if (reset) {
        for (int ch = 0; ch < 2; ++ch) {
            mapCursor_[ch] = 0;
            envelopeLevel[ch] = 0.0;
            peakHolder_[ch] = PeakHolder<double>{};
            for (double& stage : cascade_[ch].stage) {
                stage = 0.0;
            }
            oversampler_[ch]->Reset();
        }
        mapSmoother_.Initialize(*this);
        gainSmoother_.Initialize(*this);
    }
    return true;
}

int Compressor::GetLatency() {
    if (uiState.params.lookahead != 1) {
        return 0;
    }
    const double attack = std::max(uiState.params.attack[0], uiState.params.attack[1]) / 100000.0;
    return static_cast<int>(attack * sampleRate_);
}

void Compressor::InitResetProcessingLight(bool) {
    for (LookaheadDelay& delay : lookaheadDelay_) {
        std::fill(delay.buffer.begin(), delay.buffer.end(), 0.0);
    }
    resetPending_.exchange(true, std::memory_order_acq_rel);
}

void Compressor::SetSidechainBuffer(int bus, double** channels) {
    sidechainBuffers_ = channels;
    sidechainChannels_ = bus == 0 && channels ? GetSidechainBusNumChannels(0) : 0;
}

void Compressor::RefreshPerBuffer(double fs) {
    sampleRate_ = fs;
    const TRANSFORM_PARAMETERS& p = settingsManager_.CurrentOnAudioThread().params;
    order_ = std::clamp(p.smoothingOrder, 1, 4);
    envelopeType_ = p.envelopeType;
    truePeakFactor_ = std::clamp(p.truePeakFactor, 0, 16);
    lookahead_ = p.lookahead >= 1;
    linkMode_ = p.stereoLinkMode;
    if (order_ != lastSmoothingOrder_) {
        for (EnvelopeCascade& cascade : cascade_) {
            cascade.order = order_;
            cascade.orderFactor = 1.0 / std::sqrt(std::pow(2.0, 1.0 / order_) - 1.0);
        }
        lastSmoothingOrder_ = order_;
    }
    double longest = 0.0;
    for (int ch = 0; ch < 2; ++ch) {
        EnvelopeCascade& c = cascade_[ch];
        c.sampleRate = fs;
        c.samplePeriod = 1.0 / fs;
        c.attackSeconds = p.attack[ch] / 100000.0;
        c.releaseSeconds = p.release[ch] / 100000.0;
        c.attackRetention = std::exp(-c.twoPi * c.orderFactor * c.samplePeriod / c.attackSeconds);
        c.releaseRetention = std::exp(-c.twoPi * c.orderFactor * c.samplePeriod / c.releaseSeconds);
        PeakHolder<double>& holder = peakHolder_[ch];
        holder.sampleRate = fs;
        holder.holdTime = c.attackSeconds;
        holder.holdSamples = static_cast<std::int32_t>(std::lround(c.attackSeconds * fs / 8.0));
        longest = std::max(longest, c.attackSeconds);
    }
    for (LookaheadDelay& delay : lookaheadDelay_) {
        // The delay line was sized for the rate; never read past it.
        delay.delaySamples = std::min(static_cast<std::int32_t>(longest * fs), delay.mask);
    }
}

void Compressor::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                               ProcessFlags& flags) {
    const bool reset = resetPending_.exchange(false, std::memory_order_acq_rel);
    CheckCookProperties(format, reset);
    RefreshPerBuffer(format->nSamplesPerSec);

    const int channelTotal = std::min<int>(format->nChannels, 2);
    double* detectors[2] = {nullptr, nullptr};
    for (int i = 0; i < channelTotal; ++i) {
        detectors[i] = channels[i];
    }
    const bool sidechainSet = sidechainBuffers_ != nullptr && sidechainChannels_ > 0;
    int detectorCount = channelTotal;
    if (sidechainSet) {
        const int n = std::min(sidechainChannels_, 2);
        for (int i = 0; i < n; ++i) {
            detectors[i] = sidechainBuffers_[i];
        }
        if (sidechainChannels_ < format->nChannels) {
            detectors[1] = sidechainBuffers_[0];
        }
        detectorCount = sidechainChannels_;
    }
    double** sidechain = sidechainBuffers_;
    sidechainBuffers_ = nullptr;
    if (!sidechainSet) {
        sidechainChannels_ = 0;
    }
    if (sidechainSet != sidechainConnectedCopy_) {
        sidechainConnectedCopy_ = sidechainSet;
        sidechainConnected_.exchange(sidechainSet);
    }

    mapSmoothing_[0] = mapSmoother_.UpdateState(*this, 0);
    mapSmoothing_[1] = mapSmoother_.UpdateState(*this, 1);
    gainSmoother_.UpdateState(*this, gainSmoothing_);

    if (channelTotal > 0 && frames > 0) {
        if (format->wBitsPerSample == 64) {
            RunPasses<double>(channels, detectors, detectorCount, channelTotal, frames, sidechainSet);
        } else {
            RunPasses<float>(reinterpret_cast<float**>(channels), reinterpret_cast<float**>(detectors),
                             detectorCount, channelTotal, frames, sidechainSet);
        }
    }

    if ((settingsManager_.CurrentOnAudioThread().params.sidechainMonitor & 1) && sidechainSet &&
        format->nChannels > 0 && frames > 0) {
        const std::size_t bytes = static_cast<std::size_t>(frames) * (format->wBitsPerSample == 64 ? 8 : 4);
        for (int i = 0; i < format->nChannels; ++i) {
            std::memmove(channels[i], sidechain[std::min(i, sidechainChannels_ - 1)], bytes);
        }
    }
}

} // namespace Quendra::DSP

namespace Quendra::DSP {

using namespace CompressorPrivate;

namespace {

float ThresholdOf(const CompMapStereo& m, int channel) {
    return m.thresholdPoint[channel].x;
}

} // namespace

float Compressor::GetParam(int publicIndex) {
    const int index = RealIndexOf(publicIndex);
    const TRANSFORM_PARAMETERS& p = uiState.params;
    const int ch = index & 1;
    switch (index) {
    case 0:
    case 1:
        return static_cast<float>((p.attack[ch] - 1) / 99999.0);
    case 2:
    case 3:
        return static_cast<float>((p.release[ch] - 1) / 99999.0);
    case 4:
    case 5:
        return static_cast<float>((p.outGain[ch] + 960) / 1160.0);
    case 6:
    case 7:
        return static_cast<float>((static_cast<int>(200.0 * std::log10(ThresholdOf(uiState.map, ch))) + 800) /
                                  790.0);
    case 8:
    case 9: {
        float s = RatioSlope(uiState.map, ch);
        if (s > -2.0f && s <= 0.0f) {
            s = 0.0f;
        } else if (s <= -2.0f || s > 1.0f) {
            s = 1.0f;
        }
        const int u = static_cast<int>((std::log10(300.0 * s + 10.0) - 1.0) * 168.30256606275174);
        return u < 250 ? u / 251.0f : 252.0f / 251.0f;
    }
    case 10:
    case 11:
    case 32:
    case 33:
        return static_cast<float>(p.stereoLinkMode);
    case 12:
    case 13:
        return p.autoMakeupGain != 0 ? 1.0f : 0.0f;
    case 14:
    case 15:
        return static_cast<float>(p.sidechainMonitor & 1);
    case 16:
    case 17:
        return p.lookahead != 0 ? 1.0f : 0.0f;
    default:
        if (index >= 18 && index <= 25) {
            return static_cast<float>(p.smoothingOrder);
        }
        if (index >= 26 && index <= 31) {
            return static_cast<float>(p.envelopeType);
        }
        return 0.0f;
    }
}

std::wstring Compressor::GetParameterFormattedText(int publicIndex, double value) {
    const int index = RealIndexOf(publicIndex);
    if (index < 0 || index >= kParamCount) {
        return {};
    }
    const int ch = index & 1;
    wchar_t text[64] = {};
    std::wstring number;
    if (index <= 3) {
        const auto t = static_cast<float>(static_cast<long long>(value * 99999 + 1));
        std::swprintf(text, 64, index <= 1 ? L"%4.2f" : L"%4.1f", t / 100.0);
        number = text;
    } else if (index <= 5) {
        const auto g = static_cast<long long>(value * 1160 - 960);
        number = TenthsText(g, g < -959);
    } else if (index <= 7) {
        const auto g = static_cast<long long>(200.0 * std::log10(ThresholdOf(uiState.map, ch)));
        number = TenthsText(g, g < -799);
    } else if (index <= 9) {
        const float s = RatioSlope(uiState.map, ch);
        if ((s > -2.0f && s <= 0.0f) || (s > 0.0f && s < 0.01f)) {
            number = L"Inf.:1";
        } else {
            std::swprintf(text, 64, L"%.1f:1", std::trunc(std::abs(1.0 / s) * 10.0) / 10.0);
            number = text;
        }
    } else if (index <= 15) {
        return value >= 0.5 ? L"On" : L"Off";
    }
    return number + L" " + std::wstring(ParamTable()[index].units);
}

float Compressor::GetParamValueNormalizedFromText(int publicIndex, std::string text) {
    const int index = RealIndexOf(publicIndex);
    if (!StringIsValidFloat(text)) {
        return 0.0f;
    }
    const float v = std::strtof(text.c_str(), nullptr);
    switch (index) {
    case 0:
    case 1:
    case 2:
    case 3:
        return (v * 100.0f - 1.0f) / 99999.0f;
    case 4:
    case 5:
        return (v * 10.0f + 960.0f) / 1160.0f;
    case 6:
    case 7:
        return (v * 10.0f + 800.0f) / 790.0f;
    default:
        return 0.0f;
    }
}

namespace {
std::unique_ptr<QuendraEffectBase> MakeCompressor() {
    return std::make_unique<Compressor>();
}
} // namespace

[[maybe_unused]] static const bool registered = RegisterBuiltinEffect(1002, MakeCompressor) &&
                                                RegisterBuiltinEffect(1015, MakeCompressor) &&
                                                RegisterBuiltinEffect(1016, MakeCompressor);

} // namespace Quendra::DSP
