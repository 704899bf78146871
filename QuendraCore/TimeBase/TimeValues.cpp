#include "QuendraCore/TimeBase/TimeValues.h"

#include "QuendraCore/TimeBase/TimeConversion.h"

using namespace Quendra::TimeConversion;

const TimeUnitMulti TimeUnitMulti::MaxTime(TimeUnitMulti::Samples, std::numeric_limits<std::int64_t>::max());
const TimeUnitMulti TimeUnitMulti::Invalid(TimeUnitMulti::Samples, -1);

TimeUnit TimeUnitMulti::ToSamples() const {
    return ToSamples(GetTempoMap());
}

TimeUnit TimeUnitMulti::ToSamples(tempo_map& map) const {
    if (mode_ == Samples || value_ == std::numeric_limits<std::int64_t>::max()) {
        return value_;
    }
    return ticks_to_samples(value_, map);
}

std::int64_t TimeUnitMulti::ToTicks() const {
    return ToTicks(GetTempoMap());
}

std::int64_t TimeUnitMulti::ToTicks(tempo_map& map) const {
    if (mode_ == Ticks || value_ == std::numeric_limits<std::int64_t>::max()) {
        return value_;
    }
    return samples_to_ticks(value_, map);
}

MBT TimeUnitMulti::ToMBT() const {
    tempo_map& map = GetTempoMap();
    return ticks_to_mbt(ToTicks(map), map);
}

void TimeUnitMulti::SetFromSamples(TimeUnit samples) {
    value_ = mode_ == Samples ? samples : samples_to_ticks(samples, GetTempoMap());
}

std::int64_t TimeUnitMulti::ValueInMode(std::int32_t mode) const {
    if (mode == mode_) {
        return value_;
    }
    return mode == Samples ? ToSamples() : ToTicks();
}

void TimeUnitMulti::SwitchMode(std::int32_t mode) {
    const std::int32_t target = mode == Ticks ? Ticks : Samples;
    value_ = ValueInMode(target);
    mode_ = target;
}

void TimeUnitMulti::Serialize(BrixFiles::CFileBase& file) const {
    file.WriteData(value_);
    file.WriteData(mode_);
}

void TimeUnitMulti::DeSerialize(BrixFiles::CFileBase& file) {
    std::int64_t value = 0;
    std::int32_t mode = 0;
    file.ReadData(value);
    file.ReadData(mode);
    if (mode != Samples && mode != Ticks) {
        throw QuendraException("Invalid time unit mode");
    }
    value_ = value;
    mode_ = mode;
}

bool TimeUnitMulti::operator<(const TimeUnitMulti& o) const {
    if (mode_ == o.mode_) {
        return value_ < o.value_;
    }
    return ToSamples() < o.ToSamples();
}

bool TimeUnitMulti::operator==(const TimeUnitMulti& o) const {
    if (mode_ == o.mode_) {
        return value_ == o.value_;
    }
    return ToSamples() == o.ToSamples();
}

TimeUnitMulti TimeUnitMulti::operator+(const TimeUnitMulti& o) const {
    return TimeUnitMulti(mode_, value_ + o.ValueInMode(mode_));
}

TimeUnitMulti TimeUnitMulti::operator-(const TimeUnitMulti& o) const {
    return TimeUnitMulti(mode_, value_ - o.ValueInMode(mode_));
}

TimeUnitMulti TimeUnitFactory::GetUnit(TimeUnit samples) const {
    TimeUnitMulti unit(mode_, 0);
    unit.SetFromSamples(samples);
    return unit;
}

void SerializeTimeUnitSpan(BrixFiles::CFileBase* file, TimeUnitSpan& span) {
    file->WriteData(span.start);
    file->WriteData(span.end);
}

void DeSerializeTimeUnitSpan(BrixFiles::CFileBase* file, TimeUnitSpan& span) {
    TimeUnitSpan read;
    file->ReadData(read.start);
    file->ReadData(read.end);
    read.isVoid = false;
    span = read;
}
