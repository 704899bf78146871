#include "QuendraCore/AudioFiles/AudioFileManager.h"

#include "QuendraCore/AudioFiles/FilenameParser.h"

#include "Bedrock/FrameworkBase/QuendraException.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <unistd.h>

namespace {

std::string ExtensionOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    std::string ext = path.substr(dot + 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

struct Registry {
    std::mutex mutex;
    std::map<std::string, AudioFileManagerBase::Factory> factories;

    Registry() {
        const auto wave = [](const std::string& path, bool) -> AudioFileManagerBase* {
            auto reader = std::make_unique<WaveManager>(path, false);
            return reader->IsOpen() ? reader.release() : nullptr;
        };
        for (const char* ext :
             {"wav", "wave", "bwf", "aif", "aiff", "aifc", "afc", "flac", "fla", "sxw", "sxf"}) {
            factories[ext] = wave;
        }
    }
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

} // namespace

// ---------------------------------------------------------------- base

AudioFileManagerBase* AudioFileManagerBase::CreateCheckNull(std::string path, bool flag) {
    Factory factory;
    {
        auto& registry = TheRegistry();
        std::lock_guard<std::mutex> guard(registry.mutex);
        const auto it = registry.factories.find(ExtensionOf(path));
        if (it == registry.factories.end()) {
            return nullptr;
        }
        factory = it->second;
    }
    return factory(path, flag);
}

void AudioFileManagerBase::RegisterReader(const std::string& extension, Factory factory) {
    auto& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    std::string ext = extension;
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    registry.factories[ext] = std::move(factory);
}

void AudioFileManagerBase::UnregisterReader(const std::string& extension) {
    auto& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    registry.factories.erase(extension);
}

bool AudioFileManagerBase::HasReader(const std::string& extension) {
    auto& registry = TheRegistry();
    std::lock_guard<std::mutex> guard(registry.mutex);
    return registry.factories.count(extension) != 0;
}

namespace {

template <typename T>
std::int64_t
ReadConverted(AudioFileManagerBase& reader, std::vector<std::uint8_t>& scratch,
              const std::function<std::int64_t(std::int64_t, std::int64_t, std::uint8_t*)>& readRaw,
              std::int64_t frames, T** buffers, std::int64_t start) {
    const auto& format = reader.GetAudioFormat();
    const unsigned channels = reader.GetNumChannels();
    const auto layout = Quendra::SampleConversion::LayoutOf(format);
    if (frames <= 0) {
        return 0;
    }
    // Frames before the start or past the end of the file are silence.
    std::int64_t lead = 0;
    if (start < 0) {
        lead = std::min(frames, -start);
        for (unsigned c = 0; c < channels; ++c) {
            std::fill(buffers[c], buffers[c] + lead, T(0));
        }
    }
    const std::int64_t first = start + lead;
    const std::int64_t wanted =
        std::max<std::int64_t>(0, std::min(frames - lead, reader.GetNumFrames() - first));
    // Work in blocks so the scratch stays bounded.
    constexpr std::int64_t kBlock = 16384;
    scratch.resize(static_cast<std::size_t>(std::min(wanted, kBlock) * format.nBlockAlign));
    std::int64_t done = 0;
    while (done < wanted) {
        const std::int64_t n = std::min(kBlock, wanted - done);
        const std::int64_t got = readRaw(first + done, n, scratch.data());
        if (got <= 0) {
            break;
        }
        Quendra::SampleConversion::ToPlanar(layout, scratch.data(), static_cast<std::size_t>(got), channels,
                                            buffers, static_cast<std::size_t>(lead + done));
        done += got;
        if (got < n) {
            break;
        }
    }
    for (unsigned c = 0; c < channels; ++c) {
        std::fill(buffers[c] + lead + done, buffers[c] + frames, T(0));
    }
    return done;
}

} // namespace

std::int64_t AudioFileManagerBase::Read(std::int64_t frames, float** buffers, std::int64_t start) {
    Quendra::Sync::CAutoLock guard(lock);
    return ReadConverted<float>(
        *this, scratch,
        [this](std::int64_t s, std::int64_t n, std::uint8_t* out) { return ReadRaw(s, n, out); }, frames,
        buffers, start);
}

std::int64_t AudioFileManagerBase::Read(std::int64_t frames, double** buffers, std::int64_t start) {
    Quendra::Sync::CAutoLock guard(lock);
    return ReadConverted<double>(
        *this, scratch,
        [this](std::int64_t s, std::int64_t n, std::uint8_t* out) { return ReadRaw(s, n, out); }, frames,
        buffers, start);
}

int AudioFileManagerBase::ReadNoConversion(int frames, int startFrame) {
    Quendra::Sync::CAutoLock guard(lock);
    segmentStart = startFrame;
    cachedFrames = 0;
    if (frames <= 0 || startFrame < 0 || format.nBlockAlign == 0) {
        cache.clear();
        return 0;
    }
    const std::int64_t wanted =
        std::max<std::int64_t>(0, std::min<std::int64_t>(frames, numFrames - startFrame));
    cache.resize(static_cast<std::size_t>(wanted * format.nBlockAlign));
    cachedFrames = wanted > 0 ? std::max<std::int64_t>(0, ReadRaw(startFrame, wanted, cache.data())) : 0;
    cache.resize(static_cast<std::size_t>(cachedFrames * format.nBlockAlign));
    return static_cast<int>(cachedFrames);
}

template <typename T>
bool AudioFileManagerBase::ConvertCachedToSignal(int count, T** out, int firstFrame) {
    Quendra::Sync::CAutoLock guard(lock);
    if (firstFrame < 0 || firstFrame > cachedFrames || count < 0) {
        return false;
    }
    const std::int64_t available = std::min<std::int64_t>(count, cachedFrames - firstFrame);
    Quendra::SampleConversion::ToPlanar(Quendra::SampleConversion::LayoutOf(format),
                                        cache.data() +
                                            static_cast<std::size_t>(firstFrame) * format.nBlockAlign,
                                        static_cast<std::size_t>(available), numChannels, out, 0);
    for (unsigned c = 0; c < numChannels; ++c) {
        std::fill(out[c] + available, out[c] + count, T(0));
    }
    return true;
}

template bool AudioFileManagerBase::ConvertCachedToSignal<float>(int, float**, int);
template bool AudioFileManagerBase::ConvertCachedToSignal<double>(int, double**, int);

// ---------------------------------------------------------------- WaveManager

WaveManager::WaveManager(std::string path, bool temporary) : temporary_(temporary) {
    fileName = path;
    file_.set_silent(1);
    if (!file_.open_r(path.c_str(), 0, -1)) {
        return;
    }
    format = file_.wf;
    numFrames = file_.GetLengthSamples();
    numChannels = file_.wf.nChannels;
    sampleRate = static_cast<std::int32_t>(file_.wf.nSamplesPerSec);
    tempo = file_.GetTempo();
    key = file_.GetRootNote(false);
    if (tempo < 0.0f || key < 0) {
        QuendraAudioFilenameParser parser(path);
        if (tempo < 0.0f) {
            tempo = parser.GetBeatsPerMinute();
        }
        if (key < 0) {
            key = parser.GetKey();
        }
    }
}

WaveManager::~WaveManager() {
    file_.close(0);
    if (temporary_) {
        if (releaseCallback) {
            releaseCallback(fileName);
        } else {
            ::unlink(fileName.c_str());
        }
    }
}

std::int64_t WaveManager::ReadRaw(std::int64_t start, std::int64_t frames, std::uint8_t* out) {
    if (!file_.IsOpen() || file_.set_position_sample(start, 0) < 0) {
        return 0;
    }
    const std::int64_t align = format.nBlockAlign;
    std::int64_t done = 0;
    // read() moves at most 2 GiB at a time.
    while (done < frames) {
        const std::int64_t n = std::min<std::int64_t>(frames - done, 0x40000000 / align);
        const int got =
            file_.read(reinterpret_cast<char*>(out + done * align), static_cast<unsigned>(n * align));
        if (got < 0) {
            throw QuendraException("Error reading audio file: " + fileName);
        }
        if (got == 0) {
            break;
        }
        done += got / align;
        if (got < n * align) {
            break;
        }
    }
    return done;
}

// ---------------------------------------------------------------- MemFileManager

MemFileManager::MemFileManager(std::vector<std::vector<float>> channels, const tWAVEFORMATEX& f)
    : channels_(std::move(channels)) {
    // The samples are floats whatever the record says about the source.
    format = f;
    format.nChannels = static_cast<std::uint16_t>(channels_.size());
    format.wFormatTag = kWaveFormatIeeeFloat;
    format.wBitsPerSample = 32;
    format.nBlockAlign = static_cast<std::uint16_t>(4 * format.nChannels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = 0;
    numChannels = format.nChannels;
    sampleRate = static_cast<std::int32_t>(format.nSamplesPerSec);
    numFrames = channels_.empty() ? 0 : static_cast<std::int64_t>(channels_[0].size());
    for (const auto& channel : channels_) {
        numFrames = std::min<std::int64_t>(numFrames, static_cast<std::int64_t>(channel.size()));
    }
}

std::int64_t MemFileManager::Read(std::int64_t frames, float** buffers, std::int64_t start) {
    std::int64_t done = 0;
    for (std::size_t c = 0; c < channels_.size(); ++c) {
        for (std::int64_t i = 0; i < frames; ++i) {
            const std::int64_t at = start + i;
            buffers[c][i] = at >= 0 && at < numFrames ? channels_[c][static_cast<std::size_t>(at)] : 0.0f;
        }
    }
    done = std::max<std::int64_t>(0, std::min(frames, numFrames - std::max<std::int64_t>(start, 0)));
    return done;
}

std::int64_t MemFileManager::ReadRaw(std::int64_t start, std::int64_t frames, std::uint8_t* out) {
    const std::int64_t n = std::max<std::int64_t>(0, std::min(frames, numFrames - start));
    for (std::int64_t i = 0; i < n; ++i) {
        for (std::size_t c = 0; c < channels_.size(); ++c) {
            std::memcpy(out, &channels_[c][static_cast<std::size_t>(start + i)], 4);
            out += 4;
        }
    }
    return n;
}

bool IsLossyCompressedAudio(const std::string& path) {
    const std::string ext = ExtensionOf(path);
    return ext == "mp3" || ext == "m4a" || ext == "ogg" || ext == "wma";
}
