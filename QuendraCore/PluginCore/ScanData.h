#pragma once

// The scan record of one VST 2, VST 3 or CLAP plug-in, as the outside scanner
// learned it, and the per-architecture scan-data file that keeps the records
// between runs. The binary form is also the wire form the bridge program
// reads.

#include "Bedrock/FrameworkBase/FileBase.h"
#include "QuendraCore/SongModel/EffectIdent.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct vst_runtime_info {
    static constexpr std::int32_t kScanFileVersion = 10006;

    std::string name;
    std::string path;
    // Empty: the scan failed and the plug-in is not available.
    std::string id;
    std::string vendor;
    // 0 effect, 2 effect and instrument, anything else an instrument (VST 2
    // scans write 256).
    std::int32_t instrumentKind = 0;
    std::string productName;
    std::string subPath;
    std::int32_t category = 0;
    // 100-nanosecond ticks since 1601.
    std::int64_t fileTime = 0;
    std::int32_t pluginVersion = 0;
    std::int32_t delay = 0;
    std::int32_t inputs = 0;
    std::int32_t outputs = 0;
    std::array<std::uint8_t, 200> reserved{};
    // Below 0 CLAP, 0 to 299 VST 2, 300 and above VST 3.
    std::int32_t sdkVersion = 0;
    std::int32_t classIndex = 0;
    std::int32_t pluginsInModule = 1;
    std::string subCategory;
    // VST 2 shells: the sub-plug-in's id; CLAP: the index in the bundle.
    std::int32_t subPluginId = -1;
    // 2 native, 1 the 32-bit scanner, -1 the scan failed.
    std::int32_t architecture = 0;
    bool canSendMidi = false;

    // A new record from the stream, or null for another chunk, damage or a
    // short read. Fields 19 and 20 are read only while 4 bytes remain.
    static std::unique_ptr<vst_runtime_info> DeSerialize(BrixFiles::CFileBase& file);
    // Throws QuendraException "Error writing data" on a failed write.
    void Serialize(BrixFiles::CFileBase& file) const;

    // raw: the name; else with " [VST3]" and " [32 bit]" marks.
    std::string GetName(bool raw) const;
    bool IsVST3() const { return sdkVersion >= 300; }
    bool IsInstrument(bool alsoBoth) const;
    Quendra::EffectType GetType() const;
    std::string ToString() const;
};

// Appends the records of a scan-data file to the list; true when the file
// has the current version (other versions count as empty).
bool load_vst_file(const std::string& path, std::vector<vst_runtime_info>& list);
// Writes a scan-data file of the current version.
void save_vst_file(const std::string& path, const std::vector<vst_runtime_info>& list);
