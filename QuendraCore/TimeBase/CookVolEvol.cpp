#include "QuendraCore/TimeBase/CookVolEvol.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace Quendra::Mixing {

namespace {

constexpr long long kFirst = std::numeric_limits<long long>::min();

// What one envelope does over a step: nothing (gain 1 or no panning), a
// constant value, or a segment between two nodes.
enum class Part : unsigned char { None, Constant, Segment };

struct EnvelopePart {
    Part part = Part::None;
    EnvelopeNode a, b;
    bool isPan = false;

    double ValueAt(long long t) const {
        if (part == Part::None) {
            return 0.0;
        }
        if (part == Part::Constant) {
            return a.second.value;
        }
        const double x =
            static_cast<double>(t - a.first) / static_cast<double>(static_cast<long long>(b.first) - a.first);
        return DoInterpolDouble(a, b, x, isPan, a.second.value, b.second.value);
    }
    // True when the value changes linearly (or not at all) over the segment.
    bool IsStraight() const {
        if (part != Part::Segment || a.second.value == b.second.value) {
            return true;
        }
        const auto mode = static_cast<EnveloperIntepolation>(a.second.interpolation);
        if (mode == EnveloperIntepolation::linear || mode == EnveloperIntepolation::hold) {
            return true;
        }
        return mode == EnveloperIntepolation::log &&
               (isPan || a.second.value <= 0.0f || b.second.value <= 0.0f);
    }
    // A logarithmic segment between two positive values.
    bool IsGeometric() const {
        return part == Part::Segment && !isPan && a.second.value != b.second.value &&
               a.second.interpolation == static_cast<std::int32_t>(EnveloperIntepolation::log) &&
               a.second.value > 0.0f && b.second.value > 0.0f;
    }
    bool IsConstant() const {
        return part != Part::Segment || a.second.value == b.second.value ||
               a.second.interpolation == static_cast<std::int32_t>(EnveloperIntepolation::hold);
    }
    double Slope() const {
        if (IsConstant()) {
            return 0.0;
        }
        return (static_cast<double>(b.second.value) - a.second.value) /
               static_cast<double>(static_cast<long long>(b.first) - a.first);
    }
};

// The part of `e` in force from time t up to the next breakpoint.
EnvelopePart PartAt(const vol_evol* e, long long t) {
    EnvelopePart p;
    if (!e || e->empty()) {
        return p;
    }
    p.isPan = e->isPan;
    auto after = e->nodes.upper_bound(vol_evol::ClampTime(t));
    if (after == e->nodes.begin()) {
        p.part = Part::Constant;
        p.a = *after;
    } else if (after == e->nodes.end()) {
        p.part = Part::Constant;
        p.a = e->nodes.back();
    } else {
        p.part = Part::Segment;
        p.a = *(after - 1);
        p.b = *after;
    }
    return p;
}

vol_evol FromContainer(EnvelopeDataContainerBase* container) {
    vol_evol e(false);
    if (!container) {
        return e;
    }
    e.isPan = container->IsPan();
    for (EnvelopeDataIteratorPtr it = container->GetIterator(); it && !it->IsDone(); it->Advance()) {
        auto item = it->CurrentItem();
        e.nodes.insert_or_assign(vol_evol::ClampTime(item.first.ToSamples()), *item.second);
    }
    return e;
}

} // namespace

template <typename T>
struct cook_vol_evol<T>::Curve {
    EnvelopePart volume;
    EnvelopePart pan;
};

template <typename T>
struct cook_vol_evol<T>::Modifier {
    std::unique_ptr<cook_vol_evol<T>> envelope;
    long long from;
    bool divide;
};

template <typename T>
cook_vol_evol<T>::cook_vol_evol(T left, T right, T crossLeft, T crossRight)
    : factorL_(left), factorR_(right), crossL_(crossLeft), crossR_(crossRight), currentL_(left),
      currentR_(right) {}

template <typename T>
cook_vol_evol<T>::cook_vol_evol(const cook_vol_evol& other) {
    *this = other;
}

template <typename T>
cook_vol_evol<T>& cook_vol_evol<T>::operator=(const cook_vol_evol& other) {
    if (this == &other) {
        return *this;
    }
    steps_ = other.steps_;
    curves_ = other.curves_;
    modifiers_.clear();
    for (const Modifier& m : other.modifiers_) {
        modifiers_.push_back(Modifier{std::make_unique<cook_vol_evol<T>>(*m.envelope), m.from, m.divide});
    }
    factorL_ = other.factorL_;
    factorR_ = other.factorR_;
    law_ = other.law_;
    crossL_ = other.crossL_;
    crossR_ = other.crossR_;
    currentL_ = other.currentL_;
    currentR_ = other.currentR_;
    position_ = other.position_;
    step_ = other.step_;
    return *this;
}

template <typename T>
cook_vol_evol<T>::~cook_vol_evol() = default;

template <typename T>
void cook_vol_evol<T>::Cook(vol_evol* volume, vol_evol* pan, T left, T right, T crossLeft, T crossRight,
                            QuendraPanLaw law) {
    // Both envelopes are locked together, in no fixed order, so two cooks that
    // name the same envelopes the other way round cannot deadlock.
    std::unique_lock<std::recursive_mutex> volumeLock, panLock;
    if (volume) {
        volumeLock = std::unique_lock<std::recursive_mutex>(volume->GetLock(), std::defer_lock);
    }
    if (pan && pan != volume) {
        panLock = std::unique_lock<std::recursive_mutex>(pan->GetLock(), std::defer_lock);
    }
    if (volumeLock.mutex() && panLock.mutex()) {
        std::lock(volumeLock, panLock);
    } else if (volumeLock.mutex()) {
        volumeLock.lock();
    } else if (panLock.mutex()) {
        panLock.lock();
    }
    steps_.clear();
    curves_.clear();
    modifiers_.clear();
    factorL_ = left;
    factorR_ = right;
    crossL_ = crossLeft;
    crossR_ = crossRight;
    law_ = law;

    std::vector<long long> times;
    for (const vol_evol* e : {static_cast<const vol_evol*>(volume), static_cast<const vol_evol*>(pan)}) {
        if (e) {
            for (const EnvelopeNode& n : e->nodes) {
                times.push_back(n.first);
            }
        }
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    if (times.empty()) {
        // No nodes: constant gains, no steps.
        RepositionAutomation(0);
        return;
    }
    const CookedPanFunction panGain = GetCookedPanFunction();
    times.insert(times.begin(), kFirst);
    steps_.reserve(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) {
        const long long t = times[i];
        const long long probe = i == 0 ? times[1] - 1 : t;
        Curve c{PartAt(volume, probe), PartAt(pan, probe)};
        const bool straight = c.volume.IsStraight() && c.pan.IsConstant();
        const bool geometric = i > 0 && c.volume.IsGeometric() && c.pan.IsConstant();
        Step step{t, 0, 0, 0, 0, kRamp};
        if (straight || geometric) {
            const double v = c.volume.part == Part::None ? 1.0 : c.volume.ValueAt(probe);
            const double slope = c.volume.part == Part::None ? 0.0 : c.volume.Slope();
            double pl = 1.0, pr = 1.0;
            if (c.pan.part != Part::None) {
                const double x = -c.pan.ValueAt(probe);
                pl = panGain(x, 0, law, false);
                pr = panGain(x, 1, law, false);
            }
            step.gainL = factorL_ * v * pl;
            step.gainR = factorR_ * v * pr;
            step.slopeL = i == 0 ? 0.0 : factorL_ * slope * pl;
            step.slopeR = i == 0 ? 0.0 : factorR_ * slope * pr;
            if (geometric) {
                const double ratio = std::pow(
                    static_cast<double>(c.volume.b.second.value) / c.volume.a.second.value,
                    1.0 / static_cast<double>(static_cast<long long>(c.volume.b.first) - c.volume.a.first));
                step.curve = kGeometric;
                step.slopeL = step.slopeR = ratio;
            }
        } else {
            step.curve = static_cast<int>(curves_.size());
            curves_.push_back(c);
        }
        steps_.push_back(step);
    }
    // Envelopes that never change cook to constant gains without steps.
    const Step first = steps_.front();
    if (std::all_of(steps_.begin(), steps_.end(), [&first](const Step& s) {
            return s.curve == kRamp && s.slopeL == 0.0 && s.slopeR == 0.0 && s.gainL == first.gainL &&
                   s.gainR == first.gainR;
        })) {
        factorL_ = first.gainL;
        factorR_ = first.gainR;
        steps_.clear();
        curves_.clear();
    }
    RepositionAutomation(0);
}

template <typename T>
void cook_vol_evol<T>::Cook(EnvelopeDataContainerBase* volume, EnvelopeDataContainerBase* pan, T left,
                            T right, T crossLeft, T crossRight, QuendraPanLaw law) {
    vol_evol v = FromContainer(volume);
    vol_evol p = FromContainer(pan);
    Cook(volume ? &v : nullptr, pan ? &p : nullptr, left, right, crossLeft, crossRight, law);
}

template <typename T>
void cook_vol_evol<T>::Evaluate(std::size_t index, long long time, double& left, double& right) const {
    if (steps_.empty()) {
        left = factorL_;
        right = factorR_;
        return;
    }
    const Step& s = steps_[index];
    if (s.curve == kGeometric) {
        const double f = std::pow(s.slopeL, static_cast<double>(time - s.start));
        left = s.gainL * f;
        right = s.gainR * f;
        return;
    }
    if (s.curve == kRamp) {
        if (s.slopeL == 0.0 && s.slopeR == 0.0) {
            left = s.gainL;
            right = s.gainR;
        } else {
            const double offset = static_cast<double>(time - s.start);
            left = s.gainL + s.slopeL * offset;
            right = s.gainR + s.slopeR * offset;
        }
        return;
    }
    const Curve& c = curves_[static_cast<std::size_t>(s.curve)];
    const double v = c.volume.part == Part::None ? 1.0 : c.volume.ValueAt(time);
    double pl = 1.0, pr = 1.0;
    if (c.pan.part != Part::None) {
        const CookedPanFunction panGain = GetCookedPanFunction();
        const double x = -c.pan.ValueAt(time);
        pl = panGain(x, 0, law_, false);
        pr = panGain(x, 1, law_, false);
    }
    left = factorL_ * v * pl;
    right = factorR_ * v * pr;
}

template <typename T>
std::size_t cook_vol_evol<T>::StepAt(long long time) const {
    if (steps_.empty()) {
        return 0;
    }
    auto it = std::upper_bound(steps_.begin(), steps_.end(), time,
                               [](long long t, const Step& s) { return t < s.start; });
    return it == steps_.begin() ? 0 : static_cast<std::size_t>(it - steps_.begin()) - 1;
}

template <typename T>
void cook_vol_evol<T>::ApplyModifiersAt(long long time, double& left, double& right) {
    for (Modifier& m : modifiers_) {
        if (time < m.from) {
            continue;
        }
        double l, r;
        m.envelope->AdvanceAndEvaluate(time, l, r);
        if (m.divide) {
            left = l != 0.0 ? left / l : 0.0;
            right = r != 0.0 ? right / r : 0.0;
        } else {
            left *= l;
            right *= r;
        }
    }
}

template <typename T>
void cook_vol_evol<T>::AdvanceAndEvaluate(long long time, double& left, double& right) {
    if (time < position_) {
        step_ = StepAt(time);
    }
    while (step_ + 1 < steps_.size() && steps_[step_ + 1].start <= time) {
        ++step_;
    }
    position_ = time;
    Evaluate(step_, time, left, right);
    ApplyModifiersAt(time, left, right);
}

template <typename T>
void cook_vol_evol<T>::UpdateCurrent() {
    double l, r;
    Evaluate(step_, position_, l, r);
    for (Modifier& m : modifiers_) {
        m.envelope->RepositionAutomation(position_);
    }
    ApplyModifiersAt(position_, l, r);
    currentL_ = static_cast<T>(l);
    currentR_ = static_cast<T>(r);
}

template <typename T>
void cook_vol_evol<T>::RepositionAutomation(long long position) {
    position_ = position;
    step_ = StepAt(position);
    UpdateCurrent();
}

template <typename T>
void cook_vol_evol<T>::RepositionForward(long long position) {
    if (position < position_) {
        return;
    }
    while (step_ + 1 < steps_.size() && steps_[step_ + 1].start <= position) {
        ++step_;
    }
    position_ = position;
    UpdateCurrent();
}

template <typename T>
bool cook_vol_evol<T>::IsFinished() const {
    for (const Modifier& m : modifiers_) {
        if (!m.envelope->IsFinished()) {
            return false;
        }
    }
    return steps_.empty() || step_ + 1 >= steps_.size();
}

template <typename T>
bool cook_vol_evol<T>::IsConstant() const {
    if (!IsFinished()) {
        return false;
    }
    return steps_.empty() ||
           (steps_.back().curve == kRamp && steps_.back().slopeL == 0.0 && steps_.back().slopeR == 0.0);
}

template <typename T>
template <typename F>
void cook_vol_evol<T>::ForEachGain(int frames, F&& gain) {
    int i = 0;
    while (i < frames) {
        const long long t = position_ + i;
        while (step_ + 1 < steps_.size() && steps_[step_ + 1].start <= t) {
            ++step_;
        }
        // Frames left in this step.
        long long run = frames - i;
        if (step_ + 1 < steps_.size()) {
            run = std::min(run, steps_[step_ + 1].start - t);
        }
        const int kind = steps_.empty() ? kRamp : steps_[step_].curve;
        if (kind == kGeometric && modifiers_.empty()) {
            double l, r;
            Evaluate(step_, t, l, r);
            const double ratio = steps_[step_].slopeL;
            for (long long k = 0; k < run; ++k) {
                gain(i + static_cast<int>(k), static_cast<T>(l), static_cast<T>(r));
                l *= ratio;
                r *= ratio;
            }
        } else if (kind == kRamp && modifiers_.empty()) {
            double l0, r0;
            Evaluate(step_, t, l0, r0);
            const double sl = steps_.empty() ? 0.0 : steps_[step_].slopeL;
            const double sr = steps_.empty() ? 0.0 : steps_[step_].slopeR;
            if (sl == 0.0 && sr == 0.0) {
                const T gl = static_cast<T>(l0), gr = static_cast<T>(r0);
                for (long long k = 0; k < run; ++k) {
                    gain(i + static_cast<int>(k), gl, gr);
                }
            } else {
                for (long long k = 0; k < run; ++k) {
                    gain(i + static_cast<int>(k), static_cast<T>(l0 + sl * static_cast<double>(k)),
                         static_cast<T>(r0 + sr * static_cast<double>(k)));
                }
            }
        } else {
            for (long long k = 0; k < run; ++k) {
                double l, r;
                Evaluate(step_, t + k, l, r);
                ApplyModifiersAt(t + k, l, r);
                gain(i + static_cast<int>(k), static_cast<T>(l), static_cast<T>(r));
            }
        }
        i += static_cast<int>(run);
    }
    position_ += frames;
    UpdateCurrent();
}

template <typename T>
void cook_vol_evol<T>::GetGains(T* left, T* right, int frames) {
    ForEachGain(frames, [left, right](int i, T l, T r) {
        left[i] = l;
        right[i] = r;
    });
}

template <typename T>
void cook_vol_evol<T>::ApplyStereo(T* left, T* right, int frames) {
    ForEachGain(frames, [left, right](int i, T l, T r) {
        left[i] *= l;
        right[i] *= r;
    });
}

template <typename T>
void cook_vol_evol<T>::GainsAt(long long time, T& left, T& right) const {
    double l, r;
    Evaluate(StepAt(time), time, l, r);
    for (const Modifier& m : modifiers_) {
        if (time < m.from) {
            continue;
        }
        T ml, mr;
        m.envelope->GainsAt(time, ml, mr);
        if (m.divide) {
            l = ml != T(0) ? l / ml : 0.0;
            r = mr != T(0) ? r / mr : 0.0;
        } else {
            l *= ml;
            r *= mr;
        }
    }
    left = static_cast<T>(l);
    right = static_cast<T>(r);
}

template <typename T>
void cook_vol_evol<T>::SoftMergeFrom(const T* oldGains, long long position, const cook_vol_evol& source,
                                     int length) {
    *this = source;
    if (length <= 0 || !oldGains) {
        RepositionAutomation(position);
        return;
    }
    const long long end = position + length;
    T targetL, targetR;
    source.GainsAt(end, targetL, targetR);
    // The source's own steps carry on from `end`; its modifiers too.
    for (Modifier& m : modifiers_) {
        m.from = std::max(m.from, end);
    }
    std::vector<Step> merged;
    merged.reserve(steps_.size() + 3);
    for (const Step& s : steps_) {
        if (s.start < position) {
            merged.push_back(s);
        }
    }
    const double oldL = oldGains[0], oldR = oldGains[1];
    merged.push_back(Step{position, oldL, oldR, (targetL - oldL) / length, (targetR - oldR) / length, -1});
    if (steps_.empty()) {
        merged.push_back(Step{end, factorL_, factorR_, 0.0, 0.0, -1});
    } else {
        const std::size_t k = StepAt(end);
        Step split = steps_[k];
        if (split.curve == kRamp || split.curve == kGeometric) {
            double l, r;
            Evaluate(k, end, l, r);
            split.gainL = l;
            split.gainR = r;
        }
        split.start = end;
        merged.push_back(split);
        for (std::size_t j = k + 1; j < steps_.size(); ++j) {
            merged.push_back(steps_[j]);
        }
    }
    steps_ = std::move(merged);
    RepositionAutomation(position);
}

template <typename T>
void cook_vol_evol<T>::MultiplyByEvol(const cook_vol_evol& other, long long position) {
    modifiers_.push_back(Modifier{std::make_unique<cook_vol_evol<T>>(other), position, false});
    RepositionAutomation(position_);
}

template <typename T>
void cook_vol_evol<T>::DivideByEvol(const cook_vol_evol& other, long long position) {
    modifiers_.push_back(Modifier{std::make_unique<cook_vol_evol<T>>(other), position, true});
    RepositionAutomation(position_);
}

template class cook_vol_evol<float>;
template class cook_vol_evol<double>;

} // namespace Quendra::Mixing
