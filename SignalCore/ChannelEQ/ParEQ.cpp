#include "SignalCore/ChannelEQ/ParEQ.h"
#include "SignalCore/EffectFramework/Decibels.h"

#include <algorithm>
#include <memory>

ParEQChannel::ParEQChannel() : spectrum(qekspectrum::settings) {}

ParEQChannel::~ParEQChannel() {
    FreeBandFilters(filtersFloat);
    FreeBandFilters(filtersDouble);
}

ParEQ::ParEQ() = default;

ParEQ::~ParEQ() {
    // Also records made by a Resize that failed part-way.
    for (ParEQChannel*& record : channels_) {
        delete record;
        record = nullptr;
    }
}

void ParEQ::Resize(int channelCount) {
    const int target = std::min(channelCount, kMaxChannels);
    const int old = numChannels_.load(std::memory_order_acquire);
    for (int i = old; i < target; ++i) {
        if (!channels_[i]) {
            channels_[i] = std::make_unique<ParEQChannel>().release();
        }
    }
    numChannels_.store(std::max(old, target), std::memory_order_seq_cst);
}

void ParEQ::CreateEqProcessor(int channel, int bandCount, bool use64Bit, const eq_data_for_cook& settings) {
    if (bandCount <= 0) {
        return;
    }
    ParEQChannel& record = *channels_[channel];
    const int bands = std::min(bandCount, kEqMaxBands);
    for (int j = 0; j < bands; ++j) {
        const int shape = EqShapeOfType(settings.bands[j].eqType & 0xFF);
        const int order = settings.bands[j].eqOrder;
        if (use64Bit) {
            DoAllocateFilters(record.filtersDouble, j, shape, order);
        } else {
            DoAllocateFilters(record.filtersFloat, j, shape, order);
        }
    }
}

void ParEQ::Cook(bool keepStates, bool bypassAll, const builtin_effects_data* settings,
                 const builtin_effects_data* secondSettings, int samplingFrequency, bool use64Bit,
                 int channelCount) {
    Resize(channelCount);
    CookRecord& record = cooks_.BackOnMainThread();
    record.settings.SetFromBuiltinEffectData(settings);
    std::fill(std::begin(record.settings.reserved), std::end(record.settings.reserved), 0);
    const int channels = numChannels_.load(std::memory_order_acquire);
    for (int ch = 0; ch < channels; ++ch) {
        CreateEqProcessor(ch, settings->numBands, use64Bit, record.settings);
    }
    record.rightPhaseShift = secondSettings && secondSettings->phaseShift != 0;
    record.samplingFrequency = samplingFrequency;
    record.bypassAll = bypassAll;
    cooks_.PublishFromMainThread();
    pendingRequests_.RaiseFromAnyThread(keepStates ? kCookRequest : kCookRequest | kResetRequest);
}

qekspectrum* ParEQ::GetSpectrum(int channel) {
    const int n = numChannels_.load(std::memory_order_acquire);
    if (n == 0) {
        return nullptr;
    }
    return &channels_[std::clamp(channel, 0, n - 1)]->spectrum;
}

template <typename T>
void ParEQ::DoCook(bool bypassAll, int samplingFrequency) {
    const CookRecord& cook = cooks_.CurrentOnAudioThread();
    const eq_data_for_cook& settings = cook.settings;
    const int bands = std::clamp(settings.numBands, 0, kEqMaxBands);
    const int channels = numChannels_.load(std::memory_order_acquire);
    const bool channelBypass = (settings.bands[0].eqType & kEqChannelBypassBit) != 0;
    // The bands, their settings and bypasses change: both precisions'
    // cascades are gathered again before they next run.
    for (int ch = 0; ch < channels; ++ch) {
        channels_[ch]->cascadeFloat.MarkStale();
        channels_[ch]->cascadeDouble.MarkStale();
    }
    for (int ch = 0; ch < channels; ++ch) {
        ParEQChannel& record = *channels_[ch];
        record.phaseShift = ch == 0 ? settings.phaseShift != 0 : (ch == 1 ? cook.rightPhaseShift : false);
        for (int i = 0; i < bands; ++i) {
            const _eq_data& band = settings.bands[i];
            record.bandBypass[i] = bypassAll || band.bypass != 0 || channelBypass;
            const int shape = EqShapeOfType(band.eqType & 0xFF);
            const int order = band.eqOrder > 0 ? 1 : 0;
            DynEqBase<T>* filter = record.Filters<T>()[i][shape][order].load(std::memory_order_acquire);
            record.Active<T>()[i] = filter;
            if (!filter) {
                numActiveBands_ = 0;
                return;
            }
            // The band words become filter settings in single precision.
            float f = static_cast<float>(band.eqFreq) / static_cast<float>(samplingFrequency);
            if (f >= 0.5f) {
                f = 0.49f;
            }
            filter->setCutoffFreq(static_cast<T>(f));
            filter->setQuality(static_cast<T>(EqQualityOfCode(band.eqQ)));
            filter->setGain(static_cast<T>(Quendra::DSP::TenthsToDb(band.eqBoost)));
            filter->setDynamicOn(static_cast<T>(band.eqDynamicOn != 0 ? 1.0f : 0.0f));
            filter->setEnvelopeGain(static_cast<T>(Quendra::DSP::TenthsToDb(band.eqEnvelopeGain)));
            filter->setThreshold(static_cast<T>(band.eqDynamicThreshold));
            filter->setAttack(static_cast<T>(band.attack));
            filter->setRelease(static_cast<T>(band.release));
        }
        record.spectrum.init();
    }
    numCookedChannels_ = channels;
    numActiveBands_ = bands;
}

template <typename T>
void ParEQ::DoResetProcessing() {
    for (int ch = 0; ch < numCookedChannels_; ++ch) {
        ParEQChannel* record = channels_[ch];
        if (!record) {
            continue;
        }
        for (int band = 0; band < numActiveBands_; ++band) {
            for (auto& shape : record->Filters<T>()[band]) {
                for (auto& slot : shape) {
                    if (DynEqBase<T>* filter = slot.load(std::memory_order_acquire)) {
                        filter->resetMemoryStates();
                    }
                }
            }
        }
    }
}

template <typename T>
void ParEQ::TakeRequests() {
    const std::uint32_t requests = pendingRequests_.TakeOnAudioThread();
    if (requests & kCookRequest) {
        cooks_.TakeOnAudioThread();
        const CookRecord& cook = cooks_.CurrentOnAudioThread();
        DoCook<T>(cook.bypassAll, cook.samplingFrequency);
    }
    if (requests & kResetRequest) {
        DoResetProcessing<T>();
    }
}

template <typename T>
void ParEQ::ProcessChannel(ParEQChannel& record, T* samples, int frameCount, int stride, int offset,
                           bool feedSpectrum) {
    const long end = static_cast<long>(frameCount) * stride;
    if (record.phaseShift) {
        for (long i = offset; i < end; i += stride) {
            samples[i] = -samples[i];
        }
    }
    // The bands that change the signal, in order.
    BandCascade<T>& cascade = record.Cascade<T>();
    if (cascade.Stale()) {
        cascade.Build(record.Active<T>(), record.bandBypass, numActiveBands_);
    }
    cascade.Process(samples, frameCount, stride, offset, record.spectrum.dynamicGains);
    if (feedSpectrum && offset < end) {
        record.spectrum.process<T>(samples + offset, frameCount, stride);
    }
}

template <typename T>
void ParEQ::ProcessSingle(T* samples, int frameCount, int stride, bool feedSpectrum, int channel) {
    TakeRequests<T>();
    if (channel < 0 || channel >= numCookedChannels_) {
        return;
    }
    const int offset = stride >= 2 ? channel : 0;
    ProcessChannel<T>(*channels_[channel], samples, frameCount, stride, offset, feedSpectrum);
}

template <typename T>
void ParEQ::Process(T* samples, int frameCount, int channelCount, bool feedSpectrum) {
    TakeRequests<T>();
    for (int ch = 0; ch < channelCount && ch < numCookedChannels_; ++ch) {
        ProcessChannel<T>(*channels_[ch], samples, frameCount, channelCount, channelCount == 1 ? 0 : ch,
                          feedSpectrum);
    }
}

template void ParEQ::ProcessSingle<float>(float*, int, int, bool, int);
template void ParEQ::ProcessSingle<double>(double*, int, int, bool, int);
template void ParEQ::Process<float>(float*, int, int, bool);
template void ParEQ::Process<double>(double*, int, int, bool);
template void ParEQ::DoCook<float>(bool, int);
template void ParEQ::DoCook<double>(bool, int);
template void ParEQ::DoResetProcessing<float>();
template void ParEQ::DoResetProcessing<double>();
