#pragma once

// The identity of a plug-in or built-in effect, independent of any instance:
// its kind, name, binary identifiers and architecture. Saved as a small
// versioned record (version 1003).

#include "Bedrock/FrameworkBase/FileBase.h"

#include <array>
#include <cstdint>
#include <string>

namespace Quendra {

enum class EffectType : std::int32_t {
    DirectX = 0,
    Vst2 = 1,
    DirectXInstrument = 2,
    Vst2Instrument = 3,
    ReWire = 4,
    Favorite = 5,
    None = 6,
    Vst3 = 7,
    AudioUnit = 8,
    AudioUnitInstrument = 9,
    Builtin = 10,
    BuiltinMidi = 13,
    AudioUnitMidi = 14,
    Vst3Midi = 15,
    Vst2Midi = 16,
    Clap = 17,
    ClapInstrument = 18,
    ClapMidi = 19,
};

// Registry-form class id texts: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the
// bytes in storage order.
std::string StringFromClsid(const std::array<std::uint8_t, 16>& clsid);
// False, leaving `clsid` unchanged, for a malformed text.
bool ClsidFromString(const char* text, std::array<std::uint8_t, 16>& clsid);

} // namespace Quendra

class EffectIdent {
public:
    static constexpr std::int32_t kRecordVersion = 1003;

    struct EffectIdentID {
        std::array<std::uint8_t, 16> clsid{};
        std::int32_t uniqueId = 0;

        bool operator==(const EffectIdentID& other) const {
            return clsid == other.clsid && uniqueId == other.uniqueId;
        }
        bool operator!=(const EffectIdentID& other) const { return !(*this == other); }
        std::string GetCLSIDString() const;
        bool SetFromCLSIDString(const char* text);
        std::string GetVstIdString() const;
        std::string GetDescription() const;
    };
    static_assert(sizeof(EffectIdentID) == 20);

    EffectIdent() = default;
    EffectIdent(Quendra::EffectType type, std::string name, const char* id, int architecture);
    EffectIdent(Quendra::EffectType type, std::string name, EffectIdentID id, int architecture);
    EffectIdent(Quendra::EffectType type, std::string name, std::string subCategory, std::string vendor,
                const char* id, int architecture);
    EffectIdent(const EffectIdent&) = default;
    // Copies everything but the sub-category and the further text.
    EffectIdent& operator=(const EffectIdent& other);

    // Look-ups through the host's lists of installed plug-ins.
    bool SetFromOrder(Quendra::EffectType type, int order);
    static EffectIdent FromOrder(Quendra::EffectType type, int order, bool* found);
    bool SetFromName(Quendra::EffectType type, const std::string& name);
    static EffectIdent FromName(Quendra::EffectType type, const std::string& name, bool* found);
    static EffectIdent FromStringId(Quendra::EffectType type, const std::string& text);
    bool SetFromStringId(Quendra::EffectType type, const std::string& text);
    void SetType(Quendra::EffectType type) { type_ = type; }
    int CalculateOrder() const;

    std::string GetStringID() const;
    static std::string GetPluginTypeDescription(Quendra::EffectType type);
    std::string GetDescription() const;
    std::string GetDebugDescription() const;
    static std::string RemoveSuffix(const std::string& text);
    int GetMenuIconId() const;

    // Throws "Error writing data" on a short write.
    void Serialize(BrixFiles::CFileBase& file) const;
    // A new identity owned by the caller; a short stream throws "Error
    // reading data".
    static EffectIdent* DeSerialize(BrixFiles::CFileBase& file);

    Quendra::EffectType GetType() const { return type_; }
    int GetArchitecture() const { return architecture_; }
    void SetArchitecture(int architecture) { architecture_ = architecture; }
    const std::string& GetName() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }
    const std::string& GetVendor() const { return vendor_; }
    const std::string& GetSubCategory() const { return subCategory_; }
    const EffectIdentID& GetId() const { return id_; }
    EffectIdentID& GetId() { return id_; }
    const std::string& GetStringIdText() const { return stringId_; }
    bool IsInstrument() const { return isInstrument_; }

private:
    void SetIdFromText(const char* id);

    Quendra::EffectType type_ = Quendra::EffectType::None;
    int architecture_ = 2;
    std::string name_;
    std::string vendor_;
    std::string subCategory_;
    EffectIdentID id_;
    std::string stringId_;
    std::string furtherText_;
    bool isInstrument_ = false;
};
