#include "QuendraCore/SongModel/EffectIdent.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/SongModel/Iterator.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using Quendra::EffectType;

namespace Quendra {

std::string StringFromClsid(const std::array<std::uint8_t, 16>& c) {
    char text[39];
    std::snprintf(text, sizeof text, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10], c[11], c[12], c[13],
                  c[14], c[15]);
    return text;
}

bool ClsidFromString(const char* text, std::array<std::uint8_t, 16>& clsid) {
    if (text == nullptr || std::strlen(text) != 38 || text[0] != '{' || text[37] != '}') {
        return false;
    }
    static constexpr int kHyphens[] = {9, 14, 19, 24};
    for (int position : kHyphens) {
        if (text[position] != '-') {
            return false;
        }
    }
    std::array<std::uint8_t, 16> parsed{};
    std::size_t byte = 0;
    for (int i = 1; i < 37 && byte < parsed.size();) {
        if (text[i] == '-') {
            ++i;
            continue;
        }
        auto digit = [](char c) -> int {
            return std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                   : std::isxdigit(static_cast<unsigned char>(c))
                       ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                       : -1;
        };
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        parsed[byte++] = static_cast<std::uint8_t>(high * 16 + low);
        i += 2;
    }
    clsid = parsed;
    return true;
}

} // namespace Quendra

namespace {

bool IsInstrumentType(EffectType type) {
    const int t = static_cast<int>(type);
    return t == 2 || t == 3 || t == 9 || t == 18;
}

std::string UniqueIdText(std::int32_t uniqueId) {
    char bytes[5] = {};
    std::memcpy(bytes, &uniqueId, 4);
    return std::string(bytes);
}

using PluginIterator = Quendra::Model::IteratorPtr<EffectIdent>;

PluginIterator PluginList(EffectType type) {
    auto* facade = Quendra::engine::GetRefactoringFacade();
    return PluginIterator(facade ? facade->CreatePluginIterator(type) : nullptr);
}

} // namespace

std::string EffectIdent::EffectIdentID::GetCLSIDString() const {
    return Quendra::StringFromClsid(clsid);
}

bool EffectIdent::EffectIdentID::SetFromCLSIDString(const char* text) {
    return Quendra::ClsidFromString(text, clsid);
}

std::string EffectIdent::EffectIdentID::GetVstIdString() const {
    return UniqueIdText(uniqueId);
}

std::string EffectIdent::EffectIdentID::GetDescription() const {
    std::uint8_t b[4];
    std::memcpy(b, &uniqueId, 4);
    char text[40];
    std::snprintf(text, sizeof text, "Vst Id: %02x %02x %02x %02x", b[0], b[1], b[2], b[3]);
    return text;
}

EffectIdent::EffectIdent(EffectType type, std::string name, const char* id, int architecture)
    : type_(type), architecture_(architecture), name_(std::move(name)) {
    SetIdFromText(id);
}

EffectIdent::EffectIdent(EffectType type, std::string name, EffectIdentID id, int architecture)
    : type_(type), architecture_(architecture), name_(std::move(name)), id_(id) {}

EffectIdent::EffectIdent(EffectType type, std::string name, std::string subCategory, std::string vendor,
                         const char* id, int architecture)
    : EffectIdent(type, std::move(name), id, architecture) {
    subCategory_ = std::move(subCategory);
    vendor_ = std::move(vendor);
}

void EffectIdent::SetIdFromText(const char* id) {
    const char* text = id ? id : "";
    const int t = static_cast<int>(type_);
    if (t == 7 || t == 8 || t == 9 || t == 14 || t == 15) {
        id_.SetFromCLSIDString(text);
    } else if (t == 17 || t == 18 || t == 19) {
        stringId_ = text;
    } else {
        char bytes[4] = {};
        std::strncpy(bytes, text, 4);
        std::memcpy(&id_.uniqueId, bytes, 4);
    }
}

EffectIdent& EffectIdent::operator=(const EffectIdent& other) {
    type_ = other.type_;
    name_ = other.name_;
    vendor_ = other.vendor_;
    isInstrument_ = other.isInstrument_;
    stringId_ = other.stringId_;
    id_ = other.id_;
    architecture_ = other.architecture_;
    return *this;
}

bool EffectIdent::SetFromOrder(EffectType type, int order) {
    if (type == EffectType::ReWire || type == EffectType::None) {
        type_ = type;
        if (type == EffectType::None) {
            name_.clear();
        }
        std::uint8_t first = static_cast<std::uint8_t>(order & 0xFF);
        std::memcpy(&id_.uniqueId, &first, 1);
        return true;
    }
    PluginIterator list = PluginList(type);
    if (!list) {
        return false;
    }
    list->First();
    for (int i = 0; i < order && !list->IsDone(); ++i) {
        list->Next();
    }
    if (list->IsDone()) {
        return false;
    }
    *this = list->CurrentItem();
    isInstrument_ = IsInstrumentType(type);
    return true;
}

EffectIdent EffectIdent::FromOrder(EffectType type, int order, bool* found) {
    EffectIdent ident;
    const bool result = ident.SetFromOrder(type, order);
    if (found != nullptr) {
        *found = result;
    }
    return ident;
}

bool EffectIdent::SetFromName(EffectType type, const std::string& name) {
    PluginIterator list = PluginList(type);
    if (!list) {
        return false;
    }
    std::unique_ptr<EffectIdent> other;
    for (list->First(); !list->IsDone(); list->Next()) {
        const EffectIdent item = list->CurrentItem();
        if (RemoveSuffix(item.name_) != name) {
            continue;
        }
        if (item.type_ == type) {
            *this = item;
            isInstrument_ = IsInstrumentType(type);
            return true;
        }
        if (!other) {
            other = std::make_unique<EffectIdent>(item);
        }
    }
    if (!other) {
        return false;
    }
    *this = *other;
    isInstrument_ = IsInstrumentType(type);
    return true;
}

EffectIdent EffectIdent::FromName(EffectType type, const std::string& name, bool* found) {
    EffectIdent ident;
    const bool result = ident.SetFromName(type, name);
    if (found != nullptr) {
        *found = result;
    }
    return ident;
}

EffectIdent EffectIdent::FromStringId(EffectType type, const std::string& text) {
    EffectIdent ident(type, "", text.c_str(), 2);
    if (type == EffectType::Builtin) {
        ident.id_.uniqueId = static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 0));
    }
    return ident;
}

bool EffectIdent::SetFromStringId(EffectType type, const std::string& text) {
    if (type == EffectType::Builtin) {
        id_.uniqueId = static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 0));
    }
    return true;
}

int EffectIdent::CalculateOrder() const {
    PluginIterator list = PluginList(type_);
    if (!list) {
        return -1;
    }
    int index = 0;
    for (list->First(); !list->IsDone(); list->Next(), ++index) {
        const EffectIdent item = list->CurrentItem();
        if (item.name_ == name_ && item.id_ == id_) {
            return index;
        }
    }
    return -1;
}

std::string EffectIdent::GetStringID() const {
    switch (static_cast<int>(type_)) {
    case 0:
    case 7:
    case 8:
        return id_.GetCLSIDString();
    case 1:
        return id_.GetVstIdString();
    case 10:
        return std::to_string(id_.uniqueId);
    default:
        return "N/A";
    }
}

std::string EffectIdent::GetPluginTypeDescription(EffectType type) {
    switch (static_cast<int>(type)) {
    case 0:
        return "DirectX";
    case 1:
        return "VST";
    case 2:
        return "DXi";
    case 3:
        return "VSTi";
    case 4:
        return "ReWire";
    case 5:
        return "Favorite";
    case 6:
        return "EffectNone";
    case 7:
        return "VST3";
    case 8:
        return "AU";
    case 10:
    case 13:
        return "Quendra Studio";
    default:
        return "Unknown";
    }
}

std::string EffectIdent::GetDescription() const {
    return "Name: " + name_ + " Type: " + GetPluginTypeDescription(type_) + " Id=[" + id_.GetDescription() +
           "]";
}

std::string EffectIdent::GetDebugDescription() const {
    return name_ + " [ID = " + UniqueIdText(id_.uniqueId) + "]";
}

std::string EffectIdent::RemoveSuffix(const std::string& text) {
    const auto open = text.find('[');
    if (open == std::string::npos) {
        return text;
    }
    const auto close = text.find(']', open);
    if (close == std::string::npos) {
        return text;
    }
    std::string result = text.substr(0, open) + text.substr(close + 1);
    while (!result.empty() && std::isspace(static_cast<unsigned char>(result.back()))) {
        result.pop_back();
    }
    return result;
}

int EffectIdent::GetMenuIconId() const {
    switch (static_cast<int>(type_)) {
    case 0:
    case 2:
        return 108;
    case 1:
    case 3:
    case 7:
    case 15:
        return 109;
    case 10:
    case 13:
        return 187;
    default:
        return -1;
    }
}

void EffectIdent::Serialize(BrixFiles::CFileBase& file) const {
    file.WriteData<std::int32_t>(kRecordVersion);
    file.WriteData<std::int32_t>(static_cast<std::int32_t>(type_));
    BrixFiles::SerializeString(file, name_);
    file.Write(&id_, sizeof id_);
    file.WriteData<std::int32_t>(architecture_);
    BrixFiles::SerializeString(file, stringId_);
}

EffectIdent* EffectIdent::DeSerialize(BrixFiles::CFileBase& file) {
    std::int32_t version = 0;
    file.ReadData(version);
    std::int32_t type = version;
    if (version >= 1002) {
        file.ReadData(type);
    }
    std::string name = BrixFiles::DeSerializeCheckedString(file);
    EffectIdentID id;
    file.ReadData(id);
    auto ident = std::make_unique<EffectIdent>(static_cast<EffectType>(type), name, id, 2);
    if (version > 1001) {
        file.ReadData(ident->architecture_);
    }
    if (version > 1002) {
        ident->stringId_ = BrixFiles::DeSerializeCheckedString(file);
    }
    return ident.release();
}
