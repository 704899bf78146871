#pragma once

// The common part of the in-process plug-ins whose scan record names their
// module (VST 2 and VST 3): instantiation through the published scan
// records, the state record kept in songs with the identities of retired
// plug-ins mapped to their successors, processing through the processors,
// and the plug-in's preset folders. The formats derive from it and supply
// the plug-in itself.

#include "QuendraCore/PluginCore/PluginInstanceWithProcessor.h"
#include "QuendraCore/PluginCore/ScanData.h"

#include <string>
#include <vector>

// The VST 2 plug-in record; the VST 2 instance declares it.
struct AEffect;

class VST_ref_data {
public:
    AEffect* effect = nullptr;
};

// The published scan records of the installed plug-ins (main thread).
std::vector<vst_runtime_info>& PublishedScanRecords();
// The published record of an identity (same format, same id text), or null.
const vst_runtime_info* vst_runtime_infoGetFromID(const EffectIdent& ident);

// The identity at the start of a VST state record: name and id text, with
// the ids of renamed plug-ins rewritten and, for VST 2 records, the system's
// retired VST 2 plug-ins moved to their installed VST 3 successors. name
// receives the stored (or new) name. Throws QuendraException on damage.
EffectIdent DeSerializeVSTPluginId(BrixFiles::CFileBase& file, Quendra::EffectType type, std::string& name);

class PluginInstanceVSTBase : public PluginInstanceWithProcessor, public VST_ref_data {
public:
    // Finds the scan record and lets the format load the plug-in. Without a
    // record the answer is keepMissing (the instance stays missing).
    bool Instantiate(const EffectIdent& ident, int keepMissing, int blockSize, int sampleRate,
                     Channel* channel);

    std::string Name() const override { return name_.empty() ? GetIdent().GetName() : name_; }
    const std::string& Vendor() const { return vendor_; }
    int NumOutputs() const override { return connectedOutputs_; }
    bool IsMissingOrInError() const override { return !loaded_; }
    int GetLastFramesPerBuffer() const override { return blockSize_; }
    const std::string& GetModulePath() const { return modulePath_; }

    // Effect type, name, id text, then the format's body; under the
    // processing lock. Throws for a missing plug-in.
    std::vector<char> SerializeCore() override;
    // Rebuilds an instance from a state record positioned after its type
    // word: a loaded instance with its state, a missing one named after the
    // stored name, or null on damage.
    static PluginInstance* DeSerializeCore(BrixFiles::CFileBase& file, Quendra::EffectType type,
                                           int blockSize, int sampleRate);

    // The module's own presets: "Contents/Resources/Presets" of a bundle, or
    // "Presets" beside a module file; empty without a module path.
    std::string GetFactoryPresetsFolder() const;
    // The list number of user preset i: static presets count as one when
    // there are fewer than two.
    int GetPresetIdFromDynamic(int index);

protected:
    virtual bool DoInstantiate(const EffectIdent& ident, const vst_runtime_info& record, int blockSize,
                               int sampleRate, Channel* channel) = 0;
    virtual bool DoInitProcessingInternal(const tWAVEFORMATEX& format, long maxFrames, Channel* channel) = 0;
    virtual void DoResetProcessingInternal() = 0;
    virtual void DoSerializeCore(BrixFiles::CFileBase& file) = 0;
    virtual void DeSerializeCoreFinish(BrixFiles::CFileBase& file) = 0;
    // The body of a retired VST 2 plug-in read by its VST 3 successor.
    virtual void DeSerializeCoreFinishFromVst2(BrixFiles::CFileBase& file) { DeSerializeCoreFinish(file); }

    bool InitProcessingInternal(const tWAVEFORMATEX& format, long maxFrames, bool internalFlag,
                                Channel* channel) override;
    void ResetProcessingInternal() override;
    void SetLoaded(bool loaded) { loaded_ = loaded; }
    void SetNames(std::string name, std::string vendor) {
        name_ = std::move(name);
        vendor_ = std::move(vendor);
    }

private:
    std::string name_;
    std::string vendor_;
    std::string modulePath_;
    int sampleRate_ = 0;
    int blockSize_ = 0;
    int connectedOutputs_ = 0;
    bool loaded_ = false;
};
