#include "SignalCore/ChannelEQ/EqPresetHooks.h"

#include <algorithm>

Vov::Delegate<TrackEQPresets::_eq_data_preset&, std::string>& GetEqPluginSavePreset() {
    static Vov::Delegate<TrackEQPresets::_eq_data_preset&, std::string> hook;
    return hook;
}

Vov::Delegate<std::string>& GetEqPluginDeletePreset() {
    static Vov::Delegate<std::string> hook;
    return hook;
}

std::function<EqPresetList(bool)>& EqPluginLoadTrackEqPresets() {
    static std::function<EqPresetList(bool)> hook;
    return hook;
}

namespace {

// Ends the suspension and tells the listeners once, on every exit.
class SuspendedNotifications {
public:
    explicit SuspendedNotifications(builtin_effects_data& data) : data_(data) {
        data_.notificationsSuspended = 1;
    }
    ~SuspendedNotifications() {
        data_.notificationsSuspended = 0;
        data_.OnBandChanged.Invoke(-1);
    }
    SuspendedNotifications(const SuspendedNotifications&) = delete;
    SuspendedNotifications& operator=(const SuspendedNotifications&) = delete;

private:
    builtin_effects_data& data_;
};

} // namespace

void ApplyEqPreset(builtin_effects_data* data, TrackEQPresets::_eq_data_preset& preset) {
    SuspendedNotifications suspended(*data);
    data->SetNumBands(preset.numBands, true);
    const int count = std::min(preset.numBands, 20);
    for (int b = 0; b < count; ++b) {
        data->bands[b] = preset.bands[b];
        ApplyGainUnlockRule(data->bands[b]);
    }
    data->squeeze();
}
