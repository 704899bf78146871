#include "QuendraCore/AudioFiles/FileWave.h"
#include "QuendraCore/AudioFiles/FlacCodec.h"
#include "QuendraCore/AudioFiles/RawAudioFile.h"
#include "QuendraCore/AudioFiles/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace AudioFilesTest;
using Quendra::Wavefiles::wave_region;

namespace {

struct FormatCase {
    unsigned bits;
    bool isFloat;
    unsigned readBits; // what the reader reports
};
const FormatCase kFormats[] = {{16, false, 16}, {24, false, 24}, {32, false, 32},
                               {20, false, 24}, {32, true, 32},  {64, true, 64}};

struct ContainerCase {
    const char* extension;
    bool littleEndianAiff;
    int type;
};
const ContainerCase kContainers[] = {{"wav", false, CFileWave::kTypeWav},
                                     {"aif", false, CFileWave::kTypeAiff},
                                     {"aif", true, CFileWave::kTypeAiff},
                                     {"aifc", false, CFileWave::kTypeAiff},
                                     {"sxw", false, CFileWave::kTypeWav}};

class FileWaveTest : public TempDirTest {};

} // namespace

TEST_F(FileWaveTest, EveryFormatRoundTripsBitExactInEveryContainer) {
    int index = 0;
    for (const auto& container : kContainers) {
        for (const auto& format : kFormats) {
            for (unsigned channels : {1u, 2u, 8u}) {
                SCOPED_TRACE(std::string(container.extension) + (container.littleEndianAiff ? " LE" : "") +
                             " bits " + std::to_string(format.bits) + (format.isFloat ? "f" : "") + " ch " +
                             std::to_string(channels));
                const auto f = MakeFormat(channels, format.bits, format.isFloat, 44100 + index);
                const auto data = RandomSamples(f, 1001, static_cast<unsigned>(index));
                const auto path = PathOf("rt" + std::to_string(index++) + "." + container.extension);
                ASSERT_TRUE(WriteFile(path, f, data, container.littleEndianAiff));
                CFileWave in(1, path, 0);
                ASSERT_TRUE(in.IsOpen()) << in.GetErrorText();
                EXPECT_EQ(in.GetType(), container.type);
                EXPECT_EQ(in.wf.nChannels, channels);
                EXPECT_EQ(in.wf.nSamplesPerSec, f.nSamplesPerSec);
                EXPECT_EQ(in.wf.wBitsPerSample, format.readBits);
                EXPECT_EQ(in.wf.wFormatTag, f.wFormatTag);
                EXPECT_EQ(in.GetLengthSamples(), 1001);
                EXPECT_EQ(ReadAll(in), data);
            }
        }
    }
}

TEST_F(FileWaveTest, ScrambledFilesAreNotPlainOnDisk) {
    const auto f = MakeFormat(2, 16, false);
    const auto data = RandomSamples(f, 100);
    ASSERT_TRUE(WriteFile(PathOf("a.sxw"), f, data));
    const auto raw = FileBytes(PathOf("a.sxw"));
    ASSERT_GE(raw.size(), 4u);
    EXPECT_NE(std::memcmp(raw.data(), "RIFF", 4), 0);
    // The routine is its own inverse, at any offset.
    // The engine's scrambling writer makes the same kind of file, whatever its name.
    {
        CFileWeirdWaveWrite writer(PathOf("w.bin"), f);
        ASSERT_TRUE(writer.IsOpen());
        ASSERT_EQ(writer.write(reinterpret_cast<char*>(const_cast<std::uint8_t*>(data.data())),
                               static_cast<unsigned>(data.size()), true),
                  static_cast<int>(data.size()));
    }
    EXPECT_EQ(FileBytes(PathOf("w.bin")), raw);
    fs::rename(PathOf("w.bin"), PathOf("w.sxw"));
    CFileWave back(1, PathOf("w.sxw"), 0);
    EXPECT_EQ(ReadAll(back), data);
    EXPECT_EQ(CFileWave::GetLengthSamples(PathOf("w.sxw")), 100);
    std::vector<std::uint8_t> bytes(raw.begin(), raw.end());
    Quendra::AudioFiles::ScrambleBytes(bytes.data() + 7, bytes.size() - 7, 7);
    Quendra::AudioFiles::ScrambleBytes(bytes.data(), 7, 0);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
}

TEST_F(FileWaveTest, PositioningReadsAndSeeks) {
    const auto f = MakeFormat(3, 24, false);
    const auto data = RandomSamples(f, 500);
    for (const char* ext : {"wav", "aif"}) {
        const auto path = PathOf(std::string("p.") + ext);
        ASSERT_TRUE(WriteFile(path, f, data));
        CFileWave in(1, path, 0);
        ASSERT_TRUE(in.IsOpen());
        const std::int64_t start = in.GetPosition();
        EXPECT_GT(start, 0);
        EXPECT_EQ(in.set_position_sample(123, 2), 123);
        char sample[3];
        ASSERT_EQ(in.read(sample, 3), 3);
        EXPECT_EQ(std::memcmp(sample, &data[123 * 9 + 6], 3), 0);
        // A read that starts inside a sample (byte-swapped AIFF included).
        ASSERT_TRUE(in.set_position(10 * 9 + 1));
        char odd[5];
        ASSERT_EQ(in.read(odd, 5), 5);
        EXPECT_EQ(std::memcmp(odd, &data[10 * 9 + 1], 5), 0);
        ASSERT_TRUE(in.Seek(-6, 1));
        ASSERT_EQ(in.read(odd, 1), 1);
        EXPECT_EQ(odd[0], static_cast<char>(data[10 * 9]));
        ASSERT_TRUE(in.Seek(-9, 2));
        char tail[20];
        EXPECT_EQ(in.read(tail, 20), 9);
        EXPECT_EQ(in.read(tail, 20), 0);
        EXPECT_EQ(in.set_position_sample(-1, 0), -1);
    }
    CFileWave none;
    char b[4];
    EXPECT_EQ(none.read(b, 4), -1);
    EXPECT_EQ(none.write(b, 4, true), -1);
    EXPECT_EQ(none.GetLengthSamples(), 0);
}

TEST_F(FileWaveTest, FilesFromOtherProgramsReadAsTheSameSamples) {
    if (RunCommand("command -v sox") != 0 || RunCommand("command -v flac") != 0) {
        GTEST_SKIP() << "sox and flac are needed";
    }
    // A reference in 24 bits, 4 channels, then sox and flac make the others.
    const auto f = MakeFormat(4, 24, false);
    const auto data = RandomSamples(f, 4000, 9);
    const auto ref = PathOf("ref.wav");
    ASSERT_TRUE(WriteFile(ref, f, data));
    struct Case {
        const char* name;
        std::string command;
        double tolerance;
    };
    const Case cases[] = {
        {"ext.wav",
         "sox -D " + ref + " -t wavpcm -b 24 " + PathOf("plain.wav") + " && sox -D " + ref + " -b 24 " +
             PathOf("ext.wav"),
         0.0},
        {"f32.wav", "sox -D " + ref + " -e floating-point -b 32 " + PathOf("f32.wav"), 0.0},
        {"f64.wav", "sox -D " + ref + " -e floating-point -b 64 " + PathOf("f64.wav"), 0.0},
        {"i32.wav", "sox -D " + ref + " -b 32 " + PathOf("i32.wav"), 0.0},
        {"s16.wav", "sox -D " + ref + " -b 16 " + PathOf("s16.wav"), 1.0 / 32768.0},
        {"be.aiff", "sox -D " + ref + " -b 24 " + PathOf("be.aiff"), 0.0},
        {"c.aifc", "sox -D " + ref + " -b 16 " + PathOf("c.aifc"), 1.0 / 32768.0},
        {"l.flac", "flac -s -f " + ref + " -o " + PathOf("l.flac"), 0.0},
    };
    CFileWave reference(1, ref, 0);
    ASSERT_TRUE(reference.IsOpen());
    const auto refBytes = ReadAll(reference);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RunCommand(c.command), 0) << c.command;
        CFileWave in(1, PathOf(c.name), 0);
        ASSERT_TRUE(in.IsOpen()) << in.GetErrorText();
        ASSERT_EQ(in.wf.nChannels, 4);
        ASSERT_EQ(in.GetLengthSamples(), 4000);
        const auto bytes = ReadAll(in);
        const auto layout = Quendra::SampleConversion::LayoutOf(in.wf);
        const std::size_t width = Quendra::SampleConversion::BytesPerSample(layout);
        double worst = 0.0;
        for (std::size_t i = 0; i < 4000 * 4; ++i) {
            const float a = Quendra::SampleConversion::SampleToFloat(Quendra::SampleConversion::Layout::I24,
                                                                     &refBytes[i * 3]);
            const float b = Quendra::SampleConversion::SampleToFloat(layout, &bytes[i * width]);
            worst = std::max(worst, std::fabs(static_cast<double>(a) - b));
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

TEST_F(FileWaveTest, FlacSeeksAnywhereAndScrambledFlacReads) {
    if (RunCommand("command -v flac") != 0) {
        GTEST_SKIP() << "flac is needed";
    }
    const auto f = MakeFormat(2, 16, false);
    const auto data = RandomSamples(f, 20000, 4);
    ASSERT_TRUE(WriteFile(PathOf("s.wav"), f, data));
    ASSERT_EQ(RunCommand("flac -s -f --blocksize=1152 " + PathOf("s.wav") + " -o " + PathOf("s.flac")), 0);
    // The scrambled form is the same FLAC stream, scrambled byte by byte.
    auto raw = FileBytes(PathOf("s.flac"));
    Quendra::AudioFiles::ScrambleBytes(raw.data(), raw.size(), 0);
    PutFileBytes(PathOf("s.sxf"), raw);
    for (const char* name : {"s.flac", "s.sxf"}) {
        SCOPED_TRACE(name);
        CFileWave in(1, PathOf(name), 0);
        ASSERT_TRUE(in.IsOpen()) << in.GetErrorText();
        EXPECT_EQ(in.GetType(), CFileWave::kTypeFlac);
        ASSERT_EQ(in.GetLengthSamples(), 20000);
        for (std::int64_t frame : {19999ll, 0ll, 1151ll, 1152ll, 7777ll, 5ll, 19000ll}) {
            ASSERT_EQ(in.set_position_sample(frame, 0), frame);
            char buffer[4 * 300];
            const int got = in.read(buffer, sizeof buffer);
            const std::int64_t expect = std::min<std::int64_t>(sizeof buffer, (20000 - frame) * 4);
            ASSERT_EQ(got, expect);
            EXPECT_EQ(std::memcmp(buffer, &data[static_cast<std::size_t>(frame) * 4],
                                  static_cast<std::size_t>(got)),
                      0)
                << frame;
        }
        ASSERT_TRUE(in.set_position(3));
        char odd[3];
        ASSERT_EQ(in.read(odd, 3), 3);
        EXPECT_EQ(std::memcmp(odd, &data[3], 3), 0);
    }
    bool ok = false;
    Quendra::FlacWrapper::Convert(PathOf("s.flac"), PathOf("back.wav"), ok);
    ASSERT_TRUE(ok);
    CFileWave back(1, PathOf("back.wav"), 0);
    EXPECT_EQ(ReadAll(back), data);
}

TEST_F(FileWaveTest, FlacWrapperEncodesWhatFlacDecodes) {
    const auto f = MakeFormat(2, 24, false);
    const auto data = RandomSamples(f, 30000, 5);
    ASSERT_TRUE(WriteFile(PathOf("e.wav"), f, data));
    bool ok = false;
    auto progress = std::make_shared<float>(0.0f);
    EXPECT_EQ(Quendra::FlacWrapper::Encode(PathOf("e.wav"), PathOf("e.flac"), ok, progress),
              PathOf("e.flac"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(*progress, 1.0f);
    CFileWave in(1, PathOf("e.flac"), 0);
    ASSERT_TRUE(in.IsOpen());
    EXPECT_EQ(in.wf.wBitsPerSample, 24);
    EXPECT_EQ(ReadAll(in), data);
    // Cancelling leaves no file behind.
    Quendra::FlacWrapper::Encode(PathOf("e.wav"), PathOf("c.flac"), ok, nullptr, [] { return true; });
    EXPECT_FALSE(ok);
    EXPECT_FALSE(fs::exists(PathOf("c.flac")));
    if (RunCommand("command -v flac") == 0) {
        EXPECT_EQ(RunCommand("flac -s -t " + PathOf("e.flac")), 0);
    }
}

TEST_F(FileWaveTest, MetadataAndUnknownChunksSurviveRewrites) {
    const auto f = MakeFormat(2, 16, false);
    const auto data = RandomSamples(f, 3000);
    const auto path = PathOf("m.wav");
    ASSERT_TRUE(WriteFile(path, f, data));
    // Another program's chunk after the data.
    auto bytes = FileBytes(path);
    const char ixml[] = "iXML\x05\x00\x00\x00<x/>!\x00";
    bytes.insert(bytes.end(), ixml, ixml + 14);
    const std::uint32_t riff = static_cast<std::uint32_t>(bytes.size() - 8);
    std::memcpy(&bytes[4], &riff, 4);
    PutFileBytes(path, bytes);

    std::vector<std::uint8_t> smpl(36, 0);
    smpl[12] = 64; // unity note
    {
        CFileWave file(1, path, CFileWave::kOpenReadWrite);
        ASSERT_TRUE(file.IsOpen());
        bool has = true;
        EXPECT_TRUE(file.SupportAcidInfo(has));
        EXPECT_FALSE(has);
        EXPECT_EQ(file.GetTempo(), -1.0f);
        EXPECT_EQ(file.GetRootNote(true), -1);
        ASSERT_TRUE(file.SetSamplerChunk(smpl));
        EXPECT_EQ(file.GetRootNote(false), -1);
        EXPECT_EQ(file.GetRootNote(true), 64); // the sampler chunk's unity note
        ASSERT_TRUE(file.SetTempo(128.5f));
        ASSERT_TRUE(file.SetRootNote(57));
        ASSERT_TRUE(file.SetSamplerChunk(smpl));
        ASSERT_TRUE(file.SetBwfChunk(std::vector<std::uint8_t>(602, 'b')));
        std::vector<wave_region> regions(2);
        std::strcpy(regions[0].name, "Verse");
        regions[0].start = 100;
        regions[0].end = 900;
        std::strcpy(regions[1].name, "Hit");
        regions[1].start = regions[1].end = 1500;
        ASSERT_TRUE(file.regions_save(regions));
    }
    // Read-only opening still takes a marker (write access is taken on demand).
    {
        CFileWave file(1, path, 0);
        ASSERT_TRUE(file.AddMarkers({{Quendra::AudioFiles::kTransientMarkerName, 2000}}));
    }
    CFileWave file(1, path, 0);
    ASSERT_TRUE(file.IsOpen());
    EXPECT_EQ(ReadAll(file), data);
    bool has = false;
    file.SupportAcidInfo(has);
    EXPECT_TRUE(has);
    EXPECT_FLOAT_EQ(file.GetTempo(), 128.5f);
    EXPECT_EQ(file.GetRootNote(false), 57);
    EXPECT_EQ(file.GetSamplerChunk(), smpl);
    ASSERT_EQ(file.get_bwf_chunk_size(), 602u);
    EXPECT_EQ(file.get_bwf_chunk()[601], 'b');
    std::vector<wave_region> got;
    ASSERT_TRUE(file.regions_get(got, true, false));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_STREQ(got[0].name, "Verse");
    EXPECT_EQ(got[0].start, 100);
    EXPECT_EQ(got[0].end, 900);
    EXPECT_STREQ(got[1].name, "Hit");
    EXPECT_EQ(got[1].start, got[1].end);
    EXPECT_EQ(got[2].start, 2000);
    EXPECT_STREQ(got[0].file, path.c_str());
    got.clear();
    file.regions_get(got, false, true);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_STREQ(got[0].name, "Hit");
    // The foreign chunk is still there, byte for byte, and the file is sound.
    const auto after = FileBytes(path);
    const auto at = std::search(after.begin(), after.end(), ixml, ixml + 14);
    EXPECT_NE(at, after.end());
    std::uint32_t riffAfter = 0;
    std::memcpy(&riffAfter, &after[4], 4);
    EXPECT_EQ(riffAfter, after.size() - 8);
    if (RunCommand("command -v sox") == 0) {
        EXPECT_EQ(RunCommand("sox " + path + " -n stat"), 0);
    }
    // Rewriting again does not grow the file.
    file.close();
    {
        CFileWave again(1, path, 0);
        ASSERT_TRUE(again.SetTempo(90.0f));
    }
    EXPECT_EQ(FileBytes(path).size(), after.size());
    // Removing the tempo keeps the root note.
    CFileWave third(1, path, 0);
    ASSERT_TRUE(third.SetTempo(-1.0f));
    EXPECT_EQ(third.GetTempo(), -1.0f);
    EXPECT_EQ(third.GetRootNote(false), 57);
}

TEST_F(FileWaveTest, FlacKeepsTheLoopInformationOfItsWaveFile) {
    if (RunCommand("command -v flac") != 0) {
        GTEST_SKIP() << "flac is needed";
    }
    const auto f = MakeFormat(2, 16, false);
    ASSERT_TRUE(WriteFile(PathOf("loop.wav"), f, RandomSamples(f, 2000)));
    {
        CFileWave file(1, PathOf("loop.wav"), 0);
        ASSERT_TRUE(file.SetTempo(140.0f));
        ASSERT_TRUE(file.SetRootNote(45));
        ASSERT_TRUE(file.AddMarkers({{"cue", 700}}));
    }
    ASSERT_EQ(
        RunCommand("flac -s -f --keep-foreign-metadata " + PathOf("loop.wav") + " -o " + PathOf("loop.flac")),
        0);
    CFileWave flac(1, PathOf("loop.flac"), 0);
    ASSERT_TRUE(flac.IsOpen());
    EXPECT_FLOAT_EQ(flac.GetTempo(), 140.0f);
    EXPECT_EQ(flac.GetRootNote(false), 45);
    ASSERT_EQ(flac.GetMarkers(true).size(), 1u);
    EXPECT_EQ(flac.GetMarkers(true)[0].position, 700);
}

TEST_F(FileWaveTest, AiffMarkersSurviveAndAiffHasNoLoopInfo) {
    const auto f = MakeFormat(1, 16, false);
    const auto data = RandomSamples(f, 1000);
    const auto path = PathOf("m.aiff");
    ASSERT_TRUE(WriteFile(path, f, data));
    {
        CFileWave file(1, path, 0);
        bool has = true;
        EXPECT_FALSE(file.SupportAcidInfo(has));
        ASSERT_TRUE(file.AddMarkers({{"one", 10}, {"three", 999}}));
    }
    CFileWave file(1, path, 0);
    const auto markers = file.GetMarkers(true);
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].name, "one");
    EXPECT_EQ(markers[1].position, 999);
    EXPECT_EQ(ReadAll(file), data);
    if (RunCommand("command -v sox") == 0) {
        EXPECT_EQ(RunCommand("sox " + path + " -n stat"), 0);
    }
}

TEST_F(FileWaveTest, CloseModesAndInPlaceEditing) {
    const auto f = MakeFormat(1, 16, false);
    const auto data = RandomSamples(f, 1000);
    const auto path = PathOf("c.wav");
    ASSERT_TRUE(WriteFile(path, f, data));
    const auto size = fs::file_size(path);
    {
        CFileWave file;
        ASSERT_NE(file.open_r(path.c_str(), CFileWave::kOpenReadWrite, -1), nullptr);
        file.set_position_sample(10, 0);
        char zero[4] = {};
        ASSERT_EQ(file.write(zero, 4, false), 4);
        ASSERT_TRUE(file.close(0));
    }
    EXPECT_EQ(fs::file_size(path), size);
    {
        CFileWave file(1, path, 0);
        EXPECT_EQ(file.GetLengthSamples(), 1000);
        auto back = ReadAll(file);
        EXPECT_EQ(back[20], 0);
        EXPECT_EQ(back[24], data[24]);
    }
    {
        CFileWave file(1, path, CFileWave::kOpenReadWrite);
        file.set_position_sample(600, 0);
        ASSERT_TRUE(file.close(2));
    }
    CFileWave file(1, path, 0);
    EXPECT_EQ(file.GetLengthSamples(), 600);
    EXPECT_EQ(fs::file_size(path), size - 800);
}

TEST_F(FileWaveTest, TruncateBeginningMovesAudioAndMarkers) {
    const auto f = MakeFormat(2, 24, false);
    const auto data = RandomSamples(f, 5000);
    const auto path = PathOf("t.wav");
    ASSERT_TRUE(WriteFile(path, f, data));
    {
        CFileWave file(1, path, 0);
        ASSERT_TRUE(file.AddMarkers({{"m", 3000}}));
    }
    std::string logged;
    const auto token = CFileWave::OnLogMessage.Add([&](const char* text) { logged = text; });
    EXPECT_EQ(CFileWave::TruncateBeginning(path, 1000), 1000);
    CFileWave::OnLogMessage.Remove(token);
    EXPECT_EQ(logged, "Truncating wave file: " + path);
    CFileWave file(1, path, 0);
    ASSERT_EQ(file.GetLengthSamples(), 4000);
    EXPECT_EQ(ReadAll(file), std::vector<std::uint8_t>(data.begin() + 6000, data.end()));
    EXPECT_EQ(file.GetMarkers(true).at(0).position, 2000);
    EXPECT_EQ(CFileWave::TruncateBeginning(PathOf("missing.wav"), 10), -1);
}

TEST_F(FileWaveTest, CreatingAFileIsAnnouncedAndBadFormatsRefused) {
    std::string created;
    const auto token = CFileWave::OnCreateFile.Add([&](const std::string& path) { created = path; });
    const auto f = MakeFormat(2, 16, false);
    ASSERT_TRUE(WriteFile(PathOf("n.wav"), f, {}));
    EXPECT_EQ(created, PathOf("n.wav"));
    CFileWave::OnCreateFile.Remove(token);
    CFileWave empty(1, PathOf("n.wav"), 0);
    ASSERT_TRUE(empty.IsOpen());
    EXPECT_EQ(empty.GetLengthSamples(), 0);
    EXPECT_EQ(fs::file_size(PathOf("n.wav")), 46u);

    // The recording padding puts the samples at 4096; the format chunk can
    // be rewritten in place for data of the same width.
    CFileWave padded;
    padded.wf = MakeFormat(2, 32, false);
    padded.SetAddRecPaddingChunk();
    ASSERT_TRUE(padded.open_w(PathOf("pad.wav").c_str(), true));
    EXPECT_EQ(padded.GetPosition(), 4096);
    float half[2] = {0.5f, -0.25f};
    ASSERT_EQ(padded.write(reinterpret_cast<char*>(half), 8, true), 8);
    ASSERT_TRUE(padded.close(0));
    {
        CFileWave edit(1, PathOf("pad.wav"), CFileWave::kOpenReadWrite);
        auto asFloat = MakeFormat(2, 32, true);
        ASSERT_TRUE(edit.OverwriteFormatChunk(asFloat));
        EXPECT_FALSE(edit.OverwriteFormatChunk(MakeFormat(2, 16, false)));
    }
    CFileWave floats(1, PathOf("pad.wav"), 0);
    EXPECT_EQ(floats.wf.wFormatTag, kWaveFormatIeeeFloat);
    EXPECT_EQ(floats.GetPosition(), 4096);
    float back[2] = {};
    ASSERT_EQ(floats.read(reinterpret_cast<char*>(back), 8), 8);
    EXPECT_EQ(back[1], -0.25f);

    CFileWave bad;
    bad.set_silent(1);
    bad.wf = MakeFormat(0, 16, false);
    EXPECT_FALSE(bad.open_w(PathOf("bad.wav").c_str(), true));
    bad.wf = MakeFormat(2, 16, false);
    EXPECT_FALSE(bad.open_w((PathOf("nofolder") + "/x.wav").c_str(), true));
}

// ---------------------------------------------------------------- damaged files

namespace {

std::vector<std::uint8_t> CanonicalWav(unsigned channels, std::uint32_t rate, std::uint32_t frames) {
    std::vector<std::uint8_t> b;
    auto put = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    const std::uint32_t data = frames * channels * 2;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    put(36 + data, 4);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put(data, 4);
    for (std::uint32_t i = 0; i < data; ++i) {
        b.push_back(static_cast<std::uint8_t>(i * 7));
    }
    return b;
}

void Set32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    std::memcpy(&b[at], &v, 4);
}

} // namespace

TEST_F(FileWaveTest, DamagedFilesFailClearlyOrRecover) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::int64_t frames; // -1: must fail to open
    };
    auto good = CanonicalWav(2, 44100, 100);
    auto zeroChannels = good;
    zeroChannels[22] = 0;
    auto absurdRate = good;
    Set32(absurdRate, 24, 0xFFFFFFF0u);
    auto zeroRate = good;
    Set32(zeroRate, 24, 0);
    auto crashed = good; // the recorder died before writing sizes
    Set32(crashed, 4, 0);
    Set32(crashed, 40, 0);
    auto pastEnd = good;
    Set32(pastEnd, 40, 0x7FFFFFF0u);
    auto fmtPastEnd = good;
    Set32(fmtPastEnd, 16, 0xFFFFFF00u);
    auto badAlign = good;
    badAlign[32] = 3;
    auto noData = std::vector<std::uint8_t>(good.begin(), good.begin() + 36);
    auto garbage = std::vector<std::uint8_t>(300, 0xA5);
    auto aiffHead = std::vector<std::uint8_t>{'F', 'O', 'R', 'M', 0, 0, 0, 4, 'A', 'I', 'F', 'F'};
    auto extensibleShort = good;
    extensibleShort[20] = 0xFE;
    extensibleShort[21] = 0xFF;
    auto flacHead = std::vector<std::uint8_t>{'f', 'L', 'a', 'C', 0, 0, 0, 34, 1, 2, 3};
    const Case cases[] = {
        {"empty", {}, -1},
        {"truncated header", std::vector<std::uint8_t>(good.begin(), good.begin() + 20), -1},
        {"zero channels", zeroChannels, -1},
        {"absurd rate", absurdRate, -1},
        {"zero rate", zeroRate, -1},
        {"format chunk past the end", fmtPastEnd, -1},
        {"block align not whole channels", badAlign, -1},
        {"no data chunk", noData, -1},
        {"garbage", garbage, -1},
        {"aiff without chunks", aiffHead, -1},
        {"short extensible format", extensibleShort, -1},
        {"truncated flac", flacHead, -1},
        {"crashed recording", crashed, 100},
        {"data size past the end", pastEnd, 100},
        {"truncated data", std::vector<std::uint8_t>(good.begin(), good.end() - 7), 98},
    };
    int reported = 0;
    const auto token = CFileWave::OnErrorMessage.Add([&](const char*, const char*) { ++reported; });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = PathOf("bad.wav");
        PutFileBytes(path, c.bytes);
        reported = 0;
        CFileWave file(0, path, 0);
        if (c.frames < 0) {
            EXPECT_FALSE(file.IsOpen());
            EXPECT_FALSE(file.GetErrorText().empty());
            EXPECT_EQ(reported, 1);
            EXPECT_EQ(file.GetLengthSamples(), 0);
        } else {
            ASSERT_TRUE(file.IsOpen()) << file.GetErrorText();
            EXPECT_EQ(file.GetLengthSamples(), c.frames);
            const auto bytes = ReadAll(file);
            EXPECT_EQ(bytes.size(), static_cast<std::size_t>(c.frames) * 4);
        }
    }
    CFileWave::OnErrorMessage.Remove(token);
    // A handler may take over a format error: then nothing is reported.
    const auto handler = CFileWave::OnFormatError.Add([](const char*, bool& handled) { handled = true; });
    const auto counter = CFileWave::OnErrorMessage.Add([&](const char*, const char*) { ++reported; });
    reported = 0;
    PutFileBytes(PathOf("g.wav"), garbage);
    CFileWave file(0, PathOf("g.wav"), 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(reported, 0);
    CFileWave::OnFormatError.Remove(handler);
    CFileWave::OnErrorMessage.Remove(counter);
    // A recovered recording opened for writing gets its sizes repaired.
    PutFileBytes(PathOf("r.wav"), crashed);
    {
        CFileWave repair(1, PathOf("r.wav"), CFileWave::kOpenReadWrite);
        ASSERT_TRUE(repair.IsOpen());
    }
    const auto repaired = FileBytes(PathOf("r.wav"));
    std::uint32_t dataSize = 0;
    std::memcpy(&dataSize, &repaired[40], 4);
    EXPECT_EQ(dataSize, 400u);
}

TEST_F(FileWaveTest, FilesPastTwoAndFourGigabytesSeekCorrectly) {
    // A sparse file: the header claims nearly 4 GiB of stereo 16-bit data.
    const auto path = PathOf("big.wav");
    const std::uint32_t frames = 0x3FFFFF00u; // 4 GiB - 1 KiB of data
    auto header = CanonicalWav(2, 48000, 0);
    Set32(header, 40, frames * 4);
    Set32(header, 4, 36 + frames * 4);
    PutFileBytes(path, header);
    const std::int64_t dataEnd = 44 + static_cast<std::int64_t>(frames) * 4;
    ASSERT_EQ(::truncate(path.c_str(), dataEnd), 0);
    const int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::int64_t probes[] = {0x20000000ll, 0x3FFFFEFFll, 0x30000001ll};
    for (const auto frame : probes) {
        const std::uint8_t bytes[4] = {
            static_cast<std::uint8_t>(frame), static_cast<std::uint8_t>(frame >> 8),
            static_cast<std::uint8_t>(frame >> 16), static_cast<std::uint8_t>(frame >> 24)};
        ASSERT_EQ(::pwrite(fd, bytes, 4, 44 + frame * 4), 4);
    }
    ::close(fd);
    CFileWave file(1, path, 0);
    ASSERT_TRUE(file.IsOpen()) << file.GetErrorText();
    EXPECT_EQ(file.GetLengthSamples(), frames);
    for (const auto frame : probes) {
        ASSERT_EQ(file.set_position_sample(frame, 0), frame);
        EXPECT_EQ(file.GetPosition(), 44 + frame * 4);
        std::uint32_t value = 0;
        ASSERT_EQ(file.read(reinterpret_cast<char*>(&value), 4), 4);
        EXPECT_EQ(value, static_cast<std::uint32_t>(frame));
    }
    ASSERT_TRUE(file.set_position_sample(frames - 1, 0) >= 0);
    char last[8];
    EXPECT_EQ(file.read(last, 8), 4);
}
