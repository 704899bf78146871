#include "PaneShim/WindowLayer/MidiDevices/tests/MidiTestSupport.h"

#include "Bedrock/FrameworkBase/Platform.h"
#include "PaneShim/WindowLayer/RunLoop.h"

#include <glib.h>

#include <algorithm>

using namespace Quendra::MidiDevices;

std::mutex MidiTest::receivedMutex;
std::vector<ReceivedMidi> MidiTest::received;
std::atomic<std::uint64_t> MidiTest::heldClock{0};

void MidiTest::SetUp() {
    Quendra::Threading::mainThreadId = pthread_self();
    SetMainRunLoop(g_main_context_default());
    ClearReceived();
    loopback = std::make_shared<LoopbackMidiBackend>();
    SetMidiBackend(loopback);
}

void MidiTest::TearDown() {
    for (void* handle : inputs) {
        midiInClose(handle);
    }
    for (void* handle : outputs) {
        midiOutClose(handle);
    }
    inputs.clear();
    outputs.clear();
    SetupMIDIDevicesChangedNotification(nullptr);
    ProcessRunLoopFor(0);
    loopback.reset();
    SetMidiBackend(nullptr);
    SetHostClock(nullptr);
}

void MidiTest::Record(void* handle, unsigned message, std::uint64_t instance, std::uint64_t param1,
                      std::uint64_t param2) {
    ReceivedMidi entry;
    entry.message = message;
    entry.instance = instance;
    entry.thread = std::this_thread::get_id();
    EXPECT_EQ(handle, nullptr);
    if (message == MIM_LONGDATA) {
        const auto* header = reinterpret_cast<const midihdr_tag*>(param1);
        entry.bufferLength = header->dwBufferLength;
        entry.bytesRecorded = header->dwBytesRecorded;
        entry.bytes.assign(header->lpData, header->lpData + header->dwBytesRecorded);
    } else {
        entry.word = param1;
        entry.milliseconds = static_cast<std::uint32_t>(param2);
    }
    std::lock_guard lock(receivedMutex);
    received.push_back(std::move(entry));
}

std::uint64_t MidiTest::RecordProc() {
    return reinterpret_cast<std::uintptr_t>(&MidiTest::Record);
}

std::vector<ReceivedMidi> MidiTest::Received() {
    std::lock_guard lock(receivedMutex);
    return received;
}

void MidiTest::ClearReceived() {
    std::lock_guard lock(receivedMutex);
    received.clear();
}

void* MidiTest::OpenIn(unsigned device, std::uint64_t instance) {
    void* handle = nullptr;
    EXPECT_EQ(midiInOpen(&handle, device, RecordProc(), instance, 0x30000), MMSYSERR_NOERROR);
    EXPECT_NE(handle, nullptr);
    if (handle) {
        inputs.push_back(handle);
    }
    return handle;
}

void* MidiTest::OpenOut(unsigned device) {
    void* handle = nullptr;
    EXPECT_EQ(midiOutOpen(&handle, device, 0, 0, 0), MMSYSERR_NOERROR);
    EXPECT_NE(handle, nullptr);
    if (handle) {
        outputs.push_back(handle);
    }
    return handle;
}

void MidiTest::CloseIn(void* handle) {
    inputs.erase(std::remove(inputs.begin(), inputs.end(), handle), inputs.end());
    EXPECT_EQ(midiInClose(handle), MMSYSERR_NOERROR);
}

void MidiTest::CloseOut(void* handle) {
    outputs.erase(std::remove(outputs.begin(), outputs.end(), handle), outputs.end());
    EXPECT_EQ(midiOutClose(handle), MMSYSERR_NOERROR);
}

void MidiTest::HoldClock(std::uint64_t nanoseconds) {
    heldClock.store(nanoseconds);
    SetHostClock([] { return heldClock.load(); });
}

void MidiTest::MoveClock(std::uint64_t nanoseconds) {
    heldClock.fetch_add(nanoseconds);
}
