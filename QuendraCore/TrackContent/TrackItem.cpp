#include "QuendraCore/TrackContent/TrackItem.h"

#include "QuendraCore/AudioFiles/FileWave.h"
#include "QuendraCore/AudioFiles/FilenameParser.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/Mixing/EditingEngine.h"
#include "QuendraCore/SongModel/Song.h"
#include "QuendraCore/SongModel/SongManager.h"
#include "QuendraCore/TimeBase/TimeConversion.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>

namespace {

constexpr TimeUnit kMaxTime = std::numeric_limits<TimeUnit>::max();

int EngineRate() {
    auto* properties = Quendra::engine::GetEngineProperties();
    return properties != nullptr ? properties->GetGlobalSamplingFrequency() : 44100;
}

// trunc(value), saturating instead of overflowing.
TimeUnit Truncate(double value) {
    if (!(value == value)) {
        return 0;
    }
    if (value >= 9.2e18) {
        return kMaxTime;
    }
    if (value <= -9.2e18) {
        return std::numeric_limits<TimeUnit>::min();
    }
    return static_cast<TimeUnit>(value);
}

TimeUnit RoundScaled(TimeUnit v, double ratio) {
    if (v < 0 || v == kMaxTime) {
        return v;
    }
    return Truncate(static_cast<double>(v) * ratio + 0.5);
}

// The first field of the file information: the modification time.
std::int64_t FileStamp(const std::string& path) {
    struct stat info {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

std::int32_t SongTempoAt(TimeUnit sample) {
    std::int32_t tempo = 120000;
    bpm_n_tempo_at_sample(sample, &tempo, nullptr, nullptr, EngineRate());
    return tempo;
}

} // namespace

// ---------------------------------------------------------------- TrackItem

bool TrackItem::ReverseTrackItemDeserialization = false;

TrackItem::TrackItem() : direction_(std::make_unique<StreamingSpeedAndDirection>(0, 1.0f)) {}

TrackItem::TrackItem(const TrackItem& other) : TrackItem() {
    CopyInfo(&other);
}

TrackItem& TrackItem::operator=(const TrackItem& other) {
    if (this != &other) {
        CopyInfo(&other);
    }
    return *this;
}

TrackItem::~TrackItem() = default;

void TrackItem::CopyInfo(const TrackItem* source) {
    if (source == nullptr || source == this) {
        return;
    }
    SetCachedWaveformat(source->GetCachedWaveformat());
    offset_ = source->offset_;
    indent_ = source->indent_;
    length_ = source->length_;
    locked_ = source->locked_;
    zOrder_ = source->zOrder_;
    groupId_ = source->groupId_;
    selected_ = source->selected_;
    *direction_ = *source->direction_;
    speedRemainder_ = source->speedRemainder_;
    TrackItem::SetName(source->name_, false);
    timeFormat_ = source->timeFormat_;
    customFps_ = source->customFps_;
    nudge_ = source->nudge_;
    extra[0] = source->extra[0];
    extra[1] = source->extra[1];
    extra[2] = source->extra[2];
    firstFlag_ = false;
}

double TrackItem::GetSpeed() const {
    const double speed = direction_->cookedSpeed;
    return speed > 0.0 && std::isfinite(speed) ? speed : 1.0;
}

TimeUnit TrackItem::GetLengthWithSpeed() const {
    return Truncate(static_cast<double>(speedRemainder_) + static_cast<double>(GetLength()) / GetSpeed());
}

void TrackItem::ExpandBy(double factor) {
    indent_ = Truncate(static_cast<double>(indent_) * factor);
    SetLength(Truncate(static_cast<double>(GetLength()) * factor), true);
}

void TrackItem::SetName(const std::string& name, bool) {
    name_ = name;
}

TimeUnit TrackItem::GetEnd() const {
    const TimeUnit length = GetLength();
    return length == 0 ? GetOffset() : GetOffset() + length - 1;
}

TimeUnit TrackItem::GetEndWithSpeed() const {
    return GetLength() == 0 ? GetOffset() : GetOffset() + GetLengthWithSpeed() - 1;
}

void TrackItem::SetOffset(TimeUnit samples) {
    offset_.SetFromSamples(samples);
}

void TrackItem::MoveLeft(TimeUnit delta) {
    SetOffset(GetOffset() - delta);
    if (delta > 0) {
        indent_ += delta;
        SetLength(GetLength() - delta, true);
    }
}

void TrackItem::ShiftIndent(TimeUnit delta) {
    indent_ += delta;
    SetOffset(GetOffset() + delta);
    SetLength(GetLength() - delta, true);
}

void TrackItem::SetLength(TimeUnit length, bool) {
    length_ = length;
}

tWAVEFORMATEX TrackItem::GetWaveformat() {
    const BrixWAVEFORMATEX format = MakeWaveFormat(2, 16, false, static_cast<unsigned>(EngineRate()));
    return static_cast<tWAVEFORMATEX>(format);
}

void TrackItem::SlideLeft(TimeUnit from, TimeUnit delta) {
    if (GetOffset() >= from) {
        SetOffset(GetOffset() - delta);
    }
}

void TrackItem::AdjustPositionOnSfreqChange(double ratio) {
    const TimeUnit offset = GetOffset();
    if (offset >= 0 && offset != kMaxTime) {
        SetOffset(Truncate(static_cast<double>(offset) * ratio + 0.5));
    }
    nudge_ = static_cast<std::int32_t>(std::lround(static_cast<double>(nudge_) * ratio));
}

void TrackItem::SetTranspose(float semitones) {
    direction_->pitch = semitones;
    direction_->CookSpeedAndTranspose();
}

TimeUnitSpan TrackItem::GetSpan() const {
    const TimeUnit start = GetOffset();
    const TimeUnit end = GetEnd();
    return end < start ? TimeUnitSpan(0, 0) : TimeUnitSpan(start, end);
}

TimeUnitSpan TrackItem::GetSpanWithSpeed() const {
    const TimeUnit start = GetOffset();
    const TimeUnit end = GetEndWithSpeed();
    return end < start ? TimeUnitSpan(0, 0) : TimeUnitSpan(start, end);
}

bool TrackItem::Overlaps(const TrackItem& other) const {
    return GetSpanWithSpeed().Intersects(other.GetSpanWithSpeed());
}

void TrackItem::SetLengthAdjustSpeed(TimeUnit timelineLength) {
    if (direction_->cookedSpeed != 1.0f) {
        SetLength(Truncate(GetSpeed() * static_cast<double>(timelineLength)), false);
        speedRemainder_ = 0;
        speedRemainder_ = timelineLength - GetLengthWithSpeed();
    } else {
        speedRemainder_ = 0;
        SetLength(timelineLength, false);
    }
}

void TrackItem::SetIndentAdjustSpeed(TimeUnit timelineIndent) {
    indent_ = direction_->cookedSpeed != 1.0f ? Truncate(GetSpeed() * static_cast<double>(timelineIndent))
                                              : timelineIndent;
}

void TrackItem::converti_ticks_per_quarter(int numerator, int denominator) {
    if (denominator == 0) {
        return;
    }
    offset_.SetValue(offset_.GetValue() * numerator / denominator);
}

void TrackItem::SetTimebase(int timeBase) {
    offset_.SwitchMode(timeBase == 1 ? TimeUnitMulti::Ticks : TimeUnitMulti::Samples);
}

void TrackItem::Init() {
    locked_ = false;
    indent_ = 0;
    length_ = 0;
    offset_ = TimeUnitMulti(offset_.GetMode(), 0);
}

TrackItem* TrackItem::DeSerializeTree(BrixFiles::CFileBase*) {
    return new TrackItemPart();
}

TimeUnit TrackItemWithSpeed::GetFileMaxLength() const {
    const TimeUnit source = item->GetFileMaxLength();
    if (source == kMaxTime) {
        return kMaxTime;
    }
    return Truncate(static_cast<double>(item->GetSpeedLengthRemainder()) +
                    static_cast<double>(source) / item->GetSpeed());
}

// ------------------------------------------------------------ TrackItemPart

std::int32_t TrackItemPart::lastPartItemUniqueId = 0;

Vov::Delegate<ChannelPart&>& TrackItemPart::OnPartVolumeChanged() {
    static Vov::Delegate<ChannelPart&> delegate;
    return delegate;
}

Vov::Delegate<StripeID&, TimeUnitSpan&>& TrackItemPart::OnPartChangedAtSpan() {
    static Vov::Delegate<StripeID&, TimeUnitSpan&> delegate;
    return delegate;
}

TrackItemPart::TrackItemPart() : uniqueId_(lastPartItemUniqueId++) {}

TrackItemPart::TrackItemPart(const TrackItemPart& other) : TrackItemPart() {
    CopyInfo(&other);
}

TrackItemPart& TrackItemPart::operator=(const TrackItemPart& other) {
    if (this != &other) {
        CopyInfo(&other);
    }
    return *this;
}

void TrackItemPart::CopyInfo(const TrackItem* source) {
    if (source == nullptr || source == this) {
        return;
    }
    TrackItem::CopyInfo(source);
    const auto* part = dynamic_cast<const TrackItemPart*>(source);
    if (part == nullptr) {
        return;
    }
    crossfade_[0] = part->crossfade_[0];
    crossfade_[1] = part->crossfade_[1];
    volume_ = part->volume_;
    muted_ = part->muted_;
    comments_ = part->comments_;
    colour_ = part->colour_;
    takeIndex_ = part->takeIndex_;
    uniqueId_ = part->uniqueId_;
    ghostSourceId_ = part->ghostSourceId_;
    ghostTargetId_ = part->ghostTargetId_;
    fadeIn_ = part->fadeIn_;
    fadeOut_ = part->fadeOut_;
    perPixelGain_ = part->perPixelGain_;
    fadeInCurve_ = part->fadeInCurve_;
    fadeOutCurve_ = part->fadeOutCurve_;
    spareInt_ = part->spareInt_;
    followKey_ = part->followKey_;
    followBpmForOffset_ = part->followBpmForOffset_;
    followBpmForSpeed_ = part->followBpmForSpeed_;
    rootNoteCache_ = part->rootNoteCache_;
    bpmCache_ = part->bpmCache_;
    fileStampCache_ = part->fileStampCache_;
    fileLengthCache_ = part->fileLengthCache_;
    customBpm_ = part->customBpm_;
    phaseAlignOffset_ = part->phaseAlignOffset_;
    phaseAlignEnabled_ = part->phaseAlignEnabled_;
}

void TrackItemPart::SetName(const std::string& name, bool refresh) {
    TrackItem::SetName(name, refresh);
    fileLengthCache_ = -1;
    if (refresh) {
        cachedFormat_.nSamplesPerSec = 0;
        CheckNeedResample(false);
    }
}

TimeUnit TrackItemPart::GetFileMaxLength() {
    const std::int64_t stamp = FileStamp(name_);
    TimeUnit result = kMaxTime;
    if (fileStampCache_ != 0 && fileStampCache_ == stamp && fileLengthCache_ >= 0) {
        result = fileLengthCache_ - indent_;
    } else {
        CFileWave file(1, name_, CFileWave::kOpenRead);
        if (file.IsOpen() && !file.HasError()) {
            fileLengthCache_ = file.GetLengthSamples();
            result = fileLengthCache_ - indent_;
        }
    }
    fileStampCache_ = stamp;
    return result;
}

void TrackItemPart::SetLength(TimeUnit length, bool clamp) {
    if (!clamp) {
        length_ = length;
        return;
    }
    const TimeUnit most = GetFileMaxLength();
    TimeUnit value = length;
    if (value == -1) {
        value = most == kMaxTime ? 0 : most;
    } else if (value > most) {
        value = most;
    }
    length_ = value < 1 ? 0 : value;
}

tWAVEFORMATEX TrackItemPart::GetWaveformat() {
    if (cachedFormat_.nSamplesPerSec != 0) {
        return cachedFormat_;
    }
    CFileWave file(1, name_, CFileWave::kOpenRead);
    if (file.IsOpen() && !file.HasError()) {
        cachedFormat_ = static_cast<tWAVEFORMATEX>(file.wf);
        return cachedFormat_;
    }
    return TrackItem::GetWaveformat();
}

TrackItem* TrackItemPart::Clone() const {
    auto* copy = new TrackItemPart();
    copy->CopyInfo(this);
    return copy;
}

TrackItem* TrackItemPart::CloneChangeUniqueId() const {
    TrackItem* copy = Clone();
    if (TrackItemPart* part = copy->GetWavefile()) {
        part->CalcUniqueId();
    }
    return copy;
}

void TrackItemPart::Trim() {
    std::string newName;
    Quendra::EditingEngine::DoTrim(name_, newName, indent_, length_);
    SetName(newName, false);
    indent_ = 0;
}

bool TrackItemPart::GetFollowGlobalBpmForSpeed() {
    if (followBpmForSpeed_ == -1) {
        followBpmForSpeed_ = GetBpm() > 0 ? 1 : 0;
        CheckNeedResample(false);
    }
    return followBpmForSpeed_ != 0;
}

void TrackItemPart::GetAcidMetadata() {
    CFileWave file(1, name_, CFileWave::kOpenRead);
    if (!file.IsOpen()) {
        return;
    }
    int root = -1;
    double bpm = -1.0;
    bool hasAcid = false;
    if (!file.HasError() && file.SupportAcidInfo(hasAcid) && hasAcid) {
        root = file.GetRootNote();
        bpm = file.GetTempo();
    }
    if (root == -1 && bpm == -1.0) {
        const QuendraAudioFilenameParser parser(name_);
        bpm = parser.GetBeatsPerMinute();
        root = parser.GetKey();
    }
    rootNoteCache_ = root;
    bpmCache_ = bpm > 0 && bpm < 100000.0 ? static_cast<std::int32_t>(bpm) : -1;
}

int TrackItemPart::GetRootNote() {
    if (rootNoteCache_ == -999) {
        GetAcidMetadata();
    }
    return rootNoteCache_ == -999 ? -1 : rootNoteCache_;
}

double TrackItemPart::GetBpm() {
    if (customBpm_ > -1.0f) {
        return customBpm_;
    }
    if (bpmCache_ == -999) {
        GetAcidMetadata();
    }
    return bpmCache_ == -999 ? -1.0 : static_cast<double>(bpmCache_);
}

void TrackItemPart::SetVolume(std::int32_t volume, const ChannelPart& address, bool notify) {
    volume_ = volume;
    if (notify) {
        FirePartVolumeChanged(address);
    }
}

double TrackItemPart::GetVolumeGain() const {
    return volume_ < -9999 ? 0.0 : std::pow(10.0, static_cast<double>(volume_) / 200.0);
}

void TrackItemPart::SetIsMuted(bool muted, const ChannelPart& address) {
    muted_ = muted ? 1 : 0;
    FirePartVolumeChanged(address);
}

void TrackItemPart::FirePartVolumeChanged(const ChannelPart& address) {
    perPixelGain_.clear();
    ChannelPart copy = address;
    OnPartVolumeChanged().Invoke(copy);
}

void TrackItemPart::NotifyPartVolumeChanged(const ChannelPart& address) {
    FirePartVolumeChanged(address);
}

TimeUnit TrackItemPart::GetFadeInWithSpeed() const {
    return Truncate(static_cast<double>(fadeIn_) / GetSpeed());
}

TimeUnit TrackItemPart::GetFadeOutWithSpeed() const {
    return Truncate(static_cast<double>(fadeOut_) / GetSpeed());
}

namespace {
bool AddressNotifies(const ChannelPart& address) {
    return address.channel.GetMode() != 0xFFFF && (address.part != -1 || address.lane != -1);
}
} // namespace

void TrackItemPart::SetFadeIn(TimeUnit length, const ChannelPart& address, bool notify) {
    fadeIn_ = length;
    if (notify && AddressNotifies(address)) {
        FirePartVolumeChanged(address);
    }
}

void TrackItemPart::SetFadeOut(TimeUnit length, const ChannelPart& address, bool notify) {
    fadeOut_ = length;
    if (notify && AddressNotifies(address)) {
        FirePartVolumeChanged(address);
    }
}

void TrackItemPart::ClearFades() {
    fadeIn_ = 0;
    fadeOut_ = 0;
    const float gain = static_cast<float>(GetVolumeGain());
    for (float& entry : perPixelGain_) {
        entry = gain;
    }
}

void TrackItemPart::SetFadeCurve(FadeKind kind, EnveloperIntepolation curve, const ChannelPart& address) {
    EnveloperIntepolation& target = kind == FadeKind::In ? fadeInCurve_ : fadeOutCurve_;
    if (target != curve) {
        target = curve;
        FirePartVolumeChanged(address);
    }
}

std::map<int, std::string> TrackItemPart::GetFadeCurveTypes(FadeKind kind) {
    std::map<int, std::string> types;
    auto* facade = Quendra::engine::GetRefactoringFacade();
    auto localized = [facade](int id, const char* fallback) {
        std::string text = facade != nullptr ? facade->GetResourceString(id) : std::string();
        return text.empty() ? std::string(fallback) : text;
    };
    types[0] = localized(1745, "Linear");
    types[1] = localized(1746, "Logarithmic");
    if (kind == FadeKind::In) {
        types[3] = "Smooth start";
    } else {
        types[4] = "Smooth end";
    }
    return types;
}

namespace {
std::int32_t CurveMode(EnveloperIntepolation curve) {
    switch (curve) {
    case EnveloperIntepolation::log:
        return Quendra::CrossfadeLog;
    case EnveloperIntepolation::linear:
        return Quendra::CrossfadeLinear;
    default:
        return Quendra::CrossfadeSmooth;
    }
}
} // namespace

bool TrackItemPart::GetPartFadeInEvol(vol_evol& envelope, bool withSpeed) const {
    if (GetFadeIn() < 2) {
        return false;
    }
    Quendra::fade_info fade;
    fade.kind = Quendra::fade_info::FadeIn;
    fade.data.mode = CurveMode(fadeInCurve_);
    const TimeUnit n = withSpeed ? GetFadeInWithSpeed() : GetFadeIn();
    const TimeUnit start = GetOffset();
    Quendra::ApplyFadeCore(fade, TimeUnitSpan(start, start + n), &envelope, EngineRate(), true);
    return true;
}

bool TrackItemPart::GetPartFadeOutEvol(vol_evol& envelope, bool withSpeed) const {
    if (GetFadeOut() < 2) {
        return false;
    }
    Quendra::fade_info fade;
    fade.kind = Quendra::fade_info::FadeOut;
    fade.data.mode = CurveMode(fadeOutCurve_);
    const TimeUnit end = GetOffset() + (withSpeed ? GetLengthWithSpeed() : GetLength());
    const TimeUnit n = withSpeed ? GetFadeOutWithSpeed() : GetFadeOut();
    Quendra::ApplyFadeCore(fade, TimeUnitSpan(end - n, end - 1), &envelope, EngineRate(), true);
    // Back to unity right after the part, so that what follows plays.
    auto linear = static_cast<std::int32_t>(EnveloperIntepolation::linear);
    std::lock_guard<std::recursive_mutex> guard(envelope.GetLock());
    envelope[vol_evol::ClampTime(end)] = vol_evol_data(1.0f, linear);
    envelope[vol_evol::ClampTime(end + 50)] = vol_evol_data(1.0f, linear);
    return true;
}

namespace {
TimeUnit ClampFade(TimeUnit v) {
    return v < 1 ? 0 : v;
}
} // namespace

void TrackItemPart::CheckFadeInLength(const ChannelPart& address) {
    const TimeUnit L = length_;
    const TimeUnit i = fadeIn_;
    const TimeUnit o = fadeOut_;
    if (std::min(i, L) == 0 && std::min(o, L) == 0) {
        return;
    }
    const TimeUnit newIn = i < L - o ? i : L - o - 1;
    const TimeUnit newOut = L < o ? L - 1 : std::min(o, L);
    SetFadeIn(ClampFade(newIn), address, true);
    SetFadeOut(ClampFade(newOut), address, true);
}

void TrackItemPart::CheckFadeOutLength(const ChannelPart& address) {
    const TimeUnit L = length_;
    const TimeUnit i = fadeIn_;
    const TimeUnit o = fadeOut_;
    if (std::min(i, L) == 0 && std::min(o, L) == 0) {
        return;
    }
    const TimeUnit newIn = L < i ? L - 1 : std::min(i, L);
    const TimeUnit newOut = o < L - i ? o : L - i - 1;
    SetFadeIn(ClampFade(newIn), address, true);
    SetFadeOut(ClampFade(newOut), address, true);
}

void TrackItemPart::SetCustomBpm(float bpm, bool resampleOnlyIfDifferent) {
    customBpm_ = bpm;
    resampleOnlyIfDifferent_ = resampleOnlyIfDifferent;
}

void TrackItemPart::SetFollowGlobalBpmForSpeed(bool follow, bool keepPitch) {
    followBpmForSpeed_ = follow ? 1 : 0;
    CheckNeedResample(keepPitch);
}

bool TrackItemPart::GetFollowGlobalMusicalKey() {
    if (followKey_ == -1) {
        followKey_ = GetRootNote() >= 0 ? 1 : 0;
    }
    return followKey_ != 0;
}

bool TrackItemPart::SyncWithSongKey() {
    if (!GetFollowGlobalMusicalKey()) {
        return false;
    }
    Song* song = Quendra::SongManager::GetCheckIfNull();
    const int key = song != nullptr ? song->GetMusicalKey() : -1;
    if (key < 0) {
        return false;
    }
    int shift = key;
    const int root = GetRootNote();
    if (root >= 0) {
        shift = key - (root % 12);
        if (root > 11) {
            if (shift > 6) {
                shift -= 12;
            } else if (shift < -6) {
                shift += 12;
            }
        }
    }
    direction_->pitch = static_cast<float>(shift);
    direction_->CookSpeedAndTranspose();
    return true;
}

void TrackItemPart::SetFollowGlobalMusicalKey(bool follow) {
    followKey_ = follow ? 1 : 0;
    if (follow) {
        SyncWithSongKey();
    } else {
        direction_->pitch = 0.0f;
        direction_->CookSpeedAndTranspose();
    }
}

void TrackItemPart::CheckNeedResample(bool keepPitch) {
    if (!IsAudio()) {
        return;
    }
    const unsigned fileRate = GetWaveformat().nSamplesPerSec;
    const int engineRate = EngineRate();
    const float ratio = fileRate != 0 && static_cast<int>(fileRate) != engineRate && engineRate > 0
                            ? static_cast<float>(fileRate) / static_cast<float>(engineRate)
                            : 1.0f;
    if (direction_->sampleRateRatio != ratio) {
        direction_->sampleRateRatio = ratio;
        direction_->CookSpeedAndTranspose();
    }
    float tempoFactor = 1.0f;
    const double bpm = followBpmForSpeed_ != 0 ? GetBpm() : -1.0;
    if (bpm > 0 && (!resampleOnlyIfDifferent_ || CanResampleBasedOnBPM())) {
        tempoFactor = static_cast<float>(SongTempoAt(GetOffset()) / (bpm * 1000.0));
        if (keepPitch) {
            direction_->transposeMode = Quendra::TransposeStretch;
        }
    }
    if (direction_->tempoFactor != tempoFactor) {
        direction_->tempoFactor = tempoFactor;
        direction_->CookSpeedAndTranspose();
    }
}

bool TrackItemPart::CanResampleBasedOnBPM() {
    const double bpm = GetBpm();
    return bpm > 0 && std::fabs(SongTempoAt(GetOffset()) / 1000.0 - bpm) > 1.0;
}

void TrackItemPart::RefreshTempo() {
    if (GetFollowGlobalBpmForSpeed()) {
        CheckNeedResample(false);
    }
}

bool TrackItemPart::GetSamplingFrequencyMismatch() {
    if (!IsAudio()) {
        return false;
    }
    return static_cast<int>(GetWaveformat().nSamplesPerSec) != EngineRate();
}

bool TrackItemPart::GetCompensateSamplingFreqActive() {
    return direction_->compensateSamplingFreq && GetSamplingFrequencyMismatch();
}

float TrackItemPart::GetPhaseAlignementOffset(bool force) const {
    if (!force && phaseAlignEnabled_ == 0) {
        return 0.0f;
    }
    const float factor = direction_->tempoFactor;
    return factor != 0.0f ? phaseAlignOffset_ / factor : phaseAlignOffset_;
}

void TrackItemPart::AdjustPositionLengthOnSfreqChange(double ratio, TimeUnit& value) {
    AdjustPositionOnSfreqChange(ratio);
    length_ = RoundScaled(length_, ratio);
    indent_ = RoundScaled(indent_, ratio);
    value = RoundScaled(value, ratio);
}

bool TrackItemPart::MustNotCrossfade(const TrackItem& a, const TrackItem& b) {
    const TimeUnitSpan sa = a.GetSpanWithSpeed();
    const TimeUnitSpan sb = b.GetSpanWithSpeed();
    return sa.IncludesClosed(sb) || sb.IncludesClosed(sa);
}

bool TrackItemSort(const TrackItem* a, const TrackItem* b) {
    return a->GetOffset() < b->GetOffset();
}

bool TrackItemSortInverse(const TrackItem* a, const TrackItem* b) {
    return b->GetOffset() < a->GetOffset();
}

bool TrackItemSortByZOrder(const TrackItem* a, const TrackItem* b) {
    if (a->GetZOrder() != b->GetZOrder()) {
        return a->GetZOrder() < b->GetZOrder();
    }
    return a->GetOffset() < b->GetOffset();
}

bool TrackItemSortByInverseZOrder(const TrackItem* a, const TrackItem* b) {
    if (a->GetZOrder() != b->GetZOrder()) {
        return a->GetZOrder() > b->GetZOrder();
    }
    return a->GetOffset() > b->GetOffset();
}
