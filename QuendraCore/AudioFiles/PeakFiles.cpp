#include "QuendraCore/AudioFiles/PeakFiles.h"

#include "QuendraCore/AudioFiles/ByteOrder.h"
#include "QuendraCore/AudioFiles/FileWave.h"
#include "QuendraCore/AudioFiles/RawAudioFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace Quendra::Waveforms {

using Quendra::AudioFiles::RawAudioFile;

Quendra::AudioFiles::MulticastEvent<void()> NpkFile::OnNpkCreated;
Quendra::AudioFiles::MulticastEvent<void()> NpkFile::OnNpkCreatedRefreshSong;
std::function<NpkFile::NpkProgress*(const std::string&)> NpkFile::NpkCreateProgress;

namespace {

// Peak files larger than this are refused as damaged.
constexpr std::int64_t kMaxPeakFile = 1ll << 30;
constexpr std::int64_t kBlocksPerRead = 256;

std::int16_t PeakValue(float sample) {
    const float clamped = std::clamp(sample, -1.0f, 1.0f);
    return static_cast<std::int16_t>(std::lround(clamped * 32767.0f));
}

// Computes the peaks of interleaved raw frames, block after block.
void ComputePeaks(const tWAVEFORMATEX& format, const std::uint8_t* samples, std::int64_t frames,
                  std::vector<float>& planar, std::vector<std::int16_t>& out) {
    const unsigned channels = format.nChannels;
    const auto layout = Quendra::SampleConversion::LayoutOf(format);
    const std::size_t width = format.nBlockAlign;
    planar.resize(static_cast<std::size_t>(NpkFile::kFramesPerPeak) * channels);
    float* pointers[256];
    for (unsigned c = 0; c < channels && c < 256; ++c) {
        pointers[c] = planar.data() + c * NpkFile::kFramesPerPeak;
    }
    for (std::int64_t at = 0; at < frames; at += NpkFile::kFramesPerPeak) {
        const std::int64_t n = std::min<std::int64_t>(NpkFile::kFramesPerPeak, frames - at);
        Quendra::SampleConversion::ToPlanar(layout, samples + at * static_cast<std::int64_t>(width),
                                            static_cast<std::size_t>(n), channels, pointers);
        for (unsigned c = 0; c < channels; ++c) {
            const auto [low, high] = std::minmax_element(pointers[c], pointers[c] + n);
            out.push_back(PeakValue(*high));
            out.push_back(PeakValue(*low));
        }
    }
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The peak thread and its queue.
class PeakQueue {
public:
    static PeakQueue& Instance() {
        static PeakQueue queue;
        return queue;
    }
    ~PeakQueue() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    void Add(const std::string& file, std::int64_t from, std::int64_t to, bool check, bool notify) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (check) {
            for (const auto& job : jobs_) {
                if (job.file == file && job.from == from && job.to == to) {
                    return;
                }
            }
        }
        jobs_.push_back({file, from, to, notify});
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { Run(); });
        }
        wake_.notify_all();
    }
    bool Busy() {
        std::lock_guard<std::mutex> guard(mutex_);
        return !jobs_.empty() || working_;
    }
    void WaitIdle() {
        std::unique_lock<std::mutex> guard(mutex_);
        idle_.wait(guard, [this] { return jobs_.empty() && !working_; });
    }

private:
    struct Job {
        std::string file;
        std::int64_t from;
        std::int64_t to;
        bool notify;
    };
    void Run() {
        std::unique_lock<std::mutex> guard(mutex_);
        for (;;) {
            wake_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) {
                return;
            }
            Job job = jobs_.front();
            jobs_.pop_front();
            working_ = true;
            guard.unlock();
            std::unique_ptr<NpkFile::NpkProgress> progress(
                NpkFile::NpkCreateProgress ? NpkFile::NpkCreateProgress(job.file) : nullptr);
            const bool built = NpkFile::Build(job.file, job.from, job.to, progress.get());
            if (built && job.notify) {
                NpkFile::OnNpkCreated();
                NpkFile::OnNpkCreatedRefreshSong();
            }
            guard.lock();
            working_ = false;
            if (jobs_.empty()) {
                idle_.notify_all();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> jobs_;
    std::thread thread_;
    bool working_ = false;
    bool stopping_ = false;
};

} // namespace

void NpkFile::Create(const std::string& file, std::int64_t from, std::int64_t to, bool check, bool notify) {
    PeakQueue::Instance().Add(file, from, to, check, notify);
}

bool NpkFile::IsCreatingNpk() {
    return PeakQueue::Instance().Busy();
}

void NpkFile::WaitUntilIdle() {
    PeakQueue::Instance().WaitIdle();
}

std::int64_t NpkFile::FileTime(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000ll + info.st_mtim.tv_nsec;
}

std::vector<std::uint8_t> NpkFile::MakeHeader(const tWAVEFORMATEX& format, std::int64_t audioTime) {
    std::vector<std::uint8_t> header(kHeaderSize);
    std::memcpy(header.data(), "NPK1", 4);
    PackWaveFormat(format, header.data() + 4);
    for (int i = 0; i < 8; ++i) {
        header[static_cast<std::size_t>(22 + i)] =
            static_cast<std::uint8_t>(static_cast<std::uint64_t>(audioTime) >> (8 * i));
    }
    return header;
}

bool NpkFile::Build(const std::string& file, std::int64_t from, std::int64_t to, NpkProgress* progress) {
    const std::int64_t audioTime = FileTime(file);
    CFileWave wave(1, file, 0);
    if (!wave.IsOpen()) {
        return false;
    }
    const tWAVEFORMATEX format = wave.wf;
    const std::int64_t frames = wave.GetLengthSamples();
    const std::int64_t blocks = (frames + kFramesPerPeak - 1) / kFramesPerPeak;
    const std::size_t perBlock = 2u * format.nChannels;
    const std::string npk = NpkFileMapping::Instance().GetNpkFileForWavefile(file);
    const std::vector<std::uint8_t> header = MakeHeader(format, audioTime);

    // A range rebuild patches an existing, matching peak file in place.
    std::int64_t firstBlock = 0;
    std::int64_t lastBlock = blocks;
    RawAudioFile out;
    bool patch = false;
    if (from >= 0 && to >= from && out.Open(npk, RawAudioFile::Mode::ReadWrite)) {
        std::uint8_t head[kHeaderSize];
        patch = out.ReadExact(0, head, kHeaderSize) && std::memcmp(head, "NPK1", 4) == 0 &&
                std::memcmp(head + 4, header.data() + 4, kPackedWaveFormatSize) == 0 &&
                out.Size() == kHeaderSize + blocks * static_cast<std::int64_t>(perBlock) * 2;
        if (patch) {
            firstBlock = std::min(blocks, from / kFramesPerPeak);
            lastBlock = std::min(blocks, to / kFramesPerPeak + 1);
        } else {
            out.Close();
        }
    }
    const std::string target = patch ? npk : npk + ".tmp";
    if (!patch && !out.Open(target, RawAudioFile::Mode::Create)) {
        return false;
    }
    bool ok = true;
    std::vector<std::uint8_t> raw(static_cast<std::size_t>(kBlocksPerRead * kFramesPerPeak) *
                                  format.nBlockAlign);
    std::vector<float> planar;
    std::vector<std::int16_t> peaks;
    for (std::int64_t block = firstBlock; ok && block < lastBlock; block += kBlocksPerRead) {
        if (progress) {
            progress->SetProgress(static_cast<float>(block - firstBlock) /
                                  static_cast<float>(std::max<std::int64_t>(1, lastBlock - firstBlock)));
            if (progress->AbortRequested()) {
                ok = false;
                break;
            }
        }
        const std::int64_t count = std::min(kBlocksPerRead, lastBlock - block);
        const std::int64_t first = block * kFramesPerPeak;
        const std::int64_t n = std::min(count * kFramesPerPeak, frames - first);
        wave.set_position_sample(first, 0);
        const int got =
            wave.read(reinterpret_cast<char*>(raw.data()), static_cast<unsigned>(n * format.nBlockAlign));
        if (got != n * format.nBlockAlign) {
            ok = false;
            break;
        }
        peaks.clear();
        ComputePeaks(format, raw.data(), n, planar, peaks);
        ok = out.WriteExact(kHeaderSize + block * static_cast<std::int64_t>(perBlock) * 2, peaks.data(),
                            static_cast<std::int64_t>(peaks.size() * 2));
    }
    ok = ok && out.WriteExact(0, header.data(), kHeaderSize);
    ok = out.Close() && ok;
    if (!patch) {
        if (ok) {
            ok = std::rename(target.c_str(), npk.c_str()) == 0;
        }
        if (!ok) {
            ::unlink(target.c_str());
        }
    }
    if (progress && ok) {
        progress->SetProgress(1.0f);
    }
    std::string name = file;
    Cnpkcache::Instance().discard(name);
    return ok;
}

bool NpkFile::WriteNpkHeaders(CFileBufferedWrite& file, const tWAVEFORMATEX& format, const std::string&) {
    const auto header = MakeHeader(format, 0);
    return file.Write(header.data(), header.size()) == header.size();
}

bool NpkFile::ProcessPeaksAndSaveFragmentBuffer(const std::string&, const std::uint8_t* samples, int frames,
                                                const tWAVEFORMATEX& format, CFileBufferedWrite* writer,
                                                std::vector<std::int16_t>* memory) {
    if (frames <= 0 ||
        Quendra::SampleConversion::LayoutOf(format) == Quendra::SampleConversion::Layout::Unsupported) {
        return false;
    }
    std::vector<float> planar;
    std::vector<std::int16_t> peaks;
    ComputePeaks(format, samples, frames, planar, peaks);
    if (memory) {
        memory->insert(memory->end(), peaks.begin(), peaks.end());
    }
    return !writer || writer->Write(peaks.data(), peaks.size() * 2) == peaks.size() * 2;
}

bool NpkFile::Touch(const std::string& wave) {
    const std::int64_t time = FileTime(wave);
    RawAudioFile npk;
    if (time == 0 ||
        !npk.Open(NpkFileMapping::Instance().GetNpkFileForWavefile(wave), RawAudioFile::Mode::ReadWrite)) {
        return false;
    }
    std::vector<std::uint8_t> stamp;
    Quendra::AudioFiles::Bytes::PutLE(stamp, static_cast<std::uint64_t>(time), 8);
    const bool ok = npk.WriteExact(22, stamp.data(), 8);
    std::string name = wave;
    Cnpkcache::Instance().discard(name);
    return npk.Close() && ok;
}

bool NpkFile::TruncateBeginning(const std::string& wave, std::int64_t frames) {
    const std::string path = NpkFileMapping::Instance().GetNpkFileForWavefile(wave);
    RawAudioFile npk;
    if (frames % kFramesPerPeak != 0 || !npk.Open(path, RawAudioFile::Mode::ReadWrite)) {
        // Blocks no longer line up: build them again.
        return Build(wave);
    }
    std::uint8_t packed[kPackedWaveFormatSize];
    if (!npk.ReadExact(4, packed, sizeof packed)) {
        return Build(wave);
    }
    const tWAVEFORMATEX format = UnpackWaveFormat(packed);
    const std::int64_t shift = frames / kFramesPerPeak * 4 * format.nChannels;
    const std::int64_t size = npk.Size();
    std::vector<std::uint8_t> rest(
        static_cast<std::size_t>(std::max<std::int64_t>(0, size - kHeaderSize - shift)));
    const bool ok = npk.ReadExact(kHeaderSize + shift, rest.data(), static_cast<std::int64_t>(rest.size())) &&
                    npk.WriteExact(kHeaderSize, rest.data(), static_cast<std::int64_t>(rest.size())) &&
                    npk.Truncate(kHeaderSize + static_cast<std::int64_t>(rest.size()));
    npk.Close();
    return ok && Touch(wave);
}

// ---------------------------------------------------------------- mapping

NpkFileMapping& NpkFileMapping::Instance() {
    static NpkFileMapping mapping;
    return mapping;
}

std::string NpkFileMapping::GetNpkFileForWavefile(const std::string& wave, bool composedOnly) {
    if (!composedOnly) {
        Quendra::Sync::CAutoLock guard(lock_);
        const auto it = mapping_.find(wave);
        if (it != mapping_.end()) {
            return it->second;
        }
    }
    return ComposeNpkFilename(wave);
}

void NpkFileMapping::SetNpkFileForWavefile(const std::string& wave, const std::string& npk) {
    Quendra::Sync::CAutoLock guard(lock_);
    mapping_[wave] = npk;
}

bool NpkFileMapping::DeleteWavefilesNpk(const std::string& wave) {
    std::string name = wave;
    Cnpkcache::Instance().discard(name);
    return ::unlink(GetNpkFileForWavefile(wave).c_str()) == 0;
}

bool NpkFileMapping::DeleteWavefileAndNpk(const std::string& wave) {
    const bool npk = DeleteWavefilesNpk(wave);
    return (::unlink(wave.c_str()) == 0) && npk;
}

void NpkFileMapping::OnNewProject() {
    Quendra::Sync::CAutoLock guard(lock_);
    mapping_.clear();
}

} // namespace Quendra::Waveforms

// ---------------------------------------------------------------- cache

Cnpkcache& Cnpkcache::Instance() {
    static Cnpkcache cache;
    return cache;
}

const std::int16_t* Cnpkcache::carica_npk(std::string& file, tWAVEFORMATEX* format, unsigned* size,
                                          bool checkDate) {
    using Quendra::Waveforms::NpkFile;
    Quendra::Sync::CAutoLock guard(lock);
    const std::string key = Quendra::Waveforms::Lower(file);
    const std::int64_t audioTime = checkDate ? NpkFile::FileTime(file) : 0;
    auto it = entries_.find(key);
    if (it != entries_.end() && checkDate && it->second.audioTime != audioTime) {
        entries_.erase(it);
        it = entries_.end();
    }
    if (it == entries_.end()) {
        Quendra::AudioFiles::RawAudioFile npk;
        if (!npk.Open(Quendra::Waveforms::NpkFileMapping::Instance().GetNpkFileForWavefile(file),
                      Quendra::AudioFiles::RawAudioFile::Mode::Read)) {
            return nullptr;
        }
        const std::int64_t bytes = npk.Size();
        std::uint8_t head[NpkFile::kHeaderSize];
        if (bytes < NpkFile::kHeaderSize || bytes > Quendra::Waveforms::kMaxPeakFile ||
            !npk.ReadExact(0, head, NpkFile::kHeaderSize) || std::memcmp(head, "NPK1", 4) != 0) {
            return nullptr;
        }
        Entry entry;
        entry.format = UnpackWaveFormat(head + 4);
        std::memcpy(&entry.audioTime, head + 22, 8);
        const std::int64_t body = bytes - NpkFile::kHeaderSize;
        if (entry.format.nChannels == 0 || body % (4 * entry.format.nChannels) != 0) {
            return nullptr;
        }
        if (checkDate && entry.audioTime != audioTime) {
            return nullptr; // stale: the audio changed since the peaks were made
        }
        entry.peaks.resize(static_cast<std::size_t>(body / 2));
        if (!npk.ReadExact(NpkFile::kHeaderSize, entry.peaks.data(), body)) {
            return nullptr;
        }
        it = entries_.emplace(key, std::move(entry)).first;
    }
    if (format) {
        *format = it->second.format;
    }
    if (size) {
        *size = static_cast<unsigned>(it->second.peaks.size() * 2);
    }
    return it->second.peaks.data();
}

void Cnpkcache::discard(std::string& file) {
    Quendra::Sync::CAutoLock guard(lock);
    entries_.erase(Quendra::Waveforms::Lower(file));
}

void Cnpkcache::discard_all() {
    Quendra::Sync::CAutoLock guard(lock);
    entries_.clear();
}
