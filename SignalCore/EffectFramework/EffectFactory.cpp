#include "SignalCore/EffectFramework/EffectFactory.h"

#include <map>
#include <mutex>

namespace Quendra::DSP {

namespace {

struct Registry {
    std::mutex mutex;
    std::map<int, BuiltinEffectCreator> creators;
};

Registry& GetRegistry() {
    static Registry registry;
    return registry;
}

const char* const kAudioEffectClasses[24] = {"Reverb",
                                             "Chorus",
                                             "Compressor",
                                             "Echo",
                                             "Autovol",
                                             "PitchShift",
                                             "TubeDistorsion",
                                             "Phaser",
                                             "DenoiserProcessor",
                                             "GainEfx",
                                             "ViverIvozoz",
                                             "NoisesGen",
                                             "MultiBandDynEq",
                                             "AutoFilter",
                                             "MeterEfx",
                                             "Compressor",
                                             "Compressor",
                                             "Shimmer",
                                             "FDNReverb",
                                             "VocalHarmonizerEfx",
                                             "Oscilloscope",
                                             "Leslie",
                                             "VoiceToMidiEfx",
                                             "GlitchEfx"};

} // namespace

bool IsBuiltinEffectId(int id) {
    return (id >= 1000 && id <= 1023) || id == 2000 || id == 2001;
}

std::string BuiltinEffectClassName(int id) {
    if (id >= 1000 && id <= 1023) {
        return kAudioEffectClasses[id - 1000];
    }
    if (id == 2000) {
        return "Arpeggiator2";
    }
    if (id == 2001) {
        return "MidiHarmonizer";
    }
    return {};
}

int ResolveBuiltinEffectId(int id, const std::string& savedName) {
    if (id >= 1008 && id <= 1010) {
        if (savedName == "Aurelind") {
            return 1010;
        }
        if (savedName == "DIderuzi") {
            return 1008;
        }
        if (savedName == "Gain") {
            return 1009;
        }
    }
    return id;
}

bool RegisterBuiltinEffect(int id, BuiltinEffectCreator creator) {
    if (!IsBuiltinEffectId(id) || !creator) {
        return false;
    }
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    return registry.creators.emplace(id, std::move(creator)).second;
}

BuiltinEffectCreator ReplaceBuiltinEffect(int id, BuiltinEffectCreator creator) {
    if (!IsBuiltinEffectId(id)) {
        return {};
    }
    Registry& registry = GetRegistry();
    std::lock_guard lock(registry.mutex);
    BuiltinEffectCreator previous;
    auto it = registry.creators.find(id);
    if (it != registry.creators.end()) {
        previous = std::move(it->second);
        registry.creators.erase(it);
    }
    if (creator) {
        registry.creators.emplace(id, std::move(creator));
    }
    return previous;
}

std::unique_ptr<QuendraEffectBase> CreateBuiltinEffect(int id, const std::string& savedName) {
    const int resolved = ResolveBuiltinEffectId(id, savedName);
    BuiltinEffectCreator creator;
    {
        Registry& registry = GetRegistry();
        std::lock_guard lock(registry.mutex);
        auto it = registry.creators.find(resolved);
        if (it == registry.creators.end()) {
            return nullptr;
        }
        creator = it->second;
    }
    std::unique_ptr<QuendraEffectBase> effect = creator();
    if (effect) {
        effect->SetEffectId(resolved);
    }
    return effect;
}

} // namespace Quendra::DSP
