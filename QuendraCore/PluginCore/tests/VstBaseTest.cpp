// The base of scan-record plug-ins, with a stand-in format that doubles its
// input: processing through the processors, instantiation from the published
// scan records, the state record and the identities of retired plug-ins.

#include "QuendraCore/PluginCore/PluginInstanceVSTBase.h"
#include "QuendraCore/PluginCore/PluginState.h"
#include "QuendraCore/PluginCore/tests/BuiltinTestSupport.h"

#include "Bedrock/FrameworkBase/FileBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace plugintest;

namespace {

// Doubles every input channel; its one parameter is saved as its body.
class Doubler : public PluginInstanceVSTBase {
public:
    std::int32_t GetType() const override { return static_cast<std::int32_t>(GetIdent().GetType()); }
    bool CanProcessReplacing() const override { return replacing; }
    void DoProcessInternalNonReplacing(float** in, float** out, int frames) override {
        Double(in, out, frames);
    }
    void DoProcessInternalFloat(float** in, float** out, int frames) override { Double(in, out, frames); }
    void DoProcessInternalDouble(double** in, double** out, int frames) override { Double(in, out, frames); }
    int GetPhysicalInputsCount() const override { return inputs; }
    int GetPhysicalOutputsCount(bool) const override { return 2; }
    void SetParameter(int, double value, bool) override { parameter = value; }
    double GetParameter(int) const override { return parameter; }
    int GetParametersCountAutomatable(bool) const override { return 1; }

    static inline int inputs = 2;
    static inline bool replacing = true;
    double parameter = 0.5;

protected:
    bool DoInstantiate(const EffectIdent&, const vst_runtime_info&, int, int, Channel*) override {
        return true;
    }
    bool DoInitProcessingInternal(const tWAVEFORMATEX&, long, Channel*) override { return true; }
    void DoResetProcessingInternal() override {}
    void DoSerializeCore(BrixFiles::CFileBase& file) override { file.WriteData(parameter); }
    void DeSerializeCoreFinish(BrixFiles::CFileBase& file) override { file.ReadData(parameter); }

private:
    template <typename T>
    void Double(T** in, T** out, int frames) {
        const int channels = inputs == 1 ? 1 : 2;
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < frames; ++i) {
                out[c][i] = in[c][i] * 2;
            }
        }
    }
};

class DoublerFactory : public Quendra::PluginCore::PluginFactory {
public:
    PluginInstance* Create(const EffectIdent&) override { return new Doubler(); }
};

PluginInstance* ReadVst(BrixFiles::CFileBase& file, Quendra::EffectType type, int blockSize, int sampleRate) {
    return PluginInstanceVSTBase::DeSerializeCore(file, type, blockSize, sampleRate);
}

class VstBase : public testing::Test {
protected:
    void SetUp() override {
        Quendra::PluginCore::RegisterPluginFactory(Quendra::EffectType::Vst2, &factory);
        Quendra::PluginCore::RegisterPluginFactory(Quendra::EffectType::Vst3, &factory);
        Quendra::PluginCore::RegisterCoreStateReader(Quendra::EffectType::Vst2, ReadVst);
        Quendra::PluginCore::RegisterCoreStateReader(Quendra::EffectType::Vst3, ReadVst);
        PublishedScanRecords().clear();
        Publish(Quendra::EffectType::Vst2, "Doubler", "DBLR");
        Doubler::inputs = 2;
        Doubler::replacing = true;
    }
    void TearDown() override {
        PublishedScanRecords().clear();
        Quendra::PluginCore::RegisterPluginFactory(Quendra::EffectType::Vst2, nullptr);
        Quendra::PluginCore::RegisterPluginFactory(Quendra::EffectType::Vst3, nullptr);
    }
    static void Publish(Quendra::EffectType type, const std::string& name, const std::string& id) {
        vst_runtime_info record;
        record.name = name;
        record.id = id;
        record.path = "/opt/plugins/" + name + ".so";
        record.sdkVersion = type == Quendra::EffectType::Vst3 ? 3700 : 240;
        record.architecture = 2;
        PublishedScanRecords().push_back(record);
    }
    Doubler* Make(const char* id = "DBLR") {
        const EffectIdent ident(Quendra::EffectType::Vst2, "Doubler", id, 2);
        auto* instance = static_cast<Doubler*>(PluginInstance::CreateInstance(ident));
        instance->Instantiate(ident, 0, 256, 44100, nullptr);
        return instance;
    }

    DoublerFactory factory;
};

struct ProcessCase {
    int inputs;
    bool replacing;
    int stereo;
    int preGain;
    double left;  // expected factor of the left input
    double right; // expected factor of the right input on the left output
};

TEST_F(VstBase, ProcessorsFoldGainAndRunInPlaceOrThroughScratch) {
    const double up = std::pow(10.0, 0.05);
    const ProcessCase cases[] = {
        {2, true, 1, 1500, 2.0, 0.0}, {2, false, 1, 1500, 2.0, 0.0},   {1, true, 1, 1500, 1.0, 1.0},
        {2, true, 0, 1500, 2.0, 0.0}, {2, true, 1, 1550, 2 * up, 0.0}, {1, false, 1, 1500, 1.0, 1.0},
    };
    for (int bits : {32, 64}) {
        MixerPrecisionScope precision(bits);
        for (const ProcessCase& c : cases) {
            Doubler::inputs = c.inputs;
            Doubler::replacing = c.replacing;
            InstanceRefT<Doubler> instance(Make());
            instance->SetPreGain(c.preGain);
            ASSERT_TRUE(instance->InitProcessing(StereoFormat(bits, c.stereo ? 2 : 1), 256, false, false,
                                                 nullptr, true));
            TestBlock block(256, bits);
            const TestBlock original(256, bits);
            instance->Process(&block.block, 256, c.stereo, 0, nullptr);
            const double tolerance = bits == 32 ? 1e-5 : 1e-12;
            for (int i = 0; i < 256; ++i) {
                const double expected = original.Sample(0, i) * c.left + original.Sample(1, i) * c.right;
                ASSERT_NEAR(block.Sample(0, i), expected, tolerance)
                    << "inputs " << c.inputs << " replacing " << c.replacing << " stereo " << c.stereo
                    << " bits " << bits;
                if (c.stereo == 0) {
                    ASSERT_EQ(block.Sample(1, i), original.Sample(1, i)) << "a mono block has one channel";
                } else if (c.inputs == 1) {
                    ASSERT_EQ(block.Sample(1, i), block.Sample(0, i)) << "one input's output goes to both";
                }
            }
        }
    }
}

std::vector<char> ChunkOf(PluginInstance& instance) {
    BrixFiles::CMemoryFile file;
    file.Assign(nullptr, BrixFiles::CMemoryFile::kNewWritable);
    Quendra::PluginCore::SerializePluginChunk(instance, file);
    return file.ToVector<char>();
}

PluginInstance* ReadChunk(std::vector<char> bytes) {
    BrixFiles::CMemoryFile file;
    file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return Quendra::PluginCore::DeSerializePluginChunk(file, 256, 44100);
}

TEST_F(VstBase, StateRoundTripsAndAMissingModuleKeepsItsBytes) {
    InstanceRefT<Doubler> doubler(Make());
    ASSERT_FALSE(doubler->IsMissingOrInError());
    EXPECT_EQ(doubler->GetModulePath(), "/opt/plugins/Doubler.so");
    doubler->parameter = 0.125;
    const std::vector<char> chunk = ChunkOf(*doubler.instance);
    {
        InstanceRefT<Doubler> read(ReadChunk(chunk));
        ASSERT_NE(read.instance, nullptr);
        EXPECT_EQ(static_cast<Doubler*>(read.instance)->parameter, 0.125);
        EXPECT_EQ(ChunkOf(*read.instance), chunk);
    }
    PublishedScanRecords().clear();
    InstanceRefT<Doubler> missing(ReadChunk(chunk));
    ASSERT_NE(missing.instance, nullptr);
    EXPECT_TRUE(missing->IsMissingOrInError());
    EXPECT_EQ(missing->Name(), "Doubler");
    EXPECT_FALSE(missing->InitProcessing(StereoFormat(64), 256, false, false, nullptr, true));
    EXPECT_EQ(ChunkOf(*missing.instance), chunk) << "the song keeps the missing plug-in's state";
}

std::vector<char> IdentityRecord(const std::string& name, const std::string& id) {
    std::vector<char> bytes;
    const auto put = [&](const std::string& text) {
        const auto length = static_cast<std::int32_t>(text.size());
        bytes.insert(bytes.end(), reinterpret_cast<const char*>(&length),
                     reinterpret_cast<const char*>(&length) + 4);
        bytes.insert(bytes.end(), text.begin(), text.end());
    };
    put(name);
    put(id);
    return bytes;
}

EffectIdent ReadIdentity(std::vector<char> bytes, Quendra::EffectType type, std::string& name) {
    BrixFiles::CMemoryFile file;
    file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return DeSerializeVSTPluginId(file, type, name);
}

TEST_F(VstBase, RetiredPluginsMoveToTheirSuccessorsOnlyWhenInstalled) {
    const std::string graphicEq = "{4038FF2C-E3D6-41E0-8F66-C13FC8A5ECFC}";
    const std::string multiband = "{12A8AF8F-1411-4B99-A6FC-227F53827C19}";
    std::string name;
    EffectIdent ident = ReadIdentity(IdentityRecord("Old EQ", "QDR4"), Quendra::EffectType::Vst2, name);
    EXPECT_EQ(ident.GetType(), Quendra::EffectType::Vst2) << "no successor installed";
    Publish(Quendra::EffectType::Vst3, "Quendra Multiband Compressor", multiband);
    ident =
        ReadIdentity(IdentityRecord("Quendra LinearPhaseFaderbank", "XXXX"), Quendra::EffectType::Vst2, name);
    EXPECT_EQ(ident.GetType(), Quendra::EffectType::Vst2) << "the equaliser is not mapped to the compressor";
    Publish(Quendra::EffectType::Vst3, "Quendra Graphic EQ", graphicEq);
    ident = ReadIdentity(IdentityRecord("Old EQ", "QDR4"), Quendra::EffectType::Vst2, name);
    EXPECT_EQ(ident.GetType(), Quendra::EffectType::Vst3);
    EXPECT_EQ(ident.GetId().GetCLSIDString(), graphicEq);
    EXPECT_EQ(name, "Quendra Graphic EQ");
    ident = ReadIdentity(IdentityRecord("Quendra Guitar Amp", "{AD40DA7C-618A-4614-B551-145646882D2D}"),
                         Quendra::EffectType::Vst3, name);
    EXPECT_EQ(ident.GetId().GetCLSIDString(), "{B0146312-AEED-4E4A-8688-8385D8311DA1}");
}

TEST_F(VstBase, OversizedIdentitiesAreRefused) {
    const struct {
        std::int32_t length;
        const char* message;
    } cases[] = {{500, "Error reading VST plug-in ID"}, {-2, "Error reading VST plug-in ID"}};
    for (const auto& c : cases) {
        std::vector<char> bytes(reinterpret_cast<const char*>(&c.length),
                                reinterpret_cast<const char*>(&c.length) + 4);
        std::string name;
        try {
            ReadIdentity(bytes, Quendra::EffectType::Vst2, name);
            ADD_FAILURE() << c.length;
        } catch (const QuendraException& e) {
            EXPECT_EQ(e.GetMessage(), c.message);
        }
    }
    std::string name;
    try {
        ReadIdentity({1, 0}, Quendra::EffectType::Vst2, name);
        ADD_FAILURE();
    } catch (const QuendraException& e) {
        EXPECT_EQ(e.GetMessage(), "Error reading VST plug-in name length");
    }
}

TEST_F(VstBase, FactoryPresetFoldersAndPresetNumbers) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("quendra-vstbase-" + std::to_string(::getpid()));
    fs::create_directories(root / "Bundle.vst3");
    std::ofstream(root / "Plain.so") << "x";
    const struct {
        std::string module;
        std::string expected;
    } cases[] = {
        {(root / "Bundle.vst3").string(), (root / "Bundle.vst3").string() + "/Contents/Resources/Presets"},
        {(root / "Bundle.vst3").string() + "//",
         (root / "Bundle.vst3").string() + "/Contents/Resources/Presets"},
        {(root / "Plain.so").string(), root.string() + "/Presets"},
        {"", ""},
    };
    for (const auto& c : cases) {
        PublishedScanRecords()[0].path = c.module;
        InstanceRefT<Doubler> doubler(Make());
        EXPECT_EQ(doubler->GetFactoryPresetsFolder(), c.expected) << c.module;
        EXPECT_EQ(doubler->GetPresetIdFromDynamic(0), 1) << "fewer than two static presets count as one";
    }
    fs::remove_all(root);
}

} // namespace
