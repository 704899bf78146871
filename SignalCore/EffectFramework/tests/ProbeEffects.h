#pragma once

// Small effects that exercise the effect interface in tests.

#include "SignalCore/EffectFramework/QuendraEffectBase.h"
#include "SignalCore/EffectFramework/SampleAccurateAutomation.h"
#include "SignalCore/EffectFramework/SettingsChunk.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <string>
#include <vector>

namespace Quendra::Testing {

using namespace Quendra::DSP;

// Writes its "Level" parameter into every output sample, so the output shows
// exactly which value the automation produced at each sample. Level moves
// sample-accurately; "Mode" is a list parameter. Three presets; the settings
// chunk is {effect word, level in 1e-6 units, mode}, and the older 8-byte
// record without the mode is still read.
class LevelProbe : public QuendraEffect {
public:
    static constexpr int kParams = 2;

    LevelProbe() : automation_(kParams) { SetPreset(1); }

    bool DoSetParam(int realIndex, float value, bool notify) override {
        if (realIndex == 0) {
            level_.store(std::clamp(value, 0.0f, 1.0f), std::memory_order_relaxed);
        } else if (realIndex == 1) {
            mode_.store(static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * 2.0f)),
                        std::memory_order_relaxed);
        }
        return true;
    }
    float GetParam(int publicIndex) override {
        return publicIndex == 0 ? level_.load(std::memory_order_relaxed)
                                : static_cast<float>(mode_.load(std::memory_order_relaxed)) / 2.0f;
    }
    int GetParamCountReal() override { return kParams; }
    std::string GetName() override { return "Level probe"; }
    const EffectParamInfo* GetParametersInfo() const override { return kInfo.data(); }
    std::vector<std::string> GetParameterAvailableValues(int publicIndex) override {
        if (publicIndex == 1) {
            return {"A", "B", "C"};
        }
        return {};
    }

    int NumPresets() override { return 3; }
    std::string GetPresetName(int preset) override {
        static const char* const names[3] = {"Quiet", "Default", "Loud"};
        return preset >= 0 && preset < 3 ? names[preset] : "";
    }
    int GetDefaultPreset() override { return 2; }
    void SetPreset(int preset) override {
        if (preset < 0 || preset >= 3) {
            return;
        }
        level_.store(kPresetLevels[preset], std::memory_order_relaxed);
        mode_.store(preset, std::memory_order_relaxed);
        SetNeedsCook();
    }
    float GetParamFromProp(int realIndex, int preset) override {
        if (preset >= 3) {
            return -1.0f;
        }
        if (preset < 0) {
            return GetParam(realIndex);
        }
        return realIndex == 0 ? kPresetLevels[preset] : static_cast<float>(preset) / 2.0f;
    }

    void GetSettingsChunk(std::vector<char>& chunk) override {
        ChunkWriter writer(chunk);
        writer.Int(GetEffectWord());
        writer.Int(static_cast<std::int32_t>(std::lround(level_.load() * 1e6)));
        writer.Int(mode_.load());
    }
    void SetSettingsChunk(std::vector<char>& chunk) override {
        ChunkReader reader(chunk, GetName(), {8, 12});
        const std::int32_t word = reader.Int();
        const std::int32_t level = reader.Int();
        const std::int32_t mode = reader.WordsLeft() > 0 ? reader.Int() : 0;
        SetEffectWord(word);
        level_.store(std::clamp(static_cast<float>(level) * 1e-6f, 0.0f, 1.0f));
        mode_.store(std::clamp(mode, 0, 2));
        SetNeedsCook();
    }

    bool SetParametersFromInterpolatedValues(const std::vector<ParamTimedChange>& changes) override {
        return SetParametersFromInterpolatedValues_SampleAccurate(changes, &automation_);
    }

    void CheckCookProperties(tWAVEFORMATEX* format, bool reset) override {
        if (ClearNeedsCook() || reset) {
            values_[0] = level_.load(std::memory_order_relaxed);
            values_[1] = GetParam(1);
        }
        SetSampleRate(static_cast<int>(format->nSamplesPerSec));
        if (!automation_.IsQueueEmpty()) {
            automation_.SeedLastPoints(values_);
        }
    }

    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags& flags) override {
        StoreProcessFlags(flags);
        CheckCookProperties(format, false);
        if (format->wBitsPerSample == 32) {
            Render(reinterpret_cast<float**>(channels), frames, format->nChannels);
        } else {
            Render(channels, frames, format->nChannels);
        }
        // Without queued changes the next buffer starts from the latest value.
        if (!automation_.IsQueueEmpty()) {
            level_.store(values_[0], std::memory_order_relaxed);
        }
        automation_.ClearQueue();
    }

    int Processed() const { return processed_; }

private:
    template <typename T>
    void Render(T** channels, int frames, int channelCount) {
        for (int n = 0; n < frames; ++n) {
            if (!automation_.IsQueueEmpty()) {
                automation_.UpdatePluginParametersFromQueue(n, values_);
            }
            for (int c = 0; c < channelCount; ++c) {
                channels[c][n] = static_cast<T>(values_[0]);
            }
        }
        processed_ += frames;
    }

    static constexpr float kPresetLevels[3] = {0.1f, 0.5f, 0.9f};
    static inline const std::array<EffectParamInfo, 2> kInfo = [] {
        std::array<EffectParamInfo, 2> info{};
        wcscpy(info[0].name, L"Level");
        wcscpy(info[0].units, L"%");
        info[1].type = 3;
        wcscpy(info[1].name, L"Mode");
        return info;
    }();

    std::atomic<float> level_{0.5f};
    std::atomic<int> mode_{0};
    std::array<float, kParams> values_{0.5f, 0.0f};
    SampleAccurateAutomation automation_;
    int processed_ = 0;
};

// Ten real parameters in left/right pairs behind five public ones; records
// every DoSetParam call. needsCookFrom decides which real indices report
// that a change needs a cook.
class PairedProbe : public QuendraEffect {
public:
    explicit PairedProbe(bool reversed = false) { SetReversedOrder(reversed); }

    struct Call {
        int realIndex;
        float value;
        bool notify;
    };

    bool SeparateLeftRightControls() override { return false; }
    bool DoSetParam(int realIndex, float value, bool notify) override {
        calls.push_back({realIndex, value, notify});
        values[realIndex] = value;
        return realIndex % 2 == oddNeedsCook;
    }
    void ProcessInternalNoninterleaved(double**, int, tWAVEFORMATEX*, ProcessFlags&) override {}
    float GetParam(int publicIndex) override { return values[RealIndexOf(publicIndex)]; }
    int GetParamCountReal() override { return 10; }
    std::string GetName() override { return "Paired probe"; }
    const EffectParamInfo* GetParametersInfo() const override { return kInfo.data(); }

    std::vector<Call> calls;
    std::array<float, 10> values{};
    int oddNeedsCook = 1;

private:
    static inline const std::array<EffectParamInfo, 10> kInfo = [] {
        std::array<EffectParamInfo, 10> info{};
        const wchar_t* names[10] = {L"Delay L", L"Delay R", L"Frequency L", L"Frequency R", L"Depth L",
                                    L"Depth R", L" L",      L" R",          L"Wet level L", L"Wet level R"};
        for (int i = 0; i < 10; ++i) {
            wcscpy(info[i].name, names[i]);
            wcscpy(info[i].units, i < 2 ? L"ms" : L"");
            info[i].type = i == 2 || i == 3 ? 2 : 1;
        }
        return info;
    }();
};

// An effect with no parameter table that overrides nothing optional.
class BareEffect : public QuendraEffectBase {
public:
    bool DoSetParam(int, float, bool) override { return false; }
    void ProcessInternalNoninterleaved(double**, int, tWAVEFORMATEX*, ProcessFlags&) override {}
    float GetParam(int) override { return 0.0f; }
    int GetParamCountReal() override { return 3; }
    std::string GetName() override { return "Bare"; }
    const EffectParamInfo* GetParametersInfo() const override { return nullptr; }
};

// Adds its sidechain bus 0 (when handed one) to the output.
class SidechainProbe : public BareEffect {
public:
    int GetNumSidechainBusses() override { return 1; }
    int GetSidechainBusNumChannelsMax(int) override { return 2; }
    void SetSidechainBuffer(int bus, double** channels) override {
        sidechain = bus == 0 ? channels : nullptr;
    }
    void ProcessInternalNoninterleaved(double** channels, int frames, tWAVEFORMATEX* format,
                                       ProcessFlags&) override {
        for (int c = 0; c < format->nChannels && sidechain; ++c) {
            for (int n = 0; n < frames; ++n) {
                channels[c][n] += sidechain[c][n];
            }
        }
        sidechain = nullptr;
    }

    double** sidechain = nullptr;
};

} // namespace Quendra::Testing
