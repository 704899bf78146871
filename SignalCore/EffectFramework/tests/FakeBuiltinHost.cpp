#include "SignalCore/EffectFramework/tests/FakeBuiltinHost.h"

#include <algorithm>
#include <cmath>

namespace Quendra::Testing {

using namespace Quendra::DSP;

FakeBuiltinHost::FakeBuiltinHost() {
    outputEvents_.reserve(4096);
}

FakeBuiltinHost::~FakeBuiltinHost() = default;

bool FakeBuiltinHost::InstantiateEffect(int id, const std::string& savedName) {
    effect_ = CreateBuiltinEffect(id, savedName);
    if (!effect_) {
        return false;
    }
    effect_->SetEditorUpdateCallback([this] { ++editorUpdates_; });
    return true;
}

int FakeBuiltinHost::OnEffectInstantiation(bool useEffectDefault) {
    effect_->SetHost(this);
    int preset = -1;
    const int count = effect_->NumPresets();
    if (useEffectDefault) {
        if (count >= 1) {
            preset = effect_->GetDefaultPreset();
        }
    } else {
        for (int i = 0; i < count && preset < 0; ++i) {
            if (effect_->GetPresetName(i) == "Default") {
                preset = i;
            }
        }
        if (preset < 0 && count >= 1) {
            preset = effect_->GetDefaultPreset();
        }
    }
    if (preset >= 0) {
        effect_->SetPreset(preset);
    }
    GenericUIData data;
    effect_->InitializeXyEditingData(data);
    return preset;
}

void FakeBuiltinHost::InitProcessing(int sampleRate, int channels, int maxFrames, int bits) {
    format_ = tWAVEFORMATEX{};
    format_.nChannels = static_cast<std::uint16_t>(channels);
    format_.nSamplesPerSec = static_cast<std::uint32_t>(sampleRate);
    format_.wBitsPerSample = static_cast<std::uint16_t>(bits);
    const int busses = std::max(0, effect_->GetNumSidechainBusses());
    sidechain_.assign(static_cast<std::size_t>(busses), {});
    sidechainPointers_.assign(static_cast<std::size_t>(busses), {});
    for (int bus = 0; bus < busses; ++bus) {
        const int busChannels = std::max(0, effect_->GetSidechainBusNumChannelsMax(bus));
        sidechain_[bus].assign(static_cast<std::size_t>(busChannels),
                               std::vector<double>(static_cast<std::size_t>(maxFrames), 0.0));
        for (auto& channel : sidechain_[bus]) {
            sidechainPointers_[bus].push_back(channel.data());
        }
    }
    effect_->SetNeedsCook();
    effect_->SetMaximumFramesPerBuffer(maxFrames);
    effect_->CheckCookProperties(&format_, true);
    effect_->SetChannelCount(channels);
}

void FakeBuiltinHost::ProcessRaw(double** channels, int frames,
                                 const std::vector<ParamTimedChange>& changes) {
    if (playing_ && !changes.empty()) {
        effect_->SetParametersFromInterpolatedValues(changes);
    }
    // Only busses whose stored channel count is positive get their buffers.
    const int stored =
        std::min(effect_->GetSidechainBusCountStored(), static_cast<int>(sidechainPointers_.size()));
    for (int bus = 0; bus < stored; ++bus) {
        if (effect_->GetSidechainBusNumChannels(bus) > 0 && !sidechainPointers_[bus].empty()) {
            effect_->SetSidechainBuffer(bus, sidechainPointers_[bus].data());
        }
    }
    tWAVEFORMATEX format = format_;
    ProcessFlags flags{};
    flags.isPlaying = playing_;
    effect_->ProcessNoninterleaved(channels, frames, &format, flags);
    position_ += frames;
}

bool FakeBuiltinHost::SetParameter(int publicIndex, float value) {
    if (publicIndex >= 0 && publicIndex < effect_->GetParamCount()) {
        effect_->SetParam(publicIndex, value, true);
    }
    return effect_->NeedsCook();
}

std::vector<char> FakeBuiltinHost::GetDataChunk() {
    std::vector<char> chunk;
    effect_->GetSettingsChunk(chunk);
    const std::uint32_t length = static_cast<std::uint32_t>(chunk.size());
    std::vector<char> data(4);
    for (int i = 0; i < 4; ++i) {
        data[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
    }
    data.insert(data.end(), chunk.begin(), chunk.end());
    return data;
}

bool FakeBuiltinHost::SetDataChunk(const std::vector<char>& data) {
    if (data.size() < 4) {
        return false;
    }
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        length |= static_cast<std::uint32_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    }
    if (length == 0 || data.size() - 4 < length) {
        return false;
    }
    std::vector<char> chunk(data.begin() + 4, data.begin() + 4 + length);
    effect_->SetSettingsChunk(chunk);
    return true;
}

void FakeBuiltinHost::OnSidechainReceiveUpdate(int channels) {
    effect_->SetSidechainBusNumChannels(0, channels);
}

void FakeBuiltinHost::EnqueueOutputMidiEvent(const QuendraMidiEvent& event, bool) {
    // The queue never grows on the audio thread; overflow is dropped.
    if (outputEvents_.size() < outputEvents_.capacity()) {
        outputEvents_.push_back(event);
    }
}

MusicalPosition FakeBuiltinHost::GetStreamingPosition(long long& samples) {
    samples = position_;
    // Fixed tempo from the song start: 48 kHz assumed only for the display value.
    const double beats = static_cast<double>(position_) / (48000.0 * 60.0 / bpm_);
    MusicalPosition result;
    result.measure = static_cast<int>(beats / numerator_);
    result.beat = static_cast<int>(beats) % numerator_;
    result.tick = static_cast<int>((beats - std::floor(beats)) * 960.0);
    return result;
}

double AutomationLane::ValueAt(long long position) const {
    if (points_.empty()) {
        return 0.0;
    }
    if (position <= points_.front().first) {
        return points_.front().second;
    }
    for (std::size_t i = 1; i < points_.size(); ++i) {
        if (position <= points_[i].first) {
            const auto& [t0, v0] = points_[i - 1];
            const auto& [t1, v1] = points_[i];
            if (t1 == t0) {
                return v1;
            }
            return v0 + (v1 - v0) * static_cast<double>(position - t0) / static_cast<double>(t1 - t0);
        }
    }
    return points_.back().second;
}

void AutomationLane::BuildBuffer(long long bufferStart, int frames, std::vector<ParamTimedChange>& out) {
    std::vector<int> offsets{0, frames - 1};
    for (const auto& point : points_) {
        if (point.first >= bufferStart && point.first < bufferStart + frames) {
            offsets.push_back(static_cast<int>(point.first - bufferStart));
        }
    }
    for (int offset = quantum_; offset < frames; offset += quantum_) {
        offsets.push_back(offset);
    }
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    for (int offset : offsets) {
        const double value = ValueAt(bufferStart + offset);
        if (value < 0.0 || value > 1.0 || offset < 0 || std::fabs(value - lastQueued_) < 0.001) {
            continue;
        }
        out.push_back({paramIndex_, value, offset, offset - lastOffset_});
        lastQueued_ = value;
        lastOffset_ = offset;
    }
}

} // namespace Quendra::Testing
