#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"

#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/StripeID.h"
#include "QuendraCore/TimeBase/TimeValues.h"

#include <atomic>
#include <cmath>

namespace Quendra::engine {

namespace {

// Written once on the main thread at start-up, read from any thread after.
std::atomic<EnginePropertiesAbstract*> pEngProp{nullptr};
std::atomic<EngineClientAbstract*> pEngClient{nullptr};
std::atomic<RefactoringFacadeAbstract*> pRefFac{nullptr};
PluginsScanInitHook pluginsScanInit = nullptr;

std::atomic<bool> doing_rendering{false};
std::atomic<bool> doing_rendering_for_visuals{false};
std::atomic<int> buildNumberThatSavedTheSong{-1};

} // namespace

double EnginePropertiesAbstract::GetVolDrawMax() {
    RefactoringFacadeAbstract* facade = GetRefactoringFacade();
    const float range =
        facade != nullptr ? static_cast<float>(facade->GetPreferenzeVolDrawRange().second) : 1.0f;
    return range > 0.0f ? static_cast<double>(std::pow(10.0f, 2.0f / range)) : 100.0;
}

TimeUnitSpanT<std::int64_t> RefactoringFacadeAbstract::GetLoopSpanFromMarkers() {
    return TimeUnitSpanT<std::int64_t>();
}

void RefactoringFacadeAbstract::TriggerMIDIRewind(StripeID) {}

void SetPluginsScanInitHook(PluginsScanInitHook hook) {
    pluginsScanInit = hook;
}

void InitEngine() {
    EnginePropertiesAbstract* properties = GetEngineProperties();
    if (properties != nullptr && !properties->RunningUnderBridge() && pluginsScanInit != nullptr) {
        pluginsScanInit();
    }
}

void InitEngineProperties(EnginePropertiesAbstract* properties) {
    pEngProp.store(properties, std::memory_order_release);
    InitEngine();
}

void InitEngineClient(EngineClientAbstract* client) {
    pEngClient.store(client, std::memory_order_release);
}

void InitRefactoringFacade(RefactoringFacadeAbstract* facade) {
    pRefFac.store(facade, std::memory_order_release);
}

EnginePropertiesAbstract* GetEngineProperties() {
    return pEngProp.load(std::memory_order_acquire);
}
EngineClientAbstract* GetEngineClient() {
    return pEngClient.load(std::memory_order_acquire);
}
RefactoringFacadeAbstract* GetRefactoringFacade() {
    return pRefFac.load(std::memory_order_acquire);
}

bool IsOfflineMixdownInProgress() {
    return doing_rendering.load(std::memory_order_relaxed);
}
bool IsMixdownInProgressUI() {
    return doing_rendering_for_visuals.load(std::memory_order_relaxed);
}
void SetOfflineMixdownInProgress(bool running) {
    doing_rendering.store(running, std::memory_order_relaxed);
}
void SetMixdownInProgressUI(bool running) {
    doing_rendering_for_visuals.store(running, std::memory_order_relaxed);
}

bool MustProcessVumeters(Channel* channel) {
    if (IsMixdownInProgressUI()) {
        return channel->GetID().GetMode() == 1;
    }
    return !channel->IsMIDINoHybrid();
}

void SetBuildNumberThatSavedTheSong(int build) {
    buildNumberThatSavedTheSong.store(build);
}
int GetBuildNumberThatSavedTheSong() {
    return buildNumberThatSavedTheSong.load();
}

} // namespace Quendra::engine

namespace {
std::atomic<int> allInstancesPolyphony{16};
}

int QuendraVoicesGetPolyphony() {
    return allInstancesPolyphony.load(std::memory_order_relaxed);
}
void QuendraVoicesSetPolyphony(int polyphony) {
    allInstancesPolyphony.store(polyphony, std::memory_order_relaxed);
}

namespace Quendra {

namespace {
#if defined(__aarch64__)
constexpr const char* kPlatform = " 64 bit ARM";
#else
constexpr const char* kPlatform = " 64 bit Intel";
#endif
} // namespace

ProgramServices& ProgramServices::Instance() {
    static ProgramServices instance;
    return instance;
}

std::string ProgramServices::GetVersionNumberWithPlatform() const {
    return std::string(kVersion) + kPlatform;
}

std::string ProgramServices::GetVersionNumberAndBuildWithPlatform() const {
    return GetVersionNumberWithPlatform() + " build " + kBuild;
}

std::string ProgramServices::GetVersionNumberAndBuildWithPlatformCompact() const {
    return GetVersionNumberWithPlatform() + "." + kBuild;
}

} // namespace Quendra
