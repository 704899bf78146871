#include "SignalCore/RotaryGlitch/GlitchEngines.h"

#include <algorithm>
#include <cmath>

namespace Quendra::DSP::Glitch {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Allowed pitch classes of the granular pitch modes, bit n = n semitones.
int ScaleMask(int mode) {
    switch (mode) {
    case 1:
        return 2741; // major
    case 2:
        return 1453; // minor
    case 3:
        return 161; // root, fourth, fifth
    case 4:
        return 4095;
    default:
        return 1;
    }
}

int RingLength(double seconds, int sampleRate) {
    const int n = static_cast<int>(seconds * sampleRate);
    return n < 9 ? 8 : n;
}

void Toward(float& level, bool on, float step) {
    const float target = on ? 1.0f : 0.0f;
    level = level < target ? std::min(target, level + step) : std::max(target, level - step);
}

} // namespace

float InterpolatedRead(const std::vector<float>& buffer, int length, int writeIndex, double delay) {
    const double d = std::clamp(delay, 2.0, static_cast<double>(length - 3));
    double p = writeIndex - d;
    if (p < 0.0) {
        p += length;
    }
    int i = static_cast<int>(p);
    const float f = static_cast<float>(p - i);
    // The four taps wrap by comparison: this read runs for every grain.
    i = i >= length ? i - length : i;
    const int i0 = i == 0 ? length - 1 : i - 1;
    const int i2 = i + 1 == length ? 0 : i + 1;
    const int i3 = i2 + 1 == length ? 0 : i2 + 1;
    const float* data = buffer.data();
    const float y0 = data[i0];
    const float y1 = data[i];
    const float y2 = data[i2];
    const float y3 = data[i3];
    const float k3 = (y3 - y0) * 0.5f + (y1 - y2) * 1.5f;
    const float k2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float k1 = (y2 - y0) * 0.5f;
    return ((k3 * f + k2) * f + k1) * f + y1;
}

// --- Granular ---------------------------------------------------------------

void GranularEngine::Prepare(int sampleRate) {
    length_ = RingLength(16.0, sampleRate);
    for (auto& h : history_) {
        h.assign(static_cast<std::size_t>(length_), 0.0f);
    }
    writeIndex_ = 0;
    grains_.fill(Grain{});
    fadeStep_ = 1.0f / std::max(0.01f * static_cast<float>(sampleRate), 1.0f);
    ramp1ms_ = std::max(0.001f * static_cast<float>(sampleRate), 1.0f);
    ramp5ms_ = std::max(0.005f * static_cast<float>(sampleRate), 1.0f);
    normalization_ = 1.0f;
    triggerPhase_ = 0.0;
    elapsed_ = 0;
    maximumLookBack_ = length_ - 3;
    wetLevel_ = 0.0f;
    active_ = false;
    previousOn_ = false;
}

int GranularEngine::DrawSemitones() {
    if (settings_.pitchMode == 0) {
        return settings_.semitones;
    }
    const int r = std::min(std::abs(settings_.semitones), 24);
    const int mask = ScaleMask(settings_.pitchMode);
    std::array<int, 49> allowed{};
    int count = 0;
    for (int n = -r; n <= r; ++n) {
        if ((mask >> (((n % 12) + 12) % 12)) & 1) {
            allowed[static_cast<std::size_t>(count++)] = n;
        }
    }
    if (count == 0) {
        return 0;
    }
    return allowed[static_cast<std::size_t>(std::uniform_int_distribution<int>(0, count - 1)(random_))];
}

void GranularEngine::StartGrain() {
    int slot = -1;
    for (int g = 0; g < kGrains; ++g) {
        if (!grains_[static_cast<std::size_t>(g)].active) {
            slot = g;
            break;
        }
    }
    if (slot < 0) {
        slot = 0;
        for (int g = 1; g < kGrains; ++g) {
            if (grains_[static_cast<std::size_t>(g)].age > grains_[static_cast<std::size_t>(slot)].age) {
                slot = g;
            }
        }
    }
    Grain& grain = grains_[static_cast<std::size_t>(slot)];
    grain.length = std::max(settings_.grainLength, 1);
    lastSemitones_ = DrawSemitones();
    const double ratio = std::pow(2.0, lastSemitones_ / 12.0);
    const double u1 = Uniform01();
    const double u2 = Uniform01();
    const bool reversed = u1 < settings_.reverseProbability;
    double delay;
    if (settings_.sliceMode) {
        const int k = u2 < settings_.jumpProbability ? std::uniform_int_distribution<int>(1, 8)(random_) : 0;
        delay = reversed ? static_cast<double>(grain.length) * (k - 1) + 1
                         : static_cast<double>(grain.length) * k;
    } else {
        const double span = grain.length * ratio;
        const double range = settings_.range;
        const double lo = reversed ? 0.0 : std::min(span, range);
        const double hi = reversed ? std::max(range - span, 0.0) : range;
        delay = elapsed_ + std::max(hi - lo, 0.0) * u2 * settings_.scatter + lo;
    }
    grain.delay = std::max(delay, 2.0);
    grain.speed = reversed ? 1.0 + ratio : 1.0 - ratio;
    grain.age = 0;
    grain.active = true;
    double angle = kPi / 4.0;
    if (randomPan_) {
        const double u3 = Uniform01();
        angle = ((2.0 * u3 - 1.0) * settings_.width + 1.0) * kPi / 4.0;
    }
    grain.gainLeft = static_cast<float>(std::cos(angle) * std::sqrt(2.0));
    grain.gainRight = static_cast<float>(std::sin(angle) * std::sqrt(2.0));
}

void GranularEngine::BeginSample(bool on, long long position) {
    if (on && !previousOn_) {
        for (Grain& g : grains_) {
            g.active = false;
        }
        triggerPhase_ = settings_.triggerPeriod;
        elapsed_ = 0;
    }
    previousOn_ = on;
    if (!settings_.sliceMode && elapsed_ > maximumLookBack_) {
        elapsed_ = 0;
    }
    if (on) {
        bool start;
        if (!settings_.syncTrigger) {
            triggerPhase_ += 1.0;
            start = triggerPhase_ >= settings_.triggerPeriod;
            if (start) {
                triggerPhase_ -= settings_.triggerPeriod;
            }
        } else {
            const long long grid = std::max(settings_.triggerGrid, 1);
            start = position % grid == 0;
        }
        if (start) {
            StartGrain();
        }
    }
    Toward(wetLevel_, on, fadeStep_);
    active_ = on || wetLevel_ > 0.0f;
    if (!active_) {
        return;
    }
    double sum = 0.0;
    for (Grain& g : grains_) {
        if (!g.active) {
            continue;
        }
        const float length = static_cast<float>(g.length);
        const float age = static_cast<float>(g.age);
        float w = 1.0f;
        float fade;
        if (settings_.sliceMode) {
            fade = std::min(length * 0.5f, ramp5ms_);
        } else {
            const float x = age / length;
            const float t = std::min(x, 1.0f - x) / 0.185f;
            if (t < 1.0f) {
                const float s = std::sin(t * static_cast<float>(kPi) * 0.5f);
                w = (s * s - t) * 0.5f + t;
            }
            fade = std::min(length * 0.5f, ramp1ms_);
        }
        g.envelope = std::min((age + 1.0f) / fade, 1.0f) * std::min((length - age) / fade, 1.0f) * w;
        sum += static_cast<double>(g.envelope) * g.envelope;
    }
    normalization_ = static_cast<float>(1.0 / std::sqrt(std::max(sum, 1.0)));
}

float GranularEngine::Process(int channel, float x) {
    std::vector<float>& h = history_[channel == 0 ? 0 : 1];
    h[static_cast<std::size_t>(writeIndex_)] = x;
    if (!active_) {
        return x;
    }
    float sum = 0.0f;
    for (const Grain& g : grains_) {
        if (g.active) {
            sum += InterpolatedRead(h, length_, writeIndex_, g.delay) * g.envelope *
                   (channel == 0 ? g.gainLeft : g.gainRight);
        }
    }
    const float m = wetLevel_ * settings_.mix;
    return x * (1.0f - m) + sum * normalization_ * m;
}

void GranularEngine::Advance() {
    writeIndex_ = (writeIndex_ + 1) % length_;
    if (!active_) {
        return;
    }
    ++elapsed_;
    for (Grain& g : grains_) {
        if (g.active) {
            g.delay += g.speed;
            if (++g.age >= g.length) {
                g.active = false;
            }
        }
    }
}

// --- FM and ring ------------------------------------------------------------

void FmEngine::Svf::Design(float hz, int sampleRate) {
    const double g = std::tan(kPi * std::min(static_cast<double>(hz), 0.45 * sampleRate) / sampleRate);
    a1 = static_cast<float>(1.0 / ((g + 1.4142271) * g + 1.0));
    a2 = static_cast<float>(a1 * g);
    a3 = static_cast<float>(a2 * g);
}

float FmEngine::Svf::LowPass(int channel, float x) {
    float& z1 = s1[channel];
    float& z2 = s2[channel];
    const float e = x - z2;
    const float band = a1 * z1 + a2 * e;
    const float low = z2 + a2 * z1 + a3 * e;
    z1 = 2.0f * band - z1;
    z2 = 2.0f * low - z2;
    return low;
}

void FmEngine::Prepare(int sampleRate) {
    sampleRate_ = std::max(sampleRate, 1);
    length_ = RingLength(0.03, sampleRate_);
    for (auto& d : delay_) {
        d.assign(static_cast<std::size_t>(length_), 0.0f);
    }
    writeIndex_ = 0;
    tone_ = Svf{};
    ring_ = Svf{};
    ring_.Design(std::min(0.45f * static_cast<float>(sampleRate_), 10000.0f), sampleRate_);
    fadeStep_ = 1.0f / std::max(0.01f * static_cast<float>(sampleRate_), 1.0f);
    fmWetLevel_ = ringWetLevel_ = 0.0f;
    fmActive_ = false;
    phase_[0] = phase_[1] = 0.0;
    sine_[0] = sine_[1] = 0.0f;
    Configure(settings_, true);
}

void FmEngine::Configure(const Settings& settings, bool stereo) {
    settings_ = settings;
    depth_ = static_cast<double>(sampleRate_) * settings.drive * 0.01;
    tone_.Design(settings.tone, sampleRate_);
    const double s = stereo ? settings.spread / 2.0 : 0.0;
    increment_[0] = settings.ringFrequency * std::pow(2.0, s) / sampleRate_;
    increment_[1] = settings.ringFrequency * std::pow(2.0, -s) / sampleRate_;
}

void FmEngine::BeginSample(bool fmOn, bool ringOn) {
    Toward(fmWetLevel_, fmOn, fadeStep_);
    fmActive_ = fmOn || fmWetLevel_ > 0.0f;
    Toward(ringWetLevel_, ringOn, fadeStep_);
    sine_[0] = static_cast<float>(std::sin(2.0 * kPi * phase_[0]));
    sine_[1] = static_cast<float>(std::sin(2.0 * kPi * phase_[1]));
}

float FmEngine::ProcessFm(int channel, float x) {
    const int c = channel == 0 ? 0 : 1;
    delay_[c][static_cast<std::size_t>(writeIndex_)] = x;
    if (!fmActive_) {
        return x;
    }
    const float low = tone_.LowPass(c, x);
    const double m = std::clamp(static_cast<double>(low), -1.0, 1.0);
    const float y = InterpolatedRead(delay_[c], length_, writeIndex_, m * depth_ + depth_ + 2.0);
    const float w = fmWetLevel_ * settings_.fmMix;
    return (1.0f - w) * x + w * y;
}

float FmEngine::ProcessRing(int channel, float x) {
    const int c = channel == 0 ? 0 : 1;
    const float low = ring_.LowPass(c, x);
    if (ringWetLevel_ <= 0.0f) {
        return x;
    }
    return x + (low * sine_[c] - x) * ringWetLevel_ * settings_.ringMix;
}

void FmEngine::Advance() {
    writeIndex_ = (writeIndex_ + 1) % length_;
    for (int c = 0; c < 2; ++c) {
        phase_[c] += increment_[c];
        phase_[c] -= std::floor(phase_[c]);
    }
}

} // namespace Quendra::DSP::Glitch
