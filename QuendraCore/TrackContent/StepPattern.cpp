#include "QuendraCore/TrackContent/StepPattern.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/TimeBase/TimeConversion.h"
#include "QuendraCore/TrackContent/MidiEvents.h"
#include "QuendraCore/TrackContent/SavedForm.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Quendra {

// ------------------------------------------------------------------ scales

namespace {

std::vector<int> FullScale(const std::vector<int>& intervals) {
    std::vector<int> notes;
    int note = 0;
    for (std::size_t i = 0; note < 128; ++i) {
        notes.push_back(note);
        note += intervals[i % intervals.size()];
    }
    return notes;
}

const std::vector<int>& FullScaleOf(int mode) {
    static const std::vector<int> chromatic = [] {
        std::vector<int> all(128);
        for (int i = 0; i < 128; ++i) {
            all[static_cast<std::size_t>(i)] = i;
        }
        return all;
    }();
    static const std::vector<int> major = FullScale({2, 2, 1, 2, 2, 2, 1});
    static const std::vector<int> minor = FullScale({2, 1, 2, 2, 1, 2, 2});
    static const std::vector<int> pentatonicMajor = FullScale({2, 2, 3, 2, 3});
    static const std::vector<int> pentatonicMinor = FullScale({3, 2, 2, 3, 2});
    static const std::vector<int> drums = {36, 37, 38, 42, 43, 45, 46, 48, 49, 51, 53, 55};
    static const std::vector<int> none;
    switch (mode) {
    case ScaleChromatic:
        return chromatic;
    case ScaleMajor:
        return major;
    case ScaleMinor:
        return minor;
    case ScalePentatonicMajor:
        return pentatonicMajor;
    case ScalePentatonicMinor:
        return pentatonicMinor;
    case ScaleDrums:
        return drums;
    default:
        return none;
    }
}

} // namespace

namespace MusicScaleGenerator {

std::vector<int> GetScale(const ScaleInfo& info) {
    std::vector<int> scale = FullScaleOf(info.mode);
    if (info.mode != ScaleChromatic && info.root != 0) {
        for (int& note : scale) {
            note += info.root;
        }
    }
    return scale;
}

int GetNextNote(int note, const ScaleInfo& info, bool down) {
    const std::vector<int> scale = GetScale(info);
    if (scale.empty()) {
        return -1;
    }
    if (!down) {
        const auto above = std::upper_bound(scale.begin(), scale.end(), note);
        return above == scale.end() ? scale.front() : *above;
    }
    if (note <= scale.front()) {
        return scale.front();
    }
    const auto below = std::lower_bound(scale.begin(), scale.end(), note);
    return *(below - 1);
}

std::vector<std::uint32_t> CreatePitchList(int startNote, const ScaleInfo& info, int count) {
    const std::vector<int> scale = GetScale(info);
    std::vector<std::uint32_t> list;
    for (int note : scale) {
        if (static_cast<int>(list.size()) >= count) {
            return list;
        }
        if (note >= startNote) {
            list.push_back(static_cast<std::uint32_t>(note));
        }
    }
    for (std::size_t i = 0; static_cast<int>(list.size()) < count && i < scale.size(); ++i) {
        const int highest = list.empty() ? startNote - 1 : static_cast<int>(list.back());
        const int candidate = scale[i] > highest ? scale[i] : highest + 1;
        list.push_back(static_cast<std::uint32_t>(candidate));
    }
    return list;
}

void ShiftPitchList(std::vector<std::uint32_t>& list, bool up, int n, const ScaleInfo& info) {
    for (int i = 0; i < n && !list.empty(); ++i) {
        if (up) {
            const std::uint32_t from =
                info.pitchListEdited ? list.back() : *std::max_element(list.begin(), list.end());
            list.push_back(static_cast<std::uint32_t>(GetNextNote(static_cast<int>(from), info, false)));
            list.erase(info.pitchListEdited ? list.begin() : std::min_element(list.begin(), list.end() - 1));
        } else {
            const std::uint32_t from =
                info.pitchListEdited ? list.front() : *std::min_element(list.begin(), list.end());
            list.insert(list.begin(),
                        static_cast<std::uint32_t>(GetNextNote(static_cast<int>(from), info, true)));
            list.erase(info.pitchListEdited ? list.end() - 1
                                            : std::max_element(list.begin() + 1, list.end()));
        }
    }
}

std::string GetNameBaseNoteAtIndex(int index) {
    static const char* const kNames[] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};
    return index >= 0 && index < 12 ? kNames[index] : "";
}

std::string GetScaleModeName(int mode, bool longName) {
    static const char* const kLong[] = {"Chromatic",        "Major", "Minor", "Pentatonic Major",
                                        "Pentatonic Minor", "Drums"};
    static const char* const kShort[] = {"Chromatic", "Maj", "Min", "P Maj", "P Min", "Drums"};
    if (mode < 0 || mode > 5) {
        return "";
    }
    return longName ? kLong[mode] : kShort[mode];
}

std::string GetScaleName(const ScaleInfo& info) {
    if (info.mode == ScaleChromatic || info.mode == ScaleDrums) {
        return GetScaleModeName(info.mode, false);
    }
    return GetNameBaseNoteAtIndex(info.root) + " " + GetScaleModeName(info.mode, false);
}

} // namespace MusicScaleGenerator

// ------------------------------------------------------------------ colours

namespace {

std::uint32_t ToARGB(double h, double s, double v, double a) {
    const auto channel = [](double x) { return static_cast<std::uint32_t>(std::clamp(x, 0.0, 1.0) * 255.0); };
    double r = v;
    double g = v;
    double b = v;
    if (s > 0.0) {
        h = h - std::floor(h);
        const int sector = static_cast<int>(std::floor(h * 6.0));
        const double f = h * 6.0 - sector;
        const double p = v * (1.0 - s);
        const double q = v * (1.0 - s * f);
        const double t = v * (1.0 - s * (1.0 - f));
        switch (sector) {
        case 0:
            r = v;
            g = t;
            b = p;
            break;
        case 1:
            r = q;
            g = v;
            b = p;
            break;
        case 2:
            r = p;
            g = v;
            b = t;
            break;
        case 3:
            r = p;
            g = q;
            b = v;
            break;
        case 4:
            r = t;
            g = p;
            b = v;
            break;
        default:
            r = v;
            g = p;
            b = q;
            break;
        }
    }
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

double HueOf(std::uint32_t argb) {
    const double r = ((argb >> 16) & 0xFF) / 255.0;
    const double g = ((argb >> 8) & 0xFF) / 255.0;
    const double b = (argb & 0xFF) / 255.0;
    const double hi = std::max({r, g, b});
    const double lo = std::min({r, g, b});
    if (hi <= 0.0 || hi == lo) {
        return 0.0;
    }
    const double d = hi - lo;
    double h = hi == r ? (g - b) / d : (hi == g ? 2.0 + (b - r) / d : 4.0 + (r - g) / d);
    h /= 6.0;
    return h < 0.0 ? h + 1.0 : h;
}

std::mutex colourLock;

} // namespace

std::uint32_t AcquireRandomColorForPattern() {
    std::lock_guard<std::mutex> guard(colourLock);
    static double hue = [] {
        std::mt19937 seeded(std::random_device{}());
        return std::uniform_real_distribution<double>(0.0, 1.0)(seeded);
    }();
    const std::uint32_t colour = ToARGB(hue, 0.5, 0.6, 1.0);
    hue += 0.177915;
    if (hue >= 1.0) {
        hue -= 1.0;
    }
    return colour;
}

// ------------------------------------------------------------ note lengths

const std::vector<StepDuration>& NoteDurationList::GetList() {
    static const std::vector<StepDuration> list = {{1, 8}, {1, 7}, {1, 6}, {1, 5}, {1, 4},
                                                   {1, 3}, {1, 2}, {1, 1}, {2, 1}, {3, 1},
                                                   {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}};
    return list;
}

StepDuration NoteDurationList::RoundToNearest(double ratio) {
    const auto& list = GetList();
    if (list.empty()) {
        return {1, 1};
    }
    StepDuration best = list.front();
    for (const StepDuration& entry : list) {
        if (std::fabs(entry.Ratio() - ratio) < std::fabs(best.Ratio() - ratio)) {
            best = entry;
        }
    }
    return best;
}

// ----------------------------------------------------------------- pattern

std::int64_t StepPattern::lastGeneratedId = 0;
bool StepPattern::dontAddNoteOffOffset = false;

StepPattern::StepPattern() {
    Init(16, 16, 2, 50, 60);
}

StepPattern::StepPattern(int steps, std::uint32_t stepBeatUnit, StepBeatMode mode, int low, int high,
                         bool drums) {
    Init(steps, stepBeatUnit, mode, low, high);
    if (drums) {
        scaleInfo_.mode = ScaleDrums;
    }
}

void StepPattern::Init(int steps, std::uint32_t stepBeatUnit, StepBeatMode mode, int low, int high) {
    stepBeatUnit_ = stepBeatUnit;
    stepBeatMode_ = mode;
    legacyTiming_ = 0;
    grid_.SetSize(steps, grid_.GetHeight());
    SetPitchRange(low, high);
    StepVal fresh;
    fresh.factor = 1.0f;
    fresh.duration = {1, 1};
    grid_.Clear(fresh);
    globalStepDuration_ = 1.0f;
    id_ = ++lastGeneratedId;
    name_ = "Pattern " + std::to_string(id_);
    colour_ = AcquireRandomColorForPattern();
}

std::shared_ptr<StepPattern> StepPattern::Duplicate() const {
    auto copy = std::make_shared<StepPattern>();
    const std::int64_t freshId = copy->id_;
    *copy = *this;
    copy->id_ = freshId;
    copy->colour_ = ToARGB(HueOf(colour_) + 0.05, 0.5, 0.6, ((colour_ >> 24) & 0xFF) / 255.0);
    return copy;
}

bool StepPattern::IsSame(const StepPattern& o) const {
    if (name_ != o.name_ || colour_ != o.colour_ || stepBeatUnit_ != o.stepBeatUnit_ ||
        stepBeatMode_ != o.stepBeatMode_ || globalStepDuration_ != o.globalStepDuration_ ||
        swing_ != o.swing_ || scaleInfo_.mode != o.scaleInfo_.mode || scaleInfo_.root != o.scaleInfo_.root ||
        scaleInfo_.pitchListEdited != o.scaleInfo_.pitchListEdited ||
        customPitchNames_ != o.customPitchNames_ || GetNumLines() != o.GetNumLines() ||
        GetNumSteps() != o.GetNumSteps()) {
        return false;
    }
    for (int r = 0; r < GetNumLines(); ++r) {
        for (int s = 0; s < GetNumSteps(); ++s) {
            const StepVal& a = grid_.At(r, s);
            const StepVal& b = o.grid_.At(r, s);
            if (a.active != b.active || a.note != b.note || a.velocity != b.velocity ||
                a.factor != b.factor || a.rowVolume != b.rowVolume || !(a.duration == b.duration)) {
                return false;
            }
        }
    }
    return true;
}

void StepPattern::SetNumSteps(int steps) {
    grid_.SetSize(steps, grid_.GetHeight());
    legacyTiming_ = 0;
}

void StepPattern::SetPitchRange(int a, int b) {
    const int low = std::min(a, b);
    const int high = std::max(a, b);
    pitchList_.clear();
    for (int p = low; p <= high; ++p) {
        pitchList_.push_back(static_cast<std::uint32_t>(p));
    }
    grid_.SetHeight(static_cast<int>(pitchList_.size()));
}

int StepPattern::GetPitchAtIndex(int i) const {
    return i >= 0 && i < static_cast<int>(pitchList_.size())
               ? static_cast<int>(pitchList_[static_cast<std::size_t>(i)])
               : -1;
}

void StepPattern::SetPitchAtIndex(std::uint32_t pitch, int i) {
    if (i < 0 || i >= static_cast<int>(pitchList_.size())) {
        return;
    }
    if (pitchList_[static_cast<std::size_t>(i)] != pitch) {
        pitchList_[static_cast<std::size_t>(i)] = pitch;
        scaleInfo_.pitchListEdited = true;
    }
}

bool StepPattern::AddPitchListRow(bool resizeGrid) {
    if (pitchList_.size() >= 256 || (!pitchList_.empty() && pitchList_.back() > 126)) {
        return false;
    }
    int note = pitchList_.empty() ? 30 : static_cast<int>(pitchList_.back());
    for (int tries = 0; tries < 127; ++tries) {
        note = MusicScaleGenerator::GetNextNote(note, scaleInfo_, false);
        if (std::find(pitchList_.begin(), pitchList_.end(), static_cast<std::uint32_t>(note)) ==
            pitchList_.end()) {
            pitchList_.push_back(static_cast<std::uint32_t>(note));
            if (resizeGrid) {
                grid_.SetHeight(static_cast<int>(pitchList_.size()));
            }
            return true;
        }
    }
    return false;
}

bool StepPattern::RemovePitchListRow(bool resizeGrid) {
    if (pitchList_.size() <= 4) {
        return false;
    }
    pitchList_.pop_back();
    if (resizeGrid) {
        grid_.SetHeight(static_cast<int>(pitchList_.size()));
    }
    return true;
}

void StepPattern::SetPitchListRowsNumber(int rows) {
    while (static_cast<int>(pitchList_.size()) < rows && AddPitchListRow(false)) {
    }
    while (static_cast<int>(pitchList_.size()) > rows && RemovePitchListRow(false)) {
    }
    grid_.SetHeight(static_cast<int>(pitchList_.size()));
}

void StepPattern::SetPitchListSaveSteps(const std::vector<std::uint32_t>& list) {
    const std::vector<std::uint32_t> old = pitchList_;
    const Grid<StepVal> before = grid_;
    grid_.SetHeight(static_cast<int>(list.size()));
    for (int i = 0; i < static_cast<int>(list.size()); ++i) {
        const auto found = std::find(old.begin(), old.end(), list[static_cast<std::size_t>(i)]);
        if (found != old.end()) {
            const int j = static_cast<int>(found - old.begin());
            if (j == i || j >= static_cast<int>(list.size())) {
                continue;
            }
            for (int s = 0; s < grid_.GetWidth(); ++s) {
                grid_.At(i, s) = before.At(j, s);
            }
        } else {
            for (int s = 0; s < grid_.GetWidth(); ++s) {
                ResetStep(i, s);
            }
        }
    }
    pitchList_ = list;
}

void StepPattern::SetScale(const ScaleInfo& info, int startNote, int rows) {
    scaleInfo_ = info;
    const auto list = MusicScaleGenerator::CreatePitchList(startNote, info, rows);
    scaleInfo_.pitchListEdited = false;
    SetPitchListSaveSteps(list);
}

void StepPattern::ShiftPitchList(int n) {
    if (n != 0) {
        MusicScaleGenerator::ShiftPitchList(pitchList_, n >= 0, std::abs(n), scaleInfo_);
    }
}

std::string StepPattern::GetCustomPitchName(std::uint32_t note) const {
    const auto found = customPitchNames_.find(note);
    return found == customPitchNames_.end() ? std::string() : found->second;
}

void StepPattern::SetCustomPitchName(std::uint32_t note, const std::string& name) {
    if (name.empty()) {
        customPitchNames_.erase(note);
    } else {
        customPitchNames_[note] = name;
    }
}

StepVal StepPattern::Get(int row, int step) const {
    if (!grid_.Valid(row, step)) {
        StepVal none;
        none.velocity = 0;
        none.rowVolume = 0;
        none.duration = {0, 1};
        return none;
    }
    StepVal value = grid_.At(row, step);
    value.note = GetPitchAtIndex(row);
    if (value.duration.den == 0 || value.duration.Ratio() == 0.0) {
        value.duration = {1, 1};
    }
    return value;
}

bool StepPattern::SetActive(int row, int step, bool on) {
    if (!grid_.Valid(row, step)) {
        return false;
    }
    grid_.At(row, step).active = on;
    if (on) {
        const StepVal value = grid_.At(row, step);
        SetDuration(row, step, value.duration);
        SetStepOffset(row, step, value.offset);
    }
    return true;
}

bool StepPattern::SetVelocity(int row, int step, std::uint16_t velocity) {
    if (!grid_.Valid(row, step)) {
        return false;
    }
    grid_.At(row, step).velocity = velocity;
    return true;
}

bool StepPattern::ResetStep(int row, int step) {
    if (!grid_.Valid(row, step)) {
        return false;
    }
    StepVal& value = grid_.At(row, step);
    value.active = false;
    value.velocity = 100;
    value.duration = {1, 1};
    value.offset = 0;
    return true;
}

void StepPattern::SetRowVolume(int row, int volume, bool apply) {
    if (row < 0 || row >= GetNumLines()) {
        return;
    }
    for (int s = 0; s < grid_.GetWidth(); ++s) {
        grid_.At(row, s).rowVolume = std::min(volume, 48);
    }
    applyRowVolumes_ = apply ? 1 : 0;
}

bool StepPattern::IsEmpty() const {
    for (int r = 0; r < GetNumLines(); ++r) {
        for (int s = 0; s < GetNumSteps(); ++s) {
            if (grid_.At(r, s).velocity != 0) {
                return false;
            }
        }
    }
    return true;
}

// ------------------------------------------------------------------ timing

namespace {

void MeterAtStart(std::int32_t& num, std::int32_t& den) {
    num = 4;
    den = bpm_n_tempo_at_sample(0, nullptr, &num, nullptr, Quendra::TimeConversion::SampleRate());
    if (den <= 0) {
        den = 4;
    }
    if (num <= 0) {
        num = 4;
    }
}

} // namespace

std::int64_t StepPattern::GetTicksPerStep(int ppq) const {
    std::int32_t num = 4;
    std::int32_t den = 4;
    MeterAtStart(num, den);
    const int tf = GetTupletFactor(stepBeatMode_);
    const int spb =
        std::max(1, static_cast<int>(static_cast<float>(num) / static_cast<float>(den) *
                                     static_cast<float>(stepBeatUnit_) * static_cast<float>(tf) * 0.5f));
    if (legacyTiming_ != 0) {
        return static_cast<std::int64_t>(static_cast<float>(ppq) * static_cast<float>(4 * num / den) /
                                         static_cast<float>(spb));
    }
    return static_cast<std::int32_t>((ppq * num * 4) / den) / spb;
}

bool StepPattern::SetStepBeatUnit(std::uint32_t unit, bool keepLength) {
    const std::uint32_t stored = std::min<std::uint32_t>(unit, 32);
    const std::uint32_t old = stepBeatUnit_;
    stepBeatUnit_ = stored;
    if (stored != old && keepLength) {
        RecalculateNumberOfSteps(stepBeatMode_, old, stepBeatMode_, stored);
    }
    return stored == unit;
}

void StepPattern::SetStepBeatMode(StepBeatMode mode, bool keepLength) {
    const StepBeatMode old = stepBeatMode_;
    stepBeatMode_ = mode;
    if (mode != old && keepLength) {
        RecalculateNumberOfSteps(old, stepBeatUnit_, mode, stepBeatUnit_);
    }
}

void StepPattern::RecalculateNumberOfSteps(StepBeatMode oldMode, std::uint32_t oldUnit, StepBeatMode newMode,
                                           std::uint32_t newUnit) {
    // Keep the pattern's musical length: steps x (1 / unit / tuplet factor).
    const double length =
        static_cast<double>(GetNumSteps()) / static_cast<double>(oldUnit) / GetTupletFactor(oldMode) * 2.0;
    const double stepLength = 1.0 / static_cast<double>(newUnit) / GetTupletFactor(newMode) * 2.0;
    const int steps = std::max(1, static_cast<int>(std::lround(length / stepLength)));
    SetNumSteps(steps);
}

float StepPattern::GetEffectiveSwing() const {
    if (stepBeatMode_ == 2) {
        return swing_;
    }
    return stepBeatMode_ == 10 ? 0.5f : 0.0f;
}

std::int64_t StepPattern::GetSwingNoteOnShift(int stepIndex, std::int64_t ticksPerStep, float swing) {
    return (stepIndex % 2 != 0 && swing != 0.0f)
               ? static_cast<std::int64_t>(static_cast<float>(ticksPerStep) * swing)
               : 0;
}

std::int64_t StepPattern::ApplySwingToNoteDuration(int stepIndex, std::int64_t ticksPerStep, float swing,
                                                   std::int64_t duration) {
    if (stepIndex % 2 == 0 && swing != 0.0f) {
        const std::int64_t longer =
            duration + static_cast<std::int64_t>(swing * static_cast<float>(ticksPerStep));
        return longer < 2 ? 1 : longer;
    }
    return duration;
}

// ----------------------------------------------------- durations, offsets

std::pair<int, std::int64_t> StepPattern::FindLowerTickBarrier(int row, int first, int last, int skipStep,
                                                               bool& examined) const {
    std::pair<int, std::int64_t> best{9999, 9999};
    if (last < first) {
        return best;
    }
    const std::int64_t tps = GetTicksPerStep(TimeConversion::TicksPerQuarter());
    const int steps = GetNumSteps();
    for (int c = first; c <= last; ++c) {
        if (c < 0 || c == skipStep) {
            continue;
        }
        if (c == steps) {
            if (c * tps < best.second) {
                best = {c, c * tps};
            }
            break;
        }
        if (c > steps) {
            break;
        }
        examined = false;
        const StepVal value = grid_.GetNoThrow(row, c);
        if (value.active) {
            const std::int64_t tick = c * tps + value.offset;
            if (tick < best.second) {
                best = {c, tick};
            }
        }
    }
    return best;
}

bool StepPattern::CheckDurationConstraint(int row, int step, StepDuration& duration) const {
    const std::int64_t tps = GetTicksPerStep(TimeConversion::TicksPerQuarter());
    if (tps <= 0) {
        return false;
    }
    const double ratio = duration.Ratio();
    const int offset = grid_.GetNoThrow(row, step).offset;
    const double f = step + ratio - 1.0 + static_cast<double>(offset) / static_cast<double>(tps);
    bool examined = true;
    const auto barrier =
        FindLowerTickBarrier(row, step + 1, static_cast<int>(std::ceil(f)) + 1, step, examined);
    const auto end = static_cast<std::int64_t>((ratio + step) * static_cast<double>(tps) + offset);
    if (!examined && barrier.second < 9999 && end >= barrier.second) {
        double o = static_cast<double>(barrier.second - (step * tps + offset)) / static_cast<double>(tps);
        if (o > 1.0) {
            o = std::floor(o);
        }
        duration = NoteDurationList::RoundToNearest(o);
    }
    return !examined;
}

void StepPattern::CheckOffsetConstraint(int row, int step, int& offset) const {
    const std::int64_t tps = GetTicksPerStep(TimeConversion::TicksPerQuarter());
    if (tps <= 0) {
        return;
    }
    const double ratio = Get(row, step).duration.Ratio();
    const double f = step + ratio - 1.0 + static_cast<double>(offset) / static_cast<double>(tps);
    bool examined = true;
    const auto barrier =
        FindLowerTickBarrier(row, step + 1, static_cast<int>(std::ceil(f)) + 1, step, examined);
    const auto end = static_cast<std::int64_t>((ratio + step) * static_cast<double>(tps) + offset);
    if (!examined && barrier.second < 9999 && barrier.second < end) {
        offset = static_cast<int>(barrier.second -
                                  static_cast<std::int64_t>((ratio + step) * static_cast<double>(tps)));
        return;
    }
    std::int64_t latestEnd = std::numeric_limits<std::int64_t>::min();
    for (int c = std::max(0, step - NoteDurationList::GetMaxDuration()); c < step; ++c) {
        const StepVal earlier = Get(row, c);
        if (earlier.active) {
            latestEnd = std::max(
                latestEnd, static_cast<std::int64_t>(
                               (c + earlier.duration.Ratio()) * static_cast<double>(tps) + earlier.offset));
        }
    }
    if (latestEnd != std::numeric_limits<std::int64_t>::min() && latestEnd >= step * tps + offset) {
        offset = static_cast<int>(latestEnd - step * tps);
    }
}

bool StepPattern::SetDuration(int row, int step, StepDuration duration) {
    if (row >= 0) {
        if (!grid_.Valid(row, step) || !CheckDurationConstraint(row, step, duration)) {
            return false;
        }
        grid_.At(row, step).duration = duration;
        return true;
    }
    for (int r = 0; r < GetNumLines(); ++r) {
        if (!grid_.Valid(r, step)) {
            return false;
        }
        if (!grid_.At(r, step).active) {
            continue;
        }
        if (!CheckDurationConstraint(r, step, duration)) {
            return false;
        }
        grid_.At(r, step).duration = duration;
    }
    return true;
}

bool StepPattern::SetStepOffset(int row, int step, int offset) {
    if (!grid_.Valid(row, step)) {
        return false;
    }
    CheckOffsetConstraint(row, step, offset);
    grid_.At(row, step).offset = offset;
    return true;
}

StepDuration StepPattern::GetMaxStepDuration(int step) const {
    StepDuration best{0, 1};
    for (int r = 0; r < GetNumLines(); ++r) {
        const StepDuration d = grid_.GetNoThrow(r, step).duration;
        if (d.Ratio() > best.Ratio()) {
            best = d;
        }
    }
    return best.Ratio() == 0.0 ? StepDuration{1, 1} : best;
}

void StepPattern::OverlappingStepsSanityCheck() {
    for (int r = 0; r < GetNumLines(); ++r) {
        for (int s = 0; s < GetNumSteps(); ++s) {
            if (!grid_.Valid(r, s)) {
                return;
            }
            SetDuration(r, s, grid_.At(r, s).duration);
        }
    }
    for (int r = 0; r < GetNumLines(); ++r) {
        for (int s = 0; s < GetNumSteps(); ++s) {
            SetStepOffset(r, s, grid_.At(r, s).offset);
        }
    }
}

void StepPattern::Humanize(int row, int step, float amount, bool velocity, std::mt19937& random) {
    const std::int64_t tps = GetTicksPerStep(TimeConversion::TicksPerQuarter());
    auto one = [&](int r, int s, bool onlyActive) {
        StepVal value = Get(r, s);
        if (!grid_.Valid(r, s) || (onlyActive && !value.active)) {
            return;
        }
        if (velocity) {
            value.velocity = std::uniform_int_distribution<std::uint32_t>(20, 127)(random);
        } else {
            const float used = amount == -1.0f ? 1.0f : amount;
            const int range = static_cast<int>(static_cast<float>(tps) * used);
            value.offset =
                range >= 1 ? std::uniform_int_distribution<int>(0, range - 1)(random) - range / 2 : 0;
        }
        grid_.At(r, s) = value;
    };
    for (int r = 0; r < GetNumLines(); ++r) {
        for (int s = 0; s < GetNumSteps(); ++s) {
            const bool all = row == -1 && step == -1;
            const bool column = row == -1 && step == s;
            const bool line = step == -1 && row == r;
            if (all || column || line) {
                one(r, s, false);
            } else if (row == r && step == s) {
                one(r, s, true);
            }
        }
    }
}

// -------------------------------------------------------------- rendering

struct StepPattern::NoteOut {
    int note;
    int velocity;
    std::int64_t on;
    std::int64_t off;
};

int StepPattern::NoteOf(int row, int transpose) const {
    return std::clamp(static_cast<int>(pitchList_[static_cast<std::size_t>(row)] & 0xFF) + transpose, 0, 127);
}

int StepPattern::VelocityOf(const StepVal& step) const {
    if (applyRowVolumes_ != 0) {
        return std::min(static_cast<int>(step.velocity) * step.rowVolume / 24, 127);
    }
    return static_cast<int>(step.velocity & 0xFF);
}

template <typename Sink>
void StepPattern::RenderLooping(std::int64_t originTicks, std::int64_t originOffset, std::int64_t from,
                                std::int64_t to, int ppq, int transpose, Sink&& sink) const {
    const std::int64_t tps = GetTicksPerStep(ppq);
    if (tps <= 0 || from > to || to < originTicks || GetNumLines() == 0 || GetNumSteps() == 0) {
        return;
    }
    const std::int64_t lower = std::max(from, originTicks - tps);
    const std::int64_t window = from + tps * ((lower - from + tps - 1) / tps);
    const std::int64_t origin = originTicks - originOffset;
    std::int64_t k = window > origin ? (window - origin - 1) / tps : 0;
    const float swing = GetEffectiveSwing();
    const auto shift = static_cast<std::int64_t>(swing * static_cast<float>(tps));
    const std::int64_t firstStart = origin + k * tps;
    const std::int64_t last = std::max(firstStart + tps, to) + (swing < 0.0f ? tps : 0);
    const int rows =
        static_cast<int>(std::min<std::size_t>(pitchList_.size(), static_cast<std::size_t>(GetNumLines())));
    for (std::int64_t start = firstStart; start <= last; ++k, start = origin + k * tps) {
        const int column = static_cast<int>(k % GetNumSteps());
        const bool odd = (k % 2) != 0;
        for (int r = 0; r < rows; ++r) {
            const StepVal step = Get(r, column);
            if (!step.active) {
                continue;
            }
            const std::int64_t on = start + (odd ? shift : 0) + step.offset;
            if (on < window || on >= to) {
                continue;
            }
            const double d =
                static_cast<double>(globalStepDuration_) * step.duration.Ratio() * static_cast<double>(tps);
            std::int64_t length = static_cast<std::int64_t>(d);
            if (!odd && swing != 0.0f) {
                length = std::max<std::int64_t>(1, length + shift);
                length = length < 2 ? 1 : length;
            }
            sink(NoteOut{NoteOf(r, transpose), VelocityOf(step), on,
                         start + step.offset + length - GetNoteOffOffset()});
        }
    }
}

template <typename Sink>
void StepPattern::RenderOnce(std::int64_t entryStart, std::int64_t partStart, std::int64_t from,
                             std::int64_t to, int ppq, int transpose, Sink&& sink) const {
    const std::int64_t tps = GetTicksPerStep(ppq);
    if (tps <= 0 || GetNumLines() == 0) {
        return;
    }
    const std::int64_t first = (from - entryStart) / tps;
    const std::int64_t last = std::min<std::int64_t>((to - entryStart) / tps + 1, GetNumSteps() - 1);
    const float swing = GetEffectiveSwing();
    const auto shift = static_cast<std::int64_t>(swing * static_cast<float>(tps));
    const int rows =
        static_cast<int>(std::min<std::size_t>(pitchList_.size(), static_cast<std::size_t>(GetNumLines())));
    for (std::int64_t c = std::max<std::int64_t>(first, 0); c <= last; ++c) {
        const std::int64_t start = entryStart + c * tps;
        const bool odd = (c % 2) != 0;
        for (int r = 0; r < rows; ++r) {
            const StepVal step = Get(r, static_cast<int>(c));
            if (!step.active || start + step.offset < partStart) {
                continue;
            }
            const std::int64_t on = start + step.offset + (odd ? shift : 0);
            if (on < from || on >= to) {
                continue;
            }
            const double d =
                static_cast<double>(globalStepDuration_) * step.duration.Ratio() * static_cast<double>(tps);
            std::int64_t length = static_cast<std::int64_t>(d - GetNoteOffOffset());
            if (!odd && swing != 0.0f) {
                length += shift;
                length = length < 2 ? 1 : length;
            }
            sink(NoteOut{NoteOf(r, transpose), VelocityOf(step), on, start + step.offset + length});
        }
    }
}

namespace {

tempo_map& Map() {
    return TimeConversion::GetTempoMap();
}

std::pair<notaMIDI, notaMIDI> NotePair(int note, int velocity, std::int64_t on, std::int64_t off,
                                       std::uint8_t offStatus) {
    notaMIDI start;
    start.SetMessage(0x90, static_cast<std::uint8_t>(note), static_cast<std::uint8_t>(velocity));
    start.position = TimeConversion::ticks_to_mbt(on, Map());
    notaMIDI end;
    end.SetMessage(offStatus, static_cast<std::uint8_t>(note), 0);
    end.position = TimeConversion::ticks_to_mbt(off, Map());
    return {start, end};
}

void AddNote(MidiList& list, int note, int velocity, std::int64_t on, std::int64_t off,
             std::uint8_t offStatus) {
    const auto [start, end] = NotePair(note, velocity, on, off, offStatus);
    list.AddEvent(MidiEvent::NewFromNotaMIDINotNote(&start, &end, false, Map()), true, true);
}

void AddNote(notemidi& list, int note, int velocity, std::int64_t on, std::int64_t off,
             std::uint8_t offStatus) {
    const auto [start, end] = NotePair(note, velocity, on, off, offStatus);
    list.push_back_sorted(start);
    list.push_back_sorted(end);
}

} // namespace

void StepPattern::AppendToMidilist(std::int64_t originTicks, std::int64_t originOffset, MidiList& list,
                                   const MBT& from, const MBT& to, int ppq, int, int transpose) const {
    RenderLooping(originTicks, originOffset, from.ToTicks(Map()), to.ToTicks(Map()), ppq, transpose,
                  [&list](const NoteOut& n) { AddNote(list, n.note, n.velocity, n.on, n.off, 0x80); });
}

void StepPattern::AppendToMidilist(std::int64_t originTicks, std::int64_t originOffset, notemidi& list,
                                   const MBT& from, const MBT& to, int ppq, int, int transpose) const {
    RenderLooping(originTicks, originOffset, from.ToTicks(Map()), to.ToTicks(Map()), ppq, transpose,
                  [&list](const NoteOut& n) { AddNote(list, n.note, n.velocity, n.on, n.off, 0x80); });
}

void StepPattern::AddStepsToMidilist(MidiList& list, std::int64_t entryStart, std::int64_t partStart,
                                     std::int64_t fromTicks, std::int64_t toTicks, int ppq, int,
                                     int transpose) const {
    RenderOnce(entryStart, partStart, fromTicks, toTicks, ppq, transpose,
               [&list](const NoteOut& n) { AddNote(list, n.note, n.velocity, n.on, n.off, 0x90); });
}

void StepPattern::AddStepsToMidilist(notemidi& list, std::int64_t entryStart, std::int64_t partStart,
                                     std::int64_t fromTicks, std::int64_t toTicks, int ppq, int,
                                     int transpose) const {
    RenderOnce(entryStart, partStart, fromTicks, toTicks, ppq, transpose,
               [&list](const NoteOut& n) { AddNote(list, n.note, n.velocity, n.on, n.off, 0x90); });
}

void StepPattern::FromMidilist(MidiList& list, const TimeUnitSpan& span, int ppq) {
    list.Sort();
    const bool all = span.IsVoid() || span.end <= span.start;
    const std::int64_t startTicks = all ? 0 : TimeConversion::samples_to_ticks(span.start, Map());
    const std::int64_t lenTicks =
        all ? std::numeric_limits<std::int32_t>::max()
            : TimeConversion::samples_to_ticks(span.start + (span.end - span.start + 1), Map()) - startTicks;
    int lowest = 127;
    int highest = 0;
    std::int64_t shortest = ppq;
    bool any = false;
    auto inside = [&](const MidiEventNote& note) {
        const std::int64_t tick = note.GetPositionTicks();
        return tick >= startTicks && tick <= startTicks + lenTicks;
    };
    list.Iterate([&](MidiEvent& event) {
        const MidiEventNote* note = event.GetEventNote();
        if (note != nullptr && inside(*note)) {
            any = true;
            lowest = std::min(lowest, note->GetKey());
            highest = std::max(highest, note->GetKey());
            shortest = std::min<std::int64_t>(shortest, note->length);
        }
        return true;
    });
    if (!any || ppq <= 0) {
        return;
    }
    const std::uint32_t unit = shortest >= ppq ? 4 : shortest >= ppq / 2 ? 8 : shortest >= ppq / 4 ? 16 : 32;
    const std::int64_t t = ppq / (static_cast<int>(unit) / 4);
    stepBeatUnit_ = unit;
    std::vector<std::uint32_t> pitches;
    for (int p = highest; p >= lowest; --p) {
        pitches.push_back(static_cast<std::uint32_t>(p));
    }
    pitchList_ = pitches;
    const std::int64_t span64 = all ? 0 : lenTicks;
    std::int64_t steps =
        static_cast<std::int64_t>(std::llround(static_cast<double>(span64) / static_cast<double>(t)));
    if (all) {
        // Without a window the grid runs to the end of the last note.
        std::int64_t end = 0;
        list.Iterate([&](MidiEvent& event) {
            if (const MidiEventNote* note = event.GetEventNote()) {
                end = std::max(end, note->GetPositionTicks() + note->length);
            }
            return true;
        });
        steps = std::max<std::int64_t>(1, std::llround(static_cast<double>(end) / static_cast<double>(t)));
    }
    grid_.SetSize(static_cast<int>(std::clamp<std::int64_t>(steps, 1, 4096)),
                  static_cast<int>(pitches.size()));
    StepVal empty;
    empty.duration = {1, 1};
    grid_.Clear(empty);
    list.Iterate([&](MidiEvent& event) {
        const MidiEventNote* note = event.GetEventNote();
        if (note == nullptr || !inside(*note)) {
            return true;
        }
        const std::int64_t r = note->GetPositionTicks() - startTicks;
        std::int64_t column = r / t;
        std::int64_t offset = r % t;
        if (offset > t / 2) {
            ++column;
            offset -= t;
        }
        StepVal value;
        value.active = true;
        value.velocity = static_cast<std::uint32_t>(note->GetValue());
        value.factor = 0.0f;
        value.duration = {std::max(1, static_cast<int>(std::llround(static_cast<double>(note->length) / t))),
                          1};
        value.rowVolume = 24;
        value.offset = static_cast<std::int32_t>(offset);
        grid_.Set(highest - note->GetKey(), static_cast<int>(column), value);
        return true;
    });
}

// -------------------------------------------------------------- saved form

namespace {
constexpr std::int32_t kPatternVersion = 9;
}

void StepPattern::Serialize(SerializeChunkInfo& chunk) {
    Serializable::Serialize(chunk);
    WriteNestedChunk(chunk.file, kPatternVersion, [this](SerializeChunkInfo& block) {
        BrixFiles::CFileBase& file = *block.file;
        SavedForm::WriteString(file, name_);
        const std::uint32_t rgb = ((colour_ >> 16) & 0xFF) | (colour_ & 0xFF00) | ((colour_ & 0xFF) << 16);
        file.WriteData(rgb);
        file.WriteData(globalStepDuration_);
        file.WriteData(stepBeatUnit_);
        file.WriteData<std::int32_t>(static_cast<std::int32_t>(pitchList_.size()));
        for (std::uint32_t pitch : pitchList_) {
            file.WriteData(pitch);
        }
        file.WriteData<std::int32_t>(GetNumSteps());
        file.WriteData<std::int32_t>(GetNumLines());
        for (int r = 0; r < GetNumLines(); ++r) {
            for (int s = 0; s < GetNumSteps(); ++s) {
                const StepVal& v = grid_.At(r, s);
                file.WriteData(v.velocity);
                file.WriteData(v.factor);
                SavedForm::WriteByteBool(file, v.active);
                file.WriteData(v.duration.num);
                file.WriteData(v.duration.den);
            }
        }
        file.WriteData(scaleInfo_.mode);
        file.WriteData(scaleInfo_.root);
        file.WriteData<std::int32_t>(scaleInfo_.pitchListEdited ? 1 : 0);
        file.WriteData(stepBeatMode_);
        file.WriteData(swing_);
        for (int r = 0; r < GetNumLines(); ++r) {
            file.WriteData<std::int32_t>(GetRowVolume(r));
        }
        for (int r = 0; r < GetNumLines(); ++r) {
            for (int s = 0; s < GetNumSteps(); ++s) {
                file.WriteData(grid_.At(r, s).offset);
            }
        }
        file.WriteData(applyRowVolumes_);
        file.WriteData(legacyTiming_);
        file.WriteData<std::int32_t>(static_cast<std::int32_t>(customPitchNames_.size()));
        for (const auto& [note, name] : customPitchNames_) {
            file.WriteData<std::int32_t>(static_cast<std::int32_t>(note));
            SavedForm::WriteString(file, name);
        }
    });
}

void StepPattern::DeSerialize(DeSerializeChunkInfo& chunk) {
    Serializable::DeSerialize(chunk);
    DeSerializeChunkInfo block(chunk.file);
    block.ReadHeader();
    BrixFiles::CFileBase& file = *block.file;
    const int version = block.version;
    name_ = SavedForm::ReadString(file);
    std::uint32_t rgb = 0;
    file.ReadData(rgb);
    colour_ = 0xFF000000u | ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    file.ReadData(globalStepDuration_);
    file.ReadData(stepBeatUnit_);
    std::int32_t pitches = 0;
    file.ReadData(pitches);
    SavedForm::CheckCount(file, pitches, 4);
    pitchList_.clear();
    for (std::int32_t i = 0; i < pitches; ++i) {
        std::uint32_t pitch = 0;
        file.ReadData(pitch);
        pitchList_.push_back(pitch);
    }
    std::int32_t steps = 0;
    std::int32_t rows = 0;
    file.ReadData(steps);
    file.ReadData(rows);
    const std::int64_t stepBytes = version >= 2 ? 17 : 9;
    // Patterns hold at most a few hundred rows and a few thousand steps.
    const std::int64_t cells = static_cast<std::int64_t>(steps) * rows;
    const std::int64_t left = file.GetSizeLeft();
    if (steps < 0 || rows < 0 || steps > 65536 || rows > 65536 || cells > (1 << 22) ||
        (left > 0 && cells > left / stepBytes)) {
        throw QuendraException("Error reading data");
    }
    grid_.SetSize(steps, rows);
    for (int r = 0; r < rows; ++r) {
        for (int s = 0; s < steps; ++s) {
            StepVal v;
            file.ReadData(v.velocity);
            file.ReadData(v.factor);
            v.active = SavedForm::ReadByteBool(file);
            v.duration = {0, 1};
            if (version >= 2) {
                file.ReadData(v.duration.num);
                file.ReadData(v.duration.den);
                if (!v.active) {
                    v.duration = {1, 1};
                }
            }
            grid_.At(r, s) = v;
        }
    }
    customPitchNames_.clear();
    legacyTiming_ = 1;
    if (version < 3) {
        return;
    }
    file.ReadData(scaleInfo_.mode);
    file.ReadData(scaleInfo_.root);
    scaleInfo_.pitchListEdited = false;
    std::int32_t edited = 0;
    file.ReadData(edited);
    if (version >= 4) {
        scaleInfo_.pitchListEdited = edited != 0;
    }
    if (version >= 5) {
        file.ReadData(stepBeatMode_);
        file.ReadData(swing_);
        for (int r = 0; r < rows; ++r) {
            std::int32_t volume = 0;
            file.ReadData(volume);
            const std::int32_t clamped = static_cast<std::uint32_t>(volume) > 48u ? 48 : volume;
            for (int s = 0; s < steps; ++s) {
                grid_.At(r, s).rowVolume = clamped;
            }
        }
    }
    if (version >= 6) {
        for (int r = 0; r < rows; ++r) {
            for (int s = 0; s < steps; ++s) {
                file.ReadData(grid_.At(r, s).offset);
            }
        }
    }
    if (version >= 7) {
        file.ReadData(applyRowVolumes_);
    }
    if (version >= 8) {
        file.ReadData(legacyTiming_);
    }
    if (version >= 9) {
        std::int32_t names = 0;
        file.ReadData(names);
        SavedForm::CheckCount(file, names, 9);
        for (std::int32_t i = 0; i < names; ++i) {
            std::int32_t note = 0;
            file.ReadData(note);
            std::string name = SavedForm::ReadString(file);
            if (!name.empty()) {
                customPitchNames_[static_cast<std::uint32_t>(note)] = name;
            }
        }
    }
}

namespace {
SerializableRegistration<StepPattern> registerPattern(StepPattern::kClassId);
}

} // namespace Quendra
