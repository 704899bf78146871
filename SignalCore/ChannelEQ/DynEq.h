#pragma once

// DynEq<T, Filter>: one band of the channel EQ and the dynamic EQ, a filter
// shape (DynEqShapes.h) with the common part of every band: gain fields, the
// envelope follower and its gain law, the per-sample automation and the
// one-shot sidechain. Owned by a band filter table (BandFilterTable.h);
// used on the audio thread only, never allocates.

#include "SignalCore/ChannelEQ/CrashLog.h"
#include "SignalCore/ChannelEQ/DynEqBase.h"
#include "SignalCore/ChannelEQ/DynEqShapes.h"

#include <algorithm>
#include <cmath>

template <typename T, typename Filter>
class DynEq final : public DynEqBase<T> {
public:
    DynEq() {
        filter_.SetCutoff(cutoffFreq_);
        filter_.ApplyGain(appliedGainInv_);
        filter_.SetQuality(quality_);
        TuneFollower();
    }
    ~DynEq() override { Quendra::DSP::EqBreadcrumb("EQ Crash DynEq::~DynEq destructor"); }

    void process(T* src, T* dst, int count, int channel) override {
        ProcessInternal(src, dst, 1, 0, count, channel);
        sideChainBuffers_ = nullptr;
    }
    void processInterleavedSingle(T* src, T* dst, int stride, int offset, int count, int channel) override {
        ProcessInternal(src, dst, stride, offset, count, channel);
        sideChainBuffers_ = nullptr;
    }
    void processSmoothed(T* src, T* dst, int count, int channel) override {
        if (filter_.Settled()) {
            ProcessInternal(src, dst, 1, 0, count, channel);
        } else {
            Dispatch<true>(src, dst, 1, 0, count, channel);
        }
        sideChainBuffers_ = nullptr;
    }

    void setCutoffFreq(T f) override {
        cutoffFreq_ = f;
        filter_.SetCutoff(f);
    }
    void setQuality(T q) override {
        quality_ = q;
        filter_.SetQuality(q);
    }
    void setGain(T db) override {
        gainDb_ = db;
        gainSqrt_ = Quendra::DSP::EqMath::DbPower(db, 0.025);
        gainLinear_ = gainSqrt_ * gainSqrt_;
        gainLinearInv_ = T(1) / gainLinear_;
        gainSqrtInv_ = T(1) / gainSqrt_;
        staticDb_ = T(40) * std::log10(gainSqrt_);
        appliedGainInv_ = gainLinearInv_;
        filter_.ApplyGain(appliedGainInv_);
        if (!DynamicsInEffect()) {
            dynamicGainState_ = gainLinearInv_;
        }
    }
    void setDynamicOn(T v) override { dynamicOn_ = v; }
    void setEnvelopeGain(T db) override {
        envelopeGainDb_ = db;
        envelopeGainLinear_ = Quendra::DSP::EqMath::DbPower(db, 0.05);
        envelopeGainInv_ = T(1) / envelopeGainLinear_;
        envelopeDb_ = T(20) * std::log10(envelopeGainLinear_);
    }
    void setMode(DynamicModes m) override {
        mode_ = m;
        modeSign_ = m == DynamicModeUp ? T(1) : T(-1);
    }
    void setThreshold(T db) override {
        thresholdDb_ = db;
        thresholdLinear_ = std::exp(db * static_cast<T>(Quendra::DSP::EqMath::kLn10<T>) / T(20));
    }
    void setAttack(T a) override {
        attackRate_ = static_cast<T>(std::min(1.0 / static_cast<double>(a), 0.2));
        TuneFollower();
    }
    void setRelease(T a) override {
        releaseRate_ = static_cast<T>(std::min(1.0 / static_cast<double>(a), 0.2));
        TuneFollower();
    }
    void setSmoothAmount(T s) override { filter_.SetSmooth(s); }
    float getInstantDynamicGain() override { return instantDynamicGain_; }
    void SetAutomationArray(filterParams<T>* records) override { automationArray_ = records; }
    void markForAutomation(bool marked) override { automationMarked_ = marked; }
    bool hasToBeProcessed() override {
        if constexpr (Filter::kAlwaysProcess) {
            return true;
        } else {
            if (!filter_.IsUnity()) {
                return true;
            }
            if (dynamicOn_ == T(0)) {
                return false;
            }
            return envelopeGainDb_ != T(0);
        }
    }
    void resetMemoryStates() override { filter_.Reset(); }
    bool ExportInline(CascadeStage<T>& stage) override {
        if (DynamicsInEffect() || (automationMarked_ && automationArray_)) {
            return false;
        }
        filter_.ExportInline(stage);
        return true;
    }
    void SetSideChainBuffer(T** buffers, int channels) override {
        sideChainBuffers_ = buffers;
        sideChainChannels_ = channels;
    }

    // Read access for tests and the EQ display.
    const Filter& GetFilter() const { return filter_; }
    T GetAppliedGainInv() const { return appliedGainInv_; }
    T GetDynamicGainState() const { return dynamicGainState_; }
    T GetEnvelope() const { return envelope_; }
    T GetAttackRate() const { return attackRate_; }
    T GetReleaseRate() const { return releaseRate_; }
    T GetThresholdLinear() const { return thresholdLinear_; }
    T GetGainLinear() const { return gainLinear_; }

private:
    // A NaN on either side counts as different.
    bool DynamicsInEffect() const { return dynamicOn_ != T(0) && !(envelopeGainInv_ == gainLinearInv_); }

    // The follower's two cutoffs are tuned when attack or release change
    // (the same tangent the per-sample retune would take).
    void TuneFollower() {
        attackG_ = Quendra::DSP::EqMath::TanPi(std::min(attackRate_, T(0.499)));
        releaseG_ = Quendra::DSP::EqMath::TanPi(std::min(releaseRate_, T(0.499)));
        attackH_ = T(1) / (T(1) + T(2) * attackG_ + attackG_ * attackG_);
        releaseH_ = T(1) / (T(1) + T(2) * releaseG_ + releaseG_ * releaseG_);
    }

    void ProcessInternal(T* src, T* dst, int stride, int offset, int count, int channel) {
        Dispatch<false>(src, dst, stride, offset, count, channel);
    }

    // The per-buffer choices (glide, automation, dynamics) pick one loop.
    template <bool Glide>
    void Dispatch(T* src, T* dst, int stride, int offset, int count, int channel) {
        const bool dynamic = DynamicsInEffect();
        const T* detector = src + offset;
        int detectorStride = stride;
        if (sideChainBuffers_) {
            detector = sideChainBuffers_[sideChainChannels_ == 2 ? channel : 0];
            detectorStride = 1;
        }
        if (automationMarked_ && automationArray_) {
            if (dynamic) {
                Loop<Glide, true, true>(src, dst, stride, offset, count, detector, detectorStride);
            } else {
                Loop<Glide, true, false>(src, dst, stride, offset, count, detector, detectorStride);
            }
        } else if (dynamic) {
            Loop<Glide, false, true>(src, dst, stride, offset, count, detector, detectorStride);
        } else {
            Loop<Glide, false, false>(src, dst, stride, offset, count, detector, detectorStride);
        }
        instantDynamicGain_ = dynamic && count > 0 ? static_cast<float>(dynamicGainState_) : 0.0f;
    }

    template <bool Glide, bool Automation, bool Dynamic>
    void Loop(T* src, T* dst, int stride, int offset, int count, const T* detector, int detectorStride) {
        int position = offset;
        for (int n = 0; n < count; ++n, position += stride) {
            if constexpr (Automation) {
                const filterParams<T>& record = automationArray_[n];
                setCutoffFreq(record.frequency);
                setQuality(record.quality);
                setGain(record.gain);
                setThreshold(record.threshold);
                setEnvelopeGain(record.envelopeGain);
            }
            if constexpr (Dynamic) {
                UpdateForDynamic(detector[static_cast<long>(n) * detectorStride]);
            }
            if constexpr (Glide) {
                dst[position] = filter_.TickGlide(src[position]);
            } else {
                dst[position] = filter_.Tick(src[position]);
            }
        }
    }

    // One step of the envelope follower and the gain law. The static and
    // envelope gains in dB (40 log10 of gainSqrt, 20 log10 of the envelope
    // gain) are kept from their setters.
    void UpdateForDynamic(T detectorSample) {
        const T gA = staticDb_;
        const T gE = envelopeDb_;
        detectorLevel_ = filter_.Detect(detectorSample);
        // Both follower sections (damping 1) take the attack cutoff while the
        // level rises, the release cutoff otherwise.
        const bool rising = detectorLevel_ > envelope_;
        const T g = rising ? attackG_ : releaseG_;
        const T h = rising ? attackH_ : releaseH_;
        envelope_ = envelopeFilter2_.TickLowPass(envelopeFilter1_.TickLowPass(detectorLevel_, g, h), g, h);
        const T u = std::exp(-envelope_ / thresholdLinear_);
        const T db = gE * (T(1) - u) + gA * u;
        const T target =
            static_cast<T>(std::exp(-Quendra::DSP::EqMath::kLn10<T> * static_cast<double>(db) * 0.05));
        dynamicGainState_ =
            dynamicGainSmoothing_ * target + (T(1) - dynamicGainSmoothing_) * dynamicGainState_;
        appliedGainInv_ = dynamicGainState_;
        filter_.ApplyGain(appliedGainInv_);
    }

    T cutoffFreq_ = T(0.2);
    T quality_ = T(1);
    DynamicModes mode_ = DynamicModeDown;
    T modeSign_ = T(-1);
    T gainDb_ = T(0);
    T gainLinear_ = T(1), gainLinearInv_ = T(1);
    T gainSqrt_ = T(1), gainSqrtInv_ = T(1);
    T dynamicOn_ = T(0);
    T envelopeGainDb_ = T(0);
    T envelopeGainLinear_ = T(1), envelopeGainInv_ = T(1);
    T staticDb_ = T(0), envelopeDb_ = T(0);
    T thresholdDb_ = T(-40), thresholdLinear_ = T(0.01);
    T attackRate_ = T(0.002), releaseRate_ = T(0.002);
    T attackG_ = T(0), releaseG_ = T(0), attackH_ = T(1), releaseH_ = T(1);
    T appliedGainInv_ = T(1);
    T dynamicGainState_ = T(1);
    T dynamicGainSmoothing_ = T(0.01);
    float instantDynamicGain_ = 0.0f;
    T detectorLevel_ = T(0);
    SvfSection<T> envelopeFilter1_, envelopeFilter2_;
    T envelope_ = T(0);
    filterParams<T>* automationArray_ = nullptr;
    bool automationMarked_ = false;
    T** sideChainBuffers_ = nullptr;
    int sideChainChannels_ = 0;
    Filter filter_;
};
