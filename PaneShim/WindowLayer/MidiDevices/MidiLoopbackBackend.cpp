#include "PaneShim/WindowLayer/MidiDevices/MidiLoopbackBackend.h"

#include <chrono>

namespace Quendra::MidiDevices {

namespace {
constexpr int kVanished = 1;
constexpr int kSourceAdded = 2;
constexpr int kSourceRemoved = 3;
} // namespace

LoopbackMidiBackend::LoopbackMidiBackend() : receiver([this] { Run(); }) {}

LoopbackMidiBackend::~LoopbackMidiBackend() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    receiver.join();
}

std::uint64_t LoopbackMidiBackend::AddEndpoint(const std::string& model, const std::string& name, bool source,
                                               std::uint64_t loopbackSource) {
    std::lock_guard lock(mutex);
    const std::uint64_t id = nextEndpoint++;
    Endpoint& endpoint = endpoints[id];
    endpoint.info = MidiEndpoint{id, model, name};
    endpoint.source = source;
    endpoint.loopbackSource = loopbackSource;
    if (source && clientOpen) {
        Delivery announcement;
        announcement.announce = kSourceAdded;
        QueueLocked(std::move(announcement));
    }
    return id;
}

std::uint64_t LoopbackMidiBackend::AddSource(const std::string& model, const std::string& name) {
    return AddEndpoint(model, name, true, 0);
}

std::uint64_t LoopbackMidiBackend::AddDestination(const std::string& model, const std::string& name,
                                                  bool keepSent) {
    const std::uint64_t id = AddEndpoint(model, name, false, 0);
    std::lock_guard lock(mutex);
    endpoints[id].keepSent = keepSent;
    return id;
}

std::uint64_t LoopbackMidiBackend::SentCount(std::uint64_t destination) const {
    std::lock_guard lock(mutex);
    auto found = endpoints.find(destination);
    return found == endpoints.end() ? 0 : found->second.sentCount;
}

void LoopbackMidiBackend::DeliverNow(std::uint64_t source, std::uint64_t hostStamp, const MidiPacket* packets,
                                     std::size_t count) {
    std::uint32_t tokens[8];
    std::size_t found = 0;
    {
        std::lock_guard lock(mutex);
        for (const auto& [port, input] : inputs) {
            if (input.second == source && found < std::size(tokens)) {
                tokens[found++] = input.first;
            }
        }
    }
    for (std::size_t i = 0; i < found; ++i) {
        DeliverInput(tokens[i], hostStamp, packets, count);
    }
}

std::uint64_t LoopbackMidiBackend::AddLoopbackPort(const std::string& model, const std::string& name) {
    const std::uint64_t source = AddSource(model, name);
    return AddEndpoint(model, name, false, source);
}

std::uint64_t LoopbackMidiBackend::LoopbackSourceOf(std::uint64_t destination) const {
    std::lock_guard lock(mutex);
    auto found = endpoints.find(destination);
    return found == endpoints.end() ? 0 : found->second.loopbackSource;
}

void LoopbackMidiBackend::Remove(std::uint64_t id) {
    std::lock_guard lock(mutex);
    auto found = endpoints.find(id);
    if (found == endpoints.end()) {
        return;
    }
    Delivery announcement;
    announcement.announce = found->second.source ? kSourceRemoved : kVanished;
    announcement.source = id;
    endpoints.erase(found);
    // Nothing more arrives from a pulled device.
    std::erase_if(queue,
                  [id](const auto& entry) { return entry.second.source == id && !entry.second.announce; });
    QueueLocked(std::move(announcement));
}

void LoopbackMidiBackend::SetAvailable(bool value) {
    std::lock_guard lock(mutex);
    available = value;
}

void LoopbackMidiBackend::Inject(std::uint64_t source, std::uint64_t hostStamp,
                                 const std::vector<std::vector<std::uint8_t>>& packets) {
    std::lock_guard lock(mutex);
    Delivery delivery;
    delivery.source = source;
    delivery.stamp = hostStamp;
    delivery.packets = packets;
    QueueLocked(std::move(delivery));
}

void LoopbackMidiBackend::Flush() {
    std::unique_lock lock(mutex);
    settled.wait(lock,
                 [&] { return !delivering && (queue.empty() || queue.begin()->second.due > HostNow()); });
}

std::vector<LoopbackMidiBackend::Sent> LoopbackMidiBackend::SentTo(std::uint64_t destination) const {
    std::lock_guard lock(mutex);
    auto found = endpoints.find(destination);
    return found == endpoints.end() ? std::vector<Sent>{} : found->second.sent;
}

bool LoopbackMidiBackend::OpenClient() {
    std::lock_guard lock(mutex);
    clientOpen = clientOpen || available;
    return clientOpen;
}

bool LoopbackMidiBackend::HasClient() const {
    std::lock_guard lock(mutex);
    return clientOpen;
}

std::vector<MidiEndpoint> LoopbackMidiBackend::List(bool sources) const {
    std::vector<MidiEndpoint> list;
    if (clientOpen) {
        for (const auto& [id, endpoint] : endpoints) {
            if (endpoint.source == sources) {
                list.push_back(endpoint.info);
            }
        }
    }
    return list;
}

std::vector<MidiEndpoint> LoopbackMidiBackend::Sources() {
    std::lock_guard lock(mutex);
    return List(true);
}

std::vector<MidiEndpoint> LoopbackMidiBackend::Destinations() {
    std::lock_guard lock(mutex);
    return List(false);
}

int LoopbackMidiBackend::OpenInput(std::uint32_t token, std::uint64_t sourceId) {
    std::lock_guard lock(mutex);
    auto found = endpoints.find(sourceId);
    if (!clientOpen || found == endpoints.end() || !found->second.source) {
        return -1;
    }
    const int port = nextPort++;
    inputs[port] = {token, sourceId};
    return port;
}

void LoopbackMidiBackend::CloseInput(int port) {
    std::lock_guard lock(mutex);
    inputs.erase(port);
}

int LoopbackMidiBackend::OpenOutput(std::uint64_t destinationId) {
    std::lock_guard lock(mutex);
    auto found = endpoints.find(destinationId);
    if (!clientOpen || found == endpoints.end() || found->second.source) {
        return -1;
    }
    const int port = nextPort++;
    outputs[port] = destinationId;
    return port;
}

void LoopbackMidiBackend::CloseOutput(int port) {
    std::lock_guard lock(mutex);
    outputs.erase(port);
}

bool LoopbackMidiBackend::SendLocked(int port, const std::uint8_t* bytes, std::size_t length,
                                     std::uint64_t hostTime, bool sysEx) {
    auto output = outputs.find(port);
    if (output == outputs.end()) {
        return false;
    }
    auto destination = endpoints.find(output->second);
    if (destination == endpoints.end()) {
        return false;
    }
    if (!destination->second.loopbackSource) {
        ++destination->second.sentCount;
        if (destination->second.keepSent) {
            destination->second.sent.push_back(Sent{hostTime, {bytes, bytes + length}, sysEx});
        }
        return true;
    }
    // Played back on the source, stamped with the time it goes out.
    const std::uint64_t now = HostNow();
    Delivery delivery;
    delivery.source = destination->second.loopbackSource;
    delivery.due = hostTime > now ? hostTime : 0;
    delivery.stamp = hostTime > now ? hostTime : now;
    delivery.packets.emplace_back(bytes, bytes + length);
    QueueLocked(std::move(delivery));
    return true;
}

bool LoopbackMidiBackend::SendShort(int port, const std::uint8_t* bytes, std::size_t length,
                                    std::uint64_t hostTime) {
    std::lock_guard lock(mutex);
    return SendLocked(port, bytes, length, hostTime, false);
}

bool LoopbackMidiBackend::SendSysExPiece(int port, const std::uint8_t* bytes, std::size_t length) {
    std::lock_guard lock(mutex);
    return SendLocked(port, bytes, length, 0, true);
}

void LoopbackMidiBackend::QueueLocked(Delivery delivery) {
    delivery.order = nextOrder++;
    const auto key = std::make_pair(delivery.due, delivery.order);
    queue.emplace(key, std::move(delivery));
    wake.notify_all();
}

void LoopbackMidiBackend::Run() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (queue.empty()) {
            settled.notify_all();
            wake.wait(lock);
            continue;
        }
        const std::uint64_t now = HostNow();
        auto first = queue.begin();
        if (first->second.due > now) {
            settled.notify_all();
            // Host time may be a test's clock: look again at least every millisecond.
            const std::uint64_t wait = std::min<std::uint64_t>(first->second.due - now, 1'000'000);
            wake.wait_for(lock, std::chrono::nanoseconds(wait));
            continue;
        }
        Delivery delivery = std::move(first->second);
        queue.erase(first);
        std::vector<std::uint32_t> tokens;
        for (const auto& [port, input] : inputs) {
            if (input.second == delivery.source) {
                tokens.push_back(input.first);
            }
        }
        delivering = true;
        lock.unlock();
        if (delivery.announce) {
            if (delivery.source) {
                EndpointVanished(delivery.source);
            }
            if (delivery.announce != kVanished) {
                SourcesChanged(delivery.announce);
            }
        } else {
            std::vector<MidiPacket> packets;
            for (const auto& bytes : delivery.packets) {
                packets.push_back(MidiPacket{bytes.data(), bytes.size()});
            }
            for (std::uint32_t token : tokens) {
                DeliverInput(token, delivery.stamp, packets.data(), packets.size());
            }
        }
        lock.lock();
        delivering = false;
    }
}

} // namespace Quendra::MidiDevices
