#pragma once

// The MIDI service behind the Win32 MIDI calls. The ALSA sequencer backend
// is the process's default; the in-process loopback backend stands in for it
// in tests and wherever no sequencer exists.
//
// Every open handle has a port of its own, numbered by the backend. Input
// ports also carry the token of their handle, which the backend hands back
// with the input. A backend reports input, vanished endpoints and sources
// through the functions at the end of this header, from its own receive
// thread; the MIDI calls keep every guarantee about handles being closed.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quendra::MidiDevices {

// One endpoint as the platform lists it. The id stays the same while the
// endpoint exists (the ALSA backend uses client << 8 | port).
struct MidiEndpoint {
    std::uint64_t id = 0;
    std::string model; // the client (device or program) name
    std::string name;  // the port name
};

// One packet of MIDI bytes, as a backend hands it over.
struct MidiPacket {
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
};

class MidiBackend {
public:
    virtual ~MidiBackend() = default;

    // Opens the process's client of the MIDI service; true when it exists.
    // Called again after a failure (the service may have appeared since).
    virtual bool OpenClient() = 0;
    virtual bool HasClient() const = 0;

    // The current endpoints, in the platform's order. Empty without a client.
    virtual std::vector<MidiEndpoint> Sources() = 0;
    virtual std::vector<MidiEndpoint> Destinations() = 0;

    // Creates an input port for the token and connects the source to it;
    // the port's number, or -1.
    virtual int OpenInput(std::uint32_t token, std::uint64_t sourceId) = 0;
    // Disconnects and removes the port.
    virtual void CloseInput(int port) = 0;
    // Creates an output port connected to the destination; its number or -1.
    virtual int OpenOutput(std::uint64_t destinationId) = 0;
    virtual void CloseOutput(int port) = 0;

    // Sends one short message at host time hostNanoseconds (0: now). Any
    // thread; must not allocate or lock.
    virtual bool SendShort(int port, const std::uint8_t* bytes, std::size_t length,
                           std::uint64_t hostNanoseconds) = 0;
    // Sends one piece of a system-exclusive message, at once. Called from the
    // one system-exclusive sender thread only.
    virtual bool SendSysExPiece(int port, const std::uint8_t* bytes, std::size_t length) = 0;
    // The largest piece SendSysExPiece takes.
    virtual std::size_t SysExPieceSize() const = 0;

    // MacSetMIDITimerStart ran at this host time.
    virtual void TimerStarted(std::uint64_t hostNanoseconds) {}
};

// Installs the backend the MIDI calls use from now on (null: the ALSA
// sequencer). Every handle of the previous backend must be closed first.
void SetMidiBackend(std::shared_ptr<MidiBackend> backend);
MidiBackend& CurrentMidiBackend();

// Host time: CLOCK_MONOTONIC in nanoseconds, or a clock tests install (null
// restores the real one).
using HostClock = std::uint64_t (*)();
void SetHostClock(HostClock clock);
std::uint64_t HostNow();

// Reports from a backend, on its receive thread.
// One packet list arrived on the token's port; hostStamp is the first
// packet's time stamp (0: none).
void DeliverInput(std::uint32_t token, std::uint64_t hostStamp, const MidiPacket* packets, std::size_t count);
// The endpoint has gone: handles on it fail from now on.
void EndpointVanished(std::uint64_t endpointId);
// A source appeared (2) or disappeared (3).
void SourcesChanged(int reason);

} // namespace Quendra::MidiDevices
