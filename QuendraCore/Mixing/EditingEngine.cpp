#include "QuendraCore/Mixing/EditingEngine.h"

#include "Bedrock/FrameworkBase/PathUtils.h"
#include "Bedrock/FrameworkBase/QuendraException.h"
#include "QuendraCore/AudioFiles/FileWave.h"
#include "QuendraCore/EngineInterfaces/EngineInterfaces.h"
#include "QuendraCore/SongModel/Channel.h"
#include "QuendraCore/SongModel/ChannelManager.h"
#include "QuendraCore/TrackContent/Takes.h"
#include "QuendraCore/TrackContent/TrackItemComposite.h"

#include <set>
#include <unistd.h>
#include <vector>

namespace Quendra::EditingEngine {

namespace {
int EngineRate() {
    auto* properties = engine::GetEngineProperties();
    return properties != nullptr ? properties->GetGlobalSamplingFrequency() : 44100;
}
} // namespace

bool DoSpliceAtPoint(int index, TimeUnit time, TrackItemComposite* container, bool fade, bool half,
                     bool keep) {
    if (container == nullptr) {
        return false;
    }
    TrackItem* item = container->GetItem(index);
    if (item == nullptr) {
        return false;
    }
    const TimeUnitSpan span = item->GetSpanWithSpeed();
    if (!(span.start < time && time < span.end)) {
        return false;
    }
    const double speed = item->GetSpeed();
    const TimeUnit firstSource = static_cast<TimeUnit>(static_cast<double>(time - span.start) * speed);
    const TimeUnit totalSource = item->GetLength();
    TrackItem* second = item->CloneChangeUniqueId();
    second->SetSpeedLengthRemainder(0);
    second->SetOffset(time);
    second->SetIndent(item->GetIndent() + firstSource);
    second->SetLength(totalSource - firstSource, false);
    item->SetSpeedLengthRemainder(0);
    item->SetLength(firstSource, false);
    TrackItemPart* left = item->GetWavefile();
    TrackItemPart* right = second->GetWavefile();
    if (left != nullptr && right != nullptr) {
        const ChannelPart none;
        // The first half keeps the fade-in, the second the fade-out.
        left->SetFadeOut(0, none, false);
        right->SetFadeIn(0, none, false);
        if (fade) {
            const TimeUnit cut = static_cast<TimeUnit>(EngineRate()) * 2 / 1000;
            left->SetFadeOut(cut, none, false);
            right->SetFadeIn(cut, none, false);
        }
    }
    if (!keep) {
        (half ? item : second)->SetSelected(false);
    }
    container->AddItem(second, index + 1);
    return true;
}

void DoTrim(const std::string& fileName, std::string& newName, TimeUnit indent, TimeUnit length) {
    CFileWave source(1, fileName, CFileWave::kOpenRead);
    if (!source.IsOpen() || source.HasError() || source.wf.nBlockAlign == 0) {
        throw QuendraException("Error opening file");
    }
    const TimeUnit available = source.GetLengthSamples();
    if (indent < 0 || indent > available) {
        throw QuendraException("Error reading data");
    }
    if (length < 0 || length > available - indent) {
        length = available - indent;
    }
    // "<name>_trim<n>.wav" with the first free n from 1 to 999.
    std::string target;
    for (int n = 1; n <= 999 && target.empty(); ++n) {
        const std::string candidate =
            FileNames::RemoveExtension(fileName) + "_trim" + std::to_string(n) + ".wav";
        if (::access(candidate.c_str(), F_OK) != 0) {
            target = candidate;
        }
    }
    if (target.empty()) {
        throw QuendraException("Error writing data");
    }
    CFileWave copy;
    copy.set_silent(1);
    copy.wf = source.wf;
    if (!copy.open_w(target.c_str())) {
        throw QuendraException("Error writing data");
    }
    const unsigned frameBytes = source.wf.nBlockAlign;
    std::vector<char> buffer(static_cast<std::size_t>(frameBytes) * 16384);
    source.set_position_sample(indent);
    TimeUnit left = length;
    while (left > 0) {
        const TimeUnit frames = std::min<TimeUnit>(left, 16384);
        const unsigned bytes = static_cast<unsigned>(frames) * frameBytes;
        const int got = source.read(buffer.data(), bytes);
        if (got <= 0) {
            break;
        }
        if (copy.write(buffer.data(), static_cast<unsigned>(got), true) != got) {
            copy.close(1);
            throw QuendraException("Error writing data");
        }
        left -= got / static_cast<int>(frameBytes);
    }
    if (!copy.close(1)) {
        throw QuendraException("Error writing data");
    }
    newName = target;
}

int GetNewGroupId(ChannelManager* manager) {
    static int counter = 0;
    std::set<int> used;
    for (StripeMode mode = 0; manager != nullptr && mode <= 3; ++mode) {
        if (ChannelManager::ChannelList* list = manager->GetList(mode)) {
            for (Channel* channel : *list) {
                VisitChannelSelectableParts(
                    channel, [&used](TrackItem* item, ChannelPart) { used.insert(item->GetGroupId()); });
            }
        }
    }
    do {
        ++counter;
    } while (used.count(counter) != 0);
    return counter;
}

} // namespace Quendra::EditingEngine

void VisitChannelSelectableParts(Channel* channel,
                                 const std::function<void(TrackItem*, ChannelPart)>& visit) {
    if (channel == nullptr || channel->GetTakesManager() == nullptr) {
        return;
    }
    Quendra::AppLogic::TakesManager* takes = channel->GetTakesManager();
    const bool single = takes->GetNumTakes() <= 1 ||
                        (takes->GetTakeMode() & Quendra::AppLogic::TakesManager::KeepSeparate) != 0;
    auto visitTake = [&](int take) {
        TrackItemComposite* parts = takes->GetParts(take);
        for (int i = 0; parts != nullptr && i < parts->GetItemCount(); ++i) {
            if (TrackItem* item = parts->GetItem(i)) {
                ChannelPart address;
                address.part = i;
                address.channel = channel->GetID();
                address.lane = take;
                visit(item, address);
            }
        }
    };
    if (single) {
        visitTake(takes->GetCurrentTake());
        return;
    }
    for (int take = 0; take < takes->GetNumTakes(); ++take) {
        visitTake(take);
    }
}
