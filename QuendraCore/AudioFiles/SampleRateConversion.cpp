#include "QuendraCore/AudioFiles/SampleRateConversion.h"

#include "QuendraCore/AudioFiles/AudioFileManager.h"
#include "QuendraCore/AudioFiles/FileWave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <random>
#include <unistd.h>

namespace Quendra::AudioFiles {

namespace {
std::mutex factoryMutex;
ResamplerFactory& Factory() {
    static ResamplerFactory factory;
    return factory;
}
} // namespace

void SetResamplerFactory(ResamplerFactory factory) {
    std::lock_guard<std::mutex> guard(factoryMutex);
    Factory() = std::move(factory);
}

namespace {

std::unique_ptr<IStreamResampler> MakeResampler(double from, double to, unsigned channels) {
    std::lock_guard<std::mutex> guard(factoryMutex);
    return Factory() ? Factory()(from, to, channels) : nullptr;
}

// Quantizes interleaved doubles into the output layout; integer formats get
// triangular dither of one step when the job asks for dither.
void Quantize(const std::vector<double>& in, const tWAVEFORMATEX& format, bool dither, std::mt19937& rng,
              std::vector<std::uint8_t>& out) {
    const unsigned width = format.nBlockAlign / format.nChannels;
    out.resize(in.size() * width);
    std::uint8_t* p = out.data();
    std::uniform_real_distribution<double> uniform(-0.5, 0.5);
    for (const double value : in) {
        if (format.wFormatTag == kWaveFormatIeeeFloat) {
            if (width == 4) {
                const float f = static_cast<float>(value);
                std::memcpy(p, &f, 4);
            } else {
                std::memcpy(p, &value, 8);
            }
        } else {
            const double scale = std::ldexp(1.0, static_cast<int>(width * 8 - 1));
            double v = value * scale + (dither ? uniform(rng) + uniform(rng) : 0.0);
            v = std::clamp(std::nearbyint(v), -scale, scale - 1.0);
            const auto s = static_cast<std::int64_t>(v);
            for (unsigned b = 0; b < width; ++b) {
                p[b] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(s) >> (8 * b));
            }
        }
        p += width;
    }
}

} // namespace

} // namespace Quendra::AudioFiles

int SamplingRateConverterBase::DoConversion::DoConvert(const char* source) {
    using namespace Quendra::AudioFiles;
    SamplingRateConverterBase& j = *job;
    WaveManager reader(source ? source : "", false);
    if (!reader.IsOpen() || reader.GetNumChannels() == 0 || reader.GetNumChannels() > 48) {
        j.ShowOpeningError(const_cast<char*>(source ? source : ""));
        return -1;
    }
    const int sourceRate = reader.GetSamplerate();
    int headerRate = j.targetRate;
    if (j.stretch) {
        j.targetRate = static_cast<std::int32_t>(sourceRate * j.stretchRatio);
        headerRate = sourceRate;
    }
    int bits = j.targetBits == -1 ? reader.GetAudioFormat().wBitsPerSample : j.targetBits;
    if (bits == 20) {
        bits = 24;
    }
    if (bits != 16 && bits != 24 && bits != 32 && bits != 64) {
        return 0;
    }
    CFileWave out;
    out.set_silent(1);
    out.wf.wFormatTag = (bits == 32 || bits == 64) ? kWaveFormatIeeeFloat : kWaveFormatPcm;
    out.wf.nChannels = reader.GetNumChannels();
    out.wf.nSamplesPerSec = static_cast<std::uint32_t>(headerRate);
    out.wf.wBitsPerSample = static_cast<std::uint16_t>(bits);
    out.wf.nBlockAlign = static_cast<std::uint16_t>(bits / 8 * out.wf.nChannels);
    out.wf.nAvgBytesPerSec = out.wf.nBlockAlign * out.wf.nSamplesPerSec;
    out.wf.sampleFormat = bits;
    if (!out.open_w(j.destination, true)) {
        j.ShowOpeningError(j.destination);
        return -1;
    }
    std::unique_ptr<IStreamResampler> resampler;
    try {
        if (sourceRate == j.targetRate) {
            throw QuendraException("No conversion needed");
        }
        resampler = MakeResampler(sourceRate, j.targetRate, out.wf.nChannels);
        if (!resampler) {
            throw QuendraException("No sample-rate converter");
        }
    } catch (const QuendraException& error) {
        // Nothing was converted: the empty destination does not stay behind.
        out.close(0);
        ::unlink(j.destination);
        j.ReportError(error);
        return 0;
    }
    j.Init();
    constexpr std::int64_t kBlock = 8192;
    const unsigned channels = out.wf.nChannels;
    const std::int64_t total = reader.GetNumFrames();
    std::vector<double> planar(static_cast<std::size_t>(kBlock) * channels);
    std::vector<double*> pointers(channels);
    for (unsigned c = 0; c < channels; ++c) {
        pointers[c] = planar.data() + c * kBlock;
    }
    std::vector<double> interleaved(static_cast<std::size_t>(kBlock) * channels);
    std::vector<double> converted;
    std::vector<std::uint8_t> bytes;
    std::mt19937 rng(1);
    const bool dither = j._sfreq_dither_info.useDither != 0 && out.wf.wFormatTag == kWaveFormatPcm;
    bool completed = true;
    bool written = true;
    for (std::int64_t start = 0; start < total && written; start += kBlock) {
        j.UpdateProgress(static_cast<float>(start) / static_cast<float>(total));
        if (!j.IsConverting()) {
            completed = false;
            break;
        }
        const std::int64_t n = std::min(kBlock, total - start);
        try {
            reader.Read(n, pointers.data(), start);
        } catch (const QuendraException& error) {
            j.ReportError(error);
            completed = false;
            break;
        }
        for (std::int64_t i = 0; i < n; ++i) {
            for (unsigned c = 0; c < channels; ++c) {
                interleaved[static_cast<std::size_t>(i * channels + c)] = pointers[c][i];
            }
        }
        converted.clear();
        resampler->Process(interleaved.data(), static_cast<std::size_t>(n), converted);
        Quantize(converted, out.wf, dither, rng, bytes);
        written = bytes.empty() ||
                  out.write(reinterpret_cast<char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                            true) == static_cast<int>(bytes.size());
    }
    if (completed && written) {
        converted.clear();
        resampler->Flush(converted);
        Quantize(converted, out.wf, dither, rng, bytes);
        written = bytes.empty() ||
                  out.write(reinterpret_cast<char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                            true) == static_cast<int>(bytes.size());
        j.UpdateProgress(1.0f);
    }
    const bool closed = out.close(0);
    return completed && written && closed ? 1 : 0;
}

int SamplingRateConverterNoUI::Convert(const char* source, const char* destinationPath, unsigned rate,
                                       int bits) {
    files.assign(1, source ? source : "");
    std::strncpy(destination, destinationPath ? destinationPath : "", sizeof destination - 1);
    targetRate = static_cast<std::int32_t>(rate);
    targetBits = bits;
    stretch = false;
    destinationFailed_ = false;
    const int result = conversion.DoConvert(source);
    // An unreadable source counts as an ordinary failure here.
    return result == -1 && !destinationFailed_ ? 0 : result;
}

void SamplingRateConverterNoUI::ShowOpeningError(char* path) {
    destinationFailed_ = path && std::strcmp(path, destination) == 0;
}
