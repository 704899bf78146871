#pragma once

// The vocal harmonizer's parameter description table, which also fixes the
// order of its settings chunk (the MIDI harmonizer imports that chunk), and
// the per-voice delay line of its processors.

#include "SignalCore/EffectFramework/QuendraEffectBase.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Quendra::DSP::VocalHarmonizer {

// Voice mute/solo as the editor sets it: 1 mutes a voice, solo is stored for
// the editor (the vocal and MIDI harmonizers share it).
enum VoiceMuteSoloState : std::int32_t { VoiceNormal = 0, VoiceMuted = 1, VoiceSoloed = 2 };

// 117 parameters: 9 global, then twelve voices of nine at 9 + 9v + p.
class VocalHarmonizerParamsDefault {
public:
    static constexpr int kCount = 117;
    static constexpr int kGlobals = 9;
    static constexpr int kPerVoice = 9;
    enum Global { Scale = 0, RootNote, Pan, Dry, Wet, Spread, SelectVoice, AttackTime, ReleaseTime };
    enum Voice { Volume = 0, VoicePan, FollowNote, Note, Interval, FineTune, Delay, Formant, Bypass };

    // Built on first use; never changes afterwards.
    static const VocalHarmonizerParamsDefault& getInstance();

    const EffectParamInfo& Record(int index) const { return records_[static_cast<std::size_t>(index)]; }
    const EffectParamInfo* Records() const { return records_.data(); }
    float Default(int index) const { return defaults_[static_cast<std::size_t>(index)]; }
    static int VoiceIndex(int voice, int p) { return kGlobals + kPerVoice * voice + p; }
    // k(i): the index itself for a global, 9 + the per-voice place otherwise.
    static int Kind(int index) {
        return index < kGlobals ? index : kGlobals + (index - kGlobals) % kPerVoice;
    }

private:
    VocalHarmonizerParamsDefault();

    std::vector<EffectParamInfo> records_;
    std::array<float, kCount> defaults_{};
    float spare_ = 3.0f;
};

// A mono delay with feedback, a gliding delay time and a dry/wet mix. The
// buffer length is a power of two; both delays stay inside it.
template <typename T>
struct monoDelayLine {
    std::int32_t firstWord = 0;
    std::int32_t writeIndex = 0;
    std::int32_t mask = 0;
    T mix = T(0);
    T step = T(0);
    T feedback = T(0);
    T targetDelay = T(0);
    T currentDelay = T(0);
    std::vector<T> buffer;

    // Sizes the buffer to the next power of two of at least `samples`
    // (may allocate; not on the audio thread).
    void Resize(int samples) {
        int length = 1;
        while (length < samples) {
            length <<= 1;
        }
        buffer.assign(static_cast<std::size_t>(length), T(0));
        mask = length - 1;
        writeIndex = 0;
        const T limit = static_cast<T>(length - 1);
        targetDelay = targetDelay > limit ? limit : targetDelay;
        currentDelay = currentDelay > limit ? limit : currentDelay;
    }

    T processSample(T x) {
        T y;
        if (currentDelay == T(0) && targetDelay == T(0)) {
            currentDelay += step;
            y = x;
        } else {
            const bool passed =
                (step > T(0) && currentDelay > targetDelay) || (step < T(0) && currentDelay < targetDelay);
            if (currentDelay != targetDelay && passed) {
                currentDelay = targetDelay;
                step = T(0);
            } else {
                currentDelay += step;
            }
            // Keep the reading inside the ring whatever the glide does.
            const T limit = static_cast<T>(mask);
            const T d = currentDelay < T(0) ? T(0) : (currentDelay > limit ? limit : currentDelay);
            T f = static_cast<T>(writeIndex) - d;
            if (f < T(0)) {
                f += static_cast<T>(mask + 1);
            }
            const int i = static_cast<int>(f) & mask;
            const int j = (i + 1) & mask;
            const T a = buffer[static_cast<std::size_t>(i)];
            y = a + (buffer[static_cast<std::size_t>(j)] - a) * (f - static_cast<T>(static_cast<int>(f)));
        }
        if (!buffer.empty()) {
            buffer[static_cast<std::size_t>(writeIndex)] = x + feedback * y;
            writeIndex = (writeIndex + 1) & mask;
        }
        return x + (y - x) * mix;
    }
};

} // namespace Quendra::DSP::VocalHarmonizer
