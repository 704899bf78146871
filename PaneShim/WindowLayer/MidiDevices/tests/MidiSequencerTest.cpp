// The MIDI calls through the real ALSA sequencer. A second client of the
// test's own plays every event sent to its port back out of it, so nothing
// but the sequencer core (snd-seq) is needed; without /dev/snd/seq the suite
// skips.

#include "PaneShim/WindowLayer/MidiDevices/MidiAlsaBackend.h"
#include "PaneShim/WindowLayer/MidiDevices/MidiBackend.h"
#include "PaneShim/WindowLayer/MidiDevices/MidiDevices.h"

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

using namespace Quendra::MidiDevices;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A sequencer client with one duplex port that echoes what it receives.
class EchoClient {
public:
    bool Open(const char* name) {
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
            seq = nullptr;
            return false;
        }
        snd_seq_set_client_name(seq, name);
        snd_seq_set_input_buffer_size(seq, 64 * 1024);
        port = snd_seq_create_simple_port(seq, "Echo",
                                          SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ |
                                              SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                          SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) {
            return false;
        }
        thread = std::thread([this] { Echo(); });
        return true;
    }
    ~EchoClient() { Close(); }
    void Close() {
        stopping = true;
        if (thread.joinable()) {
            thread.join();
        }
        if (seq) {
            snd_seq_close(seq);
            seq = nullptr;
        }
    }

private:
    void Echo() {
        const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
        std::vector<pollfd> fds(static_cast<std::size_t>(count));
        snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(count), POLLIN);
        while (!stopping) {
            if (poll(fds.data(), fds.size(), 20) <= 0) {
                continue;
            }
            while (snd_seq_event_input_pending(seq, 1) > 0) {
                snd_seq_event_t* ev = nullptr;
                if (snd_seq_event_input(seq, &ev) < 0 || !ev) {
                    break;
                }
                if (ev->type >= SND_SEQ_EVENT_CLIENT_START && ev->type <= SND_SEQ_EVENT_PORT_UNSUBSCRIBED) {
                    continue;
                }
                snd_seq_ev_set_source(ev, port);
                snd_seq_ev_set_subs(ev);
                snd_seq_ev_set_direct(ev);
                snd_seq_event_output_direct(seq, ev);
            }
        }
    }

    snd_seq_t* seq = nullptr;
    int port = -1;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

struct Received {
    unsigned message;
    std::uint64_t word;
    std::uint32_t milliseconds;
    Bytes bytes;
};
std::mutex receivedMutex;
std::vector<Received> received;

void Record(void*, unsigned message, std::uint64_t, std::uint64_t param1, std::uint64_t param2) {
    Received entry{message, 0, 0, {}};
    if (message == MIM_LONGDATA) {
        const auto* header = reinterpret_cast<const midihdr_tag*>(param1);
        entry.bytes.assign(header->lpData, header->lpData + header->dwBytesRecorded);
    } else {
        entry.word = param1;
        entry.milliseconds = static_cast<std::uint32_t>(param2);
    }
    std::lock_guard lock(receivedMutex);
    received.push_back(std::move(entry));
}

std::vector<std::pair<int, bool>> changes;
std::mutex changesMutex;
void RecordChange(int reason, bool flag) {
    std::lock_guard lock(changesMutex);
    changes.emplace_back(reason, flag);
}

template <typename Condition>
bool WaitFor(Condition condition) {
    for (int i = 0; i < 3000 && !condition(); ++i) {
        usleep(1000);
    }
    return condition();
}

int FindInput(const char* name) {
    for (unsigned i = 0; i < midiInGetNumDevs(); ++i) {
        midiincaps_tag caps{};
        if (midiInGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR && !std::strcmp(caps.szPname, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int FindOutput(const char* name) {
    for (unsigned i = 0; i < midiOutGetNumDevs(); ++i) {
        midioutcaps_tag caps{};
        if (midiOutGetDevCaps(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
            !std::strcmp(caps.szPname, name)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Needs no sequencer: each short message as an event, and back to bytes by
// ALSA's own decoder.
TEST(SequencerEvents, ShortMessagesBecomeEventsThatDecodeToTheSameBytes) {
    const std::vector<Bytes> messages = {
        {0x90, 0x3C, 0x7F},
        {0x81, 0x3C, 0x00},
        {0x92, 0x3C, 0x00},
        {0xA3, 0x40, 0x22},
        {0xB4, 0x07, 0x64},
        {0xC5, 0x05},
        {0xD6, 0x33},
        {0xE7, 0x00, 0x00},
        {0xE8, 0x7F, 0x7F},
        {0xE9, 0x00, 0x40},
        {0xF1, 0x21},
        {0xF2, 0x7F, 0x01},
        {0xF3, 0x09},
        {0xF6},
        {0xF8},
        {0xFA},
        {0xFB},
        {0xFC},
        {0xFE},
        {0xFF},
    };
    snd_midi_event_t* decoder = nullptr;
    ASSERT_EQ(snd_midi_event_new(16, &decoder), 0);
    snd_midi_event_no_status(decoder, 1);
    for (const Bytes& message : messages) {
        SCOPED_TRACE(static_cast<int>(message[0]));
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        ASSERT_TRUE(EncodeShortEvent(message.data(), message.size(), ev));
        std::uint8_t decoded[16];
        snd_midi_event_reset_decode(decoder);
        const long length = snd_midi_event_decode(decoder, decoded, sizeof decoded, &ev);
        ASSERT_EQ(length, static_cast<long>(message.size()));
        EXPECT_EQ(Bytes(decoded, decoded + length), message);
    }
    snd_midi_event_free(decoder);
    snd_seq_event_t ev;
    const std::uint8_t undefined[] = {0xF9};
    EXPECT_FALSE(EncodeShortEvent(undefined, 1, ev));
}

class MidiSequencerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (access(kAlsaSequencerDevice, R_OK | W_OK) != 0) {
            GTEST_SKIP() << "no " << kAlsaSequencerDevice << ": the snd-seq kernel module is not loaded here";
        }
        SetMidiBackend(nullptr);
        {
            std::lock_guard lock(receivedMutex);
            received.clear();
        }
        {
            std::lock_guard lock(changesMutex);
            changes.clear();
        }
        SetupMIDIDevicesChangedNotification(RecordChange);
        ASSERT_TRUE(CurrentMidiBackend().HasClient()) << "the sequencer refused a client";
    }
    void TearDown() override {
        if (IsSkipped()) {
            return;
        }
        SetupMIDIDevicesChangedNotification(nullptr);
        SetMidiBackend(nullptr);
    }
};

TEST_F(MidiSequencerTest, EverythingSentComesBackByteForByteInOrder) {
    EchoClient echo;
    ASSERT_TRUE(echo.Open("Quendra Echo"));
    ASSERT_TRUE(WaitFor([] { return FindInput("Quendra Echo-Echo") >= 0; }));
    const int inDevice = FindInput("Quendra Echo-Echo");
    const int outDevice = FindOutput("Quendra Echo Echo");
    ASSERT_GE(outDevice, 0);
    void* in = nullptr;
    void* out = nullptr;
    ASSERT_EQ(midiInOpen(&in, inDevice, reinterpret_cast<std::uintptr_t>(&Record), 0, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(midiOutOpen(&out, outDevice, 0, 0, 0), MMSYSERR_NOERROR);
    MacSetMIDITimerStart();
    midiInStart(in);

    const std::vector<unsigned> shorts = {0x7F3C90, 0x003C80, 0x400AB0, 0x0007B3, 0x7F00E0, 0x0000E0,
                                          0x2000E1, 0x05C0,   0x33D2,   0xF8,     0xFA,     0xFC};
    for (unsigned message : shorts) {
        ASSERT_EQ(midiOutShortMsg(out, message), MMSYSERR_NOERROR);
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
    ASSERT_EQ(midiOutLongMsg(out, &header, sizeof header), MMSYSERR_NOERROR);
    ASSERT_TRUE(
        WaitFor([&] { return (std::atomic_ref<std::uint32_t>(header.dwFlags).load() & MHDR_DONE) != 0; }));
    // Scheduled through the queue, after everything else.
    const std::uint64_t later = (GetMacMidiTimer() + 50) * 1'000'000;
    ASSERT_EQ(midiOutShortMsgTimestamp(out, 0x7F3090, later), MMSYSERR_NOERROR);

    ASSERT_TRUE(WaitFor([&] {
        std::lock_guard lock(receivedMutex);
        return !received.empty() && received.back().word == 0x7F3090;
    }));
    std::lock_guard lock(receivedMutex);
    std::vector<std::uint64_t> words;
    Bytes echoed;
    std::uint32_t lastMilliseconds = 0;
    for (const Received& entry : received) {
        if (entry.message == MIM_LONGDATA) {
            echoed.insert(echoed.end(), entry.bytes.begin(), entry.bytes.end());
        } else {
            words.push_back(entry.word);
            EXPECT_GE(entry.milliseconds, lastMilliseconds) << "time stamps in order";
            lastMilliseconds = entry.milliseconds;
        }
    }
    std::vector<std::uint64_t> expected(shorts.begin(), shorts.end());
    expected.push_back(0x7F3090);
    EXPECT_EQ(words, expected);
    EXPECT_EQ(echoed, dump);
    EXPECT_GE(received.back().milliseconds, later / 1'000'000 - 5);
    EXPECT_EQ(MidiInDroppedByteCount(in), 0u);
    EXPECT_EQ(midiInClose(in), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

TEST_F(MidiSequencerTest, AClientComingAndGoingIsAnnouncedAndItsHandlesFail) {
    auto echo = std::make_unique<EchoClient>();
    ASSERT_TRUE(echo->Open("Quendra Hotplug"));
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard lock(changesMutex);
        return !changes.empty();
    }));
    const int outDevice = FindOutput("Quendra Hotplug Echo");
    ASSERT_GE(outDevice, 0);
    void* out = nullptr;
    ASSERT_EQ(midiOutOpen(&out, outDevice, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(midiOutShortMsg(out, 0x7F3C90), MMSYSERR_NOERROR);

    echo.reset();
    ASSERT_TRUE(WaitFor([] {
        std::lock_guard lock(changesMutex);
        return changes.size() >= 2;
    }));
    {
        std::lock_guard lock(changesMutex);
        EXPECT_EQ(changes.front(), std::make_pair(2, true));
        EXPECT_EQ(changes.back(), std::make_pair(3, true));
    }
    ASSERT_TRUE(WaitFor([&] { return midiOutShortMsg(out, 0x7F3C90) == MMSYSERR_ERROR; }));
    EXPECT_EQ(FindInput("Quendra Hotplug-Echo"), -1);
    EXPECT_EQ(midiOutClose(out), MMSYSERR_NOERROR);
}

} // namespace
