#include "QuendraCore/TimeBase/Envelope.h"

#include "QuendraCore/TimeBase/TimeConversion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586476925286766559;

std::int32_t Mode(EnveloperIntepolation m) {
    return static_cast<std::int32_t>(m);
}

double Tension(const vol_evol_data& d) {
    return d.tension / 1000.0;
}

// 0..1 along a quadratic Bezier from (0,0) to (1,1) with its control point
// at (c, 1 - c): 0.5 is a straight line, above it the curve starts slowly.
double BezierShape(double c, double x) {
    c = std::clamp(c, 0.0, 1.0);
    const double a = 1.0 - 2.0 * c;
    double u;
    if (std::fabs(a) < 1e-12) {
        u = x;
    } else {
        const double disc = std::max(4.0 * c * c + 4.0 * a * x, 0.0);
        u = (-2.0 * c + std::sqrt(disc)) / (2.0 * a);
    }
    u = std::clamp(u, 0.0, 1.0);
    return 2.0 * u * (1.0 - u) * (1.0 - c) + u * u;
}

// Cycles of a periodic shape over the segment: the absolute frequency when
// set, else the relative one (one cycle when neither is usable).
double Cycles(const vol_evol_data& d, long long segmentFrames) {
    if (d.absoluteFrequency > 0.0f && segmentFrames > 0) {
        return d.absoluteFrequency * static_cast<double>(segmentFrames) /
               Quendra::TimeConversion::SampleRate();
    }
    return d.relativeFrequency > 0.0f ? d.relativeFrequency : 1.0;
}

} // namespace

double DoInterpolDouble(const EnvelopeNode& a, const EnvelopeNode& b, double x, bool isPan, double from,
                        double to) {
    const vol_evol_data& d = a.second;
    x = std::clamp(x, 0.0, 1.0);
    double y = x;
    switch (static_cast<EnveloperIntepolation>(d.interpolation)) {
    case EnveloperIntepolation::log:
        if (!isPan && from > 0.0 && to > 0.0) {
            return from * std::pow(to / from, x);
        }
        break;
    case EnveloperIntepolation::bezier:
        y = BezierShape(Tension(d), x);
        break;
    case EnveloperIntepolation::slowStart:
        y = std::pow(x, 1.0 + 2.0 * std::clamp(Tension(d), 0.0, 5.0));
        break;
    case EnveloperIntepolation::slowEnd:
        y = 1.0 - std::pow(1.0 - x, 1.0 + 2.0 * std::clamp(Tension(d), 0.0, 5.0));
        break;
    case EnveloperIntepolation::hold:
        return from;
    case EnveloperIntepolation::sine:
    case EnveloperIntepolation::square:
    case EnveloperIntepolation::triangle:
    case EnveloperIntepolation::sawtooth: {
        const double phase = Cycles(d, static_cast<long long>(b.first) - a.first) * x;
        const double f = phase - std::floor(phase);
        const auto mode = static_cast<EnveloperIntepolation>(d.interpolation);
        y = mode == EnveloperIntepolation::sine       ? (1.0 - std::cos(kTwoPi * phase)) / 2.0
            : mode == EnveloperIntepolation::square   ? (f < 0.5 ? 0.0 : 1.0)
            : mode == EnveloperIntepolation::triangle ? 1.0 - std::fabs(2.0 * f - 1.0)
                                                      : f;
        break;
    }
    default: // linear, and unknown modes
        break;
    }
    return from + (to - from) * y;
}

float DoInterpol(const EnvelopeNode& a, const EnvelopeNode& b, float fraction, long long, bool isPan,
                 float from, float to) {
    return static_cast<float>(DoInterpolDouble(a, b, fraction, isPan, from, to));
}

int vol_evol::ClampTime(long long time) {
    return static_cast<int>(
        std::clamp<long long>(time, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

vol_evol::vol_evol(bool pan) : isPan(pan) {
    if (pan) {
        nodes[0] = vol_evol_data(0.0f);
    }
}

vol_evol::vol_evol(const vol_evol& other) {
    std::lock_guard<std::recursive_mutex> guard(other.lock_);
    nodes = other.nodes;
    isPan = other.isPan;
    defaultInterpolation = other.defaultInterpolation;
    flags = other.flags;
}

vol_evol& vol_evol::operator=(const vol_evol& other) {
    if (this == &other) {
        return *this;
    }
    std::scoped_lock guard(lock_, other.lock_);
    nodes = other.nodes;
    isPan = other.isPan;
    defaultInterpolation = other.defaultInterpolation;
    flags = other.flags;
    cursor_ = 0;
    return *this;
}

void vol_evol::SanityCheck(float value) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (nodes.empty()) {
        nodes[0] = vol_evol_data(value);
    } else if (!nodes.contains(0)) {
        const vol_evol_data first = nodes.front().second;
        nodes[0] = first;
    }
}

float vol_evol::ValueAt(NodeMap::const_iterator after, long long time) const {
    if (nodes.empty()) {
        return isPan ? 0.0f : 1.0f;
    }
    if (after == nodes.begin()) {
        return nodes.front().second.value;
    }
    if (after == nodes.end()) {
        return nodes.back().second.value;
    }
    const EnvelopeNode& a = *(after - 1);
    const EnvelopeNode& b = *after;
    const double x =
        static_cast<double>(time - a.first) / static_cast<double>(static_cast<long long>(b.first) - a.first);
    return static_cast<float>(DoInterpolDouble(a, b, x, isPan, a.second.value, b.second.value));
}

float vol_evol::Valore_offline(long long time) const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return ValueNoLock(time);
}

float vol_evol::ValueNoLock(long long time) const {
    return ValueAt(nodes.upper_bound(ClampTime(time)), time);
}

void vol_evol::RepositionAutomation(long long position) {
    cursor_ = static_cast<std::size_t>(nodes.upper_bound(ClampTime(position)) - nodes.begin());
}

float vol_evol::GetInterpolatedValueInternal(long long& position) {
    const std::size_t n = nodes.size();
    if (cursor_ > n ||
        (cursor_ > 0 && (nodes.begin() + static_cast<std::ptrdiff_t>(cursor_ - 1))->first > position)) {
        RepositionAutomation(position);
    }
    while (cursor_ < n && (nodes.begin() + static_cast<std::ptrdiff_t>(cursor_))->first <= position) {
        ++cursor_;
    }
    return ValueAt(nodes.begin() + static_cast<std::ptrdiff_t>(cursor_), position);
}

void vol_evol::DeleteNodes(float value, long long from, long long to, bool keepEdges) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const bool hadTwo = nodes.size() >= 2;
    nodes.erase_if([from, to](const EnvelopeNode& n) { return from <= n.first && n.first < to; });
    if (keepEdges && hadTwo) {
        nodes.insert_or_assign(ClampTime(from), vol_evol_data(value));
        nodes.insert_or_assign(ClampTime(to), vol_evol_data(value));
    }
    SanityCheck(value);
}

void vol_evol::DeleteNodes(const TimeUnitSpan& span) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const float startValue = Valore_offline(span.start);
    const float endValue = Valore_offline(span.end);
    const bool hadTwo = nodes.size() >= 2;
    nodes.erase_if([&span](const EnvelopeNode& n) { return span.start <= n.first && n.first < span.end; });
    if (hadTwo) {
        nodes.insert_or_assign(ClampTime(span.start), vol_evol_data(startValue));
        nodes.insert_or_assign(ClampTime(span.end), vol_evol_data(endValue));
    }
    SanityCheck(startValue);
}

void vol_evol::ShiftByFactor(double factor) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    NodeMap moved;
    moved.reserve(nodes.size());
    for (const EnvelopeNode& n : nodes) {
        long long t = n.first;
        if (t > 0) {
            const double scaled = std::floor(static_cast<double>(t) * factor + 0.5);
            t = scaled >= 2147483647.0 ? 2147483647ll : scaled <= 0.0 ? 0 : static_cast<long long>(scaled);
        }
        moved.insert_or_assign(static_cast<int>(t), n.second);
    }
    nodes = std::move(moved);
    cursor_ = 0;
    SanityCheck(1.0f);
}

void vol_evol::ShiftBySamples(long long delta) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    NodeMap moved;
    moved.reserve(nodes.size());
    for (const EnvelopeNode& n : nodes) {
        moved.insert_or_assign(ClampTime(static_cast<long long>(n.first) + delta), n.second);
    }
    nodes = std::move(moved);
    cursor_ = 0;
}

void vol_evol::sposta_nodi_evoluzione(int from, int to, int delta) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    NodeMap moved;
    moved.reserve(nodes.size());
    std::vector<EnvelopeNode> shifted;
    for (const EnvelopeNode& n : nodes) {
        if (n.first >= from && (to == -1 || n.first <= to)) {
            shifted.emplace_back(ClampTime(static_cast<long long>(n.first) + delta), n.second);
        } else {
            moved.insert_or_assign(n.first, n.second);
        }
    }
    // Moved nodes take the place of nodes they land on.
    for (const EnvelopeNode& n : shifted) {
        moved.insert_or_assign(n.first, n.second);
    }
    nodes = std::move(moved);
    cursor_ = 0;
}

vol_evol vol_evol::MultiplyByEnvelope(vol_evol& other) {
    return MultiplyByEnvelope(*this, other);
}

vol_evol vol_evol::MultiplyByEnvelope(vol_evol& a, vol_evol& b) {
    std::scoped_lock guard(a.lock_, b.lock_);
    vol_evol product(false);
    product.isPan = a.isPan;
    std::vector<int> times;
    times.reserve(a.size() + b.size());
    for (const EnvelopeNode& n : a.nodes) {
        times.push_back(n.first);
    }
    for (const EnvelopeNode& n : b.nodes) {
        times.push_back(n.first);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    auto modeAt = [](const vol_evol& e, int t) {
        auto it = e.nodes.upper_bound(t);
        return it == e.nodes.begin() ? Mode(EnveloperIntepolation::hold) : (it - 1)->second.interpolation;
    };
    const std::int32_t holdMode = Mode(EnveloperIntepolation::hold);
    product.nodes.reserve(times.size());
    for (int t : times) {
        vol_evol_data data(a.Valore_offline(t) * b.Valore_offline(t), Mode(EnveloperIntepolation::linear));
        if (modeAt(a, t) == holdMode && modeAt(b, t) == holdMode) {
            data.interpolation = holdMode;
        }
        product.nodes.insert_or_assign(t, data);
    }
    return product;
}

vol_evol vol_evol::LinearizeEvol(int step) const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    step = std::max(step, 1);
    vol_evol out(false);
    out.isPan = isPan;
    out.defaultInterpolation = Mode(EnveloperIntepolation::linear);
    out.flags = flags;
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        vol_evol_data data = it->second;
        const std::int32_t mode = data.interpolation;
        const bool straight =
            mode == Mode(EnveloperIntepolation::linear) || mode == Mode(EnveloperIntepolation::hold);
        if (!straight) {
            data.interpolation = Mode(EnveloperIntepolation::linear);
        }
        out.nodes.insert_or_assign(it->first, data);
        auto next = it + 1;
        if (straight || next == nodes.end()) {
            continue;
        }
        for (long long t = static_cast<long long>(it->first) + step; t < next->first; t += step) {
            out.nodes.insert_or_assign(static_cast<int>(t),
                                       vol_evol_data(ValueAt(next, t), Mode(EnveloperIntepolation::linear)));
        }
    }
    return out;
}

void vol_evol::select(long long from, long long to) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (EnvelopeNode& n : nodes) {
        if (from <= n.first && n.first < to) {
            n.second.selected = true;
        }
    }
}

void vol_evol::select_reset() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (EnvelopeNode& n : nodes) {
        n.second.selected = false;
    }
}

bool vol_evol::AnySelected() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return std::any_of(nodes.begin(), nodes.end(), [](const EnvelopeNode& n) { return n.second.selected; });
}

bool vol_evol::OnlyOneNodeSelected() const {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return std::count_if(nodes.begin(), nodes.end(),
                         [](const EnvelopeNode& n) { return n.second.selected; }) == 1;
}

bool vol_evol::cancella_selected() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const std::size_t before = nodes.size();
    nodes.erase_if([](const EnvelopeNode& n) { return n.second.selected && n.first > 0; });
    cursor_ = 0;
    return nodes.size() != before;
}

void vol_evol::DeleteNodeNear(long long time) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (nodes.empty()) {
        return;
    }
    auto after = nodes.lower_bound(ClampTime(time));
    NodeMap::iterator victim;
    if (after == nodes.end()) {
        victim = after - 1;
    } else if (after == nodes.begin() || after->first == time) {
        victim = after;
    } else {
        const auto before = after - 1;
        victim = (time - before->first) < (after->first - time) ? before : after;
    }
    nodes.erase(victim);
    cursor_ = 0;
    SanityCheck(isPan ? 0.0f : 1.0f);
}

vol_evolSafe::vol_evolSafe(bool pan, EnveloperIntepolation interpolation) : envelope_(false) {
    envelope_.isPan = pan;
    envelope_.nodes.insert_or_assign(0, vol_evol_data(1.0f, Mode(interpolation)));
}

void SerializeEnvelope(BrixFiles::CFileBase* file, const vol_evol* envelope, unsigned version) {
    if (!envelope) {
        throw QuendraException("No envelope to save");
    }
    if (version < 1 || version > kEnvelopeFormatCurrent) {
        throw QuendraException("Unsupported envelope version");
    }
    std::lock_guard<std::recursive_mutex> guard(envelope->GetLock());
    if (version >= 2) {
        file->WriteData(static_cast<std::int32_t>(version));
        file->WriteData(static_cast<std::int32_t>(envelope->isPan ? 1 : 0));
    }
    file->WriteData(static_cast<std::int32_t>(envelope->nodes.size()));
    for (const EnvelopeNode& n : envelope->nodes) {
        file->WriteData(static_cast<std::int32_t>(n.first));
        file->WriteData(n.second.value);
        if (version >= 2) {
            file->WriteData(n.second.interpolation);
            file->WriteData(n.second.tension);
            file->WriteData(n.second.angle);
        }
    }
    if (version >= 3) {
        file->WriteData(envelope->flags);
        file->WriteData(envelope->defaultInterpolation);
        for (const EnvelopeNode& n : envelope->nodes) {
            file->WriteData(n.second.relativeFrequency);
            file->WriteData(n.second.absoluteFrequency);
        }
    }
}

namespace {

void ReadEnvelope(BrixFiles::CFileBase* file, vol_evol* envelope, bool oldLayout) {
    std::int32_t version = 1;
    std::int32_t panMarker = envelope->isPan ? 1 : 0;
    if (!oldLayout) {
        file->ReadData(version);
        file->ReadData(panMarker);
        if (version < 1 || version > static_cast<std::int32_t>(kEnvelopeFormatCurrent)) {
            throw QuendraException("Damaged envelope data: unknown version");
        }
    }
    std::int32_t count = 0;
    file->ReadData(count);
    if (count < 0) {
        throw QuendraException("Damaged envelope data: bad node count");
    }
    // Nodes are read one by one, so a damaged count runs into the end of the
    // data (a read error) before it can ask for more memory than the data holds.
    std::vector<EnvelopeNode> read;
    read.reserve(static_cast<std::size_t>(std::min(count, 65536)));
    for (std::int32_t i = 0; i < count; ++i) {
        EnvelopeNode& n = read.emplace_back();
        std::int32_t time = 0;
        file->ReadData(time);
        n.first = time;
        file->ReadData(n.second.value);
        if (version >= 2) {
            file->ReadData(n.second.interpolation);
            file->ReadData(n.second.tension);
            file->ReadData(n.second.angle);
            if (n.second.interpolation < 0 || n.second.interpolation >= kEnvelopeInterpolationCount) {
                throw QuendraException("Damaged envelope data: unknown interpolation");
            }
        }
        if (!std::isfinite(n.second.value)) {
            throw QuendraException("Damaged envelope data: value is not a number");
        }
    }
    std::int32_t flags = envelope->flags;
    std::int32_t defaultMode = envelope->defaultInterpolation;
    if (version >= 3) {
        file->ReadData(flags);
        file->ReadData(defaultMode);
        for (EnvelopeNode& n : read) {
            file->ReadData(n.second.relativeFrequency);
            file->ReadData(n.second.absoluteFrequency);
        }
    }
    vol_evol::NodeMap nodes;
    nodes.reserve(read.size());
    for (const EnvelopeNode& n : read) {
        nodes.insert_or_assign(n.first, n.second);
    }
    std::lock_guard<std::recursive_mutex> guard(envelope->GetLock());
    envelope->nodes = std::move(nodes);
    envelope->isPan = panMarker != 0;
    envelope->flags = flags;
    envelope->defaultInterpolation = defaultMode;
    envelope->RepositionAutomation(0);
}

} // namespace

void DeSerializeEnvelope(BrixFiles::CFileBase* file, vol_evol* envelope, bool oldLayout) {
    if (!envelope || !file) {
        throw QuendraException("No envelope to load");
    }
    try {
        ReadEnvelope(file, envelope, oldLayout);
    } catch (const QuendraException& e) {
        if (e.GetMessage().rfind("Damaged", 0) == 0) {
            throw;
        }
        throw QuendraException("Damaged envelope data: " + e.GetMessage());
    }
}
