#include "QuendraCore/TrackContent/LoopChains.h"

#include "QuendraCore/Mixing/EditingEngine.h"
#include "QuendraCore/SongModel/TrackParts.h"
#include "QuendraCore/TimeBase/Zoom.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace {
bool NoShift() {
    return false;
}

} // namespace

bool (*TrackItemMultipleWrapper::isShiftPressed)() = &NoShift;

void TrackItemMultipleWrapper::SetPart(TrackItemComposite* container, int index) {
    container_ = container;
    index_ = index;
    GetTrackItem(first_);
}

std::shared_ptr<TrackItemWithSpeed> TrackItemMultipleWrapper::GetTrackItem(int& firstIndex) const {
    TrackItem* current = container_ != nullptr ? container_->GetItem(index_) : nullptr;
    if (current == nullptr) {
        return nullptr;
    }
    int i = index_;
    while (i > 0) {
        TrackItem* previous = container_->GetItem(i - 1);
        if (previous == nullptr) {
            return nullptr;
        }
        if (!TrackPartsBase::AreLooped(TrackItemWithSpeed{previous}, TrackItemWithSpeed{current})) {
            break;
        }
        current = previous;
        --i;
    }
    firstIndex = i;
    return std::make_shared<TrackItemWithSpeed>(TrackItemWithSpeed{current});
}

std::shared_ptr<TrackItemWithSpeed> TrackItemMultipleWrapper::GetTrackItem() const {
    int ignored = 0;
    return GetTrackItem(ignored);
}

TimeUnit TrackItemMultipleWrapper::GetOffset() const {
    const auto first = GetTrackItem();
    return first ? first->item->GetOffset() : 0;
}

TimeUnit TrackItemMultipleWrapper::LoopLength() const {
    const auto first = GetTrackItem();
    if (!first) {
        return 0;
    }
    return std::min(first->GetFileMaxLength(), first->item->GetLengthWithSpeed());
}

TrackItemMultipleWrapper::LoopInfo TrackItemMultipleWrapper::GetLoopInfo(TimeUnit length) const {
    LoopInfo info;
    const TimeUnit p = GetTrackItem() ? LoopLength() : 0;
    info.loop = p;
    info.total = length;
    info.last = length;
    if (p >= 1) {
        int subtractions = 0;
        TimeUnit left = length;
        while (p < left && subtractions < 201) {
            left -= p;
            ++subtractions;
        }
        info.last = left;
        info.count = left > 0 ? subtractions + 1 : subtractions;
    } else {
        info.count = length > 0 ? 1 : 0;
    }
    return info;
}

TrackItemMultipleWrapper::LoopInfo TrackItemMultipleWrapper::GetCurrentLoopInfo() const {
    LoopInfo info;
    int first = 0;
    const auto chainStart = GetTrackItem(first);
    if (!chainStart) {
        return info;
    }
    const TimeUnit p = LoopLength();
    const TimeUnit firstLength = chainStart->item->GetLengthWithSpeed();
    info.count = 1;
    info.loop = p;
    info.total = firstLength;
    info.last = firstLength == p ? 0 : firstLength;
    for (int i = first + 1; i < container_->GetItemCount(); ++i) {
        TrackItem* previous = container_->GetItem(i - 1);
        TrackItem* next = container_->GetItem(i);
        if (next == nullptr ||
            !TrackPartsBase::AreLooped(TrackItemWithSpeed{previous}, TrackItemWithSpeed{next})) {
            break;
        }
        ++info.count;
        const TimeUnit length = next->GetLengthWithSpeed();
        info.total += length;
        if (length < p) {
            info.last = length;
            break;
        }
    }
    return info;
}

void TrackItemMultipleWrapperSnapper::SnapToEvenLoop(TimeUnit& length) {
    if (isShiftPressed() || zoom_ == nullptr || !GetTrackItem()) {
        return;
    }
    const LoopInfo info = GetLoopInfo(length);
    const TimeUnit candidate =
        info.loop / 2 < info.last ? info.loop * info.count : info.loop * (info.count - 1);
    if (std::fabs(zoom_->XExtentFromTimeF(std::llabs(length - candidate))) < 5.0) {
        length = candidate;
    }
}

void TrackItemMultipleWrapper::AutoLoop(TimeUnit length) {
    SnapToEvenLoop(length);
    const LoopInfo current = GetCurrentLoopInfo();
    int first = 0;
    const auto chainStart = GetTrackItem(first);
    if (!chainStart) {
        return;
    }
    TrackItem* f = chainStart->item;
    const TimeUnit p = LoopLength();
    if (TrackItem* following = container_->GetItem(first + current.count)) {
        TimeUnit limit = p * current.count;
        if (following->GetOffset() >= f->GetOffset() + p * current.count) {
            limit = following->GetOffset() - f->GetOffset();
        }
        length = std::min(length, limit);
    }
    const LoopInfo info = GetLoopInfo(length);
    int group = f->GetGroupId();
    if (group == -1) {
        group = Quendra::EditingEngine::GetNewGroupId(nullptr);
        f->SetGroupId(group);
    }
    TimeUnit position = f->GetOffset();
    for (int i = 0; i < info.count; ++i) {
        TrackItem* copy = nullptr;
        if (i < current.count) {
            copy = container_->GetItem(first + i);
        } else {
            TrackItem* model = container_->GetItem(first + current.count - 1);
            copy = model->CloneChangeUniqueId();
            copy->SetIndent(f->GetIndent());
            copy->SetOffset(position);
            copy->SetGroupId(group);
            container_->AddItem(copy, first + i + 1);
        }
        const bool lastCopy = i == info.count - 1;
        copy->SetLengthAdjustSpeed(lastCopy ? std::min(p, info.last) : p);
        if (!lastCopy) {
            position += copy->GetLengthWithSpeed();
        }
    }
    container_->Sort();
    if (current.count > info.count && info.count != 0) {
        for (int surplus = current.count - info.count; surplus > 0; --surplus) {
            container_->Remove(first + info.count);
        }
    }
}

void TrackItemMultipleWrapper::SetLength(TimeUnit length, bool autoLoop) {
    int first = 0;
    const auto chainStart = GetTrackItem(first);
    const LoopInfo current = GetCurrentLoopInfo();
    TrackItem* last = container_ != nullptr ? container_->GetItem(first + current.count - 1) : nullptr;
    if (!chainStart || last == nullptr) {
        return;
    }
    const TimeUnit p = LoopLength();
    const TimeUnit a = std::max(length, p);
    if (autoLoop) {
        ShiftFollowingParts(a - current.total, chainStart->item->GetOffset() + current.total, 0);
        AutoLoop(a);
        return;
    }
    TimeUnit n = length - (current.count - 1) * p;
    if (n > 0) {
        if (last->IsAudio()) {
            n = std::min(n, TrackItemWithSpeed{last}.GetFileMaxLength());
        }
        last->SetLengthAdjustSpeed(n);
    }
}

bool TrackItemMultipleWrapper::ShiftFollowingParts(TimeUnit delta, TimeUnit end, TimeUnit) {
    if (container_ == nullptr || index_ >= container_->GetItemCount() - 1) {
        return false;
    }
    int from = -1;
    for (int i = 0; i < container_->GetItemCount(); ++i) {
        TrackItem* item = container_->GetItem(i);
        if (i != index_ && item != nullptr && item->GetEndWithSpeed() > end) {
            from = i;
            break;
        }
    }
    if (from < 0 || container_->GetItem(from)->GetOffset() > end) {
        return true;
    }
    if (!isShiftPressed()) {
        return false;
    }
    for (int i = from; i < container_->GetItemCount(); ++i) {
        if (TrackItem* item = container_->GetItem(i)) {
            item->SetOffset(item->GetOffset() + delta);
        }
    }
    return true;
}

bool TrackItemMultipleWrapper::CheckFades(const ChannelPart& address) {
    int first = 0;
    if (!GetTrackItem(first)) {
        return true;
    }
    const LoopInfo current = GetCurrentLoopInfo();
    TrackItem* target = container_->GetItem(current.count > 1 ? first + current.count - 1 : first);
    if (target != nullptr) {
        target->CheckFadeInLength(address);
    }
    return true;
}

bool TrackItemMultipleWrapper::parti_uguali_controllo_loop(int i, int j, TimeUnit length) const {
    TrackItem* a = container_ != nullptr ? container_->GetItem(i) : nullptr;
    TrackItem* b = container_ != nullptr ? container_->GetItem(j) : nullptr;
    return a != nullptr && b != nullptr && TrackPartsBase::SameNameIgnoringCase(a->GetName(), b->GetName()) &&
           a->GetIndent() == b->GetIndent() && b->GetLength() == length;
}
