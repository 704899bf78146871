#include "WidgetKit/MenusMeters/VolumeRanges.h"

#include "WidgetKit/ControlFoundation/WidgetKitContext.h"

namespace Quendra::VolumeRanges {

namespace {
Environment* Host() {
    return Controls::WidgetKitContext::GetEnvironment();
}
} // namespace

int RangeMax(Channel* channel) {
    return Host()->IsMidiChannel(channel) ? 127 : Host()->GetPreferenceRanges().volumeMax;
}

int RangeMin(Channel* channel) {
    return Host()->IsMidiChannel(channel) ? 0 : Host()->GetPreferenceRanges().volumeMin;
}

int RangeSendMax(Channel* channel) {
    const PreferenceRanges ranges = Host()->GetPreferenceRanges();
    return Host()->GetChannelStripeMode(channel) == 1 ? ranges.masterSendMax : ranges.sendMax;
}

int RangeSendMin(Channel* channel) {
    const PreferenceRanges ranges = Host()->GetPreferenceRanges();
    return Host()->GetChannelStripeMode(channel) == 1 ? ranges.masterSendMin : ranges.sendMin;
}

} // namespace Quendra::VolumeRanges
