#include "PaneShim/WindowLayer/MidiDevices/MidiDevices.h"

#include "PaneShim/WindowLayer/MidiDevices/MidiAlsaBackend.h"
#include "PaneShim/WindowLayer/MidiDevices/MidiBackend.h"
#include "PaneShim/WindowLayer/MultimediaTimers/TimerThread.h"
#include "PaneShim/WindowLayer/RunLoop.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

std::atomic<std::uint64_t> macMidiTimerStart{0};
std::atomic<std::uint64_t> startMidiMilliSeconds{0};

namespace Quendra::MidiDevices {
namespace {

std::atomic<HostClock> hostClock{nullptr};

// Milliseconds per host tick, set by midiInStart (host ticks are nanoseconds).
std::atomic<double> conversionMachToMilliseconds{0.0};

// The first time stamp of the last packet list received and the port it came
// from, shared by all inputs: a source that repeats its time stamps (most
// send zero) is not trusted for them.
std::atomic<std::uint64_t> latestStampReceived{0};
std::atomic<std::uint32_t> latestStampPort{0};

std::atomic<void (*)(int, bool)> devicesChangedProc{nullptr};

std::atomic<std::uint32_t> nextToken{1};

struct OutputHandle {
    std::shared_ptr<MidiBackend> backend;
    std::uint64_t destination = 0;
    int port = -1;
    std::atomic<bool> gone{false};
};

// An open input. The receive thread holds `delivery` while it hands a packet
// list to the callback; closing takes it too, so that no callback runs once
// midiInClose has returned (a callback closing its own input is told apart
// by the delivering thread's id).
struct InputHandle {
    std::shared_ptr<MidiBackend> backend;
    std::uint64_t source = 0;
    std::uint32_t token = 0;
    int port = -1;
    MidiInProc callback = nullptr;
    std::uint64_t instance = 0;
    // Receive-thread state.
    bool trustTimestamps = true;
    bool firstPacketSeen = false;
    bool inSysEx = false;
    std::mutex delivery;
    std::atomic<bool> open{true};
    std::atomic<bool> gone{false};
    std::atomic<std::thread::id> deliveringThread{};
    std::atomic<std::uint64_t> droppedBytes{0};
};

struct Registry {
    std::mutex mutex;
    std::shared_ptr<MidiBackend> backend;
    std::vector<std::shared_ptr<InputHandle>> inputs;
    std::vector<std::shared_ptr<OutputHandle>> outputs;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

std::shared_ptr<MidiBackend> Backend() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    if (!registry.backend) {
        registry.backend = MakeAlsaSequencerBackend();
    }
    return registry.backend;
}

template <typename Handle>
std::shared_ptr<Handle> TakeHandle(std::vector<std::shared_ptr<Handle>>& handles, void* raw) {
    auto found = std::find_if(handles.begin(), handles.end(), [&](const auto& h) { return h.get() == raw; });
    if (found == handles.end()) {
        return nullptr;
    }
    std::shared_ptr<Handle> handle = std::move(*found);
    handles.erase(found);
    return handle;
}

// System-exclusive output: one thread sends the queued messages in pieces
// the backend takes, then marks each header done.
class SysExSender {
public:
    ~SysExSender() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (thread.joinable()) {
            thread.join();
        }
    }

    void Queue(std::shared_ptr<OutputHandle> handle, midihdr_tag* header) {
        {
            std::lock_guard lock(mutex);
            if (!thread.joinable()) {
                thread = std::thread([this] { Run(); });
            }
            queue.push_back(Item{std::move(handle), header});
        }
        wake.notify_all();
    }

    // Drops the handle's queued messages (marked done, unsent) and waits for
    // the one being sent.
    void Forget(const OutputHandle* handle) {
        std::unique_lock lock(mutex);
        for (auto item = queue.begin(); item != queue.end();) {
            if (item->handle.get() == handle) {
                MarkDone(item->header);
                item = queue.erase(item);
            } else {
                ++item;
            }
        }
        idle.wait(lock, [&] { return sending != handle; });
    }

private:
    struct Item {
        std::shared_ptr<OutputHandle> handle;
        midihdr_tag* header;
    };

    static void MarkDone(midihdr_tag* header) {
        std::atomic_ref<std::uint32_t>(header->dwFlags).fetch_or(MHDR_DONE, std::memory_order_release);
    }

    void Run() {
        std::unique_lock lock(mutex);
        while (true) {
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            if (queue.empty()) {
                return;
            }
            Item item = std::move(queue.front());
            queue.pop_front();
            sending = item.handle.get();
            lock.unlock();
            Send(*item.handle, *item.header);
            MarkDone(item.header);
            item.handle.reset();
            lock.lock();
            sending = nullptr;
            idle.notify_all();
        }
    }

    static void Send(OutputHandle& handle, const midihdr_tag& header) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(header.lpData);
        const std::size_t piece = std::max<std::size_t>(1, handle.backend->SysExPieceSize());
        for (std::size_t offset = 0; offset < header.dwBufferLength; offset += piece) {
            if (handle.gone.load(std::memory_order_relaxed)) {
                return;
            }
            const std::size_t length = std::min<std::size_t>(piece, header.dwBufferLength - offset);
            if (!handle.backend->SendSysExPiece(handle.port, bytes + offset, length)) {
                return;
            }
        }
    }

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Item> queue;
    const OutputHandle* sending = nullptr;
    bool stopping = false;
    std::thread thread;
};

SysExSender& TheSysExSender() {
    static SysExSender sender;
    return sender;
}

// The MIDI length of a message by its status byte; 0 for bytes that start no
// short message.
std::size_t ShortMessageLength(std::uint8_t status) {
    if ((status >= 0x80 && status <= 0xBF) || (status >= 0xE0 && status <= 0xEF) || status == 0xF2) {
        return 3;
    }
    if ((status >= 0xC0 && status <= 0xDF) || status == 0xF1 || status == 0xF3) {
        return 2;
    }
    if (status >= 0xF4) {
        return 1;
    }
    return 0;
}

unsigned SendPacked(void* raw, unsigned message, bool clockForm, std::uint64_t hostTime) {
    if (!raw) {
        return MMSYSERR_ERROR;
    }
    auto* handle = static_cast<OutputHandle*>(raw);
    if (handle->gone.load(std::memory_order_relaxed)) {
        return MMSYSERR_ERROR;
    }
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(message & 0xFF),
                                   static_cast<std::uint8_t>((message >> 8) & 0xFF),
                                   static_cast<std::uint8_t>((message >> 16) & 0xFF)};
    const std::size_t length = clockForm ? 1 : ShortMessageLength(bytes[0]);
    // A word whose low byte is no status (or opens system exclusive) is no
    // short message: nothing is sent.
    if (length == 0 || bytes[0] < 0x80) {
        return MMSYSERR_ERROR;
    }
    return handle->backend->SendShort(handle->port, bytes, length, hostTime) ? MMSYSERR_NOERROR
                                                                             : MMSYSERR_ERROR;
}

std::uint64_t ScheduledHostTime(std::uint64_t nanoseconds) {
    return nanoseconds + macMidiTimerStart.load(std::memory_order_relaxed);
}

void Call(InputHandle& handle, unsigned message, std::uint64_t param1, std::uint64_t param2) {
    if (handle.callback && handle.open.load(std::memory_order_relaxed)) {
        handle.callback(nullptr, message, handle.instance, param1, param2);
    }
}

void CallLong(InputHandle& handle, const std::uint8_t* bytes, std::size_t length) {
    midihdr_tag header{};
    header.lpData = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    header.dwBufferLength = static_cast<std::uint32_t>(length);
    header.dwBytesRecorded = static_cast<std::uint32_t>(length);
    Call(handle, MIM_LONGDATA, reinterpret_cast<std::uintptr_t>(&header), 0);
}

// The time stamp of a packet list: the source's own stamp while the source
// is trusted, else the arrival time. A zero stamp means "now".
std::uint64_t PacketListTime(InputHandle& handle, std::uint64_t stamp) {
    const std::uint64_t now = HostNow();
    std::uint64_t time = now;
    if (handle.trustTimestamps) {
        if (stamp == latestStampReceived.load(std::memory_order_relaxed) &&
            handle.token == latestStampPort.load(std::memory_order_relaxed)) {
            handle.trustTimestamps = false;
        }
        if (!handle.firstPacketSeen) {
            handle.firstPacketSeen = true;
            latestStampReceived.store(now, std::memory_order_relaxed);
        } else {
            latestStampReceived.store(stamp, std::memory_order_relaxed);
            if (handle.trustTimestamps && stamp != 0) {
                time = stamp;
            }
        }
    } else {
        latestStampReceived.store(stamp, std::memory_order_relaxed);
    }
    latestStampPort.store(handle.token, std::memory_order_relaxed);
    return time;
}

// Bytes that continue a system-exclusive message begun in an earlier packet,
// delivered piece by piece: up to and including its end byte, or up to a
// status byte that cuts it off. Real-time bytes between its data are no part
// of it and go out as short messages of their own. Returns how many bytes
// were taken.
std::size_t DeliverSysExContinuation(InputHandle& handle, const std::uint8_t* bytes, std::size_t length,
                                     std::uint32_t milliseconds) {
    std::size_t i = 0;
    while (i < length && handle.inSysEx && handle.open.load(std::memory_order_relaxed)) {
        std::size_t end = i;
        while (end < length && bytes[end] < 0x80) {
            ++end;
        }
        if (end < length && bytes[end] == 0xF7) {
            handle.inSysEx = false;
            CallLong(handle, bytes + i, end + 1 - i);
            return end + 1;
        }
        if (end > i) {
            CallLong(handle, bytes + i, end - i);
        }
        if (end == length || bytes[end] < 0xF8) {
            handle.inSysEx = end == length;
            return end;
        }
        Call(handle, MIM_DATA, bytes[end], milliseconds);
        i = end + 1;
    }
    return i;
}

void WalkShortMessages(InputHandle& handle, const std::uint8_t* bytes, std::size_t length,
                       std::uint32_t milliseconds) {
    std::size_t i = 0;
    while (i < length && handle.open.load(std::memory_order_relaxed)) {
        const std::uint8_t status = bytes[i];
        const std::size_t size = status >= 0x80 ? ShortMessageLength(status) : 0;
        if (size == 0) {
            handle.droppedBytes.fetch_add(1, std::memory_order_relaxed);
            ++i;
            continue;
        }
        if (i + size > length) {
            // Cut short by the end of the packet: nothing past it is read.
            handle.droppedBytes.fetch_add(length - i, std::memory_order_relaxed);
            return;
        }
        std::uint64_t word = status;
        if (size > 1) {
            word |= static_cast<std::uint64_t>(bytes[i + 1]) << 8;
        }
        if (size > 2) {
            word |= static_cast<std::uint64_t>(bytes[i + 2]) << 16;
        }
        Call(handle, MIM_DATA, word, milliseconds);
        i += size;
    }
}

void ParsePacketList(InputHandle& handle, std::uint64_t stamp, const MidiPacket* packets, std::size_t count) {
    const std::uint64_t time = PacketListTime(handle, stamp);
    const double conversion = conversionMachToMilliseconds.load(std::memory_order_relaxed);
    const auto elapsed = static_cast<double>(
        static_cast<std::int64_t>(time - startMidiMilliSeconds.load(std::memory_order_relaxed)));
    const auto milliseconds = static_cast<std::uint32_t>(static_cast<std::int64_t>(elapsed * conversion));
    for (std::size_t p = 0; p < count && handle.open.load(std::memory_order_relaxed); ++p) {
        const std::uint8_t* bytes = packets[p].bytes;
        const std::size_t length = bytes ? packets[p].length : 0;
        if (length == 0) {
            continue;
        }
        if (bytes[0] == 0xF0) {
            // One system-exclusive message, or the first piece of a longer one.
            handle.inSysEx = !std::memchr(bytes + 1, 0xF7, length - 1);
            CallLong(handle, bytes, length);
            continue;
        }
        const std::size_t start =
            handle.inSysEx ? DeliverSysExContinuation(handle, bytes, length, milliseconds) : 0;
        WalkShortMessages(handle, bytes + start, length - start, milliseconds);
    }
}

std::shared_ptr<InputHandle> FindInput(std::uint32_t token) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto& input : registry.inputs) {
        if (input->token == token) {
            return input;
        }
    }
    return nullptr;
}

// Copies a name into the 32-byte szPname: at most `characters` characters,
// never splitting a UTF-8 sequence, always terminated.
void AppendCut(char* out, std::size_t& used, const std::string& text, std::size_t characters) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool startsCharacter = (byte & 0xC0) != 0x80;
        if (startsCharacter) {
            std::size_t sequence = 1;
            while (i + sequence < text.size() &&
                   (static_cast<unsigned char>(text[i + sequence]) & 0xC0) == 0x80) {
                ++sequence;
            }
            if (count == characters || used + sequence > 31) {
                break;
            }
            ++count;
            std::memcpy(out + used, text.data() + i, sequence);
            used += sequence;
            i += sequence - 1;
        }
    }
    out[used] = 0;
}

// Writes the endpoint's name; false when it has neither model nor name.
bool WriteDeviceName(const MidiEndpoint& endpoint, char (&out)[32], const char* separator) {
    std::size_t used = 0;
    if (!endpoint.model.empty() && !endpoint.name.empty()) {
        AppendCut(out, used, endpoint.model, 15);
        AppendCut(out, used, separator, 1);
        AppendCut(out, used, endpoint.name, 14);
    } else if (!endpoint.model.empty()) {
        AppendCut(out, used, endpoint.model, 31);
    } else if (!endpoint.name.empty()) {
        AppendCut(out, used, endpoint.name, 31);
    } else {
        return false;
    }
    return true;
}

} // namespace

void SetMidiBackend(std::shared_ptr<MidiBackend> backend) {
    Registry& registry = TheRegistry();
    std::shared_ptr<MidiBackend> previous;
    {
        std::lock_guard lock(registry.mutex);
        previous = std::exchange(registry.backend, std::move(backend));
    }
    // Released outside the lock: its receive thread may be delivering.
    previous.reset();
}

MidiBackend& CurrentMidiBackend() {
    return *Backend();
}

void SetHostClock(HostClock clock) {
    hostClock.store(clock);
}

std::uint64_t HostNow() {
    HostClock clock = hostClock.load(std::memory_order_relaxed);
    return clock ? clock() : static_cast<std::uint64_t>(Quendra::MultimediaTimers::MonotonicClock().Now());
}

void DeliverInput(std::uint32_t token, std::uint64_t hostStamp, const MidiPacket* packets,
                  std::size_t count) {
    std::shared_ptr<InputHandle> handle = FindInput(token);
    if (!handle) {
        return;
    }
    std::lock_guard lock(handle->delivery);
    if (!handle->open.load(std::memory_order_relaxed)) {
        return;
    }
    handle->deliveringThread.store(std::this_thread::get_id());
    ParsePacketList(*handle, hostStamp, packets, count);
    handle->deliveringThread.store(std::thread::id{});
}

void EndpointVanished(std::uint64_t endpointId) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (const auto& input : registry.inputs) {
        if (input->source == endpointId) {
            input->gone.store(true);
        }
    }
    for (const auto& output : registry.outputs) {
        if (output->destination == endpointId) {
            output->gone.store(true);
        }
    }
}

void SourcesChanged(int reason) {
    if (!devicesChangedProc.load()) {
        return;
    }
    auto notify = [reason] {
        if (void (*proc)(int, bool) = devicesChangedProc.load()) {
            proc(reason, true);
        }
    };
    // The procedure refreshes dialogs and reconnects devices: it belongs on
    // the main thread once there is a main run loop.
    if (!PerformOnMainRunLoop(notify)) {
        notify();
    }
}

} // namespace Quendra::MidiDevices

using namespace Quendra::MidiDevices;

unsigned midiInGetNumDevs() {
    std::shared_ptr<MidiBackend> backend = Backend();
    return backend->OpenClient() ? static_cast<unsigned>(backend->Sources().size()) : 0;
}

unsigned midiOutGetNumDevs() {
    std::shared_ptr<MidiBackend> backend = Backend();
    return backend->OpenClient() ? static_cast<unsigned>(backend->Destinations().size()) : 0;
}

unsigned midiInGetDevCaps(unsigned device, midiincaps_tag* caps, unsigned size) {
    std::shared_ptr<MidiBackend> backend = Backend();
    if (!caps || !backend->OpenClient()) {
        return MMSYSERR_ERROR;
    }
    const std::vector<MidiEndpoint> sources = backend->Sources();
    if (device >= sources.size()) {
        return MMSYSERR_ERROR;
    }
    return WriteDeviceName(sources[device], caps->szPname, "-") ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

unsigned midiOutGetDevCaps(unsigned device, midioutcaps_tag* caps, unsigned size) {
    std::shared_ptr<MidiBackend> backend = Backend();
    if (!caps || !backend->OpenClient()) {
        return MMSYSERR_ERROR;
    }
    const std::vector<MidiEndpoint> destinations = backend->Destinations();
    if (device >= destinations.size()) {
        return MMSYSERR_ERROR;
    }
    return WriteDeviceName(destinations[device], caps->szPname, " ") ? MMSYSERR_NOERROR : MMSYSERR_ERROR;
}

unsigned midiOutOpen(void** result, unsigned device, std::uint64_t, std::uint64_t, unsigned) {
    if (!result) {
        return MMSYSERR_ERROR;
    }
    *result = nullptr;
    std::shared_ptr<MidiBackend> backend = Backend();
    // The client is made here too: an output must open even when no input
    // or device-change notice asked for it first.
    if (!backend->OpenClient()) {
        return MMSYSERR_ERROR;
    }
    const std::vector<MidiEndpoint> destinations = backend->Destinations();
    if (device >= destinations.size()) {
        return MMSYSERR_ERROR;
    }
    auto handle = std::make_shared<OutputHandle>();
    handle->backend = backend;
    handle->destination = destinations[device].id;
    handle->port = backend->OpenOutput(handle->destination);
    if (handle->port < 0) {
        return MMSYSERR_ERROR;
    }
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    registry.outputs.push_back(handle);
    *result = handle.get();
    return MMSYSERR_NOERROR;
}

unsigned midiOutClose(void* raw) {
    if (!raw) {
        return MMSYSERR_ERROR;
    }
    std::shared_ptr<OutputHandle> handle;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        handle = TakeHandle(registry.outputs, raw);
    }
    if (!handle) {
        return MMSYSERR_ERROR;
    }
    TheSysExSender().Forget(handle.get());
    handle->backend->CloseOutput(handle->port);
    return MMSYSERR_NOERROR;
}

unsigned midiOutReset(void*) {
    return MMSYSERR_NOERROR;
}

unsigned midiOutPrepareHeader(void*, midihdr_tag*, unsigned) {
    return MMSYSERR_NOERROR;
}

unsigned midiOutUnprepareHeader(void*, midihdr_tag*, unsigned) {
    return MMSYSERR_NOERROR;
}

unsigned midiOutShortMsg(void* handle, unsigned message) {
    return SendPacked(handle, message, false, 0);
}

unsigned midiOutShortMsgMidiClock(void* handle, unsigned message) {
    return SendPacked(handle, message, true, 0);
}

unsigned midiOutShortMsgTimestamp(void* handle, unsigned message, std::uint64_t nanoseconds) {
    return SendPacked(handle, message, false, ScheduledHostTime(nanoseconds));
}

unsigned midiOutShortMsgTimestampMidiClock(void* handle, unsigned message, std::uint64_t nanoseconds) {
    return SendPacked(handle, message, true, ScheduledHostTime(nanoseconds));
}

unsigned midiOutShortMsgiOS(void* handle, unsigned message) {
    return SendPacked(handle, message, false, 0);
}

unsigned midiOutShortMsgTimestampiOS(void* handle, unsigned message, std::uint64_t nanoseconds) {
    return SendPacked(handle, message, false, ScheduledHostTime(nanoseconds));
}

unsigned midiOutLongMsg(void* raw, midihdr_tag* header, unsigned) {
    if (!raw || !header) {
        return MMSYSERR_ERROR;
    }
    auto refuse = [header] {
        std::atomic_ref<std::uint32_t>(header->dwFlags).fetch_or(MHDR_DONE, std::memory_order_release);
        return MMSYSERR_ERROR;
    };
    std::shared_ptr<OutputHandle> handle;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        for (const auto& output : registry.outputs) {
            if (output.get() == raw) {
                handle = output;
            }
        }
    }
    if (!handle || handle->gone.load() || (!header->lpData && header->dwBufferLength > 0)) {
        return refuse();
    }
    std::atomic_ref<std::uint32_t>(header->dwFlags).fetch_and(~MHDR_DONE, std::memory_order_relaxed);
    TheSysExSender().Queue(std::move(handle), header);
    return MMSYSERR_NOERROR;
}

unsigned midiInOpen(void** result, unsigned device, std::uint64_t callback, std::uint64_t instance,
                    unsigned) {
    if (!result) {
        return MMSYSERR_ERROR;
    }
    *result = nullptr;
    std::shared_ptr<MidiBackend> backend = Backend();
    if (!backend->OpenClient()) {
        return MMSYSERR_ERROR;
    }
    const std::vector<MidiEndpoint> sources = backend->Sources();
    if (device >= sources.size()) {
        return MMSYSERR_ERROR;
    }
    auto handle = std::make_shared<InputHandle>();
    handle->backend = backend;
    handle->source = sources[device].id;
    handle->token = nextToken.fetch_add(1);
    handle->callback = reinterpret_cast<MidiInProc>(static_cast<std::uintptr_t>(callback));
    handle->instance = instance;
    Registry& registry = TheRegistry();
    {
        // Registered first: input may arrive as soon as the port is connected.
        std::lock_guard lock(registry.mutex);
        registry.inputs.push_back(handle);
    }
    const int port = backend->OpenInput(handle->token, handle->source);
    if (port < 0) {
        std::lock_guard lock(registry.mutex);
        TakeHandle(registry.inputs, handle.get());
        return MMSYSERR_ERROR;
    }
    handle->port = port;
    *result = handle.get();
    return MMSYSERR_NOERROR;
}

unsigned midiInClose(void* raw) {
    if (!raw) {
        return MMSYSERR_ERROR;
    }
    std::shared_ptr<InputHandle> handle;
    {
        Registry& registry = TheRegistry();
        std::lock_guard lock(registry.mutex);
        handle = TakeHandle(registry.inputs, raw);
    }
    if (!handle) {
        return MMSYSERR_ERROR;
    }
    if (handle->deliveringThread.load() == std::this_thread::get_id()) {
        // Closed from its own callback: the delivery stops after this call.
        handle->open.store(false);
    } else {
        std::lock_guard lock(handle->delivery);
        handle->open.store(false);
    }
    handle->backend->CloseInput(handle->port);
    return MMSYSERR_NOERROR;
}

unsigned midiInStart(void* raw) {
    if (!raw) {
        return MMSYSERR_ERROR;
    }
    conversionMachToMilliseconds.store(1e-6);
    startMidiMilliSeconds.store(HostNow());
    return static_cast<InputHandle*>(raw)->gone.load() ? MMSYSERR_ERROR : MMSYSERR_NOERROR;
}

unsigned midiInStop(void*) {
    return MMSYSERR_NOERROR;
}

unsigned midiInReset(void*) {
    return MMSYSERR_NOERROR;
}

unsigned midiInPrepareHeader(void*, midihdr_tag*, unsigned) {
    return MMSYSERR_NOERROR;
}

unsigned midiInUnprepareHeader(void*, midihdr_tag*, unsigned) {
    return MMSYSERR_NOERROR;
}

unsigned midiInAddBuffer(void*, midihdr_tag*, unsigned) {
    return MMSYSERR_NOERROR;
}

std::uint64_t MidiInDroppedByteCount(void* raw) {
    return raw ? static_cast<InputHandle*>(raw)->droppedBytes.load() : 0;
}

void MacSetMIDITimerStart() {
    const std::uint64_t now = HostNow();
    macMidiTimerStart.store(now);
    Backend()->TimerStarted(now);
}

std::uint64_t GetMacMidiTimer() {
    return (HostNow() - macMidiTimerStart.load()) / 1'000'000u;
}

double GetConversionMachToMilliseconds() {
    return conversionMachToMilliseconds.load();
}

void SetupMIDIDevicesChangedNotification(void (*proc)(int, bool)) {
    devicesChangedProc.store(proc);
    Backend()->OpenClient();
}
