#include "PaneShim/WindowLayer/MidiDevices/MidiAlsaBackend.h"

#include <alsa/asoundlib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace Quendra::MidiDevices {
namespace {

constexpr std::size_t kSysExPiece = 256;
constexpr std::size_t kInputBufferBytes = 64 * 1024;

std::uint64_t Address(int client, int port) {
    return (static_cast<std::uint64_t>(client) << 8) | static_cast<std::uint64_t>(port & 0xFF);
}

std::uint64_t RealTimeNanoseconds(const snd_seq_real_time_t& time) {
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000u + time.tv_nsec;
}

bool IsSource(unsigned caps) {
    const unsigned wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
    return (caps & wanted) == wanted && !(caps & SND_SEQ_PORT_CAP_NO_EXPORT);
}

bool IsDestination(unsigned caps) {
    const unsigned wanted = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    return (caps & wanted) == wanted && !(caps & SND_SEQ_PORT_CAP_NO_EXPORT);
}

} // namespace

bool EncodeShortEvent(const std::uint8_t* bytes, std::size_t length, snd_seq_event_t& ev) {
    const std::uint8_t status = bytes[0];
    const auto channel = static_cast<unsigned char>(status & 0x0F);
    const auto data1 = static_cast<unsigned char>(length > 1 ? bytes[1] & 0x7F : 0);
    const auto data2 = static_cast<unsigned char>(length > 2 ? bytes[2] & 0x7F : 0);
    switch (status & 0xF0) {
    case 0x80:
        snd_seq_ev_set_noteoff(&ev, channel, data1, data2);
        return true;
    case 0x90:
        snd_seq_ev_set_noteon(&ev, channel, data1, data2);
        return true;
    case 0xA0:
        snd_seq_ev_set_keypress(&ev, channel, data1, data2);
        return true;
    case 0xB0:
        snd_seq_ev_set_controller(&ev, channel, data1, data2);
        return true;
    case 0xC0:
        snd_seq_ev_set_pgmchange(&ev, channel, data1);
        return true;
    case 0xD0:
        snd_seq_ev_set_chanpress(&ev, channel, data1);
        return true;
    case 0xE0:
        snd_seq_ev_set_pitchbend(&ev, channel, (data1 | (data2 << 7)) - 8192);
        return true;
    default:
        break;
    }
    snd_seq_ev_set_fixed(&ev);
    switch (status) {
    case 0xF1:
        ev.type = SND_SEQ_EVENT_QFRAME;
        ev.data.control.value = data1;
        return true;
    case 0xF2:
        ev.type = SND_SEQ_EVENT_SONGPOS;
        ev.data.control.value = data1 | (data2 << 7);
        return true;
    case 0xF3:
        ev.type = SND_SEQ_EVENT_SONGSEL;
        ev.data.control.value = data1;
        return true;
    case 0xF6:
        ev.type = SND_SEQ_EVENT_TUNE_REQUEST;
        return true;
    case 0xF8:
        ev.type = SND_SEQ_EVENT_CLOCK;
        return true;
    case 0xFA:
        ev.type = SND_SEQ_EVENT_START;
        return true;
    case 0xFB:
        ev.type = SND_SEQ_EVENT_CONTINUE;
        return true;
    case 0xFC:
        ev.type = SND_SEQ_EVENT_STOP;
        return true;
    case 0xFE:
        ev.type = SND_SEQ_EVENT_SENSING;
        return true;
    case 0xFF:
        ev.type = SND_SEQ_EVENT_RESET;
        return true;
    default:
        return false;
    }
}

namespace {

class AlsaSequencerBackend final : public MidiBackend {
public:
    ~AlsaSequencerBackend() override { Close(); }

    bool OpenClient() override {
        std::lock_guard lock(mutex);
        if (seq) {
            return true;
        }
        // Without the device node alsa-lib would print its own error.
        if (access(kAlsaSequencerDevice, R_OK | W_OK) != 0) {
            return false;
        }
        if (snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0) < 0) {
            seq = nullptr;
            return false;
        }
        snd_seq_set_client_name(seq, "EndpointIn");
        snd_seq_set_input_buffer_size(seq, kInputBufferBytes);
        clientId = snd_seq_client_id(seq);
        announcePort =
            snd_seq_create_simple_port(seq, "Announce", SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_NO_EXPORT,
                                       SND_SEQ_PORT_TYPE_APPLICATION);
        queue = snd_seq_alloc_named_queue(seq, "Midi Timer");
        wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (announcePort < 0 || queue < 0 || wakeFd < 0 ||
            snd_seq_connect_from(seq, announcePort, SND_SEQ_CLIENT_SYSTEM, SND_SEQ_PORT_SYSTEM_ANNOUNCE) <
                0 ||
            snd_midi_event_new(16, &decoder) < 0) {
            CloseLocked();
            return false;
        }
        snd_midi_event_no_status(decoder, 1);
        snd_seq_start_queue(seq, queue, nullptr);
        snd_seq_drain_output(seq);
        Calibrate();
        for (const MidiEndpoint& source : List(true)) {
            knownSources.insert(source.id);
        }
        stopping.store(false);
        receiver = std::thread([this] { Receive(); });
        return true;
    }

    bool HasClient() const override {
        std::lock_guard lock(mutex);
        return seq != nullptr;
    }

    std::vector<MidiEndpoint> Sources() override {
        std::lock_guard lock(mutex);
        return seq ? List(true) : std::vector<MidiEndpoint>{};
    }

    std::vector<MidiEndpoint> Destinations() override {
        std::lock_guard lock(mutex);
        return seq ? List(false) : std::vector<MidiEndpoint>{};
    }

    int OpenInput(std::uint32_t token, std::uint64_t sourceId) override {
        std::lock_guard lock(mutex);
        if (!seq) {
            return -1;
        }
        const int port =
            snd_seq_create_simple_port(seq, "Midi In", SND_SEQ_PORT_CAP_WRITE,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) {
            return -1;
        }
        inputTokens[port] = token;
        // Input carries the queue's real time of its arrival.
        snd_seq_port_subscribe_t* subscription = nullptr;
        snd_seq_port_subscribe_alloca(&subscription);
        snd_seq_addr_t sender{static_cast<unsigned char>(sourceId >> 8),
                              static_cast<unsigned char>(sourceId & 0xFF)};
        snd_seq_addr_t dest{static_cast<unsigned char>(clientId), static_cast<unsigned char>(port)};
        snd_seq_port_subscribe_set_sender(subscription, &sender);
        snd_seq_port_subscribe_set_dest(subscription, &dest);
        snd_seq_port_subscribe_set_queue(subscription, queue);
        snd_seq_port_subscribe_set_time_update(subscription, 1);
        snd_seq_port_subscribe_set_time_real(subscription, 1);
        if (snd_seq_subscribe_port(seq, subscription) < 0) {
            inputTokens.erase(port);
            snd_seq_delete_simple_port(seq, port);
            return -1;
        }
        return port;
    }

    void CloseInput(int port) override {
        std::lock_guard lock(mutex);
        if (seq && inputTokens.erase(port)) {
            snd_seq_delete_simple_port(seq, port);
        }
    }

    int OpenOutput(std::uint64_t destinationId) override {
        std::lock_guard lock(mutex);
        if (!seq) {
            return -1;
        }
        const int port =
            snd_seq_create_simple_port(seq, "Midi Out", SND_SEQ_PORT_CAP_READ,
                                       SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
        if (port < 0) {
            return -1;
        }
        if (snd_seq_connect_to(seq, port, static_cast<int>(destinationId >> 8),
                               static_cast<int>(destinationId & 0xFF)) < 0) {
            snd_seq_delete_simple_port(seq, port);
            return -1;
        }
        outputPorts.insert(port);
        return port;
    }

    void CloseOutput(int port) override {
        std::lock_guard lock(mutex);
        if (seq && outputPorts.erase(port)) {
            snd_seq_delete_simple_port(seq, port);
        }
    }

    bool SendShort(int port, const std::uint8_t* bytes, std::size_t length, std::uint64_t hostTime) override {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        if (!EncodeShortEvent(bytes, length, ev)) {
            return false;
        }
        snd_seq_ev_set_source(&ev, port);
        snd_seq_ev_set_subs(&ev);
        const std::uint64_t origin = queueOrigin.load(std::memory_order_relaxed);
        if (hostTime > HostNow() && hostTime > origin) {
            const std::uint64_t queueTime = hostTime - origin;
            snd_seq_real_time_t when{static_cast<unsigned>(queueTime / 1'000'000'000u),
                                     static_cast<unsigned>(queueTime % 1'000'000'000u)};
            snd_seq_ev_schedule_real(&ev, queue, 0, &when);
        } else {
            snd_seq_ev_set_direct(&ev);
        }
        return snd_seq_event_output_direct(seq, &ev) >= 0;
    }

    bool SendSysExPiece(int port, const std::uint8_t* bytes, std::size_t length) override {
        snd_seq_event_t ev;
        snd_seq_ev_clear(&ev);
        snd_seq_ev_set_source(&ev, port);
        snd_seq_ev_set_subs(&ev);
        snd_seq_ev_set_direct(&ev);
        snd_seq_ev_set_sysex(&ev, length, const_cast<std::uint8_t*>(bytes));
        return snd_seq_event_output_direct(seq, &ev) >= 0;
    }

    std::size_t SysExPieceSize() const override { return kSysExPiece; }

    void TimerStarted(std::uint64_t) override {
        std::lock_guard lock(mutex);
        if (seq) {
            Calibrate();
        }
    }

private:
    // The host time at which the queue's real time was zero.
    void Calibrate() {
        snd_seq_queue_status_t* status = nullptr;
        snd_seq_queue_status_alloca(&status);
        if (snd_seq_get_queue_status(seq, queue, status) >= 0) {
            const std::uint64_t now = HostNow();
            const std::uint64_t elapsed = RealTimeNanoseconds(*snd_seq_queue_status_get_real_time(status));
            queueOrigin.store(now > elapsed ? now - elapsed : 0, std::memory_order_relaxed);
        }
    }

    std::vector<MidiEndpoint> List(bool sources) {
        std::vector<MidiEndpoint> endpoints;
        snd_seq_client_info_t* client = nullptr;
        snd_seq_port_info_t* port = nullptr;
        snd_seq_client_info_alloca(&client);
        snd_seq_port_info_alloca(&port);
        snd_seq_client_info_set_client(client, -1);
        while (snd_seq_query_next_client(seq, client) >= 0) {
            const int id = snd_seq_client_info_get_client(client);
            if (id == SND_SEQ_CLIENT_SYSTEM || id == clientId) {
                continue;
            }
            snd_seq_port_info_set_client(port, id);
            snd_seq_port_info_set_port(port, -1);
            while (snd_seq_query_next_port(seq, port) >= 0) {
                const unsigned caps = snd_seq_port_info_get_capability(port);
                if (sources ? IsSource(caps) : IsDestination(caps)) {
                    endpoints.push_back(MidiEndpoint{Address(id, snd_seq_port_info_get_port(port)),
                                                     snd_seq_client_info_get_name(client),
                                                     snd_seq_port_info_get_name(port)});
                }
            }
        }
        return endpoints;
    }

    void Receive() {
        const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
        std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
        snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(count), POLLIN);
        fds[static_cast<std::size_t>(count)] = pollfd{wakeFd, POLLIN, 0};
        while (!stopping.load()) {
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return;
            }
            if (fds.back().revents & POLLIN) {
                return;
            }
            while (snd_seq_event_input_pending(seq, 1) > 0) {
                snd_seq_event_t* ev = nullptr;
                const int result = snd_seq_event_input(seq, &ev);
                if (result == -ENOSPC) {
                    continue; // the input pool overflowed: those events are lost
                }
                if (result < 0 || !ev) {
                    break;
                }
                Handle(*ev);
            }
        }
    }

    void Handle(const snd_seq_event_t& ev) {
        switch (ev.type) {
        case SND_SEQ_EVENT_PORT_START:
        case SND_SEQ_EVENT_PORT_EXIT:
        case SND_SEQ_EVENT_CLIENT_EXIT:
            Announced(ev);
            return;
        default:
            break;
        }
        std::uint32_t token = 0;
        {
            std::lock_guard lock(mutex);
            auto found = inputTokens.find(ev.dest.port);
            if (found == inputTokens.end()) {
                return;
            }
            token = found->second;
        }
        std::uint64_t stamp = 0;
        if ((ev.flags & SND_SEQ_TIME_STAMP_MASK) == SND_SEQ_TIME_STAMP_REAL) {
            stamp = queueOrigin.load(std::memory_order_relaxed) + RealTimeNanoseconds(ev.time.time);
        }
        MidiPacket packet;
        std::uint8_t bytes[16];
        if (ev.type == SND_SEQ_EVENT_SYSEX) {
            packet = MidiPacket{static_cast<const std::uint8_t*>(ev.data.ext.ptr), ev.data.ext.len};
        } else {
            snd_midi_event_reset_decode(decoder);
            const long length = snd_midi_event_decode(decoder, bytes, sizeof bytes, &ev);
            if (length <= 0) {
                return;
            }
            packet = MidiPacket{bytes, static_cast<std::size_t>(length)};
        }
        DeliverInput(token, stamp, &packet, 1);
    }

    void Announced(const snd_seq_event_t& ev) {
        const int client = ev.data.addr.client;
        if (client == clientId) {
            return;
        }
        if (ev.type == SND_SEQ_EVENT_PORT_START) {
            snd_seq_port_info_t* port = nullptr;
            snd_seq_port_info_alloca(&port);
            bool source = false;
            {
                std::lock_guard lock(mutex);
                source = snd_seq_get_any_port_info(seq, client, ev.data.addr.port, port) >= 0 &&
                         IsSource(snd_seq_port_info_get_capability(port));
                if (source) {
                    knownSources.insert(Address(client, ev.data.addr.port));
                }
            }
            if (source) {
                SourcesChanged(2);
            }
            return;
        }
        // A port or a whole client went away: handles on it fail from now on.
        std::vector<std::uint64_t> gone;
        bool wasSource = false;
        {
            std::lock_guard lock(mutex);
            for (auto known = knownSources.begin(); known != knownSources.end();) {
                const bool match = ev.type == SND_SEQ_EVENT_CLIENT_EXIT
                                       ? static_cast<int>(*known >> 8) == client
                                       : *known == Address(client, ev.data.addr.port);
                if (match) {
                    wasSource = true;
                    known = knownSources.erase(known);
                } else {
                    ++known;
                }
            }
        }
        if (ev.type == SND_SEQ_EVENT_PORT_EXIT) {
            EndpointVanished(Address(client, ev.data.addr.port));
        } else {
            for (int port = 0; port < 256; ++port) {
                EndpointVanished(Address(client, port));
            }
        }
        if (wasSource) {
            SourcesChanged(3);
        }
    }

    void Close() {
        if (receiver.joinable()) {
            stopping.store(true);
            const std::uint64_t one = 1;
            [[maybe_unused]] const ssize_t written = write(wakeFd, &one, sizeof one);
            receiver.join();
        }
        std::lock_guard lock(mutex);
        CloseLocked();
    }

    void CloseLocked() {
        if (decoder) {
            snd_midi_event_free(decoder);
            decoder = nullptr;
        }
        if (seq) {
            snd_seq_close(seq);
            seq = nullptr;
        }
        if (wakeFd >= 0) {
            close(wakeFd);
            wakeFd = -1;
        }
        inputTokens.clear();
        outputPorts.clear();
        knownSources.clear();
    }

    mutable std::mutex mutex;
    snd_seq_t* seq = nullptr;
    int clientId = -1;
    int announcePort = -1;
    int queue = -1;
    int wakeFd = -1;
    std::atomic<std::uint64_t> queueOrigin{0};
    snd_midi_event_t* decoder = nullptr; // receive thread only
    std::map<int, std::uint32_t> inputTokens;
    std::set<int> outputPorts;
    std::set<std::uint64_t> knownSources;
    std::atomic<bool> stopping{false};
    std::thread receiver;
};

} // namespace

std::shared_ptr<MidiBackend> MakeAlsaSequencerBackend() {
    return std::make_shared<AlsaSequencerBackend>();
}

} // namespace Quendra::MidiDevices
