#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "PaneShim/WindowLayer/MidiDevices/MidiAlsaBackend.h"
#include "PaneShim/WindowLayer/MidiDevices/tests/MidiTestSupport.h"
#include "PaneShim/WindowLayer/RunLoop.h"

#include <unistd.h>

#include <cstring>
#include <numeric>
#include <string>

using namespace Quendra::MidiDevices;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr std::uint64_t kSecond = 1'000'000'000;
constexpr std::uint64_t kMillisecond = 1'000'000;

std::vector<std::pair<int, bool>> changes;
void RecordChange(int reason, bool flag) {
    changes.emplace_back(reason, flag);
}

bool WaitForDone(midihdr_tag& header) {
    for (int i = 0; i < 2000; ++i) {
        if (std::atomic_ref<std::uint32_t>(header.dwFlags).load(std::memory_order_acquire) & MHDR_DONE) {
            return true;
        }
        usleep(1000);
    }
    return false;
}

// The short messages among the callbacks, in order.
std::vector<std::uint64_t> Words(const std::vector<ReceivedMidi>& received) {
    std::vector<std::uint64_t> words;
    for (const ReceivedMidi& entry : received) {
        if (entry.message == MIM_DATA) {
            words.push_back(entry.word);
        }
    }
    return words;
}

class MidiDevicesTest : public MidiTest {};

} // namespace

// ---- Devices and names ----

TEST_F(MidiDevicesTest, DevicesAreListedInOrderWithTheirCutNames) {
    struct Case {
        std::string model, name;
        const char* input; // null: no name
        const char* output;
    };
    const Case cases[] = {
        {"Seventeen Letters", "Port One", "Seventeen Lette-Port One", "Seventeen Lette Port One"},
        {"Keys", "", "Keys", "Keys"},
        {"", "Through", "Through", "Through"},
        {"", "", nullptr, nullptr},
        {std::string(40, 'M'), "", "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"},
        {"Model", std::string(20, 'n'), "Model-nnnnnnnnnnnnnn", "Model nnnnnnnnnnnnnn"},
        // Cut by characters, never inside one, and always within 31 bytes.
        {"Dröhnmaschine Ü", "Tür", "Dröhnmaschine Ü-Tür", "Dröhnmaschine Ü Tür"},
        {std::string(12, 'a') + "ééé", std::string(14, 'x'), "aaaaaaaaaaaaééé-xxxxxxxxxxxx", nullptr},
    };
    for (const Case& c : cases) {
        loopback->AddSource(c.model, c.name);
        loopback->AddDestination(c.model, c.name);
    }
    ASSERT_EQ(midiInGetNumDevs(), std::size(cases));
    ASSERT_EQ(midiOutGetNumDevs(), std::size(cases));
    for (unsigned i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].model + "/" + cases[i].name);
        midiincaps_tag in;
        std::memset(&in, 0x55, sizeof in);
        midioutcaps_tag out;
        std::memset(&out, 0x55, sizeof out);
        const unsigned inResult = midiInGetDevCaps(i, &in, sizeof in);
        const unsigned outResult = midiOutGetDevCaps(i, &out, sizeof out);
        if (!cases[i].input) {
            EXPECT_EQ(inResult, MMSYSERR_ERROR);
            EXPECT_EQ(outResult, MMSYSERR_ERROR);
            continue;
        }
        EXPECT_EQ(inResult, MMSYSERR_NOERROR);
        EXPECT_EQ(outResult, MMSYSERR_NOERROR);
        EXPECT_STREQ(in.szPname, cases[i].input);
        EXPECT_LT(std::strlen(in.szPname), 32u);
        if (cases[i].output) {
            EXPECT_STREQ(out.szPname, cases[i].output);
        }
        EXPECT_EQ(in.wMid, 0x5555) << "only the name is written";
    }
    midiincaps_tag in{};
    midioutcaps_tag out{};
    EXPECT_EQ(midiInGetDevCaps(std::size(cases), &in, sizeof in), MMSYSERR_ERROR);
    EXPECT_EQ(midiOutGetDevCaps(std::size(cases), &out, sizeof out), MMSYSERR_ERROR);
    EXPECT_EQ(midiInGetDevCaps(0, nullptr, sizeof in), MMSYSERR_ERROR);
}

TEST_F(MidiDevicesTest, WithoutAMidiServiceEveryCallFailsCleanly) {
    loopback->AddSource("Keys", "In");
    loopback->AddDestination("Synth", "Out");
    loopback->SetAvailable(false);
    EXPECT_EQ(midiInGetNumDevs(), 0u);
    EXPECT_EQ(midiOutGetNumDevs(), 0u);
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(midiInOpen(&handle, 0, RecordProc(), 0, 0), MMSYSERR_ERROR);
    EXPECT_EQ(handle, nullptr);
    handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(midiOutOpen(&handle, 0, 0, 0, 0), MMSYSERR_ERROR);
    EXPECT_EQ(handle, nullptr);
    midiincaps_tag caps{};
    EXPECT_EQ(midiInGetDevCaps(0, &caps, sizeof caps), MMSYSERR_ERROR);
}

TEST_F(MidiDevicesTest, OnAMachineWithoutTheSequencerTheDefaultServiceHasNoDevices) {
    if (access(kAlsaSequencerDevice, F_OK) == 0) {
        GTEST_SKIP() << "this machine has a sequencer";
    }
    SetMidiBackend(nullptr);
    EXPECT_EQ(midiInGetNumDevs(), 0u);
    EXPECT_EQ(midiOutGetNumDevs(), 0u);
    void* handle = nullptr;
    EXPECT_EQ(midiInOpen(&handle, 0, RecordProc(), 0, 0), MMSYSERR_ERROR);
    EXPECT_EQ(midiOutOpen(&handle, 0, 0, 0, 0), MMSYSERR_ERROR);
    EXPECT_EQ(handle, nullptr);
    MacSetMIDITimerStart();
    SetupMIDIDevicesChangedNotification(RecordChange);
}

TEST_F(MidiDevicesTest, NullHandlesAnswerErrorAndDoNothing) {
    midihdr_tag header{};
    EXPECT_EQ(midiOutShortMsg(nullptr, 0x90), MMSYSERR_ERROR);
    EXPECT_EQ(midiOutShortMsgMidiClock(nullptr, 0xF8), MMSYSERR_ERROR);
    EXPECT_EQ(midiOutShortMsgTimestamp(nullptr, 0x90, 5), MMSYSERR_ERROR);
    EXPECT_EQ(midiOutShortMsgTimestampMidiClock(nullptr, 0xF8, 5), MMSYSERR_ERROR);
    EXPECT_EQ(midiOutShortMsgiOS(nullptr, 0x90), MMSYSERR_ERROR);
    EXPECT_EQ(midiOutShortMsgTimestampiOS(nullptr, 0x90, 5), MMSYSERR_ERROR);
    EXPECT_EQ(midiOutLongMsg(nullptr, &header, sizeof header), MMSYSERR_ERROR);
    EXPECT_EQ(midiOutClose(nullptr), MMSYSERR_ERROR);
    EXPECT_EQ(midiInClose(nullptr), MMSYSERR_ERROR);
    EXPECT_EQ(midiInStart(nullptr), MMSYSERR_ERROR);
    EXPECT_EQ(midiInOpen(nullptr, 0, 0, 0, 0), MMSYSERR_ERROR);
    EXPECT_EQ(midiOutOpen(nullptr, 0, 0, 0, 0), MMSYSERR_ERROR);
    EXPECT_EQ(MidiInDroppedByteCount(nullptr), 0u);
}

TEST_F(MidiDevicesTest, AnOutputOpensWithoutAnInputOrNoticeFirst) {
    // The service's client is made on the first need, whichever call it is.
    loopback->AddDestination("Synth", "Out");
    void* handle = nullptr;
    EXPECT_EQ(midiOutOpen(&handle, 0, 0, 0, 1), MMSYSERR_NOERROR);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutOpen(&handle, 1, 0, 0, 1), MMSYSERR_ERROR);
    EXPECT_EQ(handle, nullptr);
}

// ---- Output ----

TEST_F(MidiDevicesTest, ShortMessagesSendTheirOwnLength) {
    const std::uint64_t synth = loopback->AddDestination("Synth", "Out");
    void* out = OpenOut(0);
    struct Case {
        unsigned (*send)(void*, unsigned);
        unsigned message;
        Bytes expected; // empty: refused
    };
    const Case cases[] = {
        {midiOutShortMsg, 0x05C0, {0xC0, 0x05}},
        {midiOutShortMsg, 0x7F3C90, {0x90, 0x3C, 0x7F}},
        {midiOutShortMsg, 0xAA7F3C90, {0x90, 0x3C, 0x7F}},
        {midiOutShortMsg, 0x00407FE3, {0xE3, 0x7F, 0x40}},
        {midiOutShortMsg, 0x000301F2, {0xF2, 0x01, 0x03}},
        {midiOutShortMsg, 0x000022F1, {0xF1, 0x22}},
        {midiOutShortMsg, 0x000011D0, {0xD0, 0x11}},
        {midiOutShortMsg, 0x0000FE, {0xFE}},
        {midiOutShortMsg, 0x0000F6, {0xF6}},
        {midiOutShortMsgMidiClock, 0xF8, {0xF8}},
        {midiOutShortMsgMidiClock, 0x1234FA, {0xFA}},
        {midiOutShortMsgiOS, 0x7F3C90, {0x90, 0x3C, 0x7F}},
        {midiOutShortMsg, 0x7F40, {}}, // a data byte without a status
        {midiOutShortMsg, 0xF0, {}},   // system exclusive is no short message
    };
    std::vector<Bytes> expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.send(out, c.message), c.expected.empty() ? MMSYSERR_ERROR : MMSYSERR_NOERROR);
        if (!c.expected.empty()) {
            expected.push_back(c.expected);
        }
    }
    std::vector<Bytes> sent;
    for (const auto& entry : loopback->SentTo(synth)) {
        EXPECT_EQ(entry.hostTime, 0u);
        sent.push_back(entry.bytes);
    }
    EXPECT_EQ(sent, expected);
}

TEST_F(MidiDevicesTest, TimeStampedSendsAreScheduledFromTheMidiTimerStart) {
    const std::uint64_t synth = loopback->AddDestination("Synth", "Out");
    void* out = OpenOut(0);
    HoldClock(1000 * kSecond);
    MacSetMIDITimerStart();
    EXPECT_EQ(macMidiTimerStart.load(), 1000 * kSecond);
    MoveClock(1'500'000);
    EXPECT_EQ(GetMacMidiTimer(), 1u);
    MoveClock(998'500'000);
    EXPECT_EQ(GetMacMidiTimer(), 1000u);

    EXPECT_EQ(midiOutShortMsgTimestamp(out, 0x403C90, 5 * kMillisecond), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsgTimestampMidiClock(out, 0xF8, 7 * kMillisecond), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsgTimestampiOS(out, 0x05C0, 9 * kMillisecond), MMSYSERR_NOERROR);
    const auto sent = loopback->SentTo(synth);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].hostTime, 1000 * kSecond + 5 * kMillisecond);
    EXPECT_EQ(sent[0].bytes, (Bytes{0x90, 0x3C, 0x40}));
    EXPECT_EQ(sent[1].hostTime, 1000 * kSecond + 7 * kMillisecond);
    EXPECT_EQ(sent[1].bytes, (Bytes{0xF8}));
    EXPECT_EQ(sent[2].hostTime, 1000 * kSecond + 9 * kMillisecond);
    EXPECT_EQ(sent[2].bytes, (Bytes{0xC0, 0x05}));
}

// ---- Input parsing ----

TEST_F(MidiDevicesTest, PacketsAreWalkedIntoShortMessages) {
    struct Case {
        const char* what;
        std::vector<Bytes> packets;
        std::vector<std::uint64_t> words;
        std::uint64_t dropped;
    };
    const Case cases[] = {
        {"note on then note off", {{0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00}}, {0x643C90, 0x003C80}, 0},
        {"running-status data", {{0x40, 0x7F}}, {}, 2},
        {"two clocks", {{0xF8, 0xF8}}, {0xF8, 0xF8}, 0},
        {"program change and pitch bend", {{0xC1, 0x05, 0xE1, 0x00, 0x40}}, {0x05C1, 0x4000E1}, 0},
        {"song position, select, quarter frame",
         {{0xF2, 0x01, 0x02, 0xF3, 0x04, 0xF1, 0x21}},
         {0x0201F2, 0x04F3, 0x21F1},
         0},
        {"message cut short by its packet", {{0x90, 0x3C}}, {}, 2},
        {"cut short after a whole one", {{0xB0, 0x07, 0x64, 0xE0, 0x00}}, {0x6407B0}, 2},
        {"empty packets are skipped", {{}, {0xFE}, {}}, {0xFE}, 0},
        {"stray start of exclusive", {{0xFA, 0xF0, 0x01, 0xFC}}, {0xFA, 0xFC}, 2},
        {"several packets in order", {{0x90, 0x01, 0x02}, {0x80, 0x01, 0x00}}, {0x020190, 0x000180}, 0},
    };
    const std::uint64_t keys = loopback->AddSource("Keys", "In");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearReceived();
        void* in = OpenIn(0);
        midiInStart(in);
        loopback->Inject(keys, 0, c.packets);
        loopback->Flush();
        const auto received = Received();
        EXPECT_EQ(Words(received), c.words);
        for (const ReceivedMidi& entry : received) {
            EXPECT_EQ(entry.milliseconds, received.front().milliseconds) << "one stamp for the list";
            EXPECT_NE(entry.thread, std::this_thread::get_id());
        }
        EXPECT_EQ(MidiInDroppedByteCount(in), c.dropped);
        CloseIn(in);
    }
}

TEST_F(MidiDevicesTest, SystemExclusiveArrivesWholeOrInPieces) {
    const std::uint64_t keys = loopback->AddSource("Keys", "In");
    void* in = OpenIn(0);
    Bytes whole(200, 0x11);
    whole.front() = 0xF0;
    whole.back() = 0xF7;
    Bytes first = {0xF0, 0x43, 0x10, 0x4C};
    Bytes middle(100, 0x22);
    Bytes last = {0x33, 0xF8, 0x34, 0xF7, 0x90, 0x3C, 0x7F};
    Bytes cutOff = {0xF0, 0x01};
    Bytes afterCut = {0x02, 0x80, 0x3C, 0x00};
    loopback->Inject(keys, 0, {whole});
    loopback->Inject(keys, 0, {first});
    loopback->Inject(keys, 0, {{0xF8}}); // a clock between two pieces
    loopback->Inject(keys, 0, {middle, last});
    loopback->Inject(keys, 0, {cutOff, afterCut});
    loopback->Flush();

    struct Expected {
        unsigned message;
        Bytes bytes;
        std::uint64_t word;
    };
    const std::vector<Expected> expected = {
        {MIM_LONGDATA, whole, 0},
        {MIM_LONGDATA, first, 0},
        {MIM_DATA, {}, 0xF8},
        {MIM_LONGDATA, middle, 0},
        {MIM_LONGDATA, {0x33}, 0},
        {MIM_DATA, {}, 0xF8}, // real time is no part of the message
        {MIM_LONGDATA, {0x34, 0xF7}, 0},
        {MIM_DATA, {}, 0x7F3C90},
        {MIM_LONGDATA, cutOff, 0},
        {MIM_LONGDATA, {0x02}, 0}, // cut off by the note off's status
        {MIM_DATA, {}, 0x003C80},
    };
    const auto received = Received();
    ASSERT_EQ(received.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(received[i].message, expected[i].message);
        if (expected[i].message == MIM_LONGDATA) {
            EXPECT_EQ(received[i].bytes, expected[i].bytes);
            EXPECT_EQ(received[i].bufferLength, expected[i].bytes.size());
            EXPECT_EQ(received[i].bytesRecorded, expected[i].bytes.size());
        } else {
            EXPECT_EQ(received[i].word, expected[i].word);
        }
    }
    EXPECT_EQ(MidiInDroppedByteCount(in), 0u);
}

TEST_F(MidiDevicesTest, TimeStampsOfATrustedSourceAreKeptUntilItRepeatsOne) {
    const std::uint64_t keys = loopback->AddSource("Keys", "In");
    const std::uint64_t start = 5000 * kSecond;
    HoldClock(start);
    void* in = OpenIn(0, 0xABCD'0000'1234'5678ull);
    midiInStart(in);
    EXPECT_DOUBLE_EQ(GetConversionMachToMilliseconds(), 1e-6);
    EXPECT_EQ(startMidiMilliSeconds.load(), start);

    // Each list arrives 20 ms later than the one before; (stamp, ms expected).
    const std::pair<std::uint64_t, std::uint32_t> lists[] = {
        {start + 900 * kMillisecond, 20},  // the first list: arrival time
        {start + 500 * kMillisecond, 500}, // trusted
        {start + 700 * kMillisecond, 700}, // trusted
        {start + 700 * kMillisecond, 80},  // a repeat: arrival time from now on
        {start + 950 * kMillisecond, 100},
    };
    for (const auto& [stamp, milliseconds] : lists) {
        MoveClock(20 * kMillisecond);
        ClearReceived();
        loopback->Inject(keys, stamp, {{0xFE}});
        loopback->Flush();
        const auto received = Received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].milliseconds, milliseconds);
        EXPECT_EQ(received[0].instance, 0xABCD'0000'1234'5678ull) << "the instance comes back whole";
    }
}

TEST_F(MidiDevicesTest, ASourceStampingZeroGetsArrivalTimes) {
    const std::uint64_t keys = loopback->AddSource("Keys", "In");
    const std::uint64_t start = 7000 * kSecond;
    HoldClock(start);
    void* in = OpenIn(0);
    midiInStart(in);
    for (std::uint32_t list = 1; list <= 4; ++list) {
        MoveClock(10 * kMillisecond);
        ClearReceived();
        loopback->Inject(keys, 0, {{0x90, 0x3C, 0x40}});
        loopback->Flush();
        const auto received = Received();
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].milliseconds, list * 10) << "list " << list;
    }
}

// ---- Round trips through a loopback port ----

TEST_F(MidiDevicesTest, NotesControllersBendAndALongDumpComeBackByteForByte) {
    const std::uint64_t port = loopback->AddLoopbackPort("Loop", "Port 1");
    void* out = OpenOut(0);
    void* in = OpenIn(0);
    ASSERT_EQ(loopback->LoopbackSourceOf(port), loopback->Sources().front().id);
    midiInStart(in);
    const std::vector<unsigned> shorts = {0x7F3C90, 0x400AB0, 0x7F00E0, 0x003C80, 0x2AC3};
    for (unsigned message : shorts) {
        EXPECT_EQ(midiOutShortMsg(out, message), MMSYSERR_NOERROR);
    }
    Bytes dump(64 * 1024);
    std::iota(dump.begin(), dump.end(), 0);
    for (auto& byte : dump) {
        byte &= 0x7F;
    }
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    midihdr_tag header{};
    header.lpData = reinterpret_cast<char*>(dump.data());
    header.dwBufferLength = static_cast<std::uint32_t>(dump.size());
    EXPECT_EQ(midiOutPrepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_TRUE(WaitForDone(header));
    EXPECT_EQ(midiOutUnprepareHeader(out, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(out, 0xFC), MMSYSERR_NOERROR);
    loopback->Flush();

    const auto received = Received();
    std::vector<std::uint64_t> words = Words(received);
    std::vector<std::uint64_t> expectedWords(shorts.begin(), shorts.end());
    expectedWords.push_back(0xFC);
    EXPECT_EQ(words, expectedWords);
    Bytes echoed;
    for (const ReceivedMidi& entry : received) {
        if (entry.message == MIM_LONGDATA) {
            EXPECT_LE(entry.bytes.size(), 256u);
            echoed.insert(echoed.end(), entry.bytes.begin(), entry.bytes.end());
        }
    }
    EXPECT_EQ(echoed, dump);
    EXPECT_EQ(received.back().word, 0xFCu) << "the dump ends before what was sent after it";
    EXPECT_EQ(MidiInDroppedByteCount(in), 0u);
}

TEST_F(MidiDevicesTest, ScheduledSendsComeBackInTimeOrder) {
    loopback->AddLoopbackPort("Loop", "Port 1");
    void* out = OpenOut(0);
    void* in = OpenIn(0);
    MacSetMIDITimerStart();
    midiInStart(in);
    const std::uint64_t base = (GetMacMidiTimer() + 30) * kMillisecond;
    EXPECT_EQ(midiOutShortMsgTimestamp(out, 0x030290, base + 20 * kMillisecond), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsgTimestamp(out, 0x010290, base), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsgTimestampMidiClock(out, 0xF8, base + 10 * kMillisecond), MMSYSERR_NOERROR);
    for (int i = 0; i < 500 && Received().size() < 3; ++i) {
        usleep(1000);
    }
    loopback->Flush();
    const auto received = Received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(Words(received), (std::vector<std::uint64_t>{0x010290, 0xF8, 0x030290}));
    EXPECT_LE(received[0].milliseconds, received[1].milliseconds);
    EXPECT_LE(received[1].milliseconds, received[2].milliseconds);
}

// ---- Handles closing and devices going ----

TEST_F(MidiDevicesTest, NoCallbackRunsOnceCloseHasReturned) {
    const std::uint64_t keys = loopback->AddSource("Keys", "In");
    for (int round = 0; round < 20; ++round) {
        void* in = OpenIn(0);
        for (int i = 0; i < 50; ++i) {
            loopback->Inject(keys, 0, {{0xF8, 0xF8, 0xF8}});
        }
        CloseIn(in);
        const std::size_t seen = Received().size();
        loopback->Flush();
        EXPECT_EQ(Received().size(), seen);
        ClearReceived();
    }
}

namespace {
std::atomic<void*> selfClosing{nullptr};
std::atomic<int> selfClosingCalls{0};
void CloseFromCallback(void*, unsigned, std::uint64_t, std::uint64_t, std::uint64_t) {
    ++selfClosingCalls;
    EXPECT_EQ(midiInClose(selfClosing.load()), MMSYSERR_NOERROR);
}
} // namespace

TEST_F(MidiDevicesTest, ACallbackMayCloseItsOwnInput) {
    const std::uint64_t keys = loopback->AddSource("Keys", "In");
    selfClosingCalls = 0;
    void* in = nullptr;
    ASSERT_EQ(midiInOpen(&in, 0, reinterpret_cast<std::uintptr_t>(&CloseFromCallback), 0, 0),
              MMSYSERR_NOERROR);
    selfClosing = in;
    loopback->Inject(keys, 0, {{0xF8, 0xF8}, {0xF8}});
    loopback->Inject(keys, 0, {{0xF8}});
    loopback->Flush();
    EXPECT_EQ(selfClosingCalls.load(), 1);
    EXPECT_EQ(midiInClose(in), MMSYSERR_ERROR) << "already closed";
}

TEST_F(MidiDevicesTest, APulledDeviceFailsLaterCallsAndIsAnnounced) {
    const std::uint64_t keys = loopback->AddSource("USB Keys", "Port 1");
    const std::uint64_t synth = loopback->AddDestination("USB Keys", "Port 1");
    changes.clear();
    SetupMIDIDevicesChangedNotification(RecordChange);
    void* in = OpenIn(0);
    void* out = OpenOut(0);

    loopback->Remove(keys);
    loopback->Remove(synth);
    loopback->Flush();
    ProcessRunLoopFor(0);
    EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{3, true}})) << "outputs are not announced";
    EXPECT_EQ(midiInGetNumDevs(), 0u);
    EXPECT_EQ(midiOutShortMsg(out, 0x7F3C90), MMSYSERR_ERROR);
    EXPECT_EQ(midiOutShortMsgTimestamp(out, 0x7F3C90, 1), MMSYSERR_ERROR);
    midihdr_tag header{};
    Bytes sysEx = {0xF0, 0x01, 0xF7};
    header.lpData = reinterpret_cast<char*>(sysEx.data());
    header.dwBufferLength = 3;
    EXPECT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_ERROR);
    EXPECT_EQ(header.dwFlags & MHDR_DONE, MHDR_DONE) << "a refused send is done at once";
    EXPECT_EQ(midiInStart(in), MMSYSERR_ERROR);
    CloseIn(in);
    CloseOut(out);

    loopback->AddSource("USB Keys", "Port 1");
    loopback->Flush();
    ProcessRunLoopFor(0);
    EXPECT_EQ(changes, (std::vector<std::pair<int, bool>>{{3, true}, {2, true}}));
    EXPECT_EQ(midiInGetNumDevs(), 1u);
}

TEST_F(MidiDevicesTest, DeviceChangesReachTheMainThread) {
    changes.clear();
    static std::thread::id noticeThread;
    SetupMIDIDevicesChangedNotification([](int reason, bool flag) {
        noticeThread = std::this_thread::get_id();
        RecordChange(reason, flag);
    });
    loopback->AddSource("Keys", "In");
    loopback->Flush();
    EXPECT_TRUE(changes.empty()) << "not before the main run loop runs";
    ProcessRunLoopFor(0);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(noticeThread, std::this_thread::get_id());
}

TEST_F(MidiDevicesTest, ClosingAnOutputWithQueuedDumpsMarksThemDone) {
    loopback->AddDestination("Synth", "Out");
    void* out = OpenOut(0);
    Bytes dump(16 * 1024, 0x01);
    dump.front() = 0xF0;
    dump.back() = 0xF7;
    std::vector<midihdr_tag> headers(8);
    for (midihdr_tag& header : headers) {
        header.lpData = reinterpret_cast<char*>(dump.data());
        header.dwBufferLength = static_cast<std::uint32_t>(dump.size());
        ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    }
    CloseOut(out);
    for (midihdr_tag& header : headers) {
        EXPECT_EQ(std::atomic_ref<std::uint32_t>(header.dwFlags).load() & MHDR_DONE, MHDR_DONE);
    }
    midihdr_tag empty{};
    void* other = OpenOut(0);
    EXPECT_EQ(midiOutLongMsg(other, &empty, sizeof empty), MMSYSERR_NOERROR);
    EXPECT_TRUE(WaitForDone(empty));
    midihdr_tag broken{};
    broken.dwBufferLength = 10;
    EXPECT_EQ(midiOutLongMsg(other, &broken, sizeof broken), MMSYSERR_ERROR);
}

// ---- Cost on the MIDI threads ----

namespace {
std::atomic<int> quietCalls{0};
void QuietCallback(void*, unsigned, std::uint64_t, std::uint64_t, std::uint64_t) {
    ++quietCalls;
}
} // namespace

TEST_F(MidiDevicesTest, SendingAndDeliveringAllocateNothing) {
    const std::uint64_t synth = loopback->AddDestination("Synth", "Out", false);
    const std::uint64_t keys = loopback->AddSource("Keys", "In");
    void* out = OpenOut(0);
    void* in = nullptr;
    ASSERT_EQ(midiInOpen(&in, 0, reinterpret_cast<std::uintptr_t>(&QuietCallback), 0, 0), MMSYSERR_NOERROR);
    inputs.push_back(in);
    midiInStart(in);
    quietCalls = 0;
    const std::uint8_t notes[] = {0x90, 0x3C, 0x64, 0x80, 0x3C, 0x00, 0xF8};
    const std::uint8_t sysEx[] = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    const MidiPacket packets[] = {{notes, sizeof notes}, {sysEx, sizeof sysEx}};
    {
        Quendra::Testing::NoAllocationScope guard;
        for (int i = 0; i < 100; ++i) {
            midiOutShortMsg(out, 0x7F3C90);
            midiOutShortMsgMidiClock(out, 0xF8);
            midiOutShortMsgTimestamp(out, 0x003C80, 1000);
            loopback->DeliverNow(keys, 0, packets, std::size(packets));
        }
    }
    EXPECT_EQ(loopback->SentCount(synth), 300u);
    EXPECT_EQ(quietCalls.load(), 400);
}
