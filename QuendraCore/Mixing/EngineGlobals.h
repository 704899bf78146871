#pragma once

// The mixing engine's process-wide state that the transport, the recorder
// and the application read and set, and the hooks the application fills at
// start-up. Every value that the audio or loading threads touch while
// another thread may is atomic. The application installs the hooks once,
// before the first playback; they stay for the process.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <atomic>
#include <cstdint>

class Channel;

// Transport state flags (0 off, 1 on).
extern std::atomic<std::int32_t> play;
// Playback is closing at its end.
extern std::atomic<std::int32_t> fineplay;
extern std::atomic<std::int32_t> rec;
extern std::atomic<std::int32_t> recmidi;
extern std::atomic<std::int32_t> midiplay;
extern std::atomic<std::int32_t> midiplayll;
// Instruments currently playing.
extern std::atomic<std::int32_t> vsti_playing;
extern std::atomic<bool> rec_waiting_for_ready;
extern std::atomic<bool> live_restart;
extern std::atomic<bool> isPlaying;
extern std::atomic<bool> audio_streaming_enabled;
// Set by the application while live input monitoring is on.
extern std::atomic<bool> liveInputIsOn;
// Frames of the block being mixed.
extern std::atomic<std::int32_t> currentBufferSizeSamplesMono;
// The application's output fade length in frames and its "muted channels
// still read from disk" flag; null until it sets them.
extern std::int32_t* configurationShortFadeOutNumSamples;
extern std::int32_t* mute_always_read;
// Volume automation playback (0 off).
extern std::atomic<std::int32_t> auto_vol_wave;
// Host time of the device start, 100 ns units since 1601.
extern std::atomic<std::int64_t> midirecsystime_start_device;
extern std::int32_t max_drift_buffers;
// Clip counters per output position.
constexpr int kMaxOutputPositions = 32;
extern std::atomic<std::int32_t> mixerClip[kMaxOutputPositions];

// The streaming counters of the audio callback.
struct StreamingPosition {
    // Samples mixed by the audio callback; grows with every mixed block.
    static std::atomic<std::int64_t> numSamplesMixed;
    // Samples mixed during playback with the playback speed applied.
    static std::atomic<std::int64_t> numSamplesMixedConsideringSpeed;
    // The mixed count minus this is the playback position in samples.
    static std::atomic<std::int64_t> repositionCompensation;
};

// Whether the engine mixes in double precision.
class MixingConfiguration {
public:
    static MixingConfiguration* _instance;
    std::atomic<bool> mixUsing64bits{false};
};

// Hooks filled by the application (null until then).
extern void (*DoDoProcessVUFloat)(Channel* channel, int frames, float left, float right);
extern void (*DoDoProcessVUDouble)(Channel* channel, int frames, double left, double right);
// Whether the input device at that index is used as separate mono channels.
extern bool (*CanInputDeviceSplit)(int device);
extern void (*CheckRecordChannelRoutingFloat)(Channel* channel, int frames, float** buffers);
extern void (*CheckRecordChannelRoutingDouble)(Channel* channel, int frames, double** buffers);
extern void (*ProcessGuardedInstrumentEvents)(TimeUnit position, int frames);
extern void (*RewindGuardedInstrumentEvents)();
extern void (*ThreadPoolRegisterShutdownHandler)(void (*handler)());
extern void (*ThreadPoolUnregisterShutdownHandler)(void (*handler)());
// Given whether an offline mixdown runs, the number of processing threads.
extern int (*GetNumProcessingThreadsHook)(bool offline);
// The disk loader's preload in blocks for a block size in frames.
extern Vov::Delegate<int&, int> GetBufferingSettings;

namespace Quendra::Mixing {
// The most processing threads the engine runs.
constexpr int kMaxProcessingThreads = 64;
// The hook's answer kept within 1 and the most threads; 1 without the hook.
int GetNumProcessingThreads(bool offline);
} // namespace Quendra::Mixing

// The most bytes a preload ring of two channels may take.
constexpr std::int64_t kMaxPreloadBytes = 10485760;
// Blocks becomes at least 1 and at most what keeps blocks x frames x 2
// channels x sample size (4 bytes, 8 with double-precision mixing) within
// the preload limit.
void PreloadBufferSanityCheck(int& blocks, int frames);
