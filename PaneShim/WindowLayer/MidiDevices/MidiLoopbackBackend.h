#pragma once

// An in-process MIDI service: sources and destinations made by the program
// itself, and loopback ports whose destination plays everything sent to it
// back on its source, at the time it was scheduled for. It has a receive
// thread of its own, like a platform service, so that the MIDI calls run
// exactly as over the sequencer without a sound card or sequencer.

#include "PaneShim/WindowLayer/MidiDevices/MidiBackend.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace Quendra::MidiDevices {

class LoopbackMidiBackend final : public MidiBackend {
public:
    LoopbackMidiBackend();
    ~LoopbackMidiBackend() override;

    // What a destination without loopback received.
    struct Sent {
        std::uint64_t hostTime = 0; // as scheduled; 0 for "now"
        std::vector<std::uint8_t> bytes;
        bool sysExPiece = false;
    };

    // Endpoints appear at the end of the lists. A source appearing or going
    // is announced like a device plugged in or pulled out.
    std::uint64_t AddSource(const std::string& model, const std::string& name);
    // A destination that only counts what it gets (keepSent false) keeps
    // no memory per message.
    std::uint64_t AddDestination(const std::string& model, const std::string& name, bool keepSent = true);
    std::uint64_t SentCount(std::uint64_t destination) const;
    // A source and a destination of the same names; returns the destination,
    // whose source is LoopbackSourceOf.
    std::uint64_t AddLoopbackPort(const std::string& model, const std::string& name);
    std::uint64_t LoopbackSourceOf(std::uint64_t destination) const;
    void Remove(std::uint64_t endpoint);
    // Makes OpenClient fail, as on a machine without the service.
    void SetAvailable(bool available);

    // Queues a packet list from a source, as a device would send it.
    void Inject(std::uint64_t source, std::uint64_t hostStamp,
                const std::vector<std::vector<std::uint8_t>>& packets);
    // Delivers a packet list from a source on the calling thread, as the
    // receive thread would.
    void DeliverNow(std::uint64_t source, std::uint64_t hostStamp, const MidiPacket* packets,
                    std::size_t count);
    // Waits until everything due by now has been delivered.
    void Flush();
    std::vector<Sent> SentTo(std::uint64_t destination) const;

    bool OpenClient() override;
    bool HasClient() const override;
    std::vector<MidiEndpoint> Sources() override;
    std::vector<MidiEndpoint> Destinations() override;
    int OpenInput(std::uint32_t token, std::uint64_t sourceId) override;
    void CloseInput(int port) override;
    int OpenOutput(std::uint64_t destinationId) override;
    void CloseOutput(int port) override;
    bool SendShort(int port, const std::uint8_t* bytes, std::size_t length, std::uint64_t hostTime) override;
    bool SendSysExPiece(int port, const std::uint8_t* bytes, std::size_t length) override;
    std::size_t SysExPieceSize() const override { return 256; }

private:
    struct Endpoint {
        MidiEndpoint info;
        bool source = false;
        std::uint64_t loopbackSource = 0; // destinations that play back
        bool keepSent = true;
        std::uint64_t sentCount = 0;
        std::vector<Sent> sent;
    };
    struct Delivery {
        std::uint64_t due = 0;
        std::uint64_t order = 0;
        std::uint64_t source = 0; // 0: an announcement
        std::uint64_t stamp = 0;
        int announce = 0;
        std::vector<std::vector<std::uint8_t>> packets;
    };

    std::uint64_t AddEndpoint(const std::string& model, const std::string& name, bool source,
                              std::uint64_t loopbackSource);
    std::vector<MidiEndpoint> List(bool sources) const;
    void QueueLocked(Delivery delivery);
    bool SendLocked(int port, const std::uint8_t* bytes, std::size_t length, std::uint64_t hostTime,
                    bool sysEx);
    void Run();

    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable settled;
    std::map<std::uint64_t, Endpoint> endpoints;                            // in the order they were added
    std::map<int, std::pair<std::uint32_t, std::uint64_t>> inputs;          // port: token, source
    std::map<int, std::uint64_t> outputs;                                   // port: destination
    std::multimap<std::pair<std::uint64_t, std::uint64_t>, Delivery> queue; // by (due, order)
    std::uint64_t nextEndpoint = 1;
    std::uint64_t nextOrder = 0;
    int nextPort = 0;
    bool available = true;
    bool clientOpen = false;
    bool delivering = false;
    bool stopping = false;
    std::thread receiver;
};

} // namespace Quendra::MidiDevices
