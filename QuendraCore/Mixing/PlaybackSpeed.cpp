#include "QuendraCore/Mixing/PlaybackSpeed.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"

PlaybackSpeedController& PlaybackSpeedController::Instance() {
    static PlaybackSpeedController controller;
    return controller;
}

PlaybackSpeedController::PlaybackSpeedController() : current_(0, 1.0f), bypass_(0, 1.0f) {
    Publish();
}

bool PlaybackSpeedController::BypassSpeedAndTranspose() {
    Quendra::engine::EnginePropertiesAbstract* properties = Quendra::engine::GetEngineProperties();
    return properties != nullptr && properties->BypassGlobalSpeedAndTranspose();
}

void PlaybackSpeedController::Publish() {
    currentDirection_.store(current_.direction, std::memory_order_relaxed);
    currentSpeed_.store(current_.cookedSpeed, std::memory_order_relaxed);
    bypassDirection_.store(bypass_.direction, std::memory_order_relaxed);
    bypassSpeed_.store(bypass_.cookedSpeed, std::memory_order_release);
}

void PlaybackSpeedController::SetDirection(const StreamingSpeedAndDirection& record) {
    StreamingSpeedAndDirection& target = BypassSpeedAndTranspose() ? bypass_ : current_;
    const bool changed = target.direction != record.direction || target.speed != record.speed ||
                         target.cookedSpeed != record.cookedSpeed || target.pitch != record.pitch ||
                         target.transposeMode != record.transposeMode;
    target = record;
    Publish();
    if (changed) {
        OnSpeedChanged();
    }
}

void PlaybackSpeedController::Reset() {
    current_ = StreamingSpeedAndDirection(0, 1.0f);
    bypass_ = StreamingSpeedAndDirection(0, 1.0f);
    Publish();
    OnSpeedChanged();
}

std::int32_t PlaybackSpeedController::GetPlaybackDirection() const {
    return BypassSpeedAndTranspose() ? bypassDirection_.load(std::memory_order_relaxed)
                                     : currentDirection_.load(std::memory_order_relaxed);
}

float PlaybackSpeedController::GetPlaybackSpeed() const {
    return BypassSpeedAndTranspose() ? bypassSpeed_.load(std::memory_order_acquire)
                                     : currentSpeed_.load(std::memory_order_relaxed);
}
