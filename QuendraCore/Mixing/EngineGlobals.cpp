#include "QuendraCore/Mixing/EngineGlobals.h"

#include <algorithm>

std::atomic<std::int32_t> play{0};
std::atomic<std::int32_t> fineplay{0};
std::atomic<std::int32_t> rec{0};
std::atomic<std::int32_t> recmidi{0};
std::atomic<std::int32_t> midiplay{0};
std::atomic<std::int32_t> midiplayll{0};
std::atomic<std::int32_t> vsti_playing{0};
std::atomic<bool> rec_waiting_for_ready{false};
std::atomic<bool> live_restart{false};
std::atomic<bool> isPlaying{false};
std::atomic<bool> audio_streaming_enabled{true};
std::atomic<bool> liveInputIsOn{false};
std::atomic<std::int32_t> currentBufferSizeSamplesMono{0};
std::int32_t* configurationShortFadeOutNumSamples = nullptr;
std::int32_t* mute_always_read = nullptr;
std::atomic<std::int32_t> auto_vol_wave{1};
std::atomic<std::int64_t> midirecsystime_start_device{0};
std::int32_t max_drift_buffers = 2;
std::atomic<std::int32_t> mixerClip[kMaxOutputPositions] = {};

std::atomic<std::int64_t> StreamingPosition::numSamplesMixed{0};
std::atomic<std::int64_t> StreamingPosition::numSamplesMixedConsideringSpeed{0};
std::atomic<std::int64_t> StreamingPosition::repositionCompensation{0};

namespace {
MixingConfiguration theMixingConfiguration;
}
MixingConfiguration* MixingConfiguration::_instance = &theMixingConfiguration;

void (*DoDoProcessVUFloat)(Channel*, int, float, float) = nullptr;
void (*DoDoProcessVUDouble)(Channel*, int, double, double) = nullptr;
bool (*CanInputDeviceSplit)(int) = nullptr;
void (*CheckRecordChannelRoutingFloat)(Channel*, int, float**) = nullptr;
void (*CheckRecordChannelRoutingDouble)(Channel*, int, double**) = nullptr;
void (*ProcessGuardedInstrumentEvents)(TimeUnit, int) = nullptr;
void (*RewindGuardedInstrumentEvents)() = nullptr;
void (*ThreadPoolRegisterShutdownHandler)(void (*)()) = nullptr;
void (*ThreadPoolUnregisterShutdownHandler)(void (*)()) = nullptr;
int (*GetNumProcessingThreadsHook)(bool) = nullptr;
Vov::Delegate<int&, int> GetBufferingSettings;

int Quendra::Mixing::GetNumProcessingThreads(bool offline) {
    if (GetNumProcessingThreadsHook == nullptr) {
        return 1;
    }
    return std::clamp(GetNumProcessingThreadsHook(offline), 1, kMaxProcessingThreads);
}

void PreloadBufferSanityCheck(int& blocks, int frames) {
    const bool wide = MixingConfiguration::_instance != nullptr &&
                      MixingConfiguration::_instance->mixUsing64bits.load(std::memory_order_relaxed);
    const std::int64_t bytesPerBlock = static_cast<std::int64_t>(std::max(frames, 1)) * 2 * (wide ? 8 : 4);
    const std::int64_t most = std::max<std::int64_t>(kMaxPreloadBytes / bytesPerBlock, 1);
    blocks = static_cast<int>(std::clamp<std::int64_t>(blocks, 1, most));
}
