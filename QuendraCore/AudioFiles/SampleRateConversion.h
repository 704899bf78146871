#pragma once

// Converting audio files to another sample rate or sample format. The
// resampling itself belongs to the DSP library: its sampling-frequency
// converter is the default behind IStreamResampler, and SetResamplerFactory
// can put another in its place (tests, a better converter). A factory that
// makes nothing fails the conversion with "No sample-rate converter".

#include "Bedrock/FrameworkBase/QuendraException.h"
#include "Bedrock/FrameworkBase/Win32Types.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Quendra::AudioFiles {

// Streams interleaved double samples from one rate to another.
class IStreamResampler {
public:
    virtual ~IStreamResampler() = default;
    // Appends the output for `frames` input frames to `out`.
    virtual void Process(const double* in, std::size_t frames, std::vector<double>& out) = 0;
    // Appends what is left at the end of the stream.
    virtual void Flush(std::vector<double>& out) = 0;
};

using ResamplerFactory =
    std::function<std::unique_ptr<IStreamResampler>(double sourceRate, double targetRate, unsigned channels)>;
// Installs the factory of resamplers; null puts the DSP library's back.
void SetResamplerFactory(ResamplerFactory factory);

} // namespace Quendra::AudioFiles

// Dither settings of a conversion.
struct sfreq_dither_settings {
    std::int32_t useDither = 0;
    float depthBits = 0.0f;
    std::int32_t noiseShaping = 0;
};

// A conversion job; the studio's dialogs derive from it.
class SamplingRateConverterBase {
public:
    struct DoConversion {
        SamplingRateConverterBase* job = nullptr;
        // Converts one file for the job: 1 when completed, 0 when stopped,
        // refused or not needed, -1 when a file cannot be opened or created.
        int DoConvert(const char* source);
    };

    SamplingRateConverterBase() { conversion.job = this; }
    virtual ~SamplingRateConverterBase() = default;
    virtual void UpdateProgress(float fraction) = 0;
    virtual void Init() = 0;
    virtual int IsConverting() = 0;
    virtual HWND GetHWND() = 0;
    virtual void ShowOpeningError(char* path) = 0;
    virtual void ReportError(QuendraException error) = 0;

    sfreq_dither_settings _sfreq_dither_info{};
    std::vector<std::string> files;
    bool stretch = false;
    char destination[520] = {};
    std::int32_t targetRate = 44100;
    std::int32_t targetBits = -1; // -1 keeps the source's
    double stretchRatio = 1.0;
    DoConversion conversion;
};

// The converter without progress display or error messages.
class SamplingRateConverterNoUI : public SamplingRateConverterBase {
public:
    // Writes a WAV copy of `source` at `rate` (bits -1 keeps the sample
    // format): 1 on success, -1 when the destination cannot be written, 0 for
    // other failures (among them "No conversion needed").
    int Convert(const char* source, const char* destination, unsigned rate, int bits);

    void UpdateProgress(float) override {}
    void Init() override {}
    int IsConverting() override { return 1; }
    HWND GetHWND() override { return nullptr; }
    // Shows nothing; only notes whether the destination was the failing file.
    void ShowOpeningError(char* path) override;
    void ReportError(QuendraException) override {}

private:
    bool destinationFailed_ = false;
};
