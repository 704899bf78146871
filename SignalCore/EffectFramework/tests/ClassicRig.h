#pragma once

// A classic effect in the fake host, fed buffers of any sample type in
// blocks; shared by the classic effects' tests.

#include "Bedrock/Realtime/tests/AllocationGuard.h"
#include "SignalCore/EffectFramework/tests/FakeBuiltinHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>
#include <vector>

namespace Quendra::Testing {

struct ClassicRig {
    FakeBuiltinHost host;
    int rate, channels, bits, maxFrames;

    // preset -2 leaves the preparation to the test (settings made before
    // the first cook take effect without gliding).
    ClassicRig(int id, int rate_, int channels_, int bits_, int maxFrames_ = 4096, int preset = -1)
        : rate(rate_), channels(channels_), bits(bits_), maxFrames(maxFrames_) {
        EXPECT_TRUE(host.InstantiateEffect(id));
        host.OnEffectInstantiation(true);
        if (preset >= 0) {
            host.Effect()->SetPreset(preset);
        }
        if (preset != kUnprepared) {
            Prepare();
        }
    }
    static constexpr int kUnprepared = -2;
    void Prepare() { host.InitProcessing(rate, channels, maxFrames, bits); }
    void Set(int publicIndex, float value) { host.SetParameter(publicIndex, value); }

    // Processes frames samples of every buffer from offset on, in one call.
    template <typename T>
    void Run(std::vector<std::vector<T>>& buffers, int offset, int frames) {
        static const std::vector<ParamTimedChange> none;
        T* pointers[8] = {};
        for (std::size_t i = 0; i < buffers.size() && i < 8; ++i) {
            pointers[i] = buffers[i].data() + offset;
        }
        host.ProcessBuffer(pointers, frames, none);
    }
    // Processes whole buffers in blocks (0: random sizes from 1 to 700).
    template <typename T>
    void RunBlocks(std::vector<std::vector<T>>& buffers, int block, std::mt19937* random = nullptr) {
        const int total = static_cast<int>(buffers[0].size());
        for (int position = 0; position < total;) {
            int n = block;
            if (block == 0) {
                n = std::uniform_int_distribution<int>(1, 700)(*random);
            }
            n = std::min({n, total - position, maxFrames});
            Run(buffers, position, n);
            position += n;
        }
    }
};

// Deterministic noise.
template <typename T>
std::vector<T> Noise(int frames, unsigned seed, double amplitude = 0.5) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> uniform(-amplitude, amplitude);
    std::vector<T> out(static_cast<std::size_t>(frames));
    for (T& v : out) {
        v = static_cast<T>(uniform(random));
    }
    return out;
}

// Stereo noise through an effect from a preset at 44.1, 48 and 96 kHz: in
// blocks of 1, 7, 512 and 4096 frames and in random splits the output is
// the same sample for sample, processing never allocates, and single
// precision stays within tolerance of double precision.
inline void ExpectBlockSizesAndPrecisionsAgree(int id, int preset, int frames, double tolerance) {
    std::mt19937 random(static_cast<unsigned>(id));
    for (int rate : {44100, 48000, 96000}) {
        const auto input = Noise<double>(frames, static_cast<unsigned>(rate));
        std::vector<std::vector<double>> reference;
        for (int block : {0, 1, 7, 512, 4096}) {
            ClassicRig rig(id, rate, 2, 64, 4096, preset);
            std::vector<std::vector<double>> buffers = {input, input};
            {
                NoAllocationScope audio;
                rig.RunBlocks(buffers, block, &random);
            }
            if (reference.empty()) {
                reference = buffers;
            } else {
                EXPECT_EQ(buffers, reference) << rate << " block " << block;
            }
        }
        ClassicRig single(id, rate, 2, 32, 4096, preset);
        std::vector<std::vector<float>> floats(2, std::vector<float>(input.begin(), input.end()));
        single.RunBlocks(floats, 512);
        for (std::size_t ch = 0; ch < 2; ++ch) {
            for (std::size_t i = 0; i < input.size(); i += 97) {
                EXPECT_NEAR(floats[ch][i], reference[ch][i], tolerance) << rate << " sample " << i;
            }
        }
    }
}

// The user interface moves parameters and picks presets on its own thread
// while the audio thread processes: nothing on the audio side may allocate,
// and (under the thread sanitiser) nothing may race.
inline void ExpectEditsWhileProcessing(int id, int bits) {
    ClassicRig rig(id, 48000, 2, bits, 256);
    std::atomic<bool> done{false};
    std::thread editor([&] {
        std::mt19937 random(static_cast<unsigned>(id));
        std::uniform_real_distribution<float> any(0.0f, 1.0f);
        auto* effect = rig.host.Effect();
        const int count = effect->GetParamCount();
        for (int i = 0; i < 300; ++i) {
            effect->SetParam(static_cast<int>(random() % static_cast<unsigned>(count)), any(random), true);
            if (i % 50 == 0 && effect->NumPresets() > 0) {
                effect->SetPreset(static_cast<int>(random() % static_cast<unsigned>(effect->NumPresets())));
            }
            std::this_thread::yield();
        }
        done = true;
    });
    std::vector<std::vector<double>> d(2, std::vector<double>(256, 0.25));
    std::vector<std::vector<float>> f(2, std::vector<float>(256, 0.25f));
    int blocks = 0;
    while (!done || blocks < 20) {
        NoAllocationScope audio;
        if (bits == 64) {
            rig.Run(d, 0, 256);
        } else {
            rig.Run(f, 0, 256);
        }
        ++blocks;
    }
    editor.join();
}

} // namespace Quendra::Testing
