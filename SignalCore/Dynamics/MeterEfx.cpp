#include "SignalCore/Dynamics/MeterEfx.h"

#include "SignalCore/EffectFramework/EffectFactory.h"

#include <cwchar>

namespace Quendra::DSP::MeterEfx {

namespace {
// Loudness rings are made ahead for rates up to this one, so that the meter
// allocates nothing on the audio thread at common rates.
constexpr int kPreparedRate = 96000;
} // namespace

MeterEfx::MeterEfx() : meter_(std::make_unique<LevelMeterProcessor>()) {
    meter_->vu_props.requested_mode = MeteringPeak | MeteringLufs | MeteringIntegrated;
    meter_->PrepareLoudness(kPreparedRate);
}

MeterEfx::~MeterEfx() = default;

template <typename T>
void MeterEfx::Meter(double** channels, int frames, tWAVEFORMATEX* format, ProcessFlags& flags,
                     bool interleaved) {
    auto* buffers = reinterpret_cast<T* const*>(channels);
    constexpr int bits = sizeof(T) == 8 ? 64 : 32;
    meter_->DoProcess_float_samples<T, DetectClipsNull>(
        buffers, frames, T(1), T(1), nullptr, false, 0, interleaved, static_cast<int>(format->nSamplesPerSec),
        format->nChannels, bits, 3, sizeof(T) == 8 ? BrixFloat64 : BrixFloat32);
}

void MeterEfx::ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                             ProcessFlags& flags) {
    if (flags.isPlaying != wasPlaying_) {
        wasPlaying_ = flags.isPlaying;
        // Every start of the transport starts the loudness measurement again.
        if (wasPlaying_) {
            meter_->ResetLevel(true);
        }
    }
    if (format->wBitsPerSample == 64) {
        Meter<double>(channels, frames, format, flags, false);
    } else if (format->wBitsPerSample == 32) {
        Meter<float>(channels, frames, format, flags, false);
    }
}

void MeterEfx::ProcessInternal(double* interleaved, int frames, tWAVEFORMATEX* format, ProcessFlags& flags) {
    if (flags.isPlaying != wasPlaying_) {
        wasPlaying_ = flags.isPlaying;
        if (wasPlaying_) {
            meter_->ResetLevel(true);
        }
    }
    double* channels[1] = {interleaved};
    if (format->wBitsPerSample == 64) {
        Meter<double>(channels, frames, format, flags, true);
    } else if (format->wBitsPerSample == 32) {
        Meter<float>(channels, frames, format, flags, true);
    }
}

void MeterEfx::GetSettingsChunk(std::vector<char>& chunk) {
    if (ReadUIState) {
        ReadUIState(chunk);
    } else {
        chunk = savedState_;
    }
}

void MeterEfx::SetSettingsChunk(std::vector<char>& chunk) {
    if (ApplyUIState) {
        ApplyUIState(chunk);
    } else {
        savedState_ = chunk;
    }
}

void MeterEfx::OnUIAttached() {
    if (!savedState_.empty() && ApplyUIState) {
        ApplyUIState(savedState_);
    }
}

void MeterEfx::OnUIDetaching() {
    if (ReadUIState) {
        ReadUIState(savedState_);
    }
}

const EffectParamInfo* MeterEfx::GetParametersInfo() const {
    info_ = EffectParamInfo{};
    info_.type = 0;
    info_.secondWord = 0;
    info_.minimum = 0.0f;
    info_.maximum = 0.0f;
    info_.defaultValue = 0.0f;
    std::wcsncpy(info_.name, L"N/A", 31);
    std::wcsncpy(info_.units, L"N/A", 31);
    info_.automatable = false;
    return &info_;
}

QUENDRA_REGISTER_BUILTIN_EFFECT(1014, MeterEfx);

} // namespace Quendra::DSP::MeterEfx
