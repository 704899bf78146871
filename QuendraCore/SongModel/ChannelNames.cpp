#include "QuendraCore/SongModel/ChannelNames.h"

#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/PluginCore/PluginChain.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/SongModel/ChannelPan.h"
#include "QuendraCore/SongModel/GroupChannels.h"
#include "QuendraCore/SongModel/Song.h"

#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

std::string Localized(int id) {
    auto* facade = Quendra::engine::GetRefactoringFacade();
    return facade ? facade->GetResourceString(id) : std::string();
}

// Formats into the 512-byte detail buffer the names are built in.
template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, args...);
    return buffer;
}

std::string Cut(const std::string& text) {
    return text.substr(0, 511);
}

struct Wording {
    const char* rewire;
    const char* instrument;
    const char* group;
    const char* track;
};
constexpr Wording kFull{"ReWire", "Instrument", "Group ", "Track"};
constexpr Wording kCompact{"[ReWire]", "[Synth]", "[Grp]", ""};

std::string InstrumentDisplayName(Channel* channel) {
    Channel* owner = channel;
    if (channel->IsInstrumentChild(true)) {
        if (Channel* parent = channel->GetInstrumentParent()) {
            owner = parent;
        }
    }
    std::string name;
    if (PluginsDataBase* chain = owner->Plugins(); chain != nullptr && chain->GetNumPlugins() > 0) {
        if (PluginInstance* first = chain->GetPluginByOrder(0)) {
            name = first->GetDisplayName();
        }
    }
    if (!channel->GetName().empty()) {
        name = channel->GetName();
    }
    return name;
}

} // namespace

void ChannelName::GetChannelName(Channel* channel, bool compact, std::string& label, std::string& detail) {
    label.clear();
    detail.clear();
    if (channel == nullptr) {
        return;
    }
    const Wording& words = compact ? kCompact : kFull;
    const StripeID id = channel->GetID();
    const int index = id.GetIndex();
    ChannelManager* manager = channel->GetChannelManager();
    auto* properties = Quendra::engine::GetEngineProperties();

    if (id.GetMode() == StripeModes::Masters) {
        const int outputs = properties ? properties->GetNumSchedePlay() : 1;
        if (outputs < 2) {
            label = Localized(1870);
            return;
        }
        label = compact ? Localized(1870) : Format(Localized(1867).c_str(), index + 1);
        detail = properties->GetOutputAudioDeviceName(index);
        return;
    }
    const StripeIDType type = channel->GetIDType();
    if (manager != nullptr && id.GetMode() == StripeModes::Groups &&
        (type.IsGroup() || type.IsInstrument() || type.IsRewire())) {
        const std::string name = type.IsInstrument() ? InstrumentDisplayName(channel) : channel->GetName();
        const int k = Quendra::group_and_vsti_static(manager, index);
        if (k >= 1) {
            Channel* main = manager->GetChannel(StripeModes::Groups, std::max(0, index - k + 1));
            label = (main != nullptr && main->IsReWire()) ? words.rewire : words.instrument;
            const int order = Quendra::instrument_only_order(manager, index) + 1;
            if (k == 1) {
                if (compact) {
                    detail = Cut(name);
                } else {
                    detail = std::to_string(order);
                    if (!channel->IsReWire()) {
                        label = "Instrument ch.";
                    }
                }
            } else {
                detail = compact ? Format("%s-%d", Cut(name).c_str(), k) : Format("%d - %d", order, k);
            }
            return;
        }
        label = words.group;
        detail = (compact && !name.empty()) ? Cut(name)
                                            : std::to_string(Quendra::group_only_order(manager, index) + 1);
        return;
    }
    if (id.GetMode() == StripeModes::Aux && channel->GetName().empty()) {
        label = Format("Aux %d", index + 1);
        return;
    }
    label = words.track;
    detail = compact ? Cut(channel->GetName()) : std::to_string(index + 1);
}

std::string ChannelName::GetChannelName(Channel* channel, ChannelNameMode mode) {
    if (channel == nullptr) {
        return {};
    }
    if (mode == FullWithOwnName) {
        const std::string full = GetChannelName(channel, Full);
        const std::string& own = channel->GetName();
        return (!own.empty() && own != full) ? full + " (" + own + ")" : full;
    }
    std::string label;
    std::string detail;
    GetChannelName(channel, mode == Compact, label, detail);
    if ((mode == Compact && !detail.empty()) || label.empty()) {
        return detail;
    }
    if (detail.empty()) {
        return label;
    }
    return label + " " + detail;
}

std::string ChannelName::GetChannelName(ChannelManager* manager, StripeID id, ChannelNameMode mode) {
    return manager ? GetChannelName(manager->GetChannel(id), mode) : std::string();
}

std::string ChannelName::GetChannelName(ChannelManager* manager, StripeID id, bool compact) {
    return GetChannelName(manager, id, compact ? Compact : Full);
}

std::string ChannelName::GetChannelName(ChannelManager* manager, StripeID id) {
    return GetChannelName(manager, id, Full);
}

std::string ChannelName::GetUnnamedTrackLabel(Channel* channel) {
    if (channel == nullptr) {
        return {};
    }
    std::string label = channel->GetInstrumentIconCustom();
    if (label.empty()) {
        label = Localized(channel->IsMIDI() ? 887 : 886);
    }
    if (!label.empty()) {
        label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    }
    return label;
}

// ------------------------------------------------------------- colours

std::vector<std::uint32_t> GetDefaultColorList() {
    static const std::vector<std::uint32_t> palette = {
        0xFF369D9F, 0xFF4A9FCC, 0xFF5A7CBE, 0xFF6B7DE6, 0xFF8976F3, 0xFFA263C4, 0xFFCB63B3,
        0xFFC05F82, 0xFFDB6662, 0xFFEC8654, 0xFFC29F38, 0xFF939537, 0xFF83A441, 0xFF7ABC49,
        0xFF61B34E, 0xFF54A96A, 0xFF48BF97, 0xFF4E91F2, 0xFFABABAB,
    };
    return palette;
}

unsigned ChannelColor::GetColorNoDefault(const Channel& channel) {
    const unsigned colour = channel.GetColor();
    return (colour == kDefaultWave || colour == kDefaultMidi || colour == kDefaultStepSeq) ? 0xBBBBBB
                                                                                           : colour;
}

namespace {
bool Rainbow() {
    auto* properties = Quendra::engine::GetEngineProperties();
    return properties != nullptr && properties->GetRainbow();
}
unsigned ToChannelColour(std::uint32_t argb) {
    return ((argb & 0xFF) << 16) | (argb & 0xFF00) | ((argb >> 16) & 0xFF);
}
} // namespace

unsigned ChannelColor::GetNewWaveColor(Song* song) {
    return Rainbow() ? GetNewColor(song) : kDefaultWave;
}

unsigned ChannelColor::GetNewMidiColor(Song* song, bool stepSequencer) {
    if (Rainbow()) {
        return GetNewColor(song);
    }
    return stepSequencer ? kDefaultStepSeq : kDefaultMidi;
}

unsigned ChannelColor::GetNewColor(Song* song) {
    const std::vector<std::uint32_t> palette = GetDefaultColorList();
    ChannelManager* manager = song->GetChannelManager();
    const int tracks = static_cast<int>(manager->ChannelCount(StripeModes::Tracks));
    std::vector<int> lastUse(palette.size(), 0);
    for (std::size_t p = 0; p < palette.size(); ++p) {
        const unsigned colour = ToChannelColour(palette[p]);
        int last = -1;
        for (int t = tracks - 1; t >= 0; --t) {
            Channel* track = manager->GetChannel(StripeModes::Tracks, t);
            if (track != nullptr && track->GetColor() == colour) {
                last = t;
                break;
            }
        }
        if (last < 0) {
            return colour;
        }
        lastUse[p] = last;
    }
    std::size_t best = 0;
    int bound = 1000;
    for (std::size_t p = 0; p < palette.size(); ++p) {
        if (lastUse[p] < bound) {
            bound = lastUse[p];
            best = p;
        }
    }
    return ToChannelColour(palette[best]);
}

// ----------------------------------------------------------------- pan

void ChannelPan::InitOnCenter() {
    if (unlinked_) {
        panLeft_ = 0;
        panRight_ = 200;
    } else {
        panLeft_ = panRight_ = 100;
    }
}

void ChannelPan::SetPan(short pan, QuendraPanChannel channel) {
    if (channel == 0) {
        panLeft_ = pan;
    } else if (channel == 1) {
        panRight_ = pan;
    } else {
        panLeft_ = panRight_ = pan;
    }
}

double ChannelPan::GetCookedPan(int side, int value, bool useValue) const {
    if (!useValue) {
        value = (side == 1 && unlinked_) ? panRight_ : panLeft_;
    }
    return DoGetCookedPan((value - 100) / 100.0, side, law_, unlinked_ && !useValue);
}

double ChannelPan::GetCookedCrossPan(int input) const {
    if (!unlinked_) {
        return 0.0;
    }
    const int pan = input == 1 ? panRight_ : panLeft_;
    return DoGetCookedPan((pan - 100) / 100.0, input == 1 ? 0 : 1, law_, true);
}

namespace {
// The cooking of pan envelopes sits below the song model and reaches the pan
// laws through its hook, installed here when the engine library loads.
const bool panLawInstalled = (Quendra::Mixing::SetCookedPanFunction(&ChannelPan::DoGetCookedPan), true);
} // namespace

double ChannelPan::DoGetCookedPan(double x, int side, QuendraPanLaw law, bool noBoost) {
    constexpr double kQuarterPi = 0.78539816339744830962;
    if (law == QuendraPanLawInvalid) {
        law = QuendraPanLawLegacy;
    }
    if (law > QuendraPanLawDepth || law < QuendraPanLawLegacy) {
        return 1.0;
    }
    if (law == QuendraPanLawLegacy) {
        if (side == 0) {
            return x > 0 ? 1.0 - x : 1.0;
        }
        return x > 0 ? 1.0 : 1.0 + x;
    }
    auto* properties = Quendra::engine::GetEngineProperties();
    const bool boosted = properties != nullptr && properties->WantBoostedPan() && !noBoost;
    if (boosted && x == 0.0) {
        return 1.0;
    }
    if (law == QuendraPanLawLinear) {
        const double g = boosted ? 1.9952623149688795 : 1.0;
        return side == 0 ? g * (1.0 - (x + 1.0) / 2.0) : g * (x + 1.0) / 2.0;
    }
    if (side != 0 && side != 1) {
        return 1.0;
    }
    double exponent = 1.0;
    double g = 1.0;
    if (law == QuendraPanLawConstantPower) {
        g = boosted ? 1.4125375446227544 : 1.0;
    } else {
        const double depth = properties ? properties->GetGlobalPanDepth() : 3.0;
        exponent = depth / 3.0;
        g = boosted ? (depth <= -100.0 ? 0.0 : std::pow(10.0, depth / 20.0)) : 1.0;
    }
    if (side == 0) {
        if (x == 1.0) {
            return 0.0;
        }
        if (x == -1.0) {
            return g;
        }
        return g * std::pow(std::cos((x + 1.0) * kQuarterPi), exponent);
    }
    if (x == 1.0) {
        return g;
    }
    if (x == -1.0) {
        return 0.0;
    }
    return g * std::pow(std::sin((x + 1.0) * kQuarterPi), exponent);
}
