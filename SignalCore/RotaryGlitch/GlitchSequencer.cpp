#include "SignalCore/RotaryGlitch/GlitchSequencer.h"

#include <algorithm>
#include <cmath>

namespace Quendra::DSP::Glitch {

namespace {

std::uint32_t SystemSeed() {
    std::random_device device("/dev/urandom");
    const std::uint32_t value = device() % 2147483647u;
    return value == 0 ? 1u : value;
}

} // namespace

GlitchSequencer::GlitchSequencer() : GlitchSequencer(SystemSeed()) {}

GlitchSequencer::GlitchSequencer(std::uint32_t seed) {
    Seed(seed);
    GlitchPattern first;
    first.name = "Pattern 1";
    patterns_.push_back(first);
    UpdateAudio();
    TakeNewestTable();
}

void GlitchSequencer::Seed(std::uint32_t seed) {
    random_.seed(seed % 2147483647u == 0 ? 1u : seed % 2147483647u);
}

void GlitchSequencer::UpdateAudio() {
    editCount_.fetch_add(1, std::memory_order_relaxed);
    AudioTable& t = tables_.BackOnMainThread();
    const int count = std::min(static_cast<int>(patterns_.size()), kMaxPatterns);
    for (int i = 0; i < count; ++i) {
        const GlitchPattern& p = patterns_[static_cast<std::size_t>(i)];
        const int steps = std::clamp(p.numSteps, 0, kMaxSteps);
        std::fill(std::begin(t.stepMasks[i]), std::end(t.stepMasks[i]), std::uint16_t{0});
        std::fill(&t.stepVelocities[i][0][0], &t.stepVelocities[i][0][0] + kMaxSteps * kRows,
                  std::uint8_t{0});
        for (int r = 0; r < kRows; ++r) {
            for (int k = 0; k < steps; ++k) {
                const GlitchStep& s = p.steps[r][k];
                if (s.active != 1) {
                    continue;
                }
                const int span = std::max(1, s.durationNumerator / std::max(s.durationDenominator, 1));
                const auto velocity = static_cast<std::uint8_t>(std::clamp(s.velocity, 0, 127));
                for (int l = k; l < k + span && l < steps; ++l) {
                    t.stepMasks[i][l] = static_cast<std::uint16_t>(t.stepMasks[i][l] | (1u << r));
                    t.stepVelocities[i][l][r] = velocity;
                }
            }
        }
        t.patternSteps[i] = steps;
        t.patternBeatUnits[i] = p.stepBeatUnit;
    }
    t.patternCount = count;
    tables_.PublishFromMainThread();
}

void GlitchSequencer::TakeNewestTable() {
    tables_.TakeOnAudioThread();
    audio_ = &tables_.CurrentOnAudioThread();
}

void GlitchSequencer::SetPattern(int index, const GlitchPattern& pattern) {
    if (index < 0 || index >= static_cast<int>(patterns_.size())) {
        return;
    }
    patterns_[static_cast<std::size_t>(index)] = pattern;
    UpdateAudio();
}

int GlitchSequencer::AddPattern(const GlitchPattern& pattern) {
    if (static_cast<int>(patterns_.size()) >= kMaxPatterns) {
        return -1;
    }
    patterns_.push_back(pattern);
    UpdateAudio();
    return static_cast<int>(patterns_.size()) - 1;
}

int GlitchSequencer::RemovePattern(int index) {
    const int count = static_cast<int>(patterns_.size());
    if (index < 0 || index >= count || count <= 1) {
        return -1;
    }
    int selection = std::clamp(CurrentPattern(), 0, std::max(count, 1) - 1);
    patterns_.erase(patterns_.begin() + index);
    UpdateAudio();
    if (index < selection) {
        --selection;
    }
    return std::min(selection, count - 2);
}

void GlitchSequencer::Restore(std::vector<GlitchPattern> patterns) {
    if (patterns.empty()) {
        patterns.emplace_back();
    }
    if (patterns.size() > static_cast<std::size_t>(kMaxPatterns)) {
        patterns.resize(kMaxPatterns);
    }
    for (std::size_t i = 0; i < patterns.size(); ++i) {
        if (patterns[i].name.empty()) {
            patterns[i].name = "Pattern " + std::to_string(i + 1);
        }
    }
    patterns_ = std::move(patterns);
    UpdateAudio();
}

void GlitchSequencer::RandomizePattern() {
    const int index = std::clamp(CurrentPattern(), 0, static_cast<int>(patterns_.size()) - 1);
    GlitchPattern& p = patterns_[static_cast<std::size_t>(index)];
    for (auto& row : p.steps) {
        for (auto& cell : row) {
            cell = GlitchStep{};
        }
    }
    const int steps = std::clamp(p.numSteps, 0, kMaxSteps);
    if (steps > 0) {
        std::vector<double> stepWeights(static_cast<std::size_t>(steps));
        for (int k = 0; k < steps; ++k) {
            stepWeights[static_cast<std::size_t>(k)] = k % 4 == 0 ? 4.0 : k % 4 == 2 ? 2.0 : 1.0;
        }
        std::vector<double> rowWeights(kRows, 1.0);
        rowWeights[9] = 0.3;
        const int attempts = std::max(1, steps / 4);
        const int rows = std::uniform_int_distribution<int>(6, 7)(random_);
        std::array<int, kMaxSteps> rowCount{};
        std::discrete_distribution<int> pickStep(stepWeights.begin(), stepWeights.end());
        for (int n = 0; n < rows; ++n) {
            std::discrete_distribution<int> pickRow(rowWeights.begin(), rowWeights.end());
            const int r = pickRow(random_);
            rowWeights[static_cast<std::size_t>(r)] = 0.0;
            std::array<bool, kMaxSteps> occupied{};
            const int a = std::uniform_int_distribution<int>(1, attempts)(random_);
            for (int attempt = 0; attempt < a; ++attempt) {
                const int s = pickStep(random_);
                int d = std::uniform_int_distribution<int>(1, 4)(random_);
                if (s >= steps || occupied[static_cast<std::size_t>(s)] ||
                    rowCount[static_cast<std::size_t>(s)] >= 3) {
                    continue;
                }
                for (int k = 1; k < d; ++k) {
                    const int l = s + k;
                    if (l >= steps || occupied[static_cast<std::size_t>(l)] ||
                        rowCount[static_cast<std::size_t>(l)] >= 3) {
                        d = k;
                        break;
                    }
                }
                GlitchStep& cell = p.steps[r][s];
                cell.active = 1;
                cell.durationNumerator = d;
                for (int l = s; l < s + d; ++l) {
                    occupied[static_cast<std::size_t>(l)] = true;
                    ++rowCount[static_cast<std::size_t>(l)];
                }
            }
        }
    }
    UpdateAudio();
}

int GlitchSequencer::ButtonForEffect(int row) {
    return row >= 0 && row < kRows ? kEffectButtons[row] : -1;
}

int GlitchSequencer::EffectForButton(int parameter) {
    for (int r = 0; r < kRows; ++r) {
        if (kEffectButtons[r] == parameter) {
            return r;
        }
    }
    return -1;
}

int GlitchSequencer::PositionForNote(int note) {
    return note >= 0 && note <= 127 ? note % 12 : -1;
}

double GlitchSequencer::BeginBlock(bool playing, std::int64_t position, double samplesPerBeat,
                                   double repeatLength, int playMode) {
    TakeNewestTable();
    const AudioTable& t = *audio_;
    playPattern_ = std::clamp(CurrentPattern(), 0, std::max(t.patternCount, 1) - 1);
    playing_ = playing;
    position_ = position;
    stepLength_ = std::max(1.0, samplesPerBeat * 4.0 / std::max(t.patternBeatUnits[playPattern_], 1));
    playSteps_ = std::max(t.patternSteps[playPattern_], 1);
    repeatLength_ = repeatLength;
    const double length = playSteps_ * stepLength_;
    const int mode = std::clamp(playMode, 0, 2);
    const double candidate = mode == 0   ? 0.0
                             : mode == 1 ? repeatLength - length
                                         : repeatLength / 2.0 - length;
    startOffset_ = std::max(0.0, candidate);
    return startOffset_;
}

bool GlitchSequencer::StepChanged(int frameOffset, std::uint16_t& mask) {
    int s = -1;
    const std::int64_t t = position_ + frameOffset;
    if (playing_ && t >= 0) {
        const double at = static_cast<double>(t);
        if (repeatLength_ > 0.0) {
            const double x = std::fmod(at, repeatLength_) - startOffset_;
            if (x >= 0.0) {
                const double step = std::trunc(x / stepLength_);
                s = step < playSteps_ ? static_cast<int>(step) : -1;
            }
        } else {
            s = static_cast<int>(static_cast<std::int64_t>(at / stepLength_) % playSteps_);
        }
    }
    if (s == lastStep_) {
        return false;
    }
    lastStep_ = s;
    if (s >= 0) {
        mask = audio_->stepMasks[playPattern_][s];
        std::copy_n(audio_->stepVelocities[playPattern_][s], kRows, rowVelocity_.begin());
    } else {
        mask = 0;
    }
    return true;
}

bool GlitchSequencer::PerformChanged(bool performing, int frameOffset, std::uint16_t& mask) {
    if (!performing) {
        heldRows_.store(0);
    }
    const std::uint16_t held = heldRows_.load();
    const std::int64_t now = performPosition_ + frameOffset;
    std::uint16_t bits = 0;
    bool changed = false;
    for (int r = 0; r < kRows; ++r) {
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << r);
        if ((held & bit) == 0) {
            rowStep_[static_cast<std::size_t>(r)] = -1;
            continue;
        }
        if ((previousHeldRows_ & bit) == 0) {
            rowStart_[static_cast<std::size_t>(r)] = now;
        }
        const auto elapsed = static_cast<double>(now - rowStart_[static_cast<std::size_t>(r)]);
        const int s = static_cast<int>(static_cast<std::int64_t>(elapsed / stepLength_) % playSteps_);
        if ((audio_->stepMasks[playPattern_][s] & bit) != 0) {
            bits = static_cast<std::uint16_t>(bits | bit);
            rowVelocity_[static_cast<std::size_t>(r)] = audio_->stepVelocities[playPattern_][s][r];
            changed = changed || rowStep_[static_cast<std::size_t>(r)] != s;
            rowStep_[static_cast<std::size_t>(r)] = s;
        } else {
            rowStep_[static_cast<std::size_t>(r)] = -1;
        }
    }
    previousHeldRows_ = held;
    if (changed || bits != performBits_) {
        performBits_ = bits;
        mask = bits;
        return true;
    }
    return false;
}

} // namespace Quendra::DSP::Glitch
