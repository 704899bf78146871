#include "QuendraCore/AudioFiles/AsyncWriter.h"
#include "QuendraCore/AudioFiles/PeakFiles.h"
#include "QuendraCore/AudioFiles/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <utime.h>

using namespace AudioFilesTest;
using Quendra::Waveforms::NpkFile;

namespace {

class WritersTest : public TempDirTest {};
class PeaksTest : public TempDirTest {};

// What each recorded track holds: a pattern that shows a lost, repeated or
// reordered block.
std::uint8_t PatternByte(int track, std::int64_t index) {
    return static_cast<std::uint8_t>((index * 131 + track * 7 + (index >> 11)) & 0xFF);
}

} // namespace

TEST_F(WritersTest, ThirtyTwoTracksKeepUpThroughDiskStallsAndLoseNothing) {
    constexpr int kTracks = 32;
    constexpr int kRate = 96000;
    constexpr int kBlock = 256;
    constexpr std::int64_t kFrames = kRate; // one second, paced in real time
    const auto f = MakeFormat(1, 24, false, kRate);
    std::vector<std::unique_ptr<CFileWaveBuf>> writers;
    std::atomic<int> opened{0};
    std::atomic<int> closedOk{0};
    std::atomic<int> stalls{0};
    for (int t = 0; t < kTracks; ++t) {
        auto writer = std::make_unique<CFileWaveBuf>();
        writer->wf = f;
        writer->set_silent(1);
        // Every disk write stalls for 50 ms.
        writer->beforeDiskWrite = [&stalls] {
            ++stalls;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return true;
        };
        writer->buf_init(10 * 32768);
        ASSERT_TRUE(writer->open_w_async(PathOf("track" + std::to_string(t) + ".wav"), 32768,
                                         [&opened](bool ok) { opened += ok ? 1 : 0; }));
        writers.push_back(std::move(writer));
    }
    // The audio thread: one block per track per period, never waiting.
    std::vector<std::uint8_t> block(kBlock * 3);
    std::int64_t accepted[kTracks] = {};
    auto next = std::chrono::steady_clock::now();
    const auto period = std::chrono::microseconds(1000000LL * kBlock / kRate);
    for (std::int64_t frame = 0; frame < kFrames; frame += kBlock) {
        for (int t = 0; t < kTracks; ++t) {
            for (std::size_t i = 0; i < block.size(); ++i) {
                block[i] = PatternByte(t, frame * 3 + static_cast<std::int64_t>(i));
            }
            accepted[t] += writers[t]->write(reinterpret_cast<char*>(block.data()), kBlock * 3, true);
        }
        next += period;
        std::this_thread::sleep_until(next);
    }
    for (auto& writer : writers) {
        writer->close_async(0, [&closedOk](bool ok) { closedOk += ok ? 1 : 0; });
    }
    for (auto& writer : writers) {
        writer->wait_closed();
    }
    EXPECT_EQ(opened.load(), kTracks);
    EXPECT_EQ(closedOk.load(), kTracks);
    EXPECT_GT(stalls.load(), kTracks * 5);
    for (int t = 0; t < kTracks; ++t) {
        SCOPED_TRACE(t);
        EXPECT_EQ(accepted[t], kFrames * 3);
        EXPECT_EQ(writers[t]->GetOverruns(), 0u);
        EXPECT_EQ(writers[t]->GetFramesWritten(), kFrames);
        CFileWave in(1, PathOf("track" + std::to_string(t) + ".wav"), 0);
        ASSERT_TRUE(in.IsOpen());
        ASSERT_EQ(in.GetLengthSamples(), kFrames);
        const auto bytes = ReadAll(in);
        std::int64_t wrong = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            wrong += bytes[i] != PatternByte(t, static_cast<std::int64_t>(i));
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(WritersTest, FailedDiskWritesAreReportedAndTheFileStaysValid) {
    const auto f = MakeFormat(2, 16, false);
    CFileWaveBuf writer;
    writer.wf = f;
    writer.set_silent(1);
    std::atomic<int> writes{0};
    writer.beforeDiskWrite = [&writes] { return ++writes < 3; };
    ASSERT_TRUE(writer.open_w_async(PathOf("fail.wav"), 4096, nullptr));
    std::vector<char> block(4096, 1);
    std::int64_t accepted = 0;
    int refusedAfterFailure = 0;
    for (int i = 0; i < 200; ++i) {
        const int n = writer.write(block.data(), 4096, true);
        accepted += n;
        if (writer.HasWriteFailed() && n == 0) {
            ++refusedAfterFailure;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::atomic<int> result{-1};
    writer.close_async(0, [&result](bool ok) { result = ok ? 1 : 0; });
    writer.wait_closed();
    EXPECT_EQ(result.load(), 0);
    EXPECT_TRUE(writer.HasWriteFailed());
    EXPECT_GT(refusedAfterFailure, 0);
    CFileWave in(1, PathOf("fail.wav"), 0);
    ASSERT_TRUE(in.IsOpen());
    EXPECT_EQ(in.GetLengthSamples(), 2 * 4096 / 4); // the two writes that reached the disk
}

TEST_F(WritersTest, OverrunsAreCountedInsteadOfBlocking) {
    CFileWaveBuf writer;
    writer.wf = MakeFormat(1, 16, false);
    writer.set_silent(1);
    std::atomic<bool> release{false};
    writer.beforeDiskWrite = [&release] {
        while (!release) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    };
    ASSERT_TRUE(writer.open_w_async(PathOf("o.wav"), 1000, nullptr));
    std::vector<char> block(1000, 2);
    int accepted = 0;
    for (int i = 0; i < 20; ++i) {
        accepted += writer.write(block.data(), 1000, true);
    }
    EXPECT_EQ(accepted, 10 * 1000);
    EXPECT_GT(writer.GetOverruns(), 0u);
    release = true;
    writer.close_async(0, nullptr);
    writer.wait_closed();
    CFileWave in(1, PathOf("o.wav"), 0);
    EXPECT_EQ(in.GetLengthSamples(), 5000);
}

// ---------------------------------------------------------------- peaks

namespace {

// The straightforward reference: every block of 250 frames, every channel.
std::vector<std::int16_t> ReferencePeaks(const std::string& path) {
    CFileWave in(1, path, 0);
    const auto bytes = ReadAll(in);
    const auto layout = Quendra::SampleConversion::LayoutOf(in.wf);
    const unsigned channels = in.wf.nChannels;
    const std::size_t width = Quendra::SampleConversion::BytesPerSample(layout);
    const std::int64_t frames = in.GetLengthSamples();
    std::vector<std::int16_t> peaks;
    for (std::int64_t start = 0; start < frames; start += 250) {
        for (unsigned c = 0; c < channels; ++c) {
            float high = -2.0f, low = 2.0f;
            for (std::int64_t i = start; i < std::min<std::int64_t>(frames, start + 250); ++i) {
                const float v =
                    Quendra::SampleConversion::SampleToFloat(layout, &bytes[(i * channels + c) * width]);
                high = std::max(high, v);
                low = std::min(low, v);
            }
            peaks.push_back(static_cast<std::int16_t>(std::lround(std::clamp(high, -1.0f, 1.0f) * 32767.0f)));
            peaks.push_back(static_cast<std::int16_t>(std::lround(std::clamp(low, -1.0f, 1.0f) * 32767.0f)));
        }
    }
    return peaks;
}

std::vector<std::int16_t> CachedPeaks(std::string path, bool checkDate = true) {
    auto& cache = Cnpkcache::Instance();
    Quendra::Sync::CAutoLock guard(cache.lock);
    tWAVEFORMATEX format{};
    unsigned size = 0;
    const std::int16_t* data = cache.carica_npk(path, &format, &size, checkDate);
    if (!data) {
        return {};
    }
    return std::vector<std::int16_t>(data, data + size / 2);
}

void BumpTime(const std::string& path, int seconds) {
    struct utimbuf times {};
    times.actime = times.modtime = ::time(nullptr) + seconds;
    ::utime(path.c_str(), &times);
}

} // namespace

TEST_F(PeaksTest, BuiltOnThePeakThreadEqualToTheReference) {
    struct Case {
        unsigned channels, bits;
        bool isFloat;
        std::int64_t frames;
        const char* ext;
    };
    const Case cases[] = {{1, 16, false, 1000, "wav"},
                          {2, 24, false, 12345, "aif"},
                          {6, 32, true, 251, "wav"},
                          {2, 64, true, 249, "wav"}};
    std::atomic<int> created{0};
    const auto token = NpkFile::OnNpkCreated.Add([&created] { ++created; });
    int index = 0;
    for (const auto& c : cases) {
        const auto f = MakeFormat(c.channels, c.bits, c.isFloat);
        const auto path = PathOf("p" + std::to_string(index) + "." + c.ext);
        ASSERT_TRUE(WriteFile(path, f, RandomSamples(f, c.frames, static_cast<unsigned>(index))));
        NpkFile::Create(path, -1, -1, true);
        ++index;
    }
    NpkFile::WaitUntilIdle();
    EXPECT_FALSE(NpkFile::IsCreatingNpk());
    NpkFile::OnNpkCreated.Remove(token);
    EXPECT_EQ(created.load(), 4);
    for (int i = 0; i < index; ++i) {
        const auto path = PathOf("p" + std::to_string(i) + "." + cases[i].ext);
        const auto reference = ReferencePeaks(path);
        EXPECT_EQ(CachedPeaks(path), reference) << path;
        EXPECT_EQ(fs::file_size(path + ".npk"), 30 + reference.size() * 2);
    }
}

TEST_F(PeaksTest, StalePeaksAreDroppedAndRangesRebuilt) {
    const auto f = MakeFormat(2, 16, false);
    auto data = RandomSamples(f, 5000, 3);
    const auto path = PathOf("s.wav");
    ASSERT_TRUE(WriteFile(path, f, data));
    ASSERT_TRUE(NpkFile::Build(path));
    ASSERT_EQ(CachedPeaks(path), ReferencePeaks(path));
    // The audio changes in place: the cached and stored peaks are stale.
    {
        CFileWave edit(1, path, CFileWave::kOpenReadWrite);
        edit.set_position_sample(2600, 0);
        std::vector<char> loud(400, 0x7F);
        ASSERT_EQ(edit.write(loud.data(), 400, false), 400);
    }
    BumpTime(path, 5);
    EXPECT_TRUE(CachedPeaks(path).empty());
    EXPECT_FALSE(CachedPeaks(path, false).empty()); // without the date check the old data still reads
    // Rebuilding only the touched range gives the full reference.
    ASSERT_TRUE(NpkFile::Build(path, 2600, 2699));
    EXPECT_EQ(CachedPeaks(path), ReferencePeaks(path));
    // A damaged peak file reads as none, never as garbage.
    auto npk = FileBytes(path + ".npk");
    npk.resize(npk.size() - 1);
    PutFileBytes(path + ".npk", npk);
    std::string name = path;
    Cnpkcache::Instance().discard(name);
    EXPECT_TRUE(CachedPeaks(path, false).empty());
    PutFileBytes(path + ".npk", {'N', 'P', 'K'});
    EXPECT_TRUE(CachedPeaks(path, false).empty());
}

TEST_F(PeaksTest, RecordedPeaksMatchABuiltPeakFile) {
    const auto f = MakeFormat(2, 24, false);
    const auto data = RandomSamples(f, 1000, 8);
    const auto path = PathOf("rec.wav");
    ASSERT_TRUE(WriteFile(path, f, data));
    CFileBufferedWrite writer;
    ASSERT_TRUE(writer.Open(path + ".npk", 64));
    ASSERT_TRUE(NpkFile::WriteNpkHeaders(writer, f, path));
    std::vector<std::int16_t> memory;
    for (int start = 0; start < 1000; start += 250) {
        ASSERT_TRUE(NpkFile::ProcessPeaksAndSaveFragmentBuffer(
            path, &data[start * 6], std::min(250, 1000 - start), f, &writer, &memory));
    }
    std::atomic<int> closed{-1};
    writer.Close([&closed](bool ok) { closed = ok; });
    EXPECT_EQ(closed.load(), 1);
    EXPECT_TRUE(CachedPeaks(path).empty()); // not stamped yet
    ASSERT_TRUE(NpkFile::Touch(path));
    const auto reference = ReferencePeaks(path);
    EXPECT_EQ(CachedPeaks(path), reference);
    EXPECT_EQ(memory, reference);
    // Cutting the first 500 frames from audio and peaks keeps them in step.
    ASSERT_EQ(CFileWave::TruncateBeginning(path, 500), 500);
    ASSERT_TRUE(NpkFile::TruncateBeginning(path, 500));
    EXPECT_EQ(CachedPeaks(path), ReferencePeaks(path));
    EXPECT_TRUE(Quendra::Waveforms::NpkFileMapping::Instance().DeleteWavefileAndNpk(path));
    EXPECT_FALSE(fs::exists(path + ".npk"));
}

TEST_F(PeaksTest, ProgressReportsAndAbortKeepsTheOldFile) {
    const auto f = MakeFormat(1, 16, false);
    const auto path = PathOf("a.wav");
    ASSERT_TRUE(WriteFile(path, f, RandomSamples(f, 250 * 1000)));
    struct Abort : NpkFile::NpkProgress {
        float last = -1.0f;
        int calls = 0;
        void SetProgress(float p) override { last = p; }
        bool AbortRequested() override { return ++calls > 2; }
    } abort;
    EXPECT_FALSE(NpkFile::Build(path, -1, -1, &abort));
    EXPECT_FALSE(fs::exists(path + ".npk"));
    EXPECT_FALSE(fs::exists(path + ".npk.tmp"));
    EXPECT_GT(abort.last, 0.0f);
    const auto& mapping = Quendra::Waveforms::NpkFileMapping::Instance();
    EXPECT_EQ(mapping.ComposeNpkFilename(path), path + ".npk");
}
