#include "QuendraCore/SongModel/ProgramVersionData.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>

namespace Quendra {

void ProgramVersionData::InitWithCurrent() {
    version = ProgramServices::kVersion;
    build = ProgramServices::kBuild;
    date = ProgramServices::kBuildDate;
    firstNumber = 64;
    secondNumber = 1;
    std::string lower = version;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    isBeta = lower.find("beta") != std::string::npos;
}

int ProgramVersionData::GetBuildNumber() const {
    int number = 0;
    if (std::sscanf(build.c_str(), "%d", &number) != 1) {
        return 0;
    }
    return number;
}

std::string ProgramVersionData::ToString() const {
    return version + (isBeta ? " Beta" : "") + " Build " + build + " [" + date + "]";
}

void SerializeProgramVersionData(BrixFiles::CFileBase* file, int format) {
    if (format == 0) {
        return;
    }
    ProgramVersionData current;
    current.InitWithCurrent();
    file->WriteData<std::int32_t>(format);
    file->WriteData<std::int32_t>(current.firstNumber);
    file->WriteData<std::int32_t>(current.secondNumber);
    BrixFiles::SerializeString(*file, current.version);
    BrixFiles::SerializeString(*file, current.build);
    BrixFiles::SerializeString(*file, current.date);
}

ProgramVersionData* DeSerializeProgramVersionData(BrixFiles::CFileBase* file, int format) {
    if (format == 0) {
        return nullptr;
    }
    auto data = std::make_unique<ProgramVersionData>();
    std::int32_t ignored = 0;
    file->ReadData(ignored);
    file->ReadData(data->firstNumber);
    file->ReadData(data->secondNumber);
    data->version = BrixFiles::DeSerializeCheckedString(*file);
    data->build = BrixFiles::DeSerializeCheckedString(*file);
    data->date = BrixFiles::DeSerializeCheckedString(*file);
    return data.release();
}

} // namespace Quendra
