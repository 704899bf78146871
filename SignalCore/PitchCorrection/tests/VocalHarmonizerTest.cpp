#include "SignalCore/PitchCorrection/VocalHarmonizer.h"

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/EffectFactory.h"
#include "SignalCore/PitchTime/tests/PitchTestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace Quendra::DSP;
using namespace Quendra::DSP::VocalHarmonizer;
using P = VocalHarmonizerParamsDefault;

namespace {

tWAVEFORMATEX Format(int rate, int channels, int bits) {
    tWAVEFORMATEX f;
    f.wFormatTag = bits == 24 ? 1 : 3;
    f.nChannels = static_cast<std::uint16_t>(channels);
    f.nSamplesPerSec = static_cast<std::uint32_t>(rate);
    f.wBitsPerSample = static_cast<std::uint16_t>(bits);
    return f;
}

// Only `voice` sounds, centred at unity gain, with no dry signal.
void SoloVoice(VocalHarmonizerEfx& h, int voice) {
    for (int v = 0; v < kVoices; ++v) {
        h.setParamPlain_index(v == voice ? 0.0f : 1.0f, 9 + P::Bypass, v);
        h.setParamPlain_index(1.0f, 9 + P::Volume, v);
        h.setParamPlain_index(0.0f, 9 + P::VoicePan, v);
        h.setParamPlain_index(1.0f, 9 + P::Formant, v);
    }
    h.setParamPlain_index(0.0f, P::Dry, 0);
    h.setParamPlain_index(1.0f, P::Wet, 0);
}

// Runs a mono signal through the harmonizer in blocks of the given sizes
// (cycled), in float or double samples.
template <typename T>
std::vector<float> RunMono(VocalHarmonizerEfx& h, const std::vector<float>& in, int rate,
                           const std::vector<int>& blocks) {
    tWAVEFORMATEX f = Format(rate, 1, sizeof(T) * 8);
    ProcessFlags flags;
    std::vector<T> buffer(in.begin(), in.end());
    std::size_t done = 0;
    std::size_t b = 0;
    while (done < buffer.size()) {
        const int n = std::min<int>(blocks[b++ % blocks.size()], static_cast<int>(buffer.size() - done));
        T* channel = buffer.data() + done;
        h.ProcessNoninterleaved(reinterpret_cast<double**>(&channel), n, &f, flags);
        done += static_cast<std::size_t>(n);
    }
    return std::vector<float>(buffer.begin(), buffer.end());
}

QuendraMidiEvent Midi(int offset, int status, int d1, int d2) {
    QuendraMidiEvent e;
    e.deltaFrames = offset;
    e.midiData[0] = static_cast<std::uint8_t>(status);
    e.midiData[1] = static_cast<std::uint8_t>(d1);
    e.midiData[2] = static_cast<std::uint8_t>(d2);
    return e;
}

// Feeds MIDI events at offset 0 and processes `frames` frames of silence.
void SendMidi(VocalHarmonizerEfx& h, std::vector<QuendraMidiEvent> events, int frames = 1, int rate = 48000) {
    h.SetMidiEvents(events);
    std::vector<float> silence(static_cast<std::size_t>(frames), 0.0f);
    RunMono<float>(h, silence, rate, {frames});
}

} // namespace

TEST(VocalHarmonizerEfx, CreatedByTheFactoryWithItsInitialVoices) {
    std::unique_ptr<QuendraEffectBase> effect = CreateBuiltinEffect(1019, "");
    ASSERT_NE(effect, nullptr);
    auto* h = dynamic_cast<VocalHarmonizerEfx*>(effect.get());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->GetName(), "Vocal Harmonizer");
    EXPECT_EQ(h->GetLatency(), 1024);
    EXPECT_TRUE(h->WantsMidiInput());
    EXPECT_EQ(h->GetParamCountReal(), 117);
    EXPECT_EQ(h->GetParamPlain(P::Scale), 49.0f);
    EXPECT_EQ(h->GetParamPlain(P::RootNote), 0.0f);
    EXPECT_EQ(h->GetParamPlain(P::VoiceIndex(0, P::Interval)), 5.0f);
    EXPECT_EQ(h->GetParamPlain(P::VoiceIndex(1, P::Interval)), 8.0f);
    EXPECT_EQ(h->countActiveVoices(), 2);
    h->setParamPlain_index(7.0f, P::SelectVoice, 0);
    h->selectFirstActiveVoice();
    EXPECT_EQ(h->GetParamPlain(P::SelectVoice), 0.0f);
}

TEST(VocalHarmonizerEfx, ParameterConversionsAndTexts) {
    VocalHarmonizerEfx h;
    h.setKey(0, -1); // the Interval range is shared: start from a seven-note scale
    struct Conversion {
        float normalised;
        int index;
        float plain;
    };
    for (const Conversion& c : {Conversion{0.5f, 3, 1.0f},
                                {0.0f, 3, 0.0f},
                                {1.0f, 3, 2.0f},
                                {0.25f, 16, 0.75f},
                                {0.75f, 16, 1.5f},
                                {0.5f, 14, 0.0f},
                                {0.75f, 14, 50.0f},
                                {0.6f, 11, 1.0f},
                                {0.4f, 11, 0.0f},
                                {0.5625f, 13, 1.0f},
                                {1.0f, 13, 8.0f}}) {
        EXPECT_FLOAT_EQ(h.normalizedToPlain(c.normalised, c.index), c.plain)
            << c.index << " " << c.normalised;
    }
    struct Text {
        int index;
        double normalised;
        std::wstring text;
    };
    for (const Text& t : {Text{3, 0.25, L"-6.0 dB"},
                          {3, 0.0, L"-Inf. dB"},
                          {3, 1.0, L"6.0 dB"},
                          {12, 0.5, L"C 4"},
                          {13, 0.5, L"Unison"},
                          {13, 0.5625, L"Unison"},
                          {13, 1.0, L"+Oct"},
                          {13, 0.0, L"-Oct"},
                          {13, 0.6875, L"+3"},
                          {17, 0.5, L"On"},
                          {17, 0.2, L"Off"},
                          {7, 45.0 / 995.0, L"50 ms"},
                          {0, 49.0 / 51.0, L"49.00"}}) {
        EXPECT_EQ(h.GetParameterFormattedText(t.index, t.normalised), t.text)
            << t.index << " " << t.normalised;
    }
    EXPECT_EQ(h.GetParamValueNormalizedFromText(9, "x"), -1.0f);
    EXPECT_NEAR(h.GetParamValueNormalizedFromText(9, "0"), 0.50025f, 1e-6f);
    EXPECT_FLOAT_EQ(h.GetParamValueNormalizedFromText(16, "150"), 0.75f);
    EXPECT_EQ(h.getParamIndexFromVoice(13, 2), 31);
    EXPECT_EQ(h.getParamIndexFromVoice(4, 7), 4);
    h.setParamPlain_index(3.0f, P::SelectVoice, 0);
    EXPECT_EQ(h.getParamIndexFromVoice(13, -1), 40);
    EXPECT_EQ(h.GetParamPlain(117), 0.0f);
    EXPECT_EQ(h.GetParam(200), 0.0f);
    EXPECT_FALSE(h.DoSetParam(117, 0.5f, false));
    std::vector<std::string> roots = h.GetParameterAvailableValues(P::RootNote);
    ASSERT_EQ(roots.size(), 12u);
    EXPECT_EQ(roots[0], "A");
    EXPECT_EQ(h.GetParameterAvailableValues(P::Scale).size(), 49u);

    // A seven-note scale to Chromatic (eleven steps in the table): the
    // range widens and the intervals scale with it.
    h.setKey(2, -1);
    EXPECT_EQ(VocalHarmonizerEfx::IntervalLimit(), 12);
    EXPECT_FLOAT_EQ(h.GetParamPlain(P::VoiceIndex(0, P::Interval)), 5.0f * 12.0f / 8.0f);
    EXPECT_EQ(h.GetParameterFormattedText(13, h.plainToNormalized(1.0f, 13)), L"+1");
    h.setKey(0, -1);
    EXPECT_EQ(VocalHarmonizerEfx::IntervalLimit(), 8);
}

TEST(VocalHarmonizerEfx, KeyDetectionFindsATriadsKey) {
    VocalHarmonizerEfx h;
    float majorRoot = -1.0f, minorRoot = -1.0f;
    bool major = false;
    h.updateNoteCounter(0, 300);
    h.updateNoteCounter(7, 300);
    EXPECT_FALSE(h.autoCalculateRootAndScale(majorRoot, minorRoot, major)) << "two classes are not enough";
    h.updateNoteCounter(4, 300);
    ASSERT_TRUE(h.autoCalculateRootAndScale(majorRoot, minorRoot, major));
    EXPECT_EQ(majorRoot, 0.0f);
    EXPECT_TRUE(major);
}

// Each voice sounds its interval in the key: the sung note's degree moved
// by the interval, at every rate and in both precisions. Grains start on
// whole samples, so an output period may come out up to about a sample and
// a half long; the bound allows for that plus a few cents.
TEST(VocalHarmonizerEfx, VoicesLandOnTheirIntervalsInTheKey) {
    struct Case {
        int scale, root;
        float interval;
        double sungHz;
        double semitones;
    };
    const Case cases[] = {
        {0, 0, 3, 220.0, 3},      // A in C major, a third up: C
        {0, 0, 5, 220.0, 7},      // a fifth up: E
        {0, 0, -3, 261.6256, -3}, // C in C major, a third down: A
        {1, 9, 3, 220.0, 3},      // A minor: A up a third is C
        {0, 2, 3, 293.6648, 4},   // D major: D up a third is F#
        {2, 0, 7, 196.0, 7},      // chromatic: semitones
        {0, 0, 8, 196.0, 12},     // the octave
    };
    for (int rate : {44100, 48000, 96000}) {
        for (const Case& c : cases) {
            for (bool dbl : {false, true}) {
                VocalHarmonizerEfx h;
                SoloVoice(h, 0);
                h.setKey(c.scale, c.root);
                h.setParamPlain_index(c.interval, 9 + P::Interval, 0);
                const std::vector<float> in = PitchTest::HarmonicTone(c.sungHz, rate, rate * 2);
                const std::vector<float> out =
                    dbl ? RunMono<double>(h, in, rate, {512}) : RunMono<float>(h, in, rate, {512});
                const double target = c.sungHz * std::pow(2.0, c.semitones / 12.0);
                const double measured = PitchTest::SpectralPeakFrequency(
                    out, rate, out.size() / 2, static_cast<std::size_t>(rate / 4), target);
                const double outputPeriod = rate / target;
                const double bound = 1200.0 * std::log2((outputPeriod + 1.5) / outputPeriod) + 5.0;
                EXPECT_NEAR(PitchTest::Cents(measured, target), 0.0, bound)
                    << rate << " Hz, scale " << c.scale << ", interval " << c.interval << ", sung "
                    << c.sungHz << (dbl ? " double" : " float");
                EXPECT_GT(PitchTest::Rms(out, out.size() / 2, out.size()), 0.05);
            }
        }
    }
}

// The harmonies measured by two independent detectors: our NSDF detector
// on the output and aubio's yin on a file of it.
TEST(VocalHarmonizerEfx, HarmoniesAgreeWithTwoDetectors) {
    const int rate = 48000;
    const std::string path = ::testing::TempDir() + "/quendra_harmonizer_voice.wav";
    for (float interval : {3.0f, 5.0f, -5.0f}) {
        VocalHarmonizerEfx h;
        SoloVoice(h, 0);
        h.setKey(0, 0);
        h.setParamPlain_index(interval, 9 + P::Interval, 0);
        const std::vector<float> out =
            RunMono<double>(h, PitchTest::HarmonicTone(196.0, rate, rate * 2), rate, {1024});
        const double semitones =
            interval == 3.0f ? 4.0 : (interval == 5.0f ? 7.0 : -7.0); // from G in C major: B, D, the C below
        const double target = 196.0 * std::pow(2.0, semitones / 12.0);
        const double bound = 1200.0 * std::log2((rate / target + 1.5) / (rate / target)) + 5.0;
        psola::NSDF_PitchDetector<double> detector;
        detector.initDetector();
        detector.setSampleRate(rate);
        for (std::size_t i = out.size() / 2; i < out.size(); ++i) {
            detector.processSample(out[i]);
        }
        EXPECT_NEAR(PitchTest::Cents(detector.getFrequency(), target), 0.0, bound) << interval;
        if (PitchTest::ToolAvailable("aubiopitch")) {
            PitchTest::WriteWav(path, std::vector<float>(out.begin() + rate, out.end()), rate);
            std::vector<double> yin = PitchTest::Column(
                PitchTest::CommandOutput("aubiopitch -i " + path + " -p yin -u Hz 2>/dev/null"), 1);
            yin.erase(yin.begin(), yin.begin() + static_cast<long>(yin.size() / 4));
            EXPECT_NEAR(PitchTest::Cents(PitchTest::Median(yin), target), 0.0, bound)
                << interval << " by aubio";
        }
    }
}

TEST(VocalHarmonizerEfx, FixedNotesAndTheSungNote) {
    const int rate = 48000;
    VocalHarmonizerEfx h;
    SoloVoice(h, 0);
    h.setKey(0, 0);
    h.setParamPlain_index(1.0f, 9 + P::FollowNote, 0);
    h.setParamPlain_index(57.0f, 9 + P::Note, 0);
    const std::vector<float> out =
        RunMono<float>(h, PitchTest::HarmonicTone(196.0, rate, rate * 2), rate, {256});
    const double measured = PitchTest::SpectralPeakFrequency(out, rate, out.size() / 2, rate / 2, 440.0);
    const double outputPeriod = rate / 440.0;
    EXPECT_NEAR(PitchTest::Cents(measured, 440.0), 0.0,
                1200.0 * std::log2((outputPeriod + 1.5) / outputPeriod) + 5.0);
    EXPECT_EQ(h.GetCurrentNote(), 55);

    VocalHarmonizerEfx a;
    RunMono<float>(a, PitchTest::HarmonicTone(440.0, rate, rate), rate, {480});
    EXPECT_EQ(a.GetCurrentNote(), 69);
    RunMono<float>(a, PitchTest::HarmonicTone(466.0, rate, rate), rate, {480});
    EXPECT_EQ(a.GetCurrentNote(), 70);
    RunMono<float>(a, std::vector<float>(static_cast<std::size_t>(rate), 0.0f), rate, {480});
    EXPECT_EQ(a.GetCurrentNote(), -1) << "silence forgets the note";
}

// Processing is per sample: any split of the same signal into blocks gives
// the same output, in both precisions.
TEST(VocalHarmonizerEfx, BlockSplitsDoNotChangeTheOutput) {
    const int rate = 44100;
    const std::vector<float> in = PitchTest::HarmonicTone(233.0, rate, rate);
    std::mt19937 random(7);
    std::vector<int> randomSplits;
    for (int i = 0; i < 64; ++i) {
        randomSplits.push_back(1 + static_cast<int>(random() % 700));
    }
    for (bool dbl : {false, true}) {
        auto run = [&](const std::vector<int>& blocks) {
            VocalHarmonizerEfx h;
            h.setParamPlain_index(40.0f, 9 + P::Delay, 1);
            return dbl ? RunMono<double>(h, in, rate, blocks) : RunMono<float>(h, in, rate, blocks);
        };
        const std::vector<float> whole = run({rate});
        EXPECT_EQ(run({1}), whole) << "single frames";
        EXPECT_EQ(run({64}), whole);
        EXPECT_EQ(run(randomSplits), whole) << "random splits";
    }
}

// One interleaved buffer gives the same frames as separate channels.
TEST(VocalHarmonizerEfx, InterleavedMatchesSeparateChannels) {
    const int rate = 48000;
    const std::vector<float> left = PitchTest::HarmonicTone(220.0, rate, rate / 2);
    const std::vector<float> right = PitchTest::HarmonicTone(330.0, rate, rate / 2);
    tWAVEFORMATEX f = Format(rate, 2, 64);
    ProcessFlags flags;
    VocalHarmonizerEfx separate;
    VocalHarmonizerEfx interleaved;
    std::vector<double> l(left.begin(), left.end()), r(right.begin(), right.end());
    std::vector<double> both;
    for (std::size_t i = 0; i < left.size(); ++i) {
        both.push_back(left[i]);
        both.push_back(right[i]);
    }
    for (std::size_t done = 0; done < left.size(); done += 400) {
        double* ch[2] = {l.data() + done, r.data() + done};
        separate.ProcessNoninterleaved(ch, 400, &f, flags);
        interleaved.ProcessLegacy(both.data() + 2 * done, 400, &f, flags);
    }
    for (std::size_t i = 0; i < left.size(); i += 31) {
        ASSERT_EQ(both[2 * i], l[i]) << i;
        ASSERT_EQ(both[2 * i + 1], r[i]) << i;
    }
}

// Stereo: a voice's pan law, the dry path left undelayed, and mute and solo
// from the editor reaching the audio.
TEST(VocalHarmonizerEfx, PanMuteAndSoloReachTheAudio) {
    const int rate = 48000;
    const std::vector<float> tone = PitchTest::HarmonicTone(220.0, rate, rate);
    auto run = [&](VocalHarmonizerEfx& h, std::vector<float>& left, std::vector<float>& right) {
        left = tone;
        right = tone;
        tWAVEFORMATEX f = Format(rate, 2, 32);
        ProcessFlags flags;
        for (std::size_t done = 0; done < tone.size(); done += 480) {
            float* ch[2] = {left.data() + done, right.data() + done};
            h.ProcessNoninterleaved(reinterpret_cast<double**>(ch), 480, &f, flags);
        }
    };
    std::vector<float> left, right;
    const std::size_t from = tone.size() / 2;

    VocalHarmonizerEfx muted;
    muted.SetVoiceMuteSolo(0, VoiceMuted);
    muted.SetVoiceMuteSolo(1, VoiceMuted);
    run(muted, left, right);
    for (std::size_t i = from; i < tone.size(); i += 97) {
        EXPECT_NEAR(left[i], tone[i], 1e-5f) << i;
        EXPECT_NEAR(right[i], tone[i], 1e-5f) << i;
    }

    VocalHarmonizerEfx soloed;
    soloed.setParamPlain_index(0.0f, 9 + P::Volume, 0);
    soloed.SetVoiceMuteSolo(0, VoiceSoloed);
    run(soloed, left, right);
    EXPECT_LT(PitchTest::Rms(left, from, tone.size()), 1e-4) << "the silent soloed voice alone";

    VocalHarmonizerEfx panned;
    SoloVoice(panned, 0);
    panned.setParamPlain_index(1.0f, 9 + P::VoicePan, 0);
    run(panned, left, right);
    EXPECT_LT(PitchTest::Rms(left, from, tone.size()), 1e-4);
    EXPECT_GT(PitchTest::Rms(right, from, tone.size()), 0.05);
}

TEST(VocalHarmonizerEfx, MidiKeysClaimVoicesWithEnvelopes) {
    VocalHarmonizerEfx h;
    h.setKey(0, 0);
    SendMidi(h, {Midi(0, 0x90, 64, 127)});
    // The lowest bypassed voice, a third above the unison key 60.
    EXPECT_EQ(h.GetParamPlain(P::VoiceIndex(2, P::Bypass)), 0.0f);
    EXPECT_EQ(h.GetParamPlain(P::VoiceIndex(2, P::Interval)), 3.0f);
    EXPECT_FLOAT_EQ(h.GetParamPlain(P::VoiceIndex(2, P::Volume)), 0.75f);
    EXPECT_EQ(h.MidiInput().voiceStates[2].load(), VoiceAttack);
    SendMidi(h, {}, 2300);
    EXPECT_EQ(h.MidiInput().voiceStates[2].load(), VoiceAttack);
    SendMidi(h, {}, 200);
    EXPECT_EQ(h.MidiInput().voiceStates[2].load(), VoiceSustain) << "50 ms at 48 kHz is 2400 frames";

    // A second key: the two sit at -1/3 and +1/3, the lower on the left.
    SendMidi(h, {Midi(0, 0x90, 67, 100)});
    EXPECT_NEAR(h.GetParamPlain(P::VoiceIndex(2, P::VoicePan)), -1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(h.GetParamPlain(P::VoiceIndex(3, P::VoicePan)), 1.0f / 3.0f, 1e-6f);

    // Pitch bend at its top tunes MIDI voices 100 cents up.
    SendMidi(h, {Midi(0, 0xE0, 127, 127)});
    EXPECT_EQ(h.GetParamPlain(P::VoiceIndex(2, P::FineTune)), 100.0f);
    EXPECT_EQ(h.GetParamPlain(P::VoiceIndex(0, P::FineTune)), 0.0f) << "hand-set voices keep theirs";

    // Sustain holds a released key; pedal up releases it.
    SendMidi(h, {Midi(0, 0xB0, 64, 127), Midi(0, 0x80, 64, 0)});
    EXPECT_EQ(h.MidiInput().voiceStates[2].load(), VoiceSustain);
    SendMidi(h, {Midi(0, 0xB0, 64, 0)});
    EXPECT_EQ(h.MidiInput().voiceStates[2].load(), VoiceRelease);
    SendMidi(h, {}, 48000 * 350 / 1000 + 10);
    EXPECT_EQ(h.MidiInput().voiceStates[2].load(), VoiceOff);
    EXPECT_EQ(h.GetParamPlain(P::VoiceIndex(2, P::Bypass)), 1.0f);

    // All notes off bypasses the rest at once.
    SendMidi(h, {Midi(0, 0xB0, 123, 0)});
    EXPECT_EQ(h.GetParamPlain(P::VoiceIndex(3, P::Bypass)), 1.0f);
    EXPECT_EQ(h.GetParamPlain(P::VoiceIndex(3, P::Formant)), 1.0f);
    EXPECT_EQ(h.countActiveVoices(), 2);
    SendMidi(h, {Midi(0, 0x80, 200, 0)});
    EXPECT_EQ(h.countActiveVoices(), 2) << "a note off above 127 is ignored";
}

TEST(VocalHarmonizerEfx, EventsApplyAtTheirFrames) {
    VocalHarmonizerEfx h;
    SendMidi(h, {Midi(5, 0x90, 60, 100)}, 4);
    EXPECT_EQ(h.GetParamPlain(P::VoiceIndex(2, P::Bypass)), 1.0f) << "offset 5 waits for the fifth frame";
    SendMidi(h, {Midi(1, 0x90, 60, 100)}, 1);
    EXPECT_EQ(h.GetParamPlain(P::VoiceIndex(2, P::Bypass)), 0.0f) << "offset 1 applies at the first frame";
}

// A key change re-counts the intervals of held keys from the new root.
TEST(VocalHarmonizerEfx, HeldKeysFollowAKeyChange) {
    VocalHarmonizerEfx h;
    h.setKey(0, 0);
    SendMidi(h, {Midi(0, 0x90, 64, 100)});
    EXPECT_EQ(h.GetParamPlain(P::VoiceIndex(2, P::Interval)), 3.0f);
    h.setKey(0, 2);
    SendMidi(h, {});
    EXPECT_EQ(h.GetParamPlain(P::VoiceIndex(2, P::Interval)), 2.0f) << "E is the second degree of D major";
}

TEST(VocalHarmonizerEfx, PolyphonyStealsTheOldestHeldKey) {
    VocalHarmonizerEfx h;
    h.MidiInput().polyphony.store(4);
    SendMidi(h, {Midi(0, 0x90, 60, 100)});
    SendMidi(h, {Midi(0, 0x90, 62, 100)});
    EXPECT_EQ(h.countActiveVoices(), 4);
    EXPECT_EQ(h.MidiKeyOfVoice(2), 60);
    EXPECT_EQ(h.MidiKeyOfVoice(3), 62);
    SendMidi(h, {Midi(0, 0x90, 65, 100)});
    EXPECT_EQ(h.MidiKeyOfVoice(2), 65) << "the oldest held key gave up its voice";
    EXPECT_EQ(h.countActiveVoices(), 4);
    // With no free voice, releasing the newest key with two others held
    // hands its voice back to the held key without one.
    h.MidiInput().polyphony.store(2);
    SendMidi(h, {Midi(0, 0x80, 65, 0)});
    EXPECT_EQ(h.MidiKeyOfVoice(2), 60);
    EXPECT_EQ(h.MidiInput().voiceStates[2].load(), VoiceAttack) << "handed over without a new attack";
}

TEST(VocalHarmonizerEfx, ChunkRoundTripsAndOlderLayoutsLoad) {
    VocalHarmonizerEfx h;
    std::vector<char> chunk;
    h.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 494u);
    const unsigned char head[12] = {0x9E, 0xC2, 0x12, 0x02, 4, 0, 0, 0, 0x75, 0, 0, 0};
    EXPECT_EQ(std::memcmp(chunk.data(), head, 12), 0);
    EXPECT_EQ(chunk[484], 60);
    EXPECT_EQ(chunk[488], 12);
    EXPECT_EQ(chunk[492], 0);
    EXPECT_EQ(chunk[493], 0);

    h.setShiftPerNote(0, 64, 0.75f, false);
    h.setShiftPerNote(1, 132 + 4, 98.0f, false);
    h.setParamPlain_index(0.25f, 9 + P::Delay, 1);
    h.GetSettingsChunk(chunk);
    ASSERT_EQ(chunk.size(), 518u);
    VocalHarmonizerEfx loaded;
    loaded.SetVoiceMuteSolo(3, VoiceSoloed);
    loaded.SetSettingsChunk(chunk);
    EXPECT_EQ(loaded.getShiftPerNoteNorm(0, 64), 0.75f);
    EXPECT_EQ(loaded.getShiftPerNoteNorm(1, 52), 98.0f);
    EXPECT_EQ(loaded.GetParamPlain(P::VoiceIndex(1, P::Delay)), 0.25f);
    EXPECT_EQ(loaded.GetVoiceMuteSolo(3), VoiceNormal);

    // Version 2: no Attack and Release Time, no rules, no MIDI settings.
    std::vector<char> v2(12 + 4 * 113);
    const std::int32_t words[3] = {VocalHarmonizerEfx::kChunkMagic, 2, 115};
    std::memcpy(v2.data(), words, 12);
    for (int k = 0; k < 113; ++k) {
        const float value = k < 7 ? 0.0f : 100.0f + static_cast<float>(k);
        std::memcpy(v2.data() + 12 + 4 * k, &value, 4);
    }
    VocalHarmonizerEfx old;
    old.setParamPlain_index(20.0f, P::AttackTime, 0);
    old.setShiftPerNote(0, 60, 0.5f, false);
    old.SetSettingsChunk(v2);
    EXPECT_EQ(old.GetParamPlain(P::AttackTime), 50.0f);
    EXPECT_EQ(old.GetParamPlain(P::ReleaseTime), 350.0f);
    EXPECT_EQ(old.GetParamPlain(9), 107.0f) << "the eighth stored value belongs to index 9";
    EXPECT_EQ(old.GetParamPlain(114), 212.0f);
    EXPECT_FALSE(old.doesRuleExist(0, 60, -1.0f));

    // The raw legacy block: 115 values and nothing else.
    std::vector<char> raw(460);
    for (int k = 0; k < 115; ++k) {
        const float value = 0.5f;
        std::memcpy(raw.data() + 4 * k, &value, 4);
    }
    VocalHarmonizerEfx legacy;
    legacy.SetSettingsChunk(raw);
    EXPECT_EQ(legacy.GetParamPlain(114), 0.5f);
    EXPECT_EQ(legacy.GetParamPlain(115), 1.0f);
    std::vector<char> stray(12, 1);
    legacy.SetSettingsChunk(stray);
    EXPECT_EQ(legacy.GetParamPlain(114), 0.5f);
}

// Automation while playing moves parameters at their sample positions,
// converted once however often the format is announced; a 24-bit format
// keeps its samples but still takes events and automation.
TEST(VocalHarmonizerEfx, AutomationAndOtherSampleDepths) {
    const int rate = 48000;
    VocalHarmonizerEfx h;
    tWAVEFORMATEX f32 = Format(rate, 1, 32);
    ProcessFlags flags;
    flags.isPlaying = true;
    std::vector<float> block(64, 0.25f);
    float* ch = block.data();
    h.ProcessNoninterleaved(reinterpret_cast<double**>(&ch), 64, &f32, flags);
    std::vector<QuendraEffectBase::ParamTimedChange> changes(1);
    changes[0].paramIndex = P::Wet;
    changes[0].value = 0.25; // a gain of 0.5
    changes[0].sampleOffset = 0;
    h.SetParametersFromInterpolatedValues(changes);
    h.CheckCookProperties(&f32, false);
    h.ProcessNoninterleaved(reinterpret_cast<double**>(&ch), 64, &f32, flags);
    EXPECT_FLOAT_EQ(h.GetParamPlain(P::Wet), 0.5f);
    EXPECT_FLOAT_EQ(h.GetParamPlain(P::Dry), 1.0f) << "parameters not automated keep their values";

    tWAVEFORMATEX f24 = Format(rate, 1, 24);
    std::vector<char> bytes(3 * 64, 0x11);
    const std::vector<char> before = bytes;
    double* raw = reinterpret_cast<double*>(bytes.data());
    std::vector<QuendraMidiEvent> events = {Midi(0, 0x90, 60, 100)};
    h.SetMidiEvents(events);
    h.ProcessNoninterleaved(&raw, 64, &f24, flags);
    EXPECT_EQ(bytes, before);
    EXPECT_EQ(h.GetParamPlain(P::VoiceIndex(2, P::Bypass)), 0.0f) << "the key still claimed a voice";
}

// Damaged chunks: every truncation of a valid chunk, and a rule count far
// beyond the data, throw instead of reading past the end; values that are
// not numbers do not reach the audio.
TEST(VocalHarmonizerEfx, DamagedChunksThrow) {
    VocalHarmonizerEfx h;
    h.setShiftPerNote(0, 64, 0.75f, false);
    std::vector<char> good;
    h.GetSettingsChunk(good);
    for (std::size_t cut : {std::size_t{2}, std::size_t{6}, std::size_t{10}, std::size_t{100},
                            std::size_t{470}, std::size_t{480}, std::size_t{495}, good.size() - 1}) {
        std::vector<char> bad(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        VocalHarmonizerEfx target;
        EXPECT_THROW(target.SetSettingsChunk(bad), QuendraException) << cut << " bytes";
    }
    std::vector<char> huge = good;
    const std::int32_t count = 0x7FFFFFFF;
    std::memcpy(huge.data() + 12 + 4 * 117, &count, 4);
    VocalHarmonizerEfx target;
    EXPECT_THROW(target.SetSettingsChunk(huge), QuendraException);
    std::vector<char> negative = good;
    const std::int32_t minus = -5;
    std::memcpy(negative.data() + 12 + 4 * 117, &minus, 4);
    EXPECT_THROW(target.SetSettingsChunk(negative), QuendraException);

    std::vector<char> nan = good;
    const float notANumber = std::nanf("");
    const float enormous = 1e30f;
    std::memcpy(nan.data() + 12 + 4 * P::VoiceIndex(0, P::Interval), &notANumber, 4);
    std::memcpy(nan.data() + 12 + 4 * P::VoiceIndex(0, P::Delay), &enormous, 4);
    VocalHarmonizerEfx odd;
    odd.SetSettingsChunk(nan);
    EXPECT_TRUE(std::isfinite(odd.GetParamPlain(P::VoiceIndex(0, P::Interval))));
    const std::vector<float> out =
        RunMono<float>(odd, PitchTest::HarmonicTone(220.0, 48000, 48000), 48000, {512});
    for (float x : out) {
        ASSERT_TRUE(std::isfinite(x));
    }
}

// Once the rate is known, nothing on the audio path allocates: audio in
// both precisions, MIDI, automation, key and rule changes.
TEST(VocalHarmonizerEfx, AudioPathDoesNotAllocate) {
    const int rate = 48000;
    VocalHarmonizerEfx h;
    for (int v = 0; v < kVoices; ++v) {
        h.setParamPlain_index(0.0f, 9 + P::Bypass, v);
    }
    const std::vector<float> tone = PitchTest::HarmonicTone(220.0, rate, 4096);
    std::vector<float> left = tone, right = tone;
    std::vector<double> dl(tone.begin(), tone.end()), dr(tone.begin(), tone.end());
    tWAVEFORMATEX f32 = Format(rate, 2, 32);
    tWAVEFORMATEX f64 = Format(rate, 2, 64);
    ProcessFlags flags;
    float* ch[2] = {left.data(), right.data()};
    double* dch[2] = {dl.data(), dr.data()};
    h.ProcessNoninterleaved(reinterpret_cast<double**>(ch), 512, &f32, flags);
    std::vector<QuendraMidiEvent> events = {Midi(3, 0x90, 64, 100), Midi(9, 0xE0, 0, 80),
                                            Midi(30, 0x80, 64, 0), Midi(40, 0xB0, 123, 0)};
    std::vector<QuendraEffectBase::ParamTimedChange> changes(2);
    changes[0].paramIndex = P::VoiceIndex(0, P::Delay);
    changes[0].value = 0.9f;
    changes[0].sampleOffset = 100;
    changes[1].paramIndex = P::Wet;
    changes[1].value = 0.3f;
    changes[1].sampleOffset = 200;
    flags.isPlaying = true;
    h.ProcessNoninterleaved(reinterpret_cast<double**>(ch), 512, &f32, flags);
    {
        Quendra::Testing::NoAllocationScope audio;
        for (int block = 0; block < 6; ++block) {
            h.SetMidiEvents(events);
            h.SetParametersFromInterpolatedValues(changes);
            h.DoSetParam(P::VoiceIndex(1, P::Delay), 0.1f * static_cast<float>(block), false);
            h.setShiftPerNote(0, 132 + 9, block % 2 ? 98.0f : 0.8f, false);
            h.SetVoiceMuteSolo(2, block % 3 == 0 ? VoiceSoloed : VoiceNormal);
            h.ProcessNoninterleaved(reinterpret_cast<double**>(ch), 512, &f32, flags);
            h.ProcessNoninterleaved(dch, 512, &f64, flags);
        }
    }
}

// The editor changes parameters, rules, mute/solo, the key and loads
// chunks while the audio thread processes (run under ThreadSanitizer).
TEST(VocalHarmonizerEfx, EditorWorksWhileAudioRuns) {
    const int rate = 48000;
    VocalHarmonizerEfx h;
    std::vector<char> chunk;
    h.GetSettingsChunk(chunk);
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        const std::vector<float> tone = PitchTest::HarmonicTone(220.0, rate, 256);
        std::vector<float> left = tone, right = tone;
        tWAVEFORMATEX f = Format(rate, 2, 32);
        ProcessFlags flags;
        std::vector<QuendraMidiEvent> events = {Midi(3, 0x90, 64, 100), Midi(100, 0x80, 64, 0)};
        for (int block = 0; !stop.load() || block < 50; ++block) {
            float* ch[2] = {left.data(), right.data()};
            if (block % 10 == 0) {
                h.SetMidiEvents(events);
            }
            h.ProcessNoninterleaved(reinterpret_cast<double**>(ch), 256, &f, flags);
            left = tone;
            right = tone;
        }
    });
    for (int i = 0; i < 200; ++i) {
        h.DoSetParam(P::VoiceIndex(i % kVoices, P::Interval), static_cast<float>(i % 17) / 16.0f, false);
        h.DoSetParam(P::Spread, static_cast<float>(i % 5) / 4.0f, false);
        h.setShiftPerNote(i % kVoices, 132 + i % 12, 0.6f, true);
        h.SetVoiceMuteSolo(i % kVoices, static_cast<VoiceMuteSoloState>(i % 3));
        h.MidiInput().polyphony.store(1 + i % 12);
        (void)h.GetParameterFormattedText(P::VoiceIndex(0, P::Interval), 0.7);
        (void)h.isUnison(0);
        if (i % 20 == 0) {
            h.setKey(i % 40 == 0 ? 1 : 0, i % 12);
        }
        if (i % 25 == 0) {
            std::vector<char> saved;
            h.GetSettingsChunk(saved);
            h.SetSettingsChunk(chunk);
        }
    }
    stop.store(true);
    audio.join();
    SUCCEED();
}
