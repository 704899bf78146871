#pragma once

// The parametric EQ of a channel strip: up to 20 bands per audio channel,
// each a band filter of the shape and order its settings select, applied in
// place, plus a polarity switch and a spectrum analyser per channel.
//
// Threads: Cook, CreateEqProcessor, Resize and GetSpectrum run on the main
// thread (they allocate: channel records and band filters are made there).
// ProcessSingle and Process run on the audio thread and apply the latest
// cook at their start: request bits in one atomic word are taken with one
// exchange, the settings come through a triple buffer, so the audio thread
// never allocates, locks or waits, and the settings it applies all come from
// one cook. ResetProcessing may be called from any thread.

#include "Bedrock/Realtime/RelaxedValue.h"
#include "Bedrock/Realtime/TripleBuffer.h"
#include "SignalCore/Analysis/Spectrum.h"
#include "SignalCore/ChannelEQ/BandCascade.h"
#include "SignalCore/ChannelEQ/BandFilterTable.h"
#include "SignalCore/ChannelEQ/EqData.h"

#include <atomic>
#include <cstdint>
#include <type_traits>

// The EQ state of one audio channel.
struct ParEQChannel {
    ParEQChannel();
    ~ParEQChannel();
    ParEQChannel(const ParEQChannel&) = delete;
    ParEQChannel& operator=(const ParEQChannel&) = delete;

    template <typename T>
    BandFilterTable<T>& Filters() {
        if constexpr (std::is_same_v<T, float>) {
            return filtersFloat;
        } else {
            return filtersDouble;
        }
    }
    template <typename T>
    DynEqBase<T>** Active() {
        if constexpr (std::is_same_v<T, float>) {
            return activeFloat;
        } else {
            return activeDouble;
        }
    }

    template <typename T>
    BandCascade<T>& Cascade() {
        if constexpr (std::is_same_v<T, float>) {
            return cascadeFloat;
        } else {
            return cascadeDouble;
        }
    }

    BandFilterTable<float> filtersFloat{};
    BandFilterTable<double> filtersDouble{};
    DynEqBase<float>* activeFloat[kEqMaxBands] = {};
    DynEqBase<double>* activeDouble[kEqMaxBands] = {};
    bool bandBypass[kEqMaxBands] = {};
    // The running bands as one cascade, gathered again after each cook.
    BandCascade<float> cascadeFloat;
    BandCascade<double> cascadeDouble;
    bool phaseShift = false;
    qekspectrum spectrum;
};

class ParEQ {
public:
    static constexpr int kMaxChannels = 32;
    static constexpr std::uint32_t kCookRequest = 1;
    static constexpr std::uint32_t kResetRequest = 2;

    ParEQ();
    ~ParEQ();
    ParEQ(const ParEQ&) = delete;
    ParEQ& operator=(const ParEQ&) = delete;

    // Hands new settings to the audio thread: settings gives the bands and
    // channel 0's polarity, secondSettings channel 1's polarity. keepStates
    // false clears the filter states when the cook is applied. Main thread.
    void Cook(bool keepStates, bool bypassAll, const builtin_effects_data* settings,
              const builtin_effects_data* secondSettings, int samplingFrequency, bool use64Bit,
              int channelCount);
    // Creates the band filters the settings need for one channel record.
    void CreateEqProcessor(int channel, int bandCount, bool use64Bit, const eq_data_for_cook& settings);
    // Grows the channel records to min(channelCount, 32); never shrinks.
    void Resize(int channelCount);
    // Asks for every band's filter states to be cleared at the next processing call.
    void ResetProcessing() { pendingRequests_.RaiseFromAnyThread(kResetRequest); }

    // One channel in place: with stride 1 its own buffer, with stride 2 or
    // more an interleaved buffer whose channel samples start at index channel.
    template <typename T>
    void ProcessSingle(T* samples, int frameCount, int stride, bool feedSpectrum, int channel);
    // Every channel of an interleaved buffer in place.
    template <typename T>
    void Process(T* samples, int frameCount, int channelCount, bool feedSpectrum);

    // The analyser of a channel (the last record's beyond the last); null
    // before the first record exists. Main thread.
    qekspectrum* GetSpectrum(int channel);
    // Kept for the engine's start-up sequence; nothing to prepare.
    static void InitQuendraFFT() {}

    // Applied on the audio thread when the matching request bit was set.
    template <typename T>
    void DoCook(bool bypassAll, int samplingFrequency);
    template <typename T>
    void DoResetProcessing();

    int GetNumChannels() const { return numChannels_.load(std::memory_order_acquire); }
    int GetNumCookedChannels() const { return numCookedChannels_; }
    int GetNumActiveBands() const { return numActiveBands_; }
    ParEQChannel* GetChannel(int index) const { return channels_[index]; }

private:
    // What one cook hands over.
    struct CookRecord {
        eq_data_for_cook settings;
        bool rightPhaseShift = false;
        int samplingFrequency = 48000;
        bool bypassAll = false;
    };

    template <typename T>
    void TakeRequests();
    template <typename T>
    void ProcessChannel(ParEQChannel& record, T* samples, int frameCount, int stride, int offset,
                        bool feedSpectrum);

    ParEQChannel* channels_[kMaxChannels] = {};
    std::atomic<int> numChannels_{0};
    Quendra::RequestBits pendingRequests_{kCookRequest};
    // The cook records: the main thread fills and publishes one, the audio
    // thread takes the latest at its next processing call.
    Quendra::TripleBuffer<CookRecord> cooks_;
    int numActiveBands_ = 0;
    int numCookedChannels_ = 0;
};

extern template void ParEQ::ProcessSingle<float>(float*, int, int, bool, int);
extern template void ParEQ::ProcessSingle<double>(double*, int, int, bool, int);
extern template void ParEQ::Process<float>(float*, int, int, bool);
extern template void ParEQ::Process<double>(double*, int, int, bool);
extern template void ParEQ::DoCook<float>(bool, int);
extern template void ParEQ::DoCook<double>(bool, int);
extern template void ParEQ::DoResetProcessing<float>();
extern template void ParEQ::DoResetProcessing<double>();
