#include "Fakes.h"

#include "QuendraCore/SongModel/EffectIdent.h"
#include "QuendraCore/SongModel/Iterator.h"

#include "Bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <memory>
#include <vector>

using namespace songtest;
using BrixFiles::CMemoryFile;
using Quendra::EffectType;

namespace {

std::unique_ptr<EffectIdent> Read(std::vector<std::uint8_t>& bytes) {
    CMemoryFile file;
    file.Assign(bytes.data(), static_cast<std::int64_t>(bytes.size()));
    return std::unique_ptr<EffectIdent>(EffectIdent::DeSerialize(file));
}

// A host whose plug-in lists are fixed per type.
class ListFacade : public FakeFacade {
public:
    std::vector<EffectIdent> items;
    bool hasList = true;
    Quendra::Model::Iterator<EffectIdent>* CreatePluginIterator(EffectType) override {
        if (!hasList) {
            return nullptr;
        }
        return new Quendra::Model::ContainerIterator<EffectIdent>(
            std::list<EffectIdent>(items.begin(), items.end()));
    }
};

EffectIdent::EffectIdentID UniqueId(std::int32_t id) {
    EffectIdent::EffectIdentID result;
    result.uniqueId = id;
    return result;
}

} // namespace

TEST(EffectIdentity, RecordVersion1003GoldenBytesAndRoundTrip) {
    EffectIdent ident(EffectType::Clap, "Delay", "com.maker.delay", 3);
    ident.GetId().uniqueId = 0x01020304;
    CMemoryFile file;
    file.Assign(nullptr, CMemoryFile::kNewWritable);
    ident.Serialize(file);

    std::vector<std::uint8_t> golden;
    Append<std::int32_t>(golden, 1003);
    Append<std::int32_t>(golden, 17);
    AppendString(golden, "Delay");
    golden.insert(golden.end(), 16, 0);
    Append<std::int32_t>(golden, 0x01020304);
    Append<std::int32_t>(golden, 3);
    AppendString(golden, "com.maker.delay");
    ASSERT_EQ(static_cast<std::size_t>(file.GetLength()), golden.size());
    EXPECT_EQ(0, std::memcmp(file.GetData(), golden.data(), golden.size()));

    auto read = Read(golden);
    EXPECT_EQ(read->GetType(), EffectType::Clap);
    EXPECT_EQ(read->GetName(), "Delay");
    EXPECT_EQ(read->GetArchitecture(), 3);
    EXPECT_EQ(read->GetStringIdText(), "com.maker.delay");
    EXPECT_EQ(read->GetId(), ident.GetId());
}

TEST(EffectIdentity, OlderRecordForms) {
    std::vector<std::uint8_t> oldest;
    Append<std::int32_t>(oldest, 3); // the type itself
    AppendString(oldest, "Piano");
    oldest.insert(oldest.end(), 20, 0x11);
    auto a = Read(oldest);
    EXPECT_EQ(a->GetType(), EffectType::Vst2Instrument);
    EXPECT_EQ(a->GetArchitecture(), 2);
    EXPECT_EQ(a->GetStringIdText(), "");

    std::vector<std::uint8_t> v1002;
    Append<std::int32_t>(v1002, 1002);
    Append<std::int32_t>(v1002, 7);
    AppendString(v1002, "EQ");
    v1002.insert(v1002.end(), 20, 0);
    Append<std::int32_t>(v1002, 3);
    Append<std::int32_t>(v1002, 0x7777); // what follows the record
    auto b = Read(v1002);
    EXPECT_EQ(b->GetArchitecture(), 3);
    EXPECT_EQ(b->GetStringIdText(), "");
}

TEST(EffectIdentity, DamagedRecordsThrow) {
    std::vector<std::uint8_t> bytes;
    Append<std::int32_t>(bytes, 1003);
    Append<std::int32_t>(bytes, 7);
    AppendString(bytes, "Cut");
    bytes.insert(bytes.end(), 10, 0); // half an id
    EXPECT_THROW(Read(bytes), QuendraException);
    std::vector<std::uint8_t> two = {1, 2};
    EXPECT_THROW(Read(two), QuendraException);
}

TEST(EffectIdentity, TextsAndIcons) {
    EffectIdent au(EffectType::AudioUnitInstrument, "Keys", "{00112233-4455-6677-8899-AABBCCDDEEFF}", 2);
    EXPECT_EQ(au.GetStringID(), "N/A");
    EXPECT_EQ(au.GetId().GetCLSIDString(), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    EffectIdent vst3(EffectType::Vst3, "Comp", "{00112233-4455-6677-8899-aabbccddeeff}", 2);
    EXPECT_EQ(vst3.GetStringID(), "{00112233-4455-6677-8899-AABBCCDDEEFF}");
    EffectIdent::EffectIdentID id;
    EXPECT_FALSE(id.SetFromCLSIDString("{00112233-4455-6677-8899-AABBCCDDEEF}"));
    EXPECT_FALSE(id.SetFromCLSIDString("{00112233+4455-6677-8899-AABBCCDDEEFF}"));
    EXPECT_FALSE(id.SetFromCLSIDString("{0011223G-4455-6677-8899-AABBCCDDEEFF}"));
    EXPECT_EQ(id, EffectIdent::EffectIdentID{});

    EffectIdent builtin(EffectType::Builtin, "Reverb", UniqueId(1005), 2);
    EXPECT_EQ(builtin.GetStringID(), "1005");
    EXPECT_EQ(builtin.GetMenuIconId(), 187);
    EffectIdent vst(EffectType::Vst2, "Amp", "Ab", 2);
    EXPECT_EQ(vst.GetStringID(), "Ab");
    EXPECT_EQ(vst.GetMenuIconId(), 109);

    std::int32_t raw = 0;
    const std::uint8_t bytes[4] = {0x41, 0x80, 0x00, 0x01};
    std::memcpy(&raw, bytes, 4);
    EffectIdent described(EffectType::Vst2, "X", UniqueId(raw), 2);
    EXPECT_EQ(described.GetDescription(), "Name: X Type: VST Id=[Vst Id: 41 80 00 01]");
    EXPECT_EQ(EffectIdent::GetPluginTypeDescription(static_cast<EffectType>(11)), "Unknown");

    EXPECT_EQ(EffectIdent::RemoveSuffix("Reverb [x64]"), "Reverb");
    EXPECT_EQ(EffectIdent::RemoveSuffix("Reverb [x64"), "Reverb [x64");
    EXPECT_EQ(EffectIdent::FromStringId(EffectType::Builtin, "0x10").GetId().uniqueId, 16);
}

TEST(EffectIdentity, CopyKeepsSubCategory) {
    EffectIdent a(EffectType::Vst3, "A", "Fx|Delay", "Maker", "", 2);
    EffectIdent b(EffectType::Vst2, "B", "Fx|Reverb", "Other", "", 3);
    a = b;
    EXPECT_EQ(a.GetName(), "B");
    EXPECT_EQ(a.GetVendor(), "Other");
    EXPECT_EQ(a.GetSubCategory(), "Fx|Delay");
    EXPECT_EQ(a.GetArchitecture(), 3);
}

TEST(EffectIdentity, LookupsThroughHostLists) {
    Host host;
    ListFacade facade;
    Quendra::engine::InitRefactoringFacade(&facade);
    facade.items = {EffectIdent(EffectType::Vst2, "Synth [Intel]", UniqueId(1), 2),
                    EffectIdent(EffectType::Vst2Instrument, "Synth", UniqueId(2), 3),
                    EffectIdent(EffectType::Vst2Instrument, "Bass", UniqueId(3), 3)};

    EffectIdent byName;
    EXPECT_TRUE(byName.SetFromName(EffectType::Vst2Instrument, "Synth"));
    EXPECT_EQ(byName.GetId().uniqueId, 2);
    EXPECT_TRUE(byName.IsInstrument());

    bool found = false;
    EffectIdent second = EffectIdent::FromOrder(EffectType::Vst2Instrument, 2, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(second.GetName(), "Bass");
    EffectIdent::FromOrder(EffectType::Vst2Instrument, 3, &found);
    EXPECT_FALSE(found);

    EXPECT_EQ(second.CalculateOrder(), 2);
    EffectIdent other(EffectType::Vst2Instrument, "Bass", UniqueId(9), 3);
    EXPECT_EQ(other.CalculateOrder(), -1);

    EffectIdent none = EffectIdent::FromOrder(EffectType::None, 0x105, &found);
    EXPECT_TRUE(found);
    EXPECT_EQ(none.GetId().uniqueId & 0xFF, 5);

    facade.hasList = false;
    EXPECT_FALSE(EffectIdent().SetFromName(EffectType::Vst2, "Synth"));
    EXPECT_EQ(EffectIdent::FromOrder(EffectType::Vst2, 0, &found).GetType(), EffectType::None);
    EXPECT_FALSE(found);
    Quendra::engine::InitRefactoringFacade(&host.facade);
}
