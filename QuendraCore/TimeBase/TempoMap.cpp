#include "QuendraCore/TimeBase/TempoMap.h"

#include "QuendraCore/TimeBase/TimeConversion.h"

#include <algorithm>
#include <cstdio>
#include <limits>

using namespace Quendra::TimeConversion;

namespace {

constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

bool ValidDenominator(std::int32_t den) {
    return den >= 1 && den <= 64 && (den & (den - 1)) == 0;
}

std::int64_t CeilDiv(__int128 a, __int128 b) {
    __int128 q = a / b;
    if ((a % b != 0) && ((a > 0) == (b > 0))) {
        ++q;
    }
    return static_cast<std::int64_t>(q);
}

} // namespace

bool MBT::operator<=(const MBT& o) const {
    return !(o < *this);
}

bool MBT::operator<(const MBT& o) const {
    if (measure != o.measure) {
        return measure < o.measure;
    }
    if (beat != o.beat) {
        return beat < o.beat;
    }
    return tick < o.tick;
}

std::int64_t MBT::ToTicks() const {
    return mbt_to_ticks(*this, GetTempoMap());
}

std::int64_t MBT::ToTicks(tempo_map& map) const {
    return mbt_to_ticks(*this, map);
}

std::string MBT::ToString() const {
    char text[48];
    const int t = static_cast<int>(static_cast<std::int64_t>(tick) % 1000);
    std::snprintf(text, sizeof text, "%d:%d:%03d", static_cast<int>(measure), static_cast<int>(beat),
                  t < 0 ? -t : t);
    return text;
}

MBT operator+(const MBT& a, const MBT& b) {
    tempo_map& map = GetTempoMap();
    return ticks_to_mbt(mbt_to_ticks(a, map) + mbt_to_ticks(b, map), map);
}

MBT operator-(const MBT& a, const MBT& b) {
    tempo_map& map = GetTempoMap();
    return ticks_to_mbt(mbt_to_ticks(a, map) - mbt_to_ticks(b, map), map);
}

TempoChange TempoChange::MakeTempo(const MBT& at, std::int32_t tempo1000) {
    TempoChange change;
    change.kind = Tempo;
    change.position = at;
    change.tempo = tempo1000;
    return change;
}

TempoChange TempoChange::MakeMeter(const MBT& at, std::int32_t num, std::int32_t den) {
    TempoChange change;
    change.kind = Meter;
    change.position = at;
    change.numerator = num;
    change.denominator = den;
    return change;
}

bool TempoChange::operator<(const TempoChange& o) const {
    if (position != o.position) {
        return position < o.position;
    }
    return IsMeter() && !o.IsMeter();
}

bool TempoChange::operator==(const TempoChange& o) const {
    return kind == o.kind && position == o.position && tempo == o.tempo && reserved == o.reserved &&
           numerator == o.numerator && denominator == o.denominator;
}

std::string TempoChange::bpm_stringa() const {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", tempo / 1000.0);
    return text;
}

void tempo_map::SetDefaults() {
    clear();
    push_back(TempoChange::MakeMeter(MBT(1, 1, 0), 4, 4));
    push_back(TempoChange::MakeTempo(MBT(1, 1, 0), kDefaultTempo));
    InvalidateCache();
}

void tempo_map::sort() {
    std::stable_sort(begin(), end());
    InvalidateCache();
}

void tempo_map::sanity_check() {
    for (TempoChange& change : *this) {
        if (change.position < MBT(1, 1, 0)) {
            change.position = MBT(1, 1, 0);
        }
        if (change.IsMeter()) {
            change.kind = TempoChange::Meter;
            change.position.beat = 1;
            change.position.tick = 0;
            if (change.numerator < 1) {
                change.numerator = 4;
            }
            if (!ValidDenominator(change.denominator)) {
                change.denominator = 4;
            }
        }
    }
    erase(std::remove_if(begin(), end(), [](const TempoChange& c) { return c.IsTempo() && c.tempo <= 0; }),
          end());
    std::stable_sort(begin(), end());
    // Of several entries of one kind at one position the last (newest) wins.
    tempo_map kept;
    kept.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) {
        const TempoChange& c = (*this)[i];
        bool superseded = false;
        for (std::size_t j = i + 1; j < size() && (*this)[j].position == c.position; ++j) {
            superseded = superseded || (*this)[j].kind == c.kind;
        }
        if (!superseded) {
            kept.push_back(c);
        }
    }
    const bool hasMeter = !kept.empty() && kept.front().IsMeter() && kept.front().position == MBT(1, 1, 0);
    const bool hasTempo = std::any_of(kept.begin(), kept.end(), [](const TempoChange& c) {
        return c.IsTempo() && c.position == MBT(1, 1, 0);
    });
    if (!hasMeter) {
        kept.insert(kept.begin(), TempoChange::MakeMeter(MBT(1, 1, 0), 4, 4));
    }
    if (!hasTempo) {
        // The first tempo of the song also rules its start.
        auto first = std::find_if(kept.begin(), kept.end(), [](const TempoChange& c) { return c.IsTempo(); });
        const std::int32_t tempo = first != kept.end() ? first->tempo : kDefaultTempo;
        kept.insert(kept.begin() + 1, TempoChange::MakeTempo(MBT(1, 1, 0), tempo));
    }
    std::vector<TempoChange>::swap(kept);
    InvalidateCache();
}

const std::vector<tempo_map::MeterSegment>& tempo_map::Meters(std::int32_t tpq) {
    tpq = std::max<std::int32_t>(tpq, 2);
    if (cacheSize_ == size() && cacheTpq_ == tpq) {
        return meters_;
    }
    meters_.clear();
    auto make = [tpq](std::int64_t tick, std::int32_t measure, std::int32_t num, std::int32_t den,
                      std::size_t entry) {
        num = std::max<std::int32_t>(num, 1);
        den = ValidDenominator(den) ? den : 4;
        const std::int64_t beat = std::max<std::int64_t>(static_cast<std::int64_t>(tpq) * 4 / den, 1);
        return MeterSegment{tick, measure, num, den, beat, beat * num, entry};
    };
    meters_.push_back(make(0, 1, 4, 4, kNoEntry));
    for (std::size_t i = 0; i < size(); ++i) {
        const TempoChange& c = (*this)[i];
        if (!c.IsMeter()) {
            continue;
        }
        // A meter rules from the start of its measure.
        const std::int32_t measure = std::max<std::int32_t>(c.position.measure, 1);
        MeterSegment& last = meters_.back();
        if (measure < last.measure) {
            continue; // out of order: the map is not sorted
        }
        const std::int64_t tick =
            last.tick + static_cast<std::int64_t>(measure - last.measure) * last.measureTicks;
        if (measure == last.measure) {
            last = make(last.tick, measure, c.numerator, c.denominator, i);
        } else {
            meters_.push_back(make(tick, measure, c.numerator, c.denominator, i));
        }
    }
    cacheSize_ = size();
    cacheTpq_ = tpq;
    temposValid_ = false;
    return meters_;
}

const std::vector<tempo_map::TempoSegment>& tempo_map::Tempos(std::int32_t tpq, std::int32_t rate) {
    tpq = std::max<std::int32_t>(tpq, 2);
    rate = std::max<std::int32_t>(rate, 1);
    Meters(tpq);
    if (temposValid_ && cacheRate_ == rate) {
        return tempos_;
    }
    tempos_.clear();
    tempos_.push_back(TempoSegment{0, 0, kDefaultTempo, kNoEntry});
    for (std::size_t i = 0; i < size(); ++i) {
        const TempoChange& c = (*this)[i];
        if (!c.IsTempo() || c.tempo <= 0) {
            continue;
        }
        const std::int64_t tick = std::max<std::int64_t>(mbt_to_ticks(c.position, *this), 0);
        TempoSegment& last = tempos_.back();
        if (tick < last.tick) {
            continue; // out of order: the map is not sorted
        }
        if (tick == last.tick) {
            last.tempo = c.tempo;
            last.entry = i;
            continue;
        }
        const __int128 num = static_cast<__int128>(rate) * 60000;
        const __int128 den = static_cast<__int128>(last.tempo) * tpq;
        const std::int64_t sample = last.sample + CeilDiv((tick - last.tick) * num, den);
        tempos_.push_back(TempoSegment{tick, sample, c.tempo, i});
    }
    cacheRate_ = rate;
    temposValid_ = true;
    return tempos_;
}

void tempo_map::ShiftTempoMap(std::int64_t offset, tempo_map& out) {
    const std::int32_t rate = SampleRate();
    const std::int32_t tpq = TicksPerQuarter();
    // What rules at the new start (old sample -offset) becomes the initial state.
    _measure_status status;
    tempo_map::iterator tempoAt = end();
    tempo_map::iterator meterAt = end();
    samples_to_mbt(-offset, status, rate, &tempoAt, &meterAt, *this);
    const std::int32_t initialTempo = tempoAt != end() ? tempoAt->tempo : kDefaultTempo;

    out.clear();
    out.push_back(TempoChange::MakeMeter(MBT(1, 1, 0), status.numerator, status.denominator));
    out.push_back(TempoChange::MakeTempo(MBT(1, 1, 0), initialTempo));
    const std::vector<TempoSegment> tempos = Tempos(tpq, rate);
    const std::vector<MeterSegment> meters = Meters(tpq);
    // Merge both change lists by old sample position.
    struct Moved {
        std::int64_t sample;
        TempoChange change;
    };
    std::vector<Moved> moved;
    for (const TempoSegment& t : tempos) {
        if (t.entry != kNoEntry && t.sample > -offset) {
            moved.push_back({t.sample + offset, (*this)[t.entry]});
        }
    }
    for (const MeterSegment& m : meters) {
        if (m.entry == kNoEntry) {
            continue;
        }
        const std::int64_t sample = ticks_to_samples(m.tick, rate, *this);
        if (sample > -offset) {
            moved.push_back({sample + offset, (*this)[m.entry]});
        }
    }
    std::stable_sort(moved.begin(), moved.end(), [](const Moved& a, const Moved& b) {
        return a.sample < b.sample || (a.sample == b.sample && a.change.IsMeter() && !b.change.IsMeter());
    });
    std::int32_t tempoInForce = initialTempo;
    std::int32_t numInForce = status.numerator;
    std::int32_t denInForce = status.denominator;
    for (const Moved& m : moved) {
        TempoChange change = m.change;
        // A change that restates what already rules is left out.
        if (change.IsTempo() ? change.tempo == tempoInForce
                             : change.numerator == numInForce && change.denominator == denInForce) {
            continue;
        }
        if (change.IsTempo()) {
            tempoInForce = change.tempo;
        } else {
            numInForce = change.numerator;
            denInForce = change.denominator;
        }
        change.position = samples_to_mbt(m.sample, rate, out);
        if (change.IsMeter() && (change.position.beat != 1 || change.position.tick != 0)) {
            change.position = MBT(change.position.measure + 1, 1, 0);
        }
        out.push_back(change);
    }
    out.sanity_check();
}
