#include "SignalCore/PitchTime/PitchAdapterRubberband.h"

#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <cmath>
#include <limits>

using RubberBand::RubberBandStretcher;

namespace {

constexpr int kFlushFrames = 128;

bool IsFiniteFloat(float v) {
    return std::fabs(v) <= std::numeric_limits<float>::max();
}

template <typename T>
void Deinterleave(const T* buffer, int n, int channels, float* const* planes) {
    for (int f = 0; f < n; ++f) {
        for (int c = 0; c < std::min(channels, 2); ++c) {
            planes[c][f] = static_cast<float>(buffer[static_cast<size_t>(f) * channels + c]);
        }
    }
}

template <typename T>
void Interleave(const float* const* planes, int n, int channels, T* buffer) {
    for (int f = 0; f < n; ++f) {
        for (int c = 0; c < std::min(channels, 2); ++c) {
            buffer[static_cast<size_t>(f) * channels + c] = static_cast<T>(planes[c][f]);
        }
    }
}

} // namespace

PitchAdapterRubberband::PitchAdapterRubberband(Quendra::PitchAdapterAlgorithmId id) : algorithmId_(id) {
    silence_.assign(kFlushFrames, 0.0f);
    InitStretcher();
}

PitchAdapterRubberband::~PitchAdapterRubberband() = default;

int PitchAdapterRubberband::EngineOptions(Quendra::PitchAdapterAlgorithmId id) {
    switch (id) {
    case Quendra::kPitchAlgorithmRubberBandMelodic:
        return RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionPitchHighConsistency;
    case Quendra::kPitchAlgorithmRubberBandPercussive:
        return RubberBandStretcher::OptionPitchHighConsistency | RubberBandStretcher::OptionWindowShort |
               RubberBandStretcher::OptionPhaseIndependent;
    case Quendra::kPitchAlgorithmRubberBandVocal:
        return RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionPitchHighConsistency |
               RubberBandStretcher::OptionFormantPreserved;
    default:
        return RubberBandStretcher::OptionPitchHighConsistency;
    }
}

void PitchAdapterRubberband::InitStretcher() {
    int options = EngineOptions(algorithmId_);
    if (!offline_) {
        options |= RubberBandStretcher::OptionProcessRealTime;
    }
    stretcher_ = std::make_unique<RubberBandStretcher>(
        static_cast<size_t>(sampleRate_), static_cast<size_t>(std::max(channelsNum, 0)), options, 1.0, 1.0);
    if (algorithmId_ == Quendra::kPitchAlgorithmRubberBandPercussive && !offline_) {
        stretcher_->setTransientsOption(RubberBandStretcher::OptionTransientsSmooth);
    }
    stretcher_->reset();
    flushed = true;
    // One zeroed block serves the start pad and the flush.
    const size_t pad = stretcher_->getPreferredStartPad();
    if (silence_.size() < pad) {
        silence_.assign(pad, 0.0f);
    }
}

void PitchAdapterRubberband::StreamReset() {
    totalIn_ = 0;
    totalOut_ = 0;
    padDone_ = false;
    discardRemaining_ = -1;
    stretcher_->reset();
    flushed = true;
}

void PitchAdapterRubberband::GrowScratch(int frames) {
    if (frames > scratchFrames_) {
        scratch_[0].resize(static_cast<size_t>(frames));
        scratch_[1].resize(static_cast<size_t>(frames));
        scratchFrames_ = frames;
    }
}

void PitchAdapterRubberband::StartPad() {
    if (padDone_) {
        return;
    }
    padDone_ = true;
    const int pad = static_cast<int>(stretcher_->getPreferredStartPad());
    if (pad <= 0 || channelsNum < 1) {
        return;
    }
    // Fed in pieces no longer than the largest block the engine was told
    // of: the real-time engine sizes its buffers by it.
    const float* planes[2] = {silence_.data(), silence_.data()};
    for (int fed = 0; fed < pad;) {
        const int piece = std::min(pad - fed, maxProcessSize_);
        stretcher_->process(planes, static_cast<size_t>(piece), false);
        fed += piece;
    }
}

void PitchAdapterRubberband::DropStartDelay() {
    if (discardRemaining_ == 0) {
        return;
    }
    if (discardRemaining_ < 0) {
        discardRemaining_ = static_cast<int>(stretcher_->getStartDelay());
    }
    while (discardRemaining_ > 0) {
        const int available = stretcher_->available();
        if (available <= 0) {
            break;
        }
        const int take = std::min(discardRemaining_, available);
        GrowScratch(take);
        float* planes[2] = {scratch_[0].data(), scratch_[1].data()};
        const int got = static_cast<int>(stretcher_->retrieve(planes, static_cast<size_t>(take)));
        if (got <= 0) {
            break;
        }
        discardRemaining_ -= got;
    }
}

void PitchAdapterRubberband::Clear() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    StreamReset();
}

void PitchAdapterRubberband::SetSamplingFrequency(int hz) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    sampleRate_ = hz;
    InitStretcher();
}

void PitchAdapterRubberband::SetChannelsNum(int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    channelsNum = n;
    InitStretcher();
}

int PitchAdapterRubberband::SetPitch(int channel, float factor) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (channel == 0 && IsFiniteFloat(factor)) {
        stretcher_->setPitchScale(std::max(0.02f, factor));
    }
    return GetLatency();
}

void PitchAdapterRubberband::SetSpeed(float speed) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!IsFiniteFloat(speed)) {
        return;
    }
    speed_ = speed;
    stretcher_->setTimeRatio(1.0 / speed);
    StreamReset();
}

void PitchAdapterRubberband::InPlacePlanes(float* const* planes, int n) {
    flushed = false;
    StartPad();
    stretcher_->process(planes, static_cast<size_t>(n), false);
    const int available = stretcher_->available();
    const int k = std::max(0, std::min(n, available));
    if (available >= n) {
        stretcher_->retrieve(planes, static_cast<size_t>(n));
        return;
    }
    const int carried = Carried();
    for (int c = 0; c < carried; ++c) {
        std::fill(planes[c], planes[c] + (n - k), 0.0f);
    }
    if (k > 0) {
        float* tail[2] = {planes[0] + (n - k), planes[carried - 1] + (n - k)};
        stretcher_->retrieve(tail, static_cast<size_t>(k));
    }
}

void PitchAdapterRubberband::ProcessInPlace(float** channels, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1 || channelsNum > 2) {
        return;
    }
    InPlacePlanes(channels, n);
}

void PitchAdapterRubberband::ProcessInPlace(double** channels, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1 || channelsNum > 2) {
        return;
    }
    GrowScratch(n);
    float* planes[2] = {scratch_[0].data(), scratch_[1].data()};
    for (int c = 0; c < channelsNum; ++c) {
        std::copy(channels[c], channels[c] + n, planes[c]);
    }
    InPlacePlanes(planes, n);
    for (int c = 0; c < channelsNum; ++c) {
        std::copy(planes[c], planes[c] + n, channels[c]);
    }
}

template <typename T>
void PitchAdapterRubberband::InPlaceInterleaved(T* buffer, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1 || channelsNum > 2) {
        return;
    }
    GrowScratch(n);
    float* planes[2] = {scratch_[0].data(), scratch_[1].data()};
    Deinterleave(buffer, n, channelsNum, planes);
    InPlacePlanes(planes, n);
    Interleave(planes, n, channelsNum, buffer);
}

void PitchAdapterRubberband::ProcessInPlaceInterleaved(float* buffer, int n) {
    InPlaceInterleaved(buffer, n);
}

void PitchAdapterRubberband::ProcessInPlaceInterleaved(double* buffer, int n) {
    InPlaceInterleaved(buffer, n);
}

int PitchAdapterRubberband::BatchPlanes(float* const* planes, int n) {
    flushed = false;
    StartPad();
    stretcher_->process(planes, static_cast<size_t>(n), false);
    totalIn_ += n;
    int k = std::min(n, stretcher_->available());
    if (k <= 0) {
        return k;
    }
    k = static_cast<int>(stretcher_->retrieve(planes, static_cast<size_t>(k)));
    if (discardRemaining_ < 0) {
        discardRemaining_ = static_cast<int>(stretcher_->getStartDelay());
    }
    const int d = std::min(discardRemaining_, k);
    if (d > 0) {
        for (int c = 0; c < Carried(); ++c) {
            std::copy(planes[c] + d, planes[c] + k, planes[c]);
        }
        discardRemaining_ -= d;
        k -= d;
    }
    totalOut_ += k;
    return k;
}

int PitchAdapterRubberband::ProcessBatchInPlace(float** channels, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1 || channelsNum > 2) {
        return 0;
    }
    return BatchPlanes(channels, n);
}

int PitchAdapterRubberband::ProcessBatchInPlace(double** channels, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1 || channelsNum > 2) {
        return 0;
    }
    GrowScratch(n);
    float* planes[2] = {scratch_[0].data(), scratch_[1].data()};
    for (int c = 0; c < channelsNum; ++c) {
        std::copy(channels[c], channels[c] + n, planes[c]);
    }
    const int k = BatchPlanes(planes, n);
    for (int c = 0; c < channelsNum && k > 0; ++c) {
        std::copy(planes[c], planes[c] + k, channels[c]);
    }
    return k;
}

template <typename T>
int PitchAdapterRubberband::BatchInterleaved(T* buffer, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1 || channelsNum > 2) {
        return 0;
    }
    GrowScratch(n);
    float* planes[2] = {scratch_[0].data(), scratch_[1].data()};
    Deinterleave(buffer, n, channelsNum, planes);
    const int k = BatchPlanes(planes, n);
    if (k > 0) {
        Interleave(planes, k, channelsNum, buffer);
    }
    return k;
}

int PitchAdapterRubberband::ProcessBatchInPlaceInterleaved(float* buffer, int n) {
    return BatchInterleaved(buffer, n);
}

int PitchAdapterRubberband::ProcessBatchInPlaceInterleaved(double* buffer, int n) {
    return BatchInterleaved(buffer, n);
}

void PitchAdapterRubberband::Flush() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (flushed) {
        return;
    }
    flushed = true;
    if (!offline_ && channelsNum >= 1) {
        const float* planes[2] = {silence_.data(), silence_.data()};
        stretcher_->process(planes, kFlushFrames, true);
    }
}

int PitchAdapterRubberband::GetNumSamplesAvailable() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    int a = stretcher_->available();
    if (a == 0 && flushed && !offline_ && channelsNum >= 1 && totalIn_ > 0) {
        // The real-time engine stops when its output buffer is full and goes
        // on only inside process(): once the stream is flushed, an empty
        // final call lets it finish what it holds.
        const float* planes[2] = {silence_.data(), silence_.data()};
        stretcher_->process(planes, 0, true);
        a = stretcher_->available();
    }
    const int d = discardRemaining_ >= 0 ? discardRemaining_ : static_cast<int>(stretcher_->getStartDelay());
    std::int64_t r = std::max(0, a - d);
    if (flushed) {
        r = std::min<std::int64_t>(r, static_cast<std::int64_t>(static_cast<double>(totalIn_) / speed_) -
                                          totalOut_);
    }
    return static_cast<int>(std::max<std::int64_t>(0, r));
}

void PitchAdapterRubberband::SetOffline(bool offline) {
    offline_ = offline;
}

void PitchAdapterRubberband::Study(float* mono, int n, bool final) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    flushed = false;
    if (offline_ && channelsNum >= 1 && channelsNum <= 2 && n >= 0) {
        const float* planes[2] = {mono, mono};
        stretcher_->study(planes, static_cast<size_t>(n), final);
    }
}

void PitchAdapterRubberband::PutSamplesInterleaved(float* buffer, int n, bool final) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (channelsNum != 1 || n < 0) {
        return;
    }
    flushed = false;
    const float* planes[1] = {buffer};
    stretcher_->process(planes, static_cast<size_t>(n), final);
    totalIn_ += n;
}

int PitchAdapterRubberband::ReceiveSamples(float** channels, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1 || channelsNum > 2) {
        return 0;
    }
    DropStartDelay();
    const int got = static_cast<int>(stretcher_->retrieve(channels, static_cast<size_t>(n)));
    totalOut_ += got;
    return got;
}

int PitchAdapterRubberband::ReceiveSamples(double** channels, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1 || channelsNum > 2) {
        return 0;
    }
    DropStartDelay();
    GrowScratch(n);
    float* planes[2] = {scratch_[0].data(), scratch_[1].data()};
    const int got = static_cast<int>(stretcher_->retrieve(planes, static_cast<size_t>(n)));
    for (int c = 0; c < channelsNum; ++c) {
        std::copy(planes[c], planes[c] + got, channels[c]);
    }
    totalOut_ += got;
    return got;
}

template <typename T>
void PitchAdapterRubberband::ReceiveInterleaved(T* buffer, int n) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (n <= 0 || channelsNum < 1 || channelsNum > 2) {
        return;
    }
    DropStartDelay();
    GrowScratch(n);
    float* planes[2] = {scratch_[0].data(), scratch_[1].data()};
    const int got = static_cast<int>(stretcher_->retrieve(planes, static_cast<size_t>(n)));
    totalOut_ += got;
    for (int c = 0; c < channelsNum; ++c) {
        std::fill(planes[c] + got, planes[c] + n, 0.0f);
    }
    Interleave(planes, n, channelsNum, buffer);
}

void PitchAdapterRubberband::ReceiveSamplesInterleaved(float* buffer, int n) {
    ReceiveInterleaved(buffer, n);
}

void PitchAdapterRubberband::ReceiveSamplesInterleaved(double* buffer, int n) {
    ReceiveInterleaved(buffer, n);
}

int PitchAdapterRubberband::GetLatency() {
    return static_cast<int>(stretcher_->getStartDelay() + stretcher_->getPreferredStartPad());
}

void PitchAdapterRubberband::SetMaximumFramesPerBuffer(int frames) {
    if (frames > 0) {
        maxProcessSize_ = frames;
        stretcher_->setMaxProcessSize(static_cast<size_t>(frames));
        std::lock_guard<std::recursive_mutex> hold(lock_);
        GrowScratch(frames);
    }
}

double PitchAdapterRubberband::EngineTimeRatio() const {
    return stretcher_->getTimeRatio();
}

double PitchAdapterRubberband::EnginePitchScale() const {
    return stretcher_->getPitchScale();
}
