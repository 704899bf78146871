#pragma once

// The Win32 multimedia MIDI calls the studio's MIDI input, output, clock,
// time code and control-surface code is written against, over the ALSA
// sequencer (or another MIDI backend, see MidiBackend.h).
//
// Devices are numbered afresh on every call: input n is the n-th readable
// sequencer port, output n the n-th writable one, in client:port order.
// Host time is CLOCK_MONOTONIC in nanoseconds.
//
// Threads: input callbacks run on the backend's receive thread; the
// device-change procedure runs on the main run loop when there is one.
// Output calls may come from any thread and take no lock.

#include <atomic>
#include <cstdint>

// Win32 MIDIHDR (120 bytes). The caller owns the data while a send runs.
struct midihdr_tag {
    char* lpData;
    std::uint32_t dwBufferLength;
    std::uint32_t dwBytesRecorded;
    std::uintptr_t dwUser;
    std::uint32_t dwFlags; // MHDR_DONE once an output send has finished
    midihdr_tag* lpNext;
    std::uintptr_t reserved;
    std::uint32_t dwOffset;
    std::uintptr_t dwReserved[8];
};

// Win32 MIDIINCAPS (ANSI). Only szPname is written.
struct midiincaps_tag {
    std::uint16_t wMid;
    std::uint16_t wPid;
    std::uint32_t vDriverVersion;
    char szPname[32];
    std::uint32_t dwSupport;
};

// Win32 MIDIOUTCAPS (ANSI). Only szPname is written.
struct midioutcaps_tag {
    std::uint16_t wMid;
    std::uint16_t wPid;
    std::uint32_t vDriverVersion;
    char szPname[32];
    std::uint16_t wTechnology;
    std::uint16_t wVoices;
    std::uint16_t wNotes;
    std::uint16_t wChannelMask;
    std::uint32_t dwSupport;
};

inline constexpr unsigned MMSYSERR_NOERROR = 0;
inline constexpr unsigned MMSYSERR_ERROR = 1;
inline constexpr unsigned MIM_DATA = 963;
inline constexpr unsigned MIM_LONGDATA = 964;
inline constexpr std::uint32_t MHDR_DONE = 1;

// The input callback: (handle, message, instance, parameter 1, parameter 2).
// MIM_DATA: parameter 1 is the packed short message (status in bits 0-7),
// parameter 2 the milliseconds since midiInStart. MIM_LONGDATA: parameter 1
// is a midihdr_tag* valid during the call only. The handle passed is null.
using MidiInProc = void (*)(void* handle, unsigned message, std::uint64_t instance, std::uint64_t param1,
                            std::uint64_t param2);

// Devices
unsigned midiInGetNumDevs();
unsigned midiOutGetNumDevs();
// Writes the device's name into szPname; 0 on success, 1 for an unknown
// device or one without a name.
unsigned midiInGetDevCaps(unsigned device, midiincaps_tag* caps, unsigned size);
unsigned midiOutGetDevCaps(unsigned device, midioutcaps_tag* caps, unsigned size);

// Output. Sends return 1 for a null handle or one whose device has gone.
unsigned midiOutOpen(void** handle, unsigned device, std::uint64_t callback, std::uint64_t instance,
                     unsigned flags);
unsigned midiOutClose(void* handle);
unsigned midiOutReset(void* handle);
unsigned midiOutPrepareHeader(void* handle, midihdr_tag* header, unsigned size);
unsigned midiOutUnprepareHeader(void* handle, midihdr_tag* header, unsigned size);
// The packed message goes out at once; the clock forms send the status byte only.
unsigned midiOutShortMsg(void* handle, unsigned message);
unsigned midiOutShortMsgMidiClock(void* handle, unsigned message);
// Scheduled at nanoseconds since MacSetMIDITimerStart.
unsigned midiOutShortMsgTimestamp(void* handle, unsigned message, std::uint64_t nanoseconds);
unsigned midiOutShortMsgTimestampMidiClock(void* handle, unsigned message, std::uint64_t nanoseconds);
// The universal-packet forms send the same MIDI 1.0 bytes.
unsigned midiOutShortMsgiOS(void* handle, unsigned message);
unsigned midiOutShortMsgTimestampiOS(void* handle, unsigned message, std::uint64_t nanoseconds);
// Queues a system-exclusive send of the header's buffer; MHDR_DONE is set in
// dwFlags (from another thread) once it has gone out or was refused. 1 when
// refused at once.
unsigned midiOutLongMsg(void* handle, midihdr_tag* header, unsigned size);

// Input. Callbacks start at midiInOpen and end when midiInClose returns.
unsigned midiInOpen(void** handle, unsigned device, std::uint64_t callback, std::uint64_t instance,
                    unsigned flags);
unsigned midiInClose(void* handle);
// Time stamps of received messages count from the last midiInStart.
unsigned midiInStart(void* handle);
unsigned midiInStop(void* handle);
unsigned midiInReset(void* handle);
unsigned midiInPrepareHeader(void* handle, midihdr_tag* header, unsigned size);
unsigned midiInUnprepareHeader(void* handle, midihdr_tag* header, unsigned size);
unsigned midiInAddBuffer(void* handle, midihdr_tag* header, unsigned size);
// Bytes received on this input that formed no message (data bytes without a
// status, messages cut short by the end of their packet), dropped unread.
std::uint64_t MidiInDroppedByteCount(void* handle);

// The MIDI timer: its origin in host nanoseconds, and the host time taken by
// the last midiInStart (exported).
extern std::atomic<std::uint64_t> macMidiTimerStart;
extern std::atomic<std::uint64_t> startMidiMilliSeconds;

void MacSetMIDITimerStart();
// Whole milliseconds since MacSetMIDITimerStart.
std::uint64_t GetMacMidiTimer();
// Milliseconds per host tick; 0 before the first midiInStart.
double GetConversionMachToMilliseconds();

// Registers the one procedure told about MIDI inputs appearing (2, true) and
// disappearing (3, true), replacing an earlier one; null stops the notices.
void SetupMIDIDevicesChangedNotification(void (*proc)(int, bool));
