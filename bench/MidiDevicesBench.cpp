// Costs of the MIDI calls and the multimedia timer thread: sending a short
// message, handing one received message to its callback, and how late the
// timer thread fires at 1 ms and 80 ms periods beside a plain
// clock_nanosleep loop on an equal thread (the yardstick).

#include <benchmark/benchmark.h>

#include "PaneShim/WindowLayer/MidiDevices/MidiAlsaBackend.h"
#include "PaneShim/WindowLayer/MidiDevices/MidiDevices.h"
#include "PaneShim/WindowLayer/MidiDevices/MidiLoopbackBackend.h"
#include "PaneShim/WindowLayer/MultimediaTimers/TimerThread.h"

#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace Quendra::MidiDevices;
using namespace Quendra::MultimediaTimers;

namespace {

// ---- MIDI ----

void BM_MidiOutShortMsgLoopback(benchmark::State& state) {
    auto loopback = std::make_shared<LoopbackMidiBackend>();
    SetMidiBackend(loopback);
    const std::uint64_t synth = loopback->AddDestination("Synth", "Out", false);
    void* out = nullptr;
    midiOutOpen(&out, 0, 0, 0, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(midiOutShortMsg(out, 0x7F3C90));
    }
    midiOutClose(out);
    state.counters["sent"] = static_cast<double>(loopback->SentCount(synth));
    SetMidiBackend(nullptr);
}
BENCHMARK(BM_MidiOutShortMsgLoopback);

// Through the sequencer to its own "Midi Through" or any writable port.
void BM_MidiOutShortMsgSequencer(benchmark::State& state) {
    SetMidiBackend(nullptr);
    void* out = nullptr;
    if (access(kAlsaSequencerDevice, R_OK | W_OK) != 0 || midiOutGetNumDevs() == 0 ||
        midiOutOpen(&out, 0, 0, 0, 0) != MMSYSERR_NOERROR) {
        state.SkipWithError("no sequencer output on this machine");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(midiOutShortMsg(out, 0x0000F8));
    }
    midiOutClose(out);
}
BENCHMARK(BM_MidiOutShortMsgSequencer);

std::atomic<std::uint64_t> delivered{0};
void CountingCallback(void*, unsigned, std::uint64_t, std::uint64_t param1, std::uint64_t) {
    delivered.fetch_add(param1 & 1, std::memory_order_relaxed);
}

// One note-on from a source to the input's callback, as the receive thread
// hands it over: lookup, time stamp, parse and call.
void BM_MidiInputToCallback(benchmark::State& state) {
    auto loopback = std::make_shared<LoopbackMidiBackend>();
    SetMidiBackend(loopback);
    const std::uint64_t keys = loopback->AddSource("Keys", "In");
    void* in = nullptr;
    midiInOpen(&in, 0, reinterpret_cast<std::uintptr_t>(&CountingCallback), 0, 0);
    midiInStart(in);
    const std::uint8_t note[3] = {0x91, 0x3C, 0x64};
    const MidiPacket packet{note, sizeof note};
    for (auto _ : state) {
        loopback->DeliverNow(keys, 0, &packet, 1);
    }
    midiInClose(in);
    state.counters["delivered"] = static_cast<double>(delivered.exchange(0));
    SetMidiBackend(nullptr);
}
BENCHMARK(BM_MidiInputToCallback);

// ---- Timer lateness ----

struct Lateness {
    std::vector<std::int64_t> samples; // nanoseconds
    void Report(benchmark::State& state) {
        if (samples.empty()) {
            return;
        }
        std::sort(samples.begin(), samples.end());
        auto at = [&](double q) {
            return static_cast<double>(samples[static_cast<std::size_t>(q * (samples.size() - 1))]) / 1000.0;
        };
        state.counters["p50_us"] = at(0.5);
        state.counters["p99_us"] = at(0.99);
        state.counters["max_us"] = static_cast<double>(samples.back()) / 1000.0;
        state.counters["ticks"] = static_cast<double>(samples.size());
    }
};

int TicksFor(std::int64_t periodMs) {
    return periodMs <= 1 ? 2000 : 25; // two seconds each
}

std::mutex latenessMutex;
Lateness* currentLateness = nullptr;
std::int64_t currentStart = 0;
std::int64_t currentPeriod = 0;
std::atomic<int> currentTicks{0};

// The due time of each firing follows the timer thread's own rule: the
// next tick after the last, or, when that has passed already, the first
// tick of the schedule after now (missed ticks are skipped).
std::int64_t nextDue = 0;

void LatenessCallback(unsigned, unsigned, std::uint64_t, std::uint64_t, std::uint64_t) {
    MonotonicClock clock;
    const std::int64_t now = clock.Now();
    std::lock_guard lock(latenessMutex);
    if (currentLateness) {
        const std::int64_t due = nextDue;
        currentLateness->samples.push_back(now - due);
        nextDue = due + currentPeriod;
        if (nextDue <= now) {
            nextDue += ((now - nextDue) / currentPeriod + 1) * currentPeriod;
        }
    }
    ++currentTicks;
}

void BM_TimerThreadLateness(benchmark::State& state) {
    const std::int64_t periodMs = state.range(0);
    for (auto _ : state) {
        MonotonicClock clock;
        TimerThread timers;
        timers.Start();
        Lateness lateness;
        lateness.samples.reserve(static_cast<std::size_t>(TicksFor(periodMs)) + 8);
        {
            std::lock_guard lock(latenessMutex);
            currentLateness = &lateness;
            currentPeriod = periodMs * 1'000'000;
            currentTicks = 0;
            currentStart = clock.Now();
            nextDue = currentStart + currentPeriod;
        }
        const std::uint64_t handle = timers.Set(static_cast<unsigned>(periodMs), LatenessCallback, 0, true);
        while (currentTicks.load() < TicksFor(periodMs)) {
            usleep(1000);
        }
        timers.Kill(handle);
        {
            std::lock_guard lock(latenessMutex);
            currentLateness = nullptr;
        }
        state.counters["realtime"] = timers.RealTime() ? 1 : 0;
        lateness.Report(state);
    }
}
BENCHMARK(BM_TimerThreadLateness)->Arg(1)->Arg(80)->Iterations(1)->Unit(benchmark::kMillisecond);

// The yardstick: clock_nanosleep to absolute deadlines on a thread raised
// the same way.
void BM_ClockNanosleepLateness(benchmark::State& state) {
    const std::int64_t periodMs = state.range(0);
    for (auto _ : state) {
        Lateness lateness;
        bool realTime = false;
        std::thread sleeper([&] {
            prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
            sched_param param{};
            param.sched_priority = 60;
            realTime = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
            MonotonicClock clock;
            const std::int64_t start = clock.Now();
            lateness.samples.reserve(static_cast<std::size_t>(TicksFor(periodMs)));
            for (int tick = 1; tick <= TicksFor(periodMs); ++tick) {
                const std::int64_t due = start + tick * periodMs * 1'000'000;
                timespec deadline{static_cast<time_t>(due / 1'000'000'000),
                                  static_cast<long>(due % 1'000'000'000)};
                while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
                }
                lateness.samples.push_back(clock.Now() - due);
            }
        });
        sleeper.join();
        state.counters["realtime"] = realTime ? 1 : 0;
        lateness.Report(state);
    }
}
BENCHMARK(BM_ClockNanosleepLateness)->Arg(1)->Arg(80)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
