#include "QuendraCore/AudioFiles/AudioFileManager.h"
#include "QuendraCore/AudioFiles/BroadcastWave.h"
#include "QuendraCore/AudioFiles/FilenameParser.h"
#include "QuendraCore/AudioFiles/tests/TestSupport.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <gtest/gtest.h>

#include <memory>

using namespace AudioFilesTest;

namespace {
class ReadersTest : public TempDirTest {};
} // namespace

TEST_F(ReadersTest, ReadsFloatAndDoubleFromEveryFormatAndPastTheEnds) {
    const auto f = MakeFormat(2, 16, false, 22050);
    std::vector<std::uint8_t> data;
    for (int i = 0; i < 100; ++i) {
        const std::int16_t left = static_cast<std::int16_t>(i * 100);
        const std::int16_t right = static_cast<std::int16_t>(-i * 100);
        PutBytesLE(data, left);
        PutBytesLE(data, right);
    }
    ASSERT_TRUE(WriteFile(PathOf("r.wav"), f, data));
    std::unique_ptr<AudioFileManagerBase> reader(
        AudioFileManagerBase::CreateCheckNull(PathOf("r.wav"), false));
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->GetNumFrames(), 100);
    EXPECT_EQ(reader->GetNumSamples(), 200);
    EXPECT_EQ(reader->GetNumChannels(), 2);
    EXPECT_EQ(reader->GetSamplerate(), 22050);
    EXPECT_EQ(reader->GetAudioFormat().wBitsPerSample, 16);
    float left[20], right[20];
    float* buffers[2] = {left, right};
    // From 5 frames before the start: silence first, then the file.
    EXPECT_EQ(reader->Read(20, buffers, -5), 15);
    EXPECT_EQ(left[4], 0.0f);
    EXPECT_FLOAT_EQ(left[6], 100.0f / 32768.0f);
    EXPECT_FLOAT_EQ(right[19], -1400.0f / 32768.0f);
    EXPECT_EQ(reader->Read(20, buffers, 90), 10);
    EXPECT_FLOAT_EQ(left[9], 9900.0f / 32768.0f);
    EXPECT_EQ(left[10], 0.0f);
    double dl[3], dr[3];
    double* dbuffers[2] = {dl, dr};
    EXPECT_EQ(reader->Read(3, dbuffers, 1), 3);
    EXPECT_DOUBLE_EQ(dr[0], -100.0 / 32768.0);
    // Raw caching and conversion from the cache.
    EXPECT_EQ(reader->ReadNoConversion(50, 10), 50);
    EXPECT_EQ(reader->segmentStart, 10);
    EXPECT_EQ(reader->GetCache().size(), 200u);
    EXPECT_TRUE(reader->ConvertCachedToSignal<float>(5, buffers, 2));
    EXPECT_FLOAT_EQ(left[0], 1200.0f / 32768.0f);
    EXPECT_FALSE(reader->ConvertCachedToSignal<float>(5, buffers, 51));
}

TEST_F(ReadersTest, RegistryChoosesByExtensionAndTakesNewReaders) {
    EXPECT_EQ(AudioFileManagerBase::CreateCheckNull(PathOf("missing.wav"), false), nullptr);
    EXPECT_EQ(AudioFileManagerBase::CreateCheckNull(PathOf("x.unknown"), false), nullptr);
    for (const char* ext : {"wav", "aif", "aiff", "flac", "sxw", "sxf"}) {
        EXPECT_TRUE(AudioFileManagerBase::HasReader(ext)) << ext;
    }
    // A compressed-format decoder registered at start-up.
    AudioFileManagerBase::RegisterReader("MP3", [](const std::string& path, bool) -> AudioFileManagerBase* {
        tWAVEFORMATEX f{};
        f.nSamplesPerSec = 44100;
        auto* reader = new MemFileManager({{0.5f, -0.5f}}, f);
        reader->fileName = path;
        return reader;
    });
    std::unique_ptr<AudioFileManagerBase> mp3(
        AudioFileManagerBase::CreateCheckNull(PathOf("song.Mp3"), false));
    ASSERT_TRUE(mp3);
    EXPECT_EQ(mp3->GetNumFrames(), 2);
    AudioFileManagerBase::RegisterReader("bad", [](const std::string&, bool) -> AudioFileManagerBase* {
        throw QuendraException("Decoder failed");
    });
    EXPECT_THROW(AudioFileManagerBase::CreateCheckNull(PathOf("a.bad"), false), QuendraException);
    AudioFileManagerBase::UnregisterReader("mp3");
    AudioFileManagerBase::UnregisterReader("bad");
    EXPECT_EQ(AudioFileManagerBase::CreateCheckNull(PathOf("song.mp3"), false), nullptr);
    EXPECT_TRUE(IsLossyCompressedAudio("a/b.MP3"));
    EXPECT_TRUE(IsLossyCompressedAudio("b.m4a"));
    EXPECT_FALSE(IsLossyCompressedAudio("b.wav"));
    EXPECT_FALSE(IsLossyCompressedAudio("mp3"));
}

TEST_F(ReadersTest, TempoAndKeyComeFromTheFileThenFromTheName) {
    const auto f = MakeFormat(1, 16, false);
    const auto data = RandomSamples(f, 10);
    const auto tagged = PathOf("name_Loop!bpm_96!key_62.wav");
    ASSERT_TRUE(WriteFile(tagged, f, data));
    {
        std::unique_ptr<AudioFileManagerBase> r(AudioFileManagerBase::CreateCheckNull(tagged, false));
        EXPECT_FLOAT_EQ(r->tempo, 96.0f);
        EXPECT_EQ(r->key, 62);
    }
    {
        CFileWave file(1, tagged, 0);
        ASSERT_TRUE(file.SetTempo(120.0f));
        ASSERT_TRUE(file.SetRootNote(48));
    }
    std::unique_ptr<AudioFileManagerBase> r(AudioFileManagerBase::CreateCheckNull(tagged, false));
    EXPECT_FLOAT_EQ(r->tempo, 120.0f);
    EXPECT_EQ(r->key, 48);
}

TEST_F(ReadersTest, TemporaryReadersHandOverOrDeleteTheirFile) {
    const auto f = MakeFormat(1, 16, false);
    ASSERT_TRUE(WriteFile(PathOf("t1.wav"), f, RandomSamples(f, 10)));
    ASSERT_TRUE(WriteFile(PathOf("t2.wav"), f, RandomSamples(f, 10)));
    { WaveManager reader(PathOf("t1.wav"), true); }
    EXPECT_FALSE(fs::exists(PathOf("t1.wav")));
    std::string released;
    {
        WaveManager reader(PathOf("t2.wav"), true);
        reader.releaseCallback = [&](const std::string& path) { released = path; };
    }
    EXPECT_EQ(released, PathOf("t2.wav"));
    EXPECT_TRUE(fs::exists(PathOf("t2.wav")));
}

TEST(FilenameParserTest, ReadsTheTagsOfContentFileNames) {
    QuendraAudioFilenameParser p(
        "/loops/name_Piano Loop!genre_Pop_Acoustic!instrument_Piano!key_60!mode_m.mid");
    EXPECT_EQ(p.GetName(), "Piano Loop");
    EXPECT_EQ(p.GetGenres(), (std::vector<std::string>{"Pop", "Acoustic"}));
    EXPECT_EQ(p.GetInstruments(), (std::vector<std::string>{"Piano"}));
    EXPECT_EQ(p.GetKey(), 60);
    EXPECT_EQ(p.GetBeatsPerMinute(), -1.0f);
    EXPECT_EQ(p.GetMode(), 0);
    EXPECT_FALSE(p.IsChord());
    EXPECT_TRUE(p.HasNameMetadata());
    EXPECT_EQ(p.GetNameUnparsed(), "name_Piano Loop!genre_Pop_Acoustic!instrument_Piano!key_60!mode_m");

    struct Case {
        const char* file;
        float bpm;
        int key;
        const char* name;
    };
    const Case cases[] = {
        {"plain.wav", -1.0f, -1, "plain"},         {"name_Drums!bpm_120.5!key_61.9.wav", 120.5f, 61, "Drums"},
        {"name_X!bpm_fast.wav", -1.0f, -1, "X"},   {"name_A|bpm_90[key_50.wav", 90.0f, 50, "A"},
        {"name_A[b!bpm_90.wav", 90.0f, -1, "A[b"},
    };
    for (const auto& c : cases) {
        QuendraAudioFilenameParser q(c.file);
        EXPECT_EQ(q.GetBeatsPerMinute(), c.bpm) << c.file;
        EXPECT_EQ(q.GetKey(), c.key) << c.file;
        EXPECT_EQ(q.GetName(), c.name) << c.file;
    }
    QuendraAudioFilenameParser lists(
        "name_x!genre_Pop__Rock!type_One Shots!chord_C+E_Am!drumKit_Kit 1!mode_1!"
        "transpose_2!preset_7.8!sliceby_4!soundfontId_3!synthPreset_Lead.wav");
    EXPECT_EQ(lists.GetGenres(), (std::vector<std::string>{"Pop"}));
    EXPECT_TRUE(lists.IsOneShot());
    EXPECT_EQ(lists.GetChords(), (std::vector<std::string>{"C/E", "Am"}));
    EXPECT_TRUE(lists.IsChord());
    EXPECT_TRUE(lists.IsDrum());
    EXPECT_EQ(lists.GetDrumKitName(), "Kit 1");
    EXPECT_EQ(lists.GetMode(), 1);
    EXPECT_TRUE(lists.Transpose());
    EXPECT_EQ(lists.GetTransposeUntilThenLowerOctave(), 11);
    EXPECT_EQ(lists.GetPresetNumber(), 7);
    EXPECT_EQ(lists.GetSliceByBase32nd(), 4);
    EXPECT_EQ(lists.GetSoundfontId(), 3);
    EXPECT_TRUE(lists.IsSynth());
    EXPECT_EQ(lists.GetSynthPresetName(), "Lead");
    EXPECT_FALSE(QuendraAudioFilenameParser("name_y.wav").IsDrum());
}

TEST(FilenameParserTest, SubstitutesAndRemovesTags) {
    QuendraAudioFilenameParser p("name_Old!bpm_90!key_60.wav");
    EXPECT_EQ(p.SubstituteTag("bpm", "100"), "name_Old!bpm_100!key_60");
    EXPECT_EQ(p.SubstituteTag("name", "New"), "name_New!bpm_100!key_60");
    EXPECT_EQ(p.SubstituteTag("key", "62"), "name_New!bpm_100!key_60"); // the last tag stays
    EXPECT_EQ(p.RemoveTag("bpm"), "name_New!key_60");
    EXPECT_EQ(p.RemoveTag("genre"), "name_New!key_60");
}

TEST_F(ReadersTest, BroadcastWaveDataIsWrittenAndDescribed) {
    const auto f = MakeFormat(2, 24, false, 48000);
    const auto data = RandomSamples(f, 100);
    const auto path = PathOf("b.wav");
    ASSERT_TRUE(WriteFile(path, f, data));
    {
        CFileWave file(1, path, 0);
        ASSERT_TRUE(file.SetTempo(100.0f));
    }
    // 2024-03-05 06:07:08 UTC in 100 ns ticks since 1601.
    const std::int64_t ticks = (1709618828ll * 10000000ll) + 116444736000000000ll;
    ASSERT_TRUE(Quendra::BroadcastWaveInfo::WriteBroadcastWaveData(path, 96000 + 48000 * 3600, "Take 3",
                                                                   ticks, "Quendra Studio", "REF-1"));
    CFileWave file(1, path, 0);
    ASSERT_NE(file.get_bwf_chunk(), nullptr);
    const Quendra::BroadcastWaveInfo info(file.get_bwf_chunk(), file.get_bwf_chunk_size());
    EXPECT_EQ(info.GetOffset(), 96000 + 48000 * 3600);
    EXPECT_EQ(info.GetOriginationDate(), "2024-03-05");
    EXPECT_EQ(info.GetOriginationTime(), "06:07:08");
    EXPECT_FLOAT_EQ(file.GetTempo(), 100.0f);
    EXPECT_EQ(ReadAll(file), data);
    EXPECT_EQ(Quendra::BroadcastWave::GetDescription(file),
              "Description: Take 3\r\nTime Reference: 01:00:02.000 (172896000 samples)\r\n"
              "Created on: 2024-03-05 06:07:08\r\nOriginator: Quendra Studio\r\nReference: REF-1\r\n"
              "Processing history:");
    EXPECT_EQ(Quendra::BroadcastWaveInfo(nullptr, 0).GetOffset(), -1);
    EXPECT_FALSE(
        Quendra::BroadcastWaveInfo::WriteBroadcastWaveData(PathOf("none.wav"), 0, "", ticks, "", ""));
}
