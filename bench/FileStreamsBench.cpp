#include "Bedrock/FrameworkBase/FileBase.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace BrixFiles;

namespace {

struct Record {
    std::int32_t a;
    double b;
    std::int64_t c;
};

template <typename Stream>
void WriteValues(Stream& s, int count) {
    for (int i = 0; i < count; ++i) {
        s.template WriteData<std::int32_t>(i);
        s.template WriteData<double>(i * 0.5);
        s.template WriteData<Record>(Record{i, 1.0, i * 3ll});
    }
}

template <typename Stream>
void ReadValues(Stream& s, int count) {
    std::int32_t a;
    double b;
    Record r;
    for (int i = 0; i < count; ++i) {
        s.ReadData(a);
        s.ReadData(b);
        s.ReadData(r);
        benchmark::DoNotOptimize(r);
    }
}

constexpr int kValues = 10000;
constexpr std::int64_t kBytesPerRound = kValues * (4 + 8 + sizeof(Record));

void BM_MemoryFileWrite(benchmark::State& state) {
    for (auto _ : state) {
        CMemoryFile file;
        file.Assign(nullptr, CMemoryFile::kNewWritable);
        WriteValues(file, kValues);
        benchmark::DoNotOptimize(file.GetData());
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerRound);
}
BENCHMARK(BM_MemoryFileWrite);

void BM_MemoryFileRead(benchmark::State& state) {
    CMemoryFile file;
    file.Assign(nullptr, CMemoryFile::kNewWritable);
    WriteValues(file, kValues);
    for (auto _ : state) {
        file.Seek(0, kSeekBegin);
        ReadValues(file, kValues);
    }
    state.SetBytesProcessed(state.iterations() * kBytesPerRound);
}
BENCHMARK(BM_MemoryFileRead);

std::string BenchPath() {
    return (std::filesystem::temp_directory_path() / ("bench-file-" + std::to_string(::getpid()))).string();
}

void BM_FileWrite(benchmark::State& state) {
    const std::string path = BenchPath();
    for (auto _ : state) {
        CFile file;
        file.DoCreate(path.c_str(), kGenericWrite, 0, kCreateAlways);
        WriteValues(file, kValues);
        file.Close();
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * kBytesPerRound);
}
BENCHMARK(BM_FileWrite);

void BM_FileRead(benchmark::State& state) {
    const std::string path = BenchPath();
    {
        CFile file;
        file.DoCreate(path.c_str(), kGenericWrite, 0, kCreateAlways);
        WriteValues(file, kValues);
        file.Close();
    }
    CFile file;
    file.DoCreate(path.c_str(), kGenericRead, 0, kOpenExisting);
    for (auto _ : state) {
        file.Seek(0, kSeekBegin);
        ReadValues(file, kValues);
    }
    file.Close();
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * kBytesPerRound);
}
BENCHMARK(BM_FileRead);

} // namespace
