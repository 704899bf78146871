#include "QuendraCore/PluginCore/ScanData.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <cstring>
#include <sstream>

namespace {

constexpr char kTag[9] = {'V', 'S', 'T', 'R', 'N', 'T', 'I', 'N', 'F'};

template <typename T>
void Put(BrixFiles::CFileBase& file, const T& value) {
    file.WriteData(value);
}

} // namespace

std::unique_ptr<vst_runtime_info> vst_runtime_info::DeSerialize(BrixFiles::CFileBase& file) {
    try {
        char tag[9];
        std::int32_t size = 0;
        if (file.Read(tag, 9) < 9) {
            return nullptr;
        }
        file.ReadData(size);
        if (std::memcmp(tag, kTag, 9) != 0) {
            if (size > 0 && size <= file.GetSizeLeft()) {
                file.Seek(size, BrixFiles::kSeekCurrent);
            }
            return nullptr;
        }
        auto record = std::make_unique<vst_runtime_info>();
        record->name = BrixFiles::DeSerializeString(file);
        record->path = BrixFiles::DeSerializeString(file);
        record->id = BrixFiles::DeSerializeString(file);
        record->vendor = BrixFiles::DeSerializeString(file);
        file.ReadData(record->instrumentKind);
        record->productName = BrixFiles::DeSerializeString(file);
        record->subPath = BrixFiles::DeSerializeString(file);
        file.ReadData(record->category);
        file.ReadData(record->fileTime);
        file.ReadData(record->pluginVersion);
        file.ReadData(record->delay);
        file.ReadData(record->inputs);
        file.ReadData(record->outputs);
        if (file.Read(record->reserved.data(), 200) < 200) {
            throw QuendraException("Error reading data");
        }
        file.ReadData(record->sdkVersion);
        file.ReadData(record->classIndex);
        file.ReadData(record->pluginsInModule);
        record->subCategory = BrixFiles::DeSerializeString(file);
        if (file.GetSizeLeft() > 3) {
            file.ReadData(record->subPluginId);
        }
        if (file.GetSizeLeft() > 3) {
            file.ReadData(record->architecture);
        }
        std::uint8_t midi = 0;
        if (file.Read(&midi, 1) == 1) {
            record->canSendMidi = midi != 0;
        }
        return record;
    } catch (const QuendraException&) {
        return nullptr;
    }
}

void vst_runtime_info::Serialize(BrixFiles::CFileBase& file) const {
    BrixFiles::CMemoryFile body;
    body.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    BrixFiles::SerializeString(body, name);
    BrixFiles::SerializeString(body, path);
    BrixFiles::SerializeString(body, id);
    BrixFiles::SerializeString(body, vendor);
    Put(body, instrumentKind);
    BrixFiles::SerializeString(body, productName);
    BrixFiles::SerializeString(body, subPath);
    Put(body, category);
    Put(body, fileTime);
    Put(body, pluginVersion);
    Put(body, delay);
    Put(body, inputs);
    Put(body, outputs);
    body.Write(reserved.data(), 200);
    Put(body, sdkVersion);
    Put(body, classIndex);
    Put(body, pluginsInModule);
    BrixFiles::SerializeString(body, subCategory);
    Put(body, subPluginId);
    Put(body, architecture);
    Put(body, static_cast<std::uint8_t>(canSendMidi ? 1 : 0));
    const std::vector<char> bytes = body.ToVector<char>();
    if (file.Write(kTag, 9) < 9) {
        throw QuendraException("Error writing data");
    }
    Put(file, static_cast<std::int32_t>(bytes.size()));
    if (file.Write(bytes.data(), static_cast<std::int64_t>(bytes.size())) <
        static_cast<std::int64_t>(bytes.size())) {
        throw QuendraException("Error writing data");
    }
}

std::string vst_runtime_info::GetName(bool raw) const {
    if (raw) {
        return name;
    }
    std::string text = name;
    if (IsVST3()) {
        text += " [VST3]";
    }
    if (architecture != 2) {
        text += " [32 bit]";
    }
    return text;
}

bool vst_runtime_info::IsInstrument(bool alsoBoth) const {
    if (instrumentKind == 0) {
        return false;
    }
    return instrumentKind == 2 ? alsoBoth : true;
}

Quendra::EffectType vst_runtime_info::GetType() const {
    if (sdkVersion < 0) {
        return Quendra::EffectType::Clap;
    }
    return sdkVersion < 300 ? Quendra::EffectType::Vst2 : Quendra::EffectType::Vst3;
}

std::string vst_runtime_info::ToString() const {
    std::ostringstream text;
    text << "Name: " << name << "\n";
    text << "Path: " << path << "\n";
    text << "Sub path: " << subPath << "\n";
    text << (id.empty() ? std::string("ID: Empty - plugin will not be available") : "ID: " + id) << "\n";
    text << "Vendor: " << vendor << "\n";
    text << "Product Name: " << productName << "\n";
    text << "Is Instrument: " << instrumentKind << "\n";
    text << "Category: " << category << "\n";
    text << "Delay: " << delay << "\n";
    text << "Number of inputs: " << inputs << "\n";
    text << "Number of outputs: " << outputs << "\n";
    text << "Vst SDK version: " << sdkVersion << "\n";
    text << "Cpu Architecture: " << architecture << "\n";
    text << "SubCategory: " << subCategory << "\n";
    text << "can send MIDI: " << (canSendMidi ? 1 : 0) << "\n";
    return text.str();
}

bool load_vst_file(const std::string& path, std::vector<vst_runtime_info>& list) {
    BrixFiles::CMemoryFile file;
    try {
        BrixFiles::CFile disk;
        disk.DoCreate(path.c_str(), BrixFiles::kGenericRead, BrixFiles::kFileShareReadWrite,
                      BrixFiles::kOpenExisting);
        file.InitWithFile(&disk);
        disk.Close();
    } catch (const QuendraException&) {
        return false;
    }
    std::int32_t version = 0;
    if (file.Read(&version, 4) < 4 || version != vst_runtime_info::kScanFileVersion) {
        return false;
    }
    std::int32_t count = 0;
    if (file.Read(&count, 4) < 4) {
        return true;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        std::unique_ptr<vst_runtime_info> record = vst_runtime_info::DeSerialize(file);
        if (!record) {
            break;
        }
        list.push_back(*record);
    }
    return true;
}

void save_vst_file(const std::string& path, const std::vector<vst_runtime_info>& list) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    Put(file, vst_runtime_info::kScanFileVersion);
    Put(file, static_cast<std::int32_t>(list.size()));
    for (const auto& record : list) {
        record.Serialize(file);
    }
    const std::vector<char> bytes = file.ToVector<char>();
    BrixFiles::CFile disk;
    disk.DoCreate(path.c_str(), BrixFiles::kGenericWrite, BrixFiles::kFileShareReadWrite,
                  BrixFiles::kCreateAlways);
    disk.Write(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    disk.Close();
}
