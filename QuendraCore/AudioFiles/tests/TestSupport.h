#pragma once

#include "QuendraCore/AudioFiles/FileWave.h"
#include "SignalCore/EffectFramework/WaveFormatRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace AudioFilesTest {

namespace fs = std::filesystem;

// A temporary folder per test, unique under parallel ctest.
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (auto& ch : name) {
            if (ch == '/') {
                ch = '_';
            }
        }
        dir_ = fs::temp_directory_path() / ("audiofiles-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// Random sample bytes valid for the format (floats stay finite, in range).
inline std::vector<std::uint8_t> RandomSamples(const tWAVEFORMATEX& f, std::int64_t frames,
                                               unsigned seed = 1) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(frames * f.nBlockAlign));
    const unsigned width = f.nBlockAlign / f.nChannels;
    if (f.wFormatTag == kWaveFormatIeeeFloat) {
        std::uniform_real_distribution<double> dist(-1.0, 1.0);
        for (std::size_t i = 0; i < bytes.size(); i += width) {
            if (width == 4) {
                const float v = static_cast<float>(dist(rng));
                std::memcpy(&bytes[i], &v, 4);
            } else {
                const double v = dist(rng);
                std::memcpy(&bytes[i], &v, 8);
            }
        }
    } else {
        for (auto& b : bytes) {
            b = static_cast<std::uint8_t>(rng());
        }
        if (f.wBitsPerSample == 20) {
            // 20 significant bits, left-justified in the 3-byte container.
            for (std::size_t i = 0; i < bytes.size(); i += 3) {
                bytes[i] &= 0xF0;
            }
        }
    }
    return bytes;
}

inline BrixWAVEFORMATEX MakeFormat(unsigned channels, unsigned bits, bool isFloat, unsigned rate = 48000) {
    return MakeWaveFormat(channels, bits, isFloat, rate);
}

inline bool WriteFile(const std::string& path, const BrixWAVEFORMATEX& f,
                      const std::vector<std::uint8_t>& data, bool littleEndianAiff = false) {
    CFileWave out;
    out.set_silent(1);
    out.wf = f;
    out.aiffLittleEndian = littleEndianAiff;
    if (!out.open_w(path.c_str(), true)) {
        return false;
    }
    if (!data.empty() &&
        out.write(reinterpret_cast<char*>(const_cast<std::uint8_t*>(data.data())),
                  static_cast<unsigned>(data.size()), true) != static_cast<int>(data.size())) {
        return false;
    }
    return out.close(0);
}

inline std::vector<std::uint8_t> ReadAll(CFileWave& in) {
    std::vector<std::uint8_t> data(static_cast<std::size_t>(in.GetDataSize()));
    std::size_t done = 0;
    while (done < data.size()) {
        const int got = in.read(reinterpret_cast<char*>(data.data() + done),
                                static_cast<unsigned>(std::min<std::size_t>(data.size() - done, 1 << 20)));
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    data.resize(done);
    return data;
}

inline std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}
inline void PutFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

template <typename T>
inline void PutBytesLE(std::vector<std::uint8_t>& out, T value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

inline int RunCommand(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

} // namespace AudioFilesTest
