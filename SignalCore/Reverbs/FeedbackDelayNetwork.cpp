#include "SignalCore/Reverbs/FeedbackDelayNetwork.h"

#include <cmath>

// --- Output filters ----------------------------------------------------------

void NetworkFilter::Butterworth(float w, float sign) {
    const float sqrt2 = std::numbers::sqrt2_v<float>;
    a0 = 1.0f / (1.0f + sqrt2 * w + w * w);
    a1 = 2.0f * sign * a0;
    a2 = a0;
    b1 = 2.0f * a0 * sign * (1.0f - w * w);
    b2 = a0 * (1.0f - sqrt2 * w + w * w);
}

void NetworkFilter::LinkwitzRiley(float f, float fs, bool lowPass) {
    const float omega = std::numbers::pi_v<float> * f;
    const float kappa = omega / std::tan(omega / fs);
    const float delta = kappa * kappa + omega * omega + 2.0f * kappa * omega;
    a0 = (lowPass ? omega * omega : kappa * kappa) / delta;
    a1 = (lowPass ? 2.0f : -2.0f) * a0;
    a2 = a0;
    b1 = (2.0f * omega * omega - 2.0f * kappa * kappa) / delta;
    b2 = (kappa * kappa + omega * omega - 2.0f * kappa * omega) / delta;
}

void NetworkFilter::FirstOrder(float gamma, bool lowPass) {
    a0 = lowPass ? (1.0f - gamma) / 2.0f : (1.0f + gamma) / 2.0f;
    a1 = lowPass ? a0 : -a0;
    a2 = 0.0f;
    b1 = -gamma;
    b2 = 0.0f;
}

void LowPassFilter::updateGains() {
    const float f = DesignFrequency();
    const float fs = static_cast<float>(sampleRate);
    const float theta = Theta();
    switch (type) {
    case 0:
        Butterworth(static_cast<float>(1.0 / std::tan(std::numbers::pi * f / fs)), 1.0f);
        break;
    case 1:
        LinkwitzRiley(f, fs, true);
        break;
    case 2: {
        const float mu = std::pow(10.0f, gainDb / 20.0f);
        const float beta = 4.0f / (1.0f + mu);
        const float d = beta * std::tan(theta / 2.0f);
        FirstOrder((1.0f - d) / (1.0f + d), true);
        break;
    }
    case 3:
        FirstOrder(std::cos(theta) / (1.0f + std::sin(theta)), true);
        break;
    case 4: {
        const float t = 2.0f - std::cos(theta);
        b1 = std::sqrt(t * t - 1.0f) - t;
        a0 = 1.0f + b1;
        a1 = a2 = 0.0f;
        b2 = 0.0f;
        break;
    }
    case 5: {
        const float p = q <= 0.707f ? 0.0f : 20.0f * std::log10(q * q / std::sqrt(q * q - 0.25f));
        const float r = (std::sqrt(std::pow(10.0f, p / 10.0f) - 1.0f) * std::sin(theta) + std::cos(theta)) /
                        (std::pow(10.0f, p / 20.0f) * std::sin(theta) + 1.0f);
        b1 = -2.0f * r * std::cos(theta);
        b2 = r * r;
        a0 = (1.0f + b1 + b2) * std::pow(10.0f, -p / 40.0f);
        a1 = a2 = 0.0f;
        break;
    }
    case 6: {
        const float f0 = theta / std::numbers::pi_v<float>;
        const float zeta = 1.0f / (2.0f * q);
        const float e = std::exp(-zeta * theta);
        b1 = zeta <= 1.0f ? -2.0f * e * std::cos(std::sqrt(1.0f - zeta * zeta) * theta)
                          : -2.0f * e * std::cosh(std::sqrt(zeta * zeta - 1.0f) * theta);
        b2 = std::exp(-2.0f * zeta * theta);
        const float bigA0 = 1.0f + b1 + b2;
        const float r1 =
            (1.0f - b1 + b2) * f0 * f0 / std::sqrt((1.0f - f0 * f0) * (1.0f - f0 * f0) + f0 * f0 / (q * q));
        a0 = (bigA0 + r1) / 2.0f;
        a1 = bigA0 - a0;
        a2 = 0.0f;
        break;
    }
    default:
        return;
    }
    outputGain = 1.0f;
}

void HighPassFilter::updateGains() {
    const float f = DesignFrequency();
    const float fs = static_cast<float>(sampleRate);
    const float theta = Theta();
    switch (type) {
    case 0:
        Butterworth(static_cast<float>(std::tan(std::numbers::pi * f / fs)), -1.0f);
        break;
    case 1:
        LinkwitzRiley(f, fs, false);
        break;
    case 2: {
        const float mu = std::pow(10.0f, gainDb / 20.0f);
        const float d = std::tan(theta / 2.0f) * ((mu + 1.0f) * 0.25f);
        FirstOrder((1.0f - d) / (1.0f + d), false);
        break;
    }
    case 3:
        FirstOrder(std::cos(theta) / (1.0f + std::sin(theta)), false);
        break;
    default:
        return;
    }
    outputGain = 1.0f;
}

// --- Diffusion lengths -------------------------------------------------------

bool SpreadLengths(float length, int n, DelayDistribution distribution, NetworkRandom& random, float* out) {
    switch (distribution) {
    case DelayDistribution::Equal:
        for (int i = 0; i < n; ++i) {
            out[i] = length;
        }
        return true;
    case DelayDistribution::RandomSlots: {
        const float w = (length - 0.1f) / static_cast<float>(n);
        for (int i = 0; i < n; ++i) {
            const float lo = 0.1f + static_cast<float>(i) * w;
            const float hi = 0.1f + static_cast<float>(i + 1) * w;
            out[i] = lo + (hi - lo) * random.Unit();
        }
        return true;
    }
    case DelayDistribution::Exponential:
        for (int i = 0; i < n; ++i) {
            const float e = std::exp(2.0f * static_cast<float>(i + 1) / static_cast<float>(n));
            out[i] = (e - 0.5f) * length / static_cast<float>(n);
        }
        return true;
    default:
        return false;
    }
}

// --- The network ---------------------------------------------------------------

template <typename T>
FDN<T>::FDN(int skipDraws) : random_(4231) {
    for (int s = 0; s < kPlainStages; ++s) {
        diffusers.push_back(std::make_unique<MultiChannelDiffuser<T>>(kChannels));
        diffusers.back()->constructBlocks(random_);
    }
    modulatedDiffuser = std::make_unique<ModMultiChannelDiffuser<T>>(kChannels, random_);
    finalDiffuser = std::make_unique<MultiChannelDiffuser<T>>(kChannels);
    finalDiffuser->constructBlocks(random_);
    feedback = std::make_unique<ModMultiChannelFeedback<T>>(kChannels);
    earlyBank = std::make_unique<MultiChannelDelay<T>>(kChannels);
    for (int i = 0; i < kChannels; ++i) {
        modulations.push_back(std::make_unique<Modulation<T>>());
    }
    outputMixer.setNumberOfChannels(kChannels);
    diffusion_.resize(kChannels);
    output_.resize(kChannels);
    early_.resize(kChannels);
    diffusionPointers_.assign(kChannels, nullptr);
    outputPointers_.assign(kChannels, nullptr);
    for (int i = 0; i < skipDraws; ++i) {
        random_.Next();
    }
}

template <typename T>
void FDN<T>::initialize(float early, float diffusion, int rate, float feedbackMaximum) {
    sampleRate = rate;
    earlyLength = early;
    diffusionMax = diffusion;
    feedbackMax = feedbackMaximum;
    diffuserDistribution = DelayDistribution::RandomSlots;
    feedbackDistribution = DelayDistribution::RandomSlots;
    delayLogic = DiffuserDelayLogic::Halving;
    decayTime = 0.0f;
    decayScale = 1.0f;
    for (auto& line : earlyBank->lines) {
        line->init(early, rate);
    }
    earlyGain = 1.0f;
    for (auto& stage : diffusers) {
        for (auto& line : stage->bank->lines) {
            line->init(diffusion, rate);
        }
    }
    for (auto& d : modulatedDiffuser->delays) {
        d->LPCombFilter<T>::init(diffusion, 44100);
        d->centerDelayTime = diffusion;
        d->ResetLfo(rate);
        d->SetUnipolar(false);
        d->SetGainDb(1.5f);
    }
    modulatedDiffuser->depthSetting = 1.0f;
    for (auto& d : modulatedDiffuser->delays) {
        d->depth = 1.0f;
        d->SetRate(1.0f);
        d->SetWaveform(1);
        d->SetUnipolar(false);
    }
    for (auto& m : modulations) {
        m->init(40.0f, 44100);
        m->ResetLfo(rate);
        m->SetUnipolar(true);
        m->SetDelayTime(std::min(m->MaximumLength(), 0.1f));
        m->SetCenterDelayTime(0.1f);
        m->SetMaximumDepth(4.9f);
        m->wet = 1.0f;
        m->dry = 0.0f;
        m->SetFeedbackGain(0.0f);
        m->SetAmount(0.0f);
        m->SetRate(0.0f);
    }
    modulationWet = 1.0f;
    modulationDry = static_cast<float>(std::cos(std::numbers::pi / 2.0));
    feedback->sampleRate = rate;
    for (auto& d : feedback->delays) {
        d->LPCombFilter<T>::init(feedbackMaximum, 44100);
        d->centerDelayTime = feedbackMaximum;
        d->ResetLfo(rate);
        d->SetUnipolar(false);
    }
    feedback->depthScale = 4.0f;
    for (auto& d : feedback->delays) {
        d->depth = 4.0f;
        d->SetRate(0.4f);
        d->SetWaveform(1);
        d->lowPass.SetNormalizedCutoff(static_cast<T>(20000.0f / static_cast<float>(d->sampleRate)));
    }
    for (auto& line : finalDiffuser->bank->lines) {
        line->init(diffusion, rate);
    }
    lowPass.sampleRate = rate;
    highPass.sampleRate = rate;
    lowPass.type = 6;
    lowPass.updateGains();
    highPass.type = 2;
    highPass.updateGains();
    lowPass.frequency = 20000.0f;
    lowPass.updateGains();
    highPass.frequency = 20.0f;
    highPass.updateGains();
}

template <typename T>
void FDN<T>::setRoomSize(float size, DiffuserDelayLogic logic, DelayDistribution diffuser,
                         DelayDistribution feedbackDistribution_) {
    const float f = static_cast<float>((static_cast<double>(diffusionMax) - 30.0) * (0.5 * size) + 30.0);
    const float g = static_cast<float>((static_cast<double>(feedbackMax) - (f + 20.0f)) * size + (f + 20.0f));
    delayLogic = logic;
    diffuserDistribution = diffuser;
    if (logic == DiffuserDelayLogic::Halving) {
        float length = f;
        modulatedDiffuser->setDelayLinesLength(length, 0.1f, diffuser, random_);
        length *= 0.5f;
        for (int s = kPlainStages - 1; s >= 0; --s) {
            diffusers[static_cast<std::size_t>(s)]->bank->setDelayLinesLength(length, 0.1f, diffuser,
                                                                              random_);
            length *= 0.5f;
        }
        finalDiffuser->bank->setDelayLinesLength(2.0f * length, 0.1f, diffuser, random_);
    } else if (logic == DiffuserDelayLogic::SameLength) {
        for (auto& stage : diffusers) {
            stage->bank->setDelayLinesLength(f, 0.1f, diffuser, random_);
        }
        modulatedDiffuser->setDelayLinesLength(f, 0.1f, diffuser, random_);
        finalDiffuser->bank->setDelayLinesLength(f, 0.1f, diffuser, random_);
    }

    ModMultiChannelFeedback<T>& block = *feedback;
    block.minimumLength = f * 0.5f;
    if (g != 0.0f) {
        block.maximumLength = g;
    }
    block.distribution = feedbackDistribution_;
    feedbackDistribution = feedbackDistribution_;
    const float h = (block.maximumLength - block.minimumLength) / static_cast<float>(block.channels);
    for (int i = 0; i < block.channels; ++i) {
        float v;
        if (feedbackDistribution_ == DelayDistribution::RandomSlots) {
            const float lo = block.minimumLength + static_cast<float>(i) * h;
            const float hi = block.minimumLength + static_cast<float>(i + 1) * h;
            v = lo + (hi - lo) * random_.Unit();
        } else if (feedbackDistribution_ == DelayDistribution::Exponential) {
            v = (std::exp(2.0f * static_cast<float>(i + 1) / static_cast<float>(block.channels)) - 0.5f) * h +
                block.minimumLength;
        } else {
            continue;
        }
        ModDelay<T>& d = *block.delays[static_cast<std::size_t>(i)];
        d.centerDelayTime = v;
        d.SetDelayTime(v);
    }
    decayScale = static_cast<float>(0.1 + 1.9 * static_cast<double>(size));
    block.decayTime = decayTime * decayScale;
    block.UpdateGains();
    const float rate = static_cast<float>((1.0 - static_cast<double>(size)) * 0.4);
    for (auto& d : block.delays) {
        d->depth = size * block.depthScale;
        d->SetRate(rate);
    }
}

template <typename T>
void FDN<T>::setSampleRate(int rate) {
    sampleRate = rate;
    for (auto& line : earlyBank->lines) {
        line->setSampleRate(rate);
    }
    for (auto& stage : diffusers) {
        for (auto& line : stage->bank->lines) {
            line->setSampleRate(rate);
        }
    }
    for (auto& d : modulatedDiffuser->delays) {
        d->setSampleRate(rate);
    }
    for (auto& m : modulations) {
        m->setSampleRate(rate);
    }
    for (auto& line : finalDiffuser->bank->lines) {
        line->setSampleRate(rate);
    }
    for (auto& d : feedback->delays) {
        d->setSampleRate(rate);
    }
    feedback->sampleRate = rate;
    lowPass.sampleRate = rate;
    lowPass.updateGains();
    highPass.sampleRate = rate;
    highPass.updateGains();
}

template <typename T>
void FDN<T>::Reserve(int frames) {
    if (frames <= capacity_) {
        return;
    }
    capacity_ = frames;
    for (int i = 0; i < kChannels; ++i) {
        diffusion_[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(frames));
        output_[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(frames));
        early_[static_cast<std::size_t>(i)].resize(static_cast<std::size_t>(frames));
        diffusionPointers_[static_cast<std::size_t>(i)] = diffusion_[static_cast<std::size_t>(i)].data();
        outputPointers_[static_cast<std::size_t>(i)] = output_[static_cast<std::size_t>(i)].data();
    }
}

template <typename T>
void FDN<T>::processAudio(T* samples, int n, float wet, float dry) {
    if (capacity_ == 0) {
        Reserve(512);
    }
    for (int done = 0; done < n;) {
        const int part = std::min(n - done, capacity_);
        ProcessPart(samples + done, part, wet, dry);
        done += part;
    }
}

template <typename T>
void FDN<T>::ProcessPart(T* x, int n, float wet, float dry) {
    for (int i = 0; i < kChannels; ++i) {
        std::copy(x, x + n, diffusionPointers_[static_cast<std::size_t>(i)]);
    }
    for (auto& stage : diffusers) {
        stage->processAudio(diffusionPointers_, n);
    }
    modulatedDiffuser->processAudio(diffusionPointers_, n);
    for (int i = 0; i < kChannels; ++i) {
        DelayLine<T>& line = *earlyBank->lines[static_cast<std::size_t>(i)];
        const T* in = diffusionPointers_[static_cast<std::size_t>(i)];
        T* out = early_[static_cast<std::size_t>(i)].data();
        for (int k = 0; k < n; ++k) {
            out[k] = line.processAudio(in[k]);
        }
    }
    ModMultiChannelFeedback<T>& block = *feedback;
    const T householder = static_cast<T>(block.householder);
    for (int k = 0; k < n; ++k) {
        T fb[kChannels];
        T sum = 0;
        for (int j = 0; j < kChannels; ++j) {
            ModDelay<T>& d = *block.delays[static_cast<std::size_t>(j)];
            const T v = d.HasBuffer() ? d.ReadModulated() : T(0);
            outputPointers_[static_cast<std::size_t>(j)][k] = v;
            const T low = d.lowPass.Step(v);
            fb[j] = low * d.lowPass.outputGain * static_cast<T>(d.feedbackGain);
            sum += fb[j];
        }
        for (int j = 0; j < kChannels; ++j) {
            ModDelay<T>& d = *block.delays[static_cast<std::size_t>(j)];
            if (d.HasBuffer()) {
                d.WriteAndAdvance(diffusionPointers_[static_cast<std::size_t>(j)][k] + fb[j] +
                                  sum * householder);
            }
        }
    }
    Hadamard<T>::hadamardUnscaled(outputPointers_, 0, n, kChannels);
    const T scale = static_cast<T>(std::sqrt(1.0 / kChannels));
    for (T* b : outputPointers_) {
        for (int k = 0; k < n; ++k) {
            b[k] *= scale;
        }
    }
    finalDiffuser->processAudio(outputPointers_, n);
    for (int i = 0; i < kChannels; ++i) {
        T* out = outputPointers_[static_cast<std::size_t>(i)];
        const T* e = early_[static_cast<std::size_t>(i)].data();
        Modulation<T>& m = *modulations[static_cast<std::size_t>(i)];
        for (int k = 0; k < n; ++k) {
            const T v = out[k] + static_cast<T>(earlyGain) * e[k];
            out[k] = m.processAudio(v) * static_cast<T>(modulationWet) + v * static_cast<T>(modulationDry);
        }
    }
    const T* a = outputPointers_[0];
    const T* b = outputPointers_[1];
    for (int k = 0; k < n; ++k) {
        const T merged = mergerMode == 1 ? a[k] : (a[k] + b[k]) / T(kChannels);
        const float l = lowPass.Step(static_cast<float>(merged));
        const float h = highPass.Step(l * lowPass.outputGain);
        x[k] = static_cast<T>(h * highPass.outputGain * wet) + x[k] * static_cast<T>(dry);
    }
}

template <typename T>
void FDN<T>::setDecayTime(float seconds) {
    decayTime = seconds;
    feedback->decayTime = seconds * decayScale;
    feedback->UpdateGains();
}

template <typename T>
void FDN<T>::setDampingFrequency(float hz) {
    for (auto& d : feedback->delays) {
        d->lowPass.SetNormalizedCutoff(static_cast<T>(hz / static_cast<float>(d->sampleRate)));
    }
}

template <typename T>
void FDN<T>::setModulationDepth(float amount) {
    for (auto& m : modulations) {
        m->SetAmount(amount);
    }
}

template <typename T>
void FDN<T>::setModulationRate(float hz) {
    for (auto& m : modulations) {
        m->SetRate(hz);
    }
}

template <typename T>
void FDN<T>::setLowPassFrequency(float hz) {
    lowPass.frequency = hz;
    lowPass.updateGains();
}

template <typename T>
void FDN<T>::setHighPassFrequency(float hz) {
    highPass.frequency = hz;
    highPass.updateGains();
}

template class FDN<float>;
template class FDN<double>;
