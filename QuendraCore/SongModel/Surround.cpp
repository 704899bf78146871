#include "QuendraCore/SongModel/Surround.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Speaker lists longer than this are damaged data. Entries are read one by
// one, so a count larger than the data fails at the first short read.
constexpr std::int32_t kMaxSpeakers = 4096;

void CheckCount(std::int32_t count) {
    if (count < 0 || count > kMaxSpeakers) {
        throw QuendraException("Error reading data");
    }
}

} // namespace

SurroundSpeakerPositional::SurroundSpeakerPositional(std::string name, std::string shortName, double angle,
                                                     double distance)
    : SurroundSpeaker(std::move(name), std::move(shortName)), angle_(angle < -kPi ? angle + 2 * kPi : angle),
      distance_(distance) {}

std::pair<double, double> SurroundSpeakerLFE::GetCoordinates() const {
    return {kPi, 0.0};
}

const std::uint32_t SurroundType::SpeakerDefaultColors[10] = {
    0x0000FF, 0x00FF00, 0xC0C0C0, 0xFFFFFF, 0x000078, 0x007800, 0x7878FF, 0x78FF78, 0xFF78FF, 0x78FFFF};

SurroundType::SurroundType(std::string name, Quendra::Model::Iterator<SurroundSpeaker*>* speakers)
    : name_(std::move(name)) {
    if (speakers == nullptr) {
        return;
    }
    for (speakers->First(); !speakers->IsDone(); speakers->Next()) {
        speakers_.push_back(speakers->CurrentItem());
    }
}

SurroundType::SurroundType(std::string name, std::list<SurroundSpeaker*> speakers, bool ownsSpeakers)
    : speakers_(std::move(speakers)), name_(std::move(name)), ownsSpeakers_(ownsSpeakers) {}

SurroundType::~SurroundType() {
    ClearSpeakers();
}

void SurroundType::ClearSpeakers() {
    if (ownsSpeakers_) {
        for (SurroundSpeaker* speaker : speakers_) {
            delete speaker;
        }
    }
    speakers_.clear();
}

namespace {
// Iterates a type's own list without copying it.
class SpeakerIterator : public Quendra::Model::Iterator<SurroundSpeaker*> {
public:
    explicit SpeakerIterator(const std::list<SurroundSpeaker*>& list) : list_(list), current_(list.begin()) {}
    void First() override { current_ = list_.begin(); }
    void Next() override {
        if (current_ != list_.end()) {
            ++current_;
        }
    }
    bool IsDone() const override { return current_ == list_.end(); }
    SurroundSpeaker* CurrentItem() const override { return *current_; }
    int GetIndex() override { return static_cast<int>(std::distance(list_.begin(), current_)); }

private:
    const std::list<SurroundSpeaker*>& list_;
    std::list<SurroundSpeaker*>::const_iterator current_;
};
} // namespace

Quendra::Model::Iterator<SurroundSpeaker*>* SurroundType::GetSpeakers() const {
    return new SpeakerIterator(speakers_);
}

SurroundSpeaker* SurroundType::GetSpeaker(int index) const {
    if (index < 0 || index >= NumChannels()) {
        return nullptr;
    }
    return *std::next(speakers_.begin(), index);
}

int SurroundType::GetLFESpeaker() const {
    int index = 0;
    for (SurroundSpeaker* speaker : speakers_) {
        if (speaker->IsLFE()) {
            return index;
        }
        ++index;
    }
    return -1;
}

std::uint32_t SurroundType::GetSpeakerColor(int index) const {
    SurroundSpeaker* speaker = GetSpeaker(index);
    return speaker ? speaker->colour : 0;
}

std::map<std::string, SurroundType*>& SurroundType::baseTypes() {
    // Built-in types and their speakers live for the whole process.
    static auto* types = new std::map<std::string, SurroundType*>();
    return *types;
}

void SurroundType::InitTypes() {
    auto& types = baseTypes();
    if (!types.empty()) {
        return;
    }
    auto left = [] { return new SurroundSpeakerPositional("Left", "L", kPi / 4, 1); };
    auto right = [] { return new SurroundSpeakerPositional("Right", "R", -kPi / 4, 1); };
    auto lfe = [] { return new SurroundSpeakerLFE("LFE", "LFE"); };
    auto central = [] { return new SurroundSpeakerPositional("Central", "C", 0, 1); };
    auto five = [&]() -> std::list<SurroundSpeaker*> {
        return {left(),
                right(),
                lfe(),
                central(),
                new SurroundSpeakerPositional("Surround Left", "Ls", 3 * kPi / 4, 1),
                new SurroundSpeakerPositional("Surround Right", "Rs", 5 * kPi / 4, 1)};
    };
    types[Mono()] = new SurroundType(Mono(), std::list<SurroundSpeaker*>{central()});
    types[Stereo()] = new SurroundType(Stereo(), std::list<SurroundSpeaker*>{left(), right()});
    types[Stereo21()] = new SurroundType(Stereo21(), std::list<SurroundSpeaker*>{left(), right(), lfe()});
    types[Surround51()] = new SurroundType(Surround51(), five());
    auto six = five();
    six.push_back(new SurroundSpeakerPositional("Back central", "Sb", kPi, 1));
    types[Surround61()] = new SurroundType(Surround61(), six);
    auto seven = five();
    seven.push_back(new SurroundSpeakerPositional("Side Left", "Ld", kPi / 2, 1));
    seven.push_back(new SurroundSpeakerPositional("Side Right", "Rd", -kPi / 2, 1));
    types[Surround71()] = new SurroundType(Surround71(), seven);
    for (auto& entry : types) {
        std::size_t i = 0;
        for (SurroundSpeaker* speaker : entry.second->speakers_) {
            speaker->colour = SpeakerDefaultColors[i++ % 10];
        }
    }
}

SurroundType* SurroundType::Default() {
    return baseTypes()[Stereo()];
}

void SurroundType::Serialize(BrixFiles::CFileBase& file) const {
    file.WriteData<std::int32_t>(2);
    BrixFiles::SerializeString(file, name_);
    BrixFiles::SerializeString(file, name_);
    file.WriteData<std::int32_t>(NumChannels());
    for (SurroundSpeaker* speaker : speakers_) {
        BrixFiles::SerializeString(file, speaker->Name());
        file.WriteData<std::uint32_t>(speaker->colour);
    }
}

void SurroundType::DeSerialize(BrixFiles::CFileBase& file) {
    std::int32_t version = 0;
    file.ReadData(version);
    BrixFiles::DeSerializeCheckedString(file);
    std::string name = BrixFiles::DeSerializeCheckedString(file);
    std::int32_t count = 6;
    if (version >= 2) {
        file.ReadData(count);
    }
    CheckCount(count);
    std::list<SurroundSpeaker*> speakers;
    try {
        for (std::int32_t i = 0; i < count; ++i) {
            auto speaker = std::make_unique<SurroundSpeaker>();
            speaker->name_ = BrixFiles::DeSerializeCheckedString(file);
            file.ReadData(speaker->colour);
            speakers.push_back(speaker.release());
        }
    } catch (...) {
        for (SurroundSpeaker* speaker : speakers) {
            delete speaker;
        }
        throw;
    }
    ClearSpeakers();
    speakers_ = std::move(speakers);
    ownsSpeakers_ = true;
    name_ = std::move(name);
}

// ---------------------------------------------------------- configuration

namespace {

class UIContext : public SurroundConfigurationUIContext {
public:
    void ShowHelp() override { SurroundConfiguration::OnSurroundHelp().Invoke(); }
    std::vector<std::string> GetOutputDevicesNames() override {
        std::vector<std::string> names;
        SurroundConfiguration::OnGetOutputDevicesNames().Invoke(names);
        return names;
    }
};

UIContext& Context() {
    static UIContext context;
    return context;
}

} // namespace

void (*SurroundConfiguration::updateSurroundPannerInstanceAll)() = nullptr;

Vov::Delegate<std::vector<std::string>&>& SurroundConfiguration::OnGetOutputDevicesNames() {
    static Vov::Delegate<std::vector<std::string>&> event;
    return event;
}
Vov::Delegate<bool>& SurroundConfiguration::OnStopRestart() {
    static Vov::Delegate<bool> event;
    return event;
}
Vov::Delegate<>& SurroundConfiguration::OnConfigurationChanged() {
    static Vov::Delegate<> event;
    return event;
}
Vov::Delegate<>& SurroundConfiguration::OnSurroundHelp() {
    static Vov::Delegate<> event;
    return event;
}

SurroundConfiguration& SurroundConfiguration::Instance() {
    static SurroundConfiguration instance;
    return instance;
}

SurroundConfiguration::SurroundConfiguration() {
    SurroundType::InitTypes();
    SetCurrent(SurroundType::baseTypes()[SurroundType::Surround51()]);
    InitSpeakerOutputs();
}

SurroundConfiguration::~SurroundConfiguration() {
    if (!IsBaseType(current_)) {
        delete current_;
    }
}

bool SurroundConfiguration::IsBaseType(SurroundType* type) const {
    for (const auto& entry : SurroundType::baseTypes()) {
        if (entry.second == type) {
            return true;
        }
    }
    return false;
}

void SurroundConfiguration::SetCurrent(SurroundType* type) {
    if (current_ != nullptr && current_ != type && !IsBaseType(current_)) {
        if (customType_ == current_) {
            customType_ = nullptr;
        }
        delete current_;
    }
    current_ = type;
    currentName_ = type ? type->Name() : std::string();
    CookSpeakersForOutputs();
    OnConfigurationChanged().Invoke();
}

void SurroundConfiguration::InitSpeakerOutputs() {
    const int speakers = current_ ? current_->NumChannels() : 0;
    for (int next = 0; static_cast<int>(speakerOutputs_.size()) < speakers; ++next) {
        speakerOutputs_.push_back(next);
    }
}

void SurroundConfiguration::CookSpeakersForOutputs() {
    outputMap_.clear();
    std::vector<std::string> names;
    OnGetOutputDevicesNames().Invoke(names);
    const int outputs = static_cast<int>(names.size());
    outputMap_.assign(static_cast<std::size_t>(std::max(outputs, static_cast<int>(speakerOutputs_.size()))),
                      NullOutput);
    for (std::size_t i = 0; i < speakerOutputs_.size(); ++i) {
        const int output = speakerOutputs_[i];
        if (output >= 0 && output < outputs) {
            outputMap_[static_cast<std::size_t>(output)] = static_cast<int>(i);
        }
    }
}

void SurroundConfiguration::ConfigurationDialogBox(PluginInstanceSurroundPanner* panner) {
    if (dialogOpen_ || panner == nullptr) {
        return;
    }
    panner_ = panner;
    panner->OpenSurroundConfigurationGui(&Context(), this, &dialogSpeakers_);
    if (SurroundConfigurationGui* gui = panner->GetSurroundConfigurationGui()) {
        applyToken_ = gui->OnApply.Add([this](std::list<int> outputs, SurroundType* chosen) {
            ApplySurroundChanges(std::move(outputs), chosen);
        });
    }
    dialogOpen_ = true;
}

void SurroundConfiguration::ApplySurroundChanges(std::list<int> outputs, SurroundType* chosen) {
    OnStopRestart().Invoke(true);
    dialogOpen_ = false;
    speakerOutputs_.assign(outputs.begin(), outputs.end());
    CookSpeakersForOutputs();
    std::list<SurroundSpeaker*> speakers;
    std::size_t index = 0;
    for (SurroundSpeaker* speaker : dialogSpeakers_) {
        SurroundSpeaker* copy = nullptr;
        if (speaker->IsLFE()) {
            copy = new SurroundSpeakerLFE(speaker->Name(), speaker->ShortName());
        } else {
            const auto [angle, distance] = speaker->GetCoordinates();
            copy = new SurroundSpeakerPositional(speaker->Name(), speaker->ShortName(), angle, distance);
        }
        // New speakers take the default colour of their position.
        copy->colour = SurroundType::SpeakerDefaultColors[index++ % 10];
        speakers.push_back(copy);
    }
    auto* type = new SurroundType(chosen ? chosen->Name() : std::string(), std::move(speakers), true);
    customType_ = type;
    SetCurrent(type);
    if (panner_ != nullptr) {
        if (SurroundConfigurationGui* gui = panner_->GetSurroundConfigurationGui()) {
            gui->OnApply.Remove(applyToken_);
        }
        panner_->DeleteUI();
    }
    if (updateSurroundPannerInstanceAll != nullptr) {
        updateSurroundPannerInstanceAll();
    }
    panner_ = nullptr;
    OnStopRestart().Invoke(false);
}

void SurroundConfiguration::SaveChunkBody(BrixFiles::CFileBase& file) const {
    file.WriteData<std::int32_t>(1);
    BrixFiles::SerializeString(file, currentName_);
    file.WriteData<std::int32_t>(static_cast<std::int32_t>(speakerOutputs_.size()));
    for (SpeakerConfiguration output : speakerOutputs_) {
        file.WriteData(output);
    }
    if (current_ != nullptr) {
        current_->Serialize(file);
    }
}

void SurroundConfiguration::LoadChunkBody(BrixFiles::CFileBase& file) {
    std::int32_t version = 0;
    file.ReadData(version);
    std::string name = BrixFiles::DeSerializeCheckedString(file);
    std::int32_t count = 0;
    file.ReadData(count);
    CheckCount(count);
    std::vector<SpeakerConfiguration> outputs;
    for (std::int32_t i = 0; i < count; ++i) {
        SpeakerConfiguration output = 0;
        file.ReadData(output);
        outputs.push_back(output);
    }
    // The saved layout becomes a type of its own: reading it into a built-in
    // entry would change that layout for every later song.
    auto type = std::make_unique<SurroundType>(name, std::list<SurroundSpeaker*>{}, true);
    type->DeSerialize(file);
    currentName_ = std::move(name);
    speakerOutputs_ = std::move(outputs);
    if (!IsBaseType(current_)) {
        if (customType_ == current_) {
            customType_ = nullptr;
        }
        delete current_;
    }
    current_ = type.release();
}

void InitSurroundConfiguration() {
    SurroundConfiguration::Instance();
}

std::uint32_t SurroundColor(int index) {
    SurroundType* type = SurroundConfiguration::Instance().GetCurrent();
    return type ? type->GetSpeakerColor(index) : 0;
}

void SaveSurroundConfiguration(BrixFiles::CFileBase&) {}

void SaveSurroundConfigurationChunk(BrixFiles::CFileBase& file) {
    SurroundConfiguration::Instance().SaveChunkBody(file);
}

void LoadSurroundConfiguration(BrixFiles::CFileBase&) {}

void LoadSurroundConfigurationChunk(BrixFiles::CFileBase& file) {
    SurroundConfiguration::Instance().LoadChunkBody(file);
}
