#include "QuendraCore/AudioFiles/SampleRateConversion.h"

#include "QuendraCore/AudioFiles/AudioFileManager.h"
#include "QuendraCore/AudioFiles/FileWave.h"
#include "SignalCore/EffectFramework/FloatingPoint.h"
#include "SignalCore/PitchTime/Dither.h"
#include "SignalCore/PitchTime/SamplingFrequencyConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unistd.h>

namespace Quendra::AudioFiles {

namespace {

// The DSP library's converter behind the resampler seam, on doubles. The
// converter holds back the filter's length of output; Flush delivers it, so
// that a file of N frames becomes round(N x target / source) frames. The
// floating-point modes of the thread are put back as they were found when
// the conversion ends.
class ConverterResampler final : public IStreamResampler {
public:
    ConverterResampler(double sourceRate, double targetRate, unsigned channels)
        : channels_(channels), flushToZero_(DSP::FloatingPoint::IsFlushToZero()),
          denormalsAreZero_(DSP::FloatingPoint::IsDenormalsAreZero()),
          converter_(std::make_unique<SamplingFrequencyConverter>()) {
        converter_->InitConversion(static_cast<int>(std::lround(sourceRate)),
                                   static_cast<int>(std::lround(targetRate)));
        converter_->Init(static_cast<int>(channels));
    }
    ~ConverterResampler() override {
        DSP::FloatingPoint::SetFlushToZero(flushToZero_);
        DSP::FloatingPoint::SetDenormalsAreZero(denormalsAreZero_);
    }

    void Process(const double* in, std::size_t frames, std::vector<double>& out) override {
        constexpr std::size_t kMaxBlock = 1 << 16;
        const std::size_t up = static_cast<std::size_t>(std::max(converter_->up_factor, 1));
        const std::size_t down = static_cast<std::size_t>(std::max(converter_->down_factor, 1));
        while (frames > 0) {
            const std::size_t n = std::min(frames, kMaxBlock);
            // The block's share of the output and the filter's bursts; what
            // does not fit comes with the next call.
            const std::size_t capacity = n * up / down + SamplingFrequencyConverter::kBurstRoom;
            int written = Append(out, capacity, [&](std::uint8_t* to) {
                return converter_->sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(
                    static_cast<int>(n), reinterpret_cast<const std::uint8_t*>(in),
                    static_cast<int>(capacity), to, static_cast<int>(channels_), Stride(), Stride(), nullptr);
            });
            while (written == static_cast<int>(capacity)) {
                written = Append(out, capacity, [&](std::uint8_t* to) {
                    return converter_->sfreq_conversion_core_block<tipo_doublebit, tipo_doublebit_outd>(
                        0, nullptr, static_cast<int>(capacity), to, static_cast<int>(channels_), Stride(),
                        Stride(), nullptr);
                });
            }
            in += n * channels_;
            frames -= n;
        }
    }
    void Flush(std::vector<double>& out) override {
        constexpr std::size_t kCapacity = 1 << 14;
        while (Append(out, kCapacity, [&](std::uint8_t* to) {
                   return converter_->Flush<tipo_doublebit_outd>(
                       static_cast<int>(kCapacity), to, static_cast<int>(channels_), Stride(), nullptr);
               }) == static_cast<int>(kCapacity)) {
        }
    }

    bool Usable() const { return converter_->down_factor > 0; }

private:
    int Stride() const { return static_cast<int>(channels_ * sizeof(double)); }
    // Gives `convert` room for `capacity` frames at the end of `out` and
    // keeps the frames it reports written.
    template <typename Convert>
    int Append(std::vector<double>& out, std::size_t capacity, Convert&& convert) {
        const std::size_t start = out.size();
        out.resize(start + capacity * channels_);
        const int written = convert(reinterpret_cast<std::uint8_t*>(out.data() + start));
        out.resize(start + static_cast<std::size_t>(std::max(written, 0)) * channels_);
        return written;
    }

    unsigned channels_;
    bool flushToZero_;
    bool denormalsAreZero_;
    std::unique_ptr<SamplingFrequencyConverter> converter_;
};

std::unique_ptr<IStreamResampler> MakeConverterResampler(double sourceRate, double targetRate,
                                                         unsigned channels) {
    auto resampler = std::make_unique<ConverterResampler>(sourceRate, targetRate, channels);
    // Rates the converter refuses (a ratio beyond its range) get none.
    return resampler->Usable() ? std::move(resampler) : nullptr;
}

std::mutex factoryMutex;
ResamplerFactory& Factory() {
    static ResamplerFactory factory = MakeConverterResampler;
    return factory;
}

} // namespace

void SetResamplerFactory(ResamplerFactory factory) {
    std::lock_guard<std::mutex> guard(factoryMutex);
    Factory() = factory ? std::move(factory) : ResamplerFactory(MakeConverterResampler);
}

namespace {

std::unique_ptr<IStreamResampler> MakeResampler(double from, double to, unsigned channels) {
    std::lock_guard<std::mutex> guard(factoryMutex);
    return Factory() ? Factory()(from, to, channels) : nullptr;
}

// Writes interleaved doubles in the output layout. Integer samples go
// through each channel's dither (when it is on) and are stored as the DSP
// library's converter stores them, so that the noise shaping's record of
// what was quantised matches what is written.
void Quantize(const std::vector<double>& in, const tWAVEFORMATEX& format,
              std::vector<CDither<double>>& dithers, std::vector<std::uint8_t>& out) {
    const unsigned channels = format.nChannels;
    const unsigned width = format.nBlockAlign / channels;
    out.resize(in.size() * width);
    std::uint8_t* p = out.data();
    for (std::size_t i = 0; i < in.size(); ++i, p += width) {
        double value = in[i];
        if (format.wFormatTag == kWaveFormatIeeeFloat) {
            if (width == 4) {
                SfreqFormats::OutputFormat<tipo_floatbit_outd>::Write(p, value);
            } else {
                SfreqFormats::OutputFormat<tipo_doublebit_outd>::Write(p, value);
            }
            continue;
        }
        dithers[i % channels].process64(&value);
        if (width == 2) {
            SfreqFormats::OutputFormat<tipo_16bit_outd>::Write(p, value);
        } else {
            SfreqFormats::OutputFormat<tipo_24bit_outd>::Write(p, value);
        }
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
    // One dither per channel, for integer output only; the depth in bits is
    // the noise's amplitude in steps of the output.
    std::vector<CDither<double>> dithers(channels);
    const sfreq_dither_settings& settings = j._sfreq_dither_info;
    const bool integerOutput = out.wf.wFormatTag == kWaveFormatPcm;
    for (CDither<double>& dither : dithers) {
        dither.SetSeed(static_cast<std::uint32_t>(&dither - dithers.data()) + 1);
        dither.init(headerRate, integerOutput ? settings.useDither : 0, settings.noiseShaping,
                    settings.depthBits, bits);
    }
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
        Quantize(converted, out.wf, dithers, bytes);
        written = bytes.empty() ||
                  out.write(reinterpret_cast<char*>(bytes.data()), static_cast<unsigned>(bytes.size()),
                            true) == static_cast<int>(bytes.size());
    }
    if (completed && written) {
        converted.clear();
        resampler->Flush(converted);
        Quantize(converted, out.wf, dithers, bytes);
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
