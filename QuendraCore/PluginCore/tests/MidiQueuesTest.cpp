// MIDI input of plug-in instances: the lock-free queue under several
// producers, per-block sorting and forwarding, all-notes-off and panics.

#include "QuendraCore/PluginCore/tests/BuiltinTestSupport.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>

using namespace plugintest;
using Quendra::DSP::QuendraMidiEvent;
using Quendra::PluginCore::BlockEventList;
using Quendra::PluginCore::MidiEventQueue;

namespace {

QuendraMidiEvent Event(int offset, std::uint8_t status = 0x90, std::uint8_t data1 = 60,
                       std::uint8_t data2 = 100) {
    QuendraMidiEvent event;
    event.deltaFrames = offset;
    event.midiData[0] = status;
    event.midiData[1] = data1;
    event.midiData[2] = data2;
    return event;
}

TEST(MidiEventQueue, SeveralProducersLoseNothingThatFitsAndKeepTheirOrder) {
    MidiEventQueue queue;
    constexpr int kProducers = 4;
    constexpr int kEach = 2000;
    std::atomic<bool> go{false};
    std::vector<std::thread> producers;
    std::atomic<int> pushed{0};
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            while (!go.load()) {
            }
            for (int i = 0; i < kEach; ++i) {
                QuendraMidiEvent event = Event(i, 0x90, static_cast<std::uint8_t>(p));
                while (!queue.Push(event)) {
                    std::this_thread::yield();
                }
                pushed.fetch_add(1);
            }
        });
    }
    go = true;
    int last[kProducers] = {-1, -1, -1, -1};
    int received = 0;
    QuendraMidiEvent event;
    while (received < kProducers * kEach) {
        if (queue.Pop(event)) {
            const int producer = event.midiData[1];
            ASSERT_LT(producer, kProducers);
            ASSERT_EQ(event.deltaFrames, last[producer] + 1) << "producer " << producer << " out of order";
            last[producer] = event.deltaFrames;
            ++received;
        }
    }
    for (auto& t : producers) {
        t.join();
    }
    EXPECT_FALSE(queue.Pop(event));
    EXPECT_EQ(queue.Size(), 0u);
}

TEST(MidiEventQueue, HoldsEightHundredEventsAndDropsTheNext) {
    MidiEventQueue queue;
    for (int i = 0; i < 800; ++i) {
        ASSERT_TRUE(queue.Push(Event(i)));
    }
    EXPECT_FALSE(queue.Push(Event(800)));
    EXPECT_EQ(queue.Dropped(), 1u);
    QuendraMidiEvent event;
    ASSERT_TRUE(queue.Pop(event));
    EXPECT_EQ(event.deltaFrames, 0);
    EXPECT_TRUE(queue.Push(Event(801)));
}

TEST(BlockEventList, SortsStablyByOffsetAtAnyLength) {
    for (int count : {0, 1, 5, 128, 129, 800}) {
        BlockEventList list;
        for (int i = 0; i < count; ++i) {
            // Offsets descending in runs, the arrival order in data 1 and 2.
            list.Add(Event((count - i) % 17, 0x90, static_cast<std::uint8_t>(i % 128),
                           static_cast<std::uint8_t>(i / 128)));
        }
        list.Sort();
        ASSERT_EQ(list.Size(), static_cast<std::size_t>(count));
        for (std::size_t i = 1; i < list.Size(); ++i) {
            ASSERT_LE(list[i - 1].deltaFrames, list[i].deltaFrames);
            if (list[i - 1].deltaFrames == list[i].deltaFrames) {
                const int a = list[i - 1].midiData[2] * 128 + list[i - 1].midiData[1];
                const int b = list[i].midiData[2] * 128 + list[i].midiData[1];
                ASSERT_LT(a, b) << "equal offsets lost their order at " << i;
            }
        }
    }
}

class MidiInstance : public testing::Test {
protected:
    InstanceRef a{PluginInstance::CreateInstance(BuiltinIdent(1001))};
    InstanceRef b{PluginInstance::CreateInstance(BuiltinIdent(1001))};
};

TEST_F(MidiInstance, ForwardedEventsComeFirstAndTheRestStaysQueued) {
    for (int i = 0; i < 300; ++i) {
        a->DoEnqueueInputMidiEvent(Event(i % 64), 1, false);
    }
    a->RegisterNumInputMidiEvents();
    a->SetOutputQueue(&b->GetInputQueue());
    for (int i = 0; i < 700; ++i) {
        b->DoEnqueueInputMidiEvent(Event(i % 64), 1, false);
    }
    a->ForwardMidiEventsToNextPlugin(b.instance);
    b->RegisterNumInputMidiEvents();
    EXPECT_EQ(b->GetSortedEvents().Size(), 800u);
    EXPECT_EQ(b->GetInputQueue().Size(), 200u);
    b->RegisterNumInputMidiEvents();
    EXPECT_EQ(b->GetSortedEvents().Size(), 200u) << "forwarded events are delivered once";
}

TEST_F(MidiInstance, NoForwardingWithoutAnOutputQueue) {
    a->DoEnqueueInputMidiEvent(Event(3), 1, false);
    a->RegisterNumInputMidiEvents();
    a->ForwardMidiEventsToNextPlugin(b.instance);
    b->RegisterNumInputMidiEvents();
    EXPECT_EQ(b->GetSortedEvents().Size(), 0u);
}

std::vector<std::tuple<int, int, int>> Drain(PluginInstance& instance) {
    std::vector<std::tuple<int, int, int>> messages;
    QuendraMidiEvent event;
    while (instance.GetInputQueue().Pop(event)) {
        messages.emplace_back(event.midiData[0], event.midiData[1], event.midiData[2]);
    }
    return messages;
}

TEST_F(MidiInstance, PanicModesSendNoteOffsThenTheirControllers) {
    const struct {
        int mode;
        std::vector<int> controllers;
    } cases[] = {{-1, {}}, {0, {64, 123}}, {10, {64, 121}}, {1, {64, 123, 120, 121}}};
    for (const auto& c : cases) {
        Drain(*a.instance);
        a->DoEnqueueInputMidiEvent(Event(0, 0x91, 60), 0, false);
        a->DoEnqueueInputMidiEvent(Event(0, 0x91, 64), 0, false);
        Drain(*a.instance);
        a->AllNotesOff(true, c.mode);
        const auto messages = Drain(*a.instance);
        ASSERT_EQ(messages.size(), 2 + 16 * c.controllers.size()) << "mode " << c.mode;
        EXPECT_EQ(messages[0], std::make_tuple(0x81, 60, 0));
        EXPECT_EQ(messages[1], std::make_tuple(0x81, 64, 0));
        std::size_t at = 2;
        for (int channel = 0; channel < 16; ++channel) {
            for (int controller : c.controllers) {
                EXPECT_EQ(messages[at++], std::make_tuple(0xB0 | channel, controller, 0));
            }
        }
        EXPECT_TRUE(a->GetNoteOnMap().Empty());
    }
}

TEST_F(MidiInstance, AllNotesOffWithoutPanicClearsTheMapAndSendsOneControllerPerChannel) {
    a->DoEnqueueInputMidiEvent(Event(0, 0x95, 40), 0, false);
    Drain(*a.instance);
    EXPECT_TRUE(a->GetNoteOnMap().IsOn(5, 40));
    a->AllNotesOff(false, 0);
    const auto messages = Drain(*a.instance);
    ASSERT_EQ(messages.size(), 16u);
    EXPECT_EQ(messages[15], std::make_tuple(0xBF, 123, 0));
    EXPECT_TRUE(a->GetNoteOnMap().Empty());
}

TEST(MidiNoteOnMap, ProducersOnSeveralThreadsTrackTheirOwnNotes) {
    Quendra::PluginCore::MidiNoteOnMap map;
    std::vector<std::thread> threads;
    for (int channel = 0; channel < 8; ++channel) {
        threads.emplace_back([&map, channel] {
            for (int n = 0; n < 128; ++n) {
                map.NoteOn(channel, n);
                if (n % 2 != 0) {
                    map.NoteOff(channel, n);
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    int sounding = 0;
    map.TakeAll([&](int channel, int note) {
        EXPECT_LT(channel, 8);
        EXPECT_EQ(note % 2, 0);
        ++sounding;
    });
    EXPECT_EQ(sounding, 8 * 64);
    EXPECT_TRUE(map.Empty());
}

} // namespace
