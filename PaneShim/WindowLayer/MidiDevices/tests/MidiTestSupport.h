#pragma once

// The MIDI tests' fixture: a loopback service in place of the sequencer, a
// recording input callback and a settable host clock.

#include "PaneShim/WindowLayer/MidiDevices/MidiBackend.h"
#include "PaneShim/WindowLayer/MidiDevices/MidiDevices.h"
#include "PaneShim/WindowLayer/MidiDevices/MidiLoopbackBackend.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

// One callback as the input saw it.
struct ReceivedMidi {
    unsigned message = 0;
    std::uint64_t instance = 0;
    std::uint64_t word = 0;          // MIM_DATA
    std::uint32_t milliseconds = 0;  // MIM_DATA
    std::vector<std::uint8_t> bytes; // MIM_LONGDATA
    std::uint32_t bufferLength = 0;
    std::uint32_t bytesRecorded = 0;
    std::thread::id thread;
};

class MidiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The recording callback, to hand midiInOpen.
    static void Record(void* handle, unsigned message, std::uint64_t instance, std::uint64_t param1,
                       std::uint64_t param2);
    static std::uint64_t RecordProc();
    // What the callback saw so far (after Flush).
    static std::vector<ReceivedMidi> Received();
    static void ClearReceived();

    // Opens input device n with the recording callback; fails the test when it cannot.
    void* OpenIn(unsigned device, std::uint64_t instance = 0);
    void* OpenOut(unsigned device);
    void CloseIn(void* handle);
    void CloseOut(void* handle);
    // The host clock, while a test holds it.
    static void HoldClock(std::uint64_t nanoseconds);
    static void MoveClock(std::uint64_t nanoseconds);

    std::shared_ptr<Quendra::MidiDevices::LoopbackMidiBackend> loopback;
    std::vector<void*> inputs;
    std::vector<void*> outputs;

    static std::mutex receivedMutex;
    static std::vector<ReceivedMidi> received;
    static std::atomic<std::uint64_t> heldClock;
};
