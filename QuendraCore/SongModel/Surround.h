#pragma once

// Speaker layouts for surround mixing and the process-wide surround set-up:
// the current layout, the device output each speaker plays on, and its saved
// form in the song file.

#include "Bedrock/FrameworkBase/Delegate.h"
#include "Bedrock/FrameworkBase/FileBase.h"
#include "QuendraCore/SongModel/Iterator.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

class SurroundSpeaker {
public:
    SurroundSpeaker() = default;
    SurroundSpeaker(std::string name, std::string shortName)
        : name_(std::move(name)), shortName_(std::move(shortName)) {}
    virtual std::string Name() const { return name_; }
    virtual std::string ShortName() const { return shortName_; }
    virtual bool IsLFE() const { return false; }
    virtual std::pair<double, double> GetCoordinates() const { return {0.0, 0.0}; }
    // Speakers are owned by their type; deleting through the base is safe.
    virtual ~SurroundSpeaker() = default;

    std::uint32_t colour = 0;

protected:
    friend class SurroundType;
    std::string name_;
    std::string shortName_;
};

class SurroundSpeakerPositional : public SurroundSpeaker {
public:
    // Angles from straight ahead, positive to the left; below -pi they wrap.
    SurroundSpeakerPositional(std::string name, std::string shortName, double angle, double distance);
    std::pair<double, double> GetCoordinates() const override { return {angle_, distance_}; }

private:
    double angle_;
    double distance_;
};

class SurroundSpeakerLFE : public SurroundSpeaker {
public:
    using SurroundSpeaker::SurroundSpeaker;
    bool IsLFE() const override { return true; }
    std::pair<double, double> GetCoordinates() const override;
};

class SurroundType {
public:
    // Appends what the iterator yields (not released); a null iterator adds
    // nothing. The type does not own these speakers.
    SurroundType(std::string name, Quendra::Model::Iterator<SurroundSpeaker*>* speakers);
    SurroundType(std::string name, std::list<SurroundSpeaker*> speakers, bool ownsSpeakers = false);
    SurroundType(const SurroundType&) = delete;
    SurroundType& operator=(const SurroundType&) = delete;
    ~SurroundType();

    int NumChannels() const { return static_cast<int>(speakers_.size()); }
    std::string Name() const { return name_; }
    // Not owning the list; released by the caller.
    Quendra::Model::Iterator<SurroundSpeaker*>* GetSpeakers() const;
    SurroundSpeaker* GetSpeaker(int index) const;
    int GetLFESpeaker() const;
    std::uint32_t GetSpeakerColor(int index) const;

    static std::string Mono() { return "Mono"; }
    static std::string Stereo() { return "Stereo"; }
    static std::string Stereo21() { return "Stereo 2.1"; }
    static std::string Surround51() { return "Surround 5.1"; }
    static std::string Surround61() { return "Surround 6.1"; }
    static std::string Surround71() { return "Surround 7.1"; }
    static void InitTypes();
    static SurroundType* Default();
    static std::map<std::string, SurroundType*>& baseTypes();
    static const std::uint32_t SpeakerDefaultColors[10];

    void Serialize(BrixFiles::CFileBase& file) const;
    // Reads the saved form into this type; its speakers are then owned by it.
    // Throws "Error reading data" on a short stream or an absurd count.
    void DeSerialize(BrixFiles::CFileBase& file);

private:
    void ClearSpeakers();

    std::list<SurroundSpeaker*> speakers_;
    std::string name_;
    bool ownsSpeakers_ = false;
};

// What the configuration dialog of the surround panner offers the engine.
class SurroundConfigurationGui {
public:
    virtual ~SurroundConfigurationGui() = default;
    Vov::Delegate<std::list<int>, SurroundType*> OnApply;
};

class SurroundConfigurationUIContext {
public:
    virtual ~SurroundConfigurationUIContext() = default;
    virtual void ShowHelp() = 0;
    virtual std::vector<std::string> GetOutputDevicesNames() = 0;
};

class SurroundConfiguration;

// The surround panner's host instance, as far as the configuration uses it.
class PluginInstanceSurroundPanner {
public:
    virtual ~PluginInstanceSurroundPanner() = default;
    virtual void OpenSurroundConfigurationGui(SurroundConfigurationUIContext* context,
                                              SurroundConfiguration* configuration,
                                              std::list<SurroundSpeaker*>* speakers) = 0;
    virtual SurroundConfigurationGui* GetSurroundConfigurationGui() = 0;
    virtual void DeleteUI() = 0;
};

class SurroundConfiguration {
public:
    static constexpr int NullOutput = -1;
    using SpeakerConfiguration = std::int32_t;

    static SurroundConfiguration& Instance();
    ~SurroundConfiguration();

    void SetCurrent(SurroundType* type);
    SurroundType* GetCurrent() const { return current_; }
    const std::string& GetCurrentName() const { return currentName_; }
    void InitSpeakerOutputs();
    void CookSpeakersForOutputs();
    const std::vector<int>& GetOutputMap() const { return outputMap_; }
    std::vector<SpeakerConfiguration>& GetSpeakerOutputs() { return speakerOutputs_; }
    void ConfigurationDialogBox(PluginInstanceSurroundPanner* panner);
    bool IsDialogOpen() const { return dialogOpen_; }
    // A dialog dismissed without applying closes through this.
    void DialogClosed() { dialogOpen_ = false; }
    void ApplySurroundChanges(std::list<int> outputs, SurroundType* chosen);
    void ShowHelp() { OnSurroundHelp().Invoke(); }
    std::list<SurroundSpeaker*>& GetDialogSpeakers() { return dialogSpeakers_; }

    // Each subscriber may fill the list; the one subscribed last wins.
    static Vov::Delegate<std::vector<std::string>&>& OnGetOutputDevicesNames();
    static Vov::Delegate<bool>& OnStopRestart();
    static Vov::Delegate<>& OnConfigurationChanged();
    static Vov::Delegate<>& OnSurroundHelp();
    // Hands the new type to every surround panner instance.
    static void (*updateSurroundPannerInstanceAll)();

    void SaveChunkBody(BrixFiles::CFileBase& file) const;
    void LoadChunkBody(BrixFiles::CFileBase& file);

private:
    SurroundConfiguration();
    bool IsBaseType(SurroundType* type) const;

    std::string currentName_;
    SurroundType* current_ = nullptr;
    std::vector<int> outputMap_;
    PluginInstanceSurroundPanner* panner_ = nullptr;
    SurroundType* customType_ = nullptr;
    std::list<SurroundSpeaker*> dialogSpeakers_;
    bool dialogOpen_ = false;
    std::vector<SpeakerConfiguration> speakerOutputs_;
    std::uint64_t applyToken_ = 0;
};

void InitSurroundConfiguration();
std::uint32_t SurroundColor(int index);

// Song-file chunks: "SURRNDNOX" (empty) and "SURRNDSN3". The container writes
// the tags and sizes; these write and read the bodies.
inline constexpr const char* kSurroundNoxChunkTag = "SURRNDNOX";
inline constexpr const char* kSurroundChunkTag = "SURRNDSN3";
void SaveSurroundConfiguration(BrixFiles::CFileBase& file);
void SaveSurroundConfigurationChunk(BrixFiles::CFileBase& file);
void LoadSurroundConfiguration(BrixFiles::CFileBase& file);
void LoadSurroundConfigurationChunk(BrixFiles::CFileBase& file);
