#pragma once

// Helpers of the plug-in core tests: the registered built-in effect numbers,
// identities, and blocks of test signal in either precision.

#include "QuendraCore/PluginCore/MixerPrecision.h"
#include "QuendraCore/PluginCore/PluginInstanceBuiltin.h"
#include "SignalCore/EffectFramework/EffectFactory.h"

#include <cmath>
#include <vector>

namespace plugintest {

// Every effect number with a registered effect, read from the registry so
// that effects added later are covered without a change here.
inline std::vector<int> RegisteredEffectNumbers() {
    std::vector<int> numbers;
    for (int id : {1000, 2000}) {
        for (int n = id; Quendra::DSP::IsBuiltinEffectId(n); ++n) {
            if (Quendra::DSP::CreateBuiltinEffect(n) != nullptr) {
                numbers.push_back(n);
            }
        }
    }
    return numbers;
}

inline EffectIdent BuiltinIdent(int number, const std::string& name = {}) {
    EffectIdent ident;
    ident.SetType(number >= 2000 ? Quendra::EffectType::BuiltinMidi : Quendra::EffectType::Builtin);
    ident.GetId().uniqueId = number;
    ident.SetName(name);
    return ident;
}

inline tWAVEFORMATEX StereoFormat(int bits, int channels = 2) {
    tWAVEFORMATEX format;
    format.wFormatTag = 3;
    format.nChannels = static_cast<std::uint16_t>(channels);
    format.nSamplesPerSec = 44100;
    format.wBitsPerSample = static_cast<std::uint16_t>(bits);
    format.nBlockAlign = static_cast<std::uint16_t>(bits / 8 * channels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    return format;
}

// A stereo block of a test signal held in doubles, presented to the
// instance in the precision under test.
struct TestBlock {
    TestBlock(int frames, int bits) : frames(frames), bits(bits) {
        for (int c = 0; c < 2; ++c) {
            doubles[c].resize(static_cast<std::size_t>(frames));
            floats[c].resize(static_cast<std::size_t>(frames));
        }
        Fill(0);
    }
    void Fill(int start) {
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < frames; ++i) {
                const double t = (start + i) / 44100.0;
                const double v =
                    0.4 * std::sin(2 * M_PI * 330.0 * t + c) + 0.2 * std::sin(2 * M_PI * 1870.0 * t);
                doubles[c][static_cast<std::size_t>(i)] = v;
                floats[c][static_cast<std::size_t>(i)] = static_cast<float>(v);
            }
        }
        Point();
    }
    void Point() {
        for (int c = 0; c < 2; ++c) {
            pointers[c] =
                bits == 32 ? static_cast<void*>(floats[c].data()) : static_cast<void*>(doubles[c].data());
        }
        block.channels = pointers;
        block.channelCount = 2;
        block.bitDepth = bits;
    }
    double Sample(int c, int i) const {
        return bits == 32 ? floats[c][static_cast<std::size_t>(i)] : doubles[c][static_cast<std::size_t>(i)];
    }
    bool AllFinite() const {
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < frames; ++i) {
                if (!std::isfinite(Sample(c, i))) {
                    return false;
                }
            }
        }
        return true;
    }

    int frames;
    int bits;
    std::vector<double> doubles[2];
    std::vector<float> floats[2];
    void* pointers[2] = {nullptr, nullptr};
    Quendra::PluginCore::BuffersPointersTypeAll block;
};

// Sets the mixer's precision for a test and restores it.
class MixerPrecisionScope {
public:
    explicit MixerPrecisionScope(int bits) : before_(Quendra::PluginCore::GetMixerBitDepth()) {
        Quendra::PluginCore::SetMixerBitDepth(bits);
    }
    ~MixerPrecisionScope() { Quendra::PluginCore::SetMixerBitDepth(before_); }

private:
    int before_;
};

// An instance released at the end of the scope (unless released before).
template <typename T = PluginInstanceBuiltin>
struct InstanceRefT {
    explicit InstanceRefT(PluginInstance* p) : instance(p) {}
    ~InstanceRefT() {
        if (instance != nullptr) {
            instance->Release();
        }
    }
    InstanceRefT(const InstanceRefT&) = delete;
    InstanceRefT& operator=(const InstanceRefT&) = delete;
    T* operator->() const { return static_cast<T*>(instance); }
    T* get() const { return static_cast<T*>(instance); }
    PluginInstance* instance;
};
using InstanceRef = InstanceRefT<>;

} // namespace plugintest
