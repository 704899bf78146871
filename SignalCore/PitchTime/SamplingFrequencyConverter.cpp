#include "SignalCore/PitchTime/SamplingFrequencyConverter.h"

#include "SignalCore/PitchTime/FilterDesign.h"

#include <soxr.h>

#include <climits>
#include <cstddef>
#include <numeric>

namespace {

// Input frames handed to the resampler per call.
constexpr int kChunkFrames = 1024;
// Output frames taken from the resampler per call, at most.
constexpr std::int64_t kMaxOutRoom = 1 << 16;
// Silent input frames Init runs through the filter (rounded up to a multiple
// of M), so that the library's buffers have their working size before the
// first block; enough for the longest filter of the quality setting.
constexpr std::int64_t kRunInFrames = 16384;
// Ratios whose M exceeds this, or whose run-in would make more output frames
// than kMaxRunInOutput, are not run in (the run-in would take too long).
constexpr std::int64_t kMaxRunInPeriod = 65536;
constexpr std::int64_t kMaxRunInOutput = 1 << 20;
// The widest ratio either way (the library fails far beyond it).
constexpr std::int64_t kMaxRatio = 256;

bool Convertible(std::int64_t up, std::int64_t down) {
    return up > 0 && down > 0 && up <= down * kMaxRatio && down <= up * kMaxRatio;
}

// One step of the oversampling path's low-pass recurrence on one channel's
// histories (tenth order: the design always has ten poles and ten zeros).
// The sums run in two fixed partial sums each, so that the recursion's
// critical path is short; the order is fixed, so results stay deterministic
// and independent of block sizes.
constexpr int kOrder = 10;
inline double Recurrence(const filter_coeffs& f, double* x, double* y, double fed) {
    for (int i = 0; i < kOrder; ++i) {
        x[i] = x[i + 1];
    }
    x[kOrder] = fed / f.gain;
    for (int i = 0; i < kOrder; ++i) {
        y[i] = y[i + 1];
    }
    double forward[2] = {0.0, 0.0};
    double feedback[2] = {0.0, 0.0};
    for (int i = 0; i <= kOrder; ++i) {
        forward[i & 1] += f.ff_coeffs[i] * x[i];
    }
    for (int i = 0; i < kOrder; ++i) {
        feedback[i & 1] += f.fb_coeffs[i] * y[i];
    }
    const double sum = (forward[0] + forward[1]) + (feedback[0] + feedback[1]);
    y[kOrder] = sum;
    return sum;
}

} // namespace

struct SamplingFrequencyConverter::Stream {
    soxr_t resampler = nullptr;
    // Channels of the resampler.
    int channels = 0;
    // Frames of `out`.
    int outRoom = 0;
    // Output frames of the run-in still to drop before the first real one.
    std::int64_t discard = 0;
    // Flush has ended the input.
    bool ended = false;
    // Interleaved doubles to and from the resampler.
    std::unique_ptr<double[]> in;
    std::unique_ptr<double[]> out;

    // The oversampling path (no resampler): per channel a ring of
    // ringLength filtered up-sampled values and the recurrence's histories;
    // the positions are shared by all channels, absolute position = laps x
    // ringLength + position, the read position taking multiples of M.
    bool recursive = false;
    filter_coeffs filter;
    std::int32_t up = 1;
    std::int32_t down = 1;
    std::int32_t ringLength = 0;
    std::int32_t writePos = 0;
    std::int32_t readPos = 0;
    std::int32_t writeLaps = 0;
    std::int32_t readLaps = 0;
    std::unique_ptr<double[]> rings;
    std::unique_ptr<double[]> xHistory;
    std::unique_ptr<double[]> yHistory;

    ~Stream() {
        if (resampler) {
            soxr_delete(resampler);
        }
    }
};

void SamplingFrequencyConverter::StreamDeleter::operator()(Stream* stream) const {
    delete stream;
}

int SamplingFrequencyConverter::InitConversion(int fromRate, int toRate) {
    if (fromRate == toRate) {
        return 0;
    }
    stream_.reset();
    if (!Convertible(toRate, fromRate)) {
        up_factor = 1;
        down_factor = 0;
        return 0;
    }
    const int common = std::gcd(fromRate, toRate);
    up_factor = toRate / common;
    down_factor = fromRate / common;
    byFactors_ = false;
    return 1;
}

int SamplingFrequencyConverter::InitConversionByFactors(int up, int down) {
    stream_.reset();
    up_factor = up;
    down_factor = down;
    byFactors_ = true;
    return Convertible(up, down) ? 1 : 0;
}

void SamplingFrequencyConverter::Init(int channels) {
    stream_.reset();
    if (channels <= 0 || !Convertible(up_factor, down_factor)) {
        return;
    }
    if (byFactors_) {
        InitOversampling(channels);
        return;
    }
    const int common = std::gcd(up_factor, down_factor);
    const std::int64_t up = up_factor / common;
    const std::int64_t down = down_factor / common;
    const int count = std::min(channels, kMaxChannels);

    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t error = nullptr;
    soxr_t resampler = soxr_create(static_cast<double>(down), static_cast<double>(up),
                                   static_cast<unsigned>(count), &error, &io, &quality, &runtime);
    if (error || !resampler) {
        if (resampler) {
            soxr_delete(resampler);
        }
        return;
    }
    std::unique_ptr<Stream, StreamDeleter> stream(new Stream);
    stream->resampler = resampler;
    stream->channels = count;
    stream->outRoom = static_cast<int>(std::min((kChunkFrames * up + down - 1) / down + 64, kMaxOutRoom));
    stream->in.reset(new double[static_cast<std::size_t>(kChunkFrames) * count]());
    stream->out.reset(new double[static_cast<std::size_t>(stream->outRoom) * count]());

    // Silence of P = k x M frames comes out as exactly k x L frames, which
    // are dropped; every later output frame lands where it would have
    // without the run-in.
    const std::int64_t frames = (kRunInFrames + down - 1) / down * down;
    if (down <= kMaxRunInPeriod && frames / down * up <= kMaxRunInOutput) {
        stream->discard = frames / down * up;
        for (std::int64_t fed = 0; fed < frames;) {
            const std::int64_t n = std::min<std::int64_t>(kChunkFrames, frames - fed);
            const double* in = stream->in.get();
            std::size_t length = static_cast<std::size_t>(n);
            for (;;) {
                std::size_t produced = 0;
                soxr_process(resampler, in, length, nullptr, stream->out.get(),
                             static_cast<std::size_t>(stream->outRoom), &produced);
                stream->discard -= static_cast<std::int64_t>(produced);
                length = 0;
                if (produced < static_cast<std::size_t>(stream->outRoom)) {
                    break;
                }
            }
            fed += n;
        }
    }
    stream_ = std::move(stream);
}

void SamplingFrequencyConverter::InitOversampling(int channels) {
    const int count = std::min(channels, kMaxChannels);
    std::unique_ptr<Stream, StreamDeleter> stream(new Stream);
    stream->recursive = true;
    stream->channels = count;
    stream->up = up_factor;
    stream->down = down_factor;
    // The corner at 91 % of the lower Nyquist frequency, as a fraction of
    // the up-sampled rate.
    filter_calculate(kOrder, 0.455 * std::min(1.0 / up_factor, 1.0 / down_factor), &stream->filter);
    stream->ringLength = 10 * std::max(up_factor, down_factor);
    stream->rings.reset(new double[static_cast<std::size_t>(stream->ringLength) * count]());
    stream->xHistory.reset(new double[static_cast<std::size_t>(kOrder + 1) * count]());
    stream->yHistory.reset(new double[static_cast<std::size_t>(kOrder + 1) * count]());
    stream_ = std::move(stream);
}

template <typename InTag, typename OutTag>
int SamplingFrequencyConverter::ConvertRecursive(int frames, const std::uint8_t* input, int capacity,
                                                 std::uint8_t* output, int inStride, int outStride,
                                                 const std::ptrdiff_t* inOffsets,
                                                 const std::ptrdiff_t* outOffsets, int converted,
                                                 CDither<double>* dither) {
    Stream& s = *stream_;
    const std::int32_t startWrite = s.writePos, startRead = s.readPos;
    const std::int32_t startWriteLaps = s.writeLaps, startReadLaps = s.readLaps;
    const double upGain = s.up;
    int count = 0;
    for (int ch = 0; ch < converted; ++ch) {
        s.writePos = startWrite;
        s.readPos = startRead;
        s.writeLaps = startWriteLaps;
        s.readLaps = startReadLaps;
        const std::uint8_t* in = input + inOffsets[ch];
        std::uint8_t* out = output + outOffsets[ch];
        double* ring = s.rings.get() + static_cast<std::ptrdiff_t>(ch) * s.ringLength;
        double* x = s.xHistory.get() + static_cast<std::ptrdiff_t>(ch) * (kOrder + 1);
        double* y = s.yHistory.get() + static_cast<std::ptrdiff_t>(ch) * (kOrder + 1);
        count = 0;
        for (int frame = 0; frame < frames; ++frame, in += inStride) {
            double fed = SfreqFormats::InputFormat<InTag>::Read(in);
            for (int step = 0; step < s.up; ++step) {
                ring[s.writePos] = Recurrence(s.filter, x, y, fed) * upGain;
                fed = 0.0;
                if (++s.writePos == s.ringLength) {
                    s.writePos = 0;
                    ++s.writeLaps;
                }
            }
            while (s.readLaps < s.writeLaps || (s.readLaps == s.writeLaps && s.readPos < s.writePos)) {
                double u = ring[s.readPos];
                if (dither) {
                    dither[ch].process64(&u);
                }
                if (count >= capacity) {
                    return capacity;
                }
                SfreqFormats::OutputFormat<OutTag>::Write(out, u);
                out += outStride;
                ++count;
                s.readPos += s.down;
                if (s.readPos >= s.ringLength) {
                    s.readPos -= s.ringLength;
                    ++s.readLaps;
                }
            }
        }
    }
    return count;
}

template <typename OutTag>
int SamplingFrequencyConverter::Deliver(int capacity, int written, std::uint8_t* output, int outStride,
                                        const std::ptrdiff_t* offsets, int converted, CDither<double>* dither,
                                        const double* input, int inputFrames) {
    Stream& s = *stream_;
    std::size_t length = static_cast<std::size_t>(inputFrames);
    for (;;) {
        const int room = std::min(s.outRoom, capacity - written);
        std::size_t produced = 0;
        soxr_process(s.resampler, input, length, nullptr, s.out.get(), static_cast<std::size_t>(room),
                     &produced);
        length = 0;
        const std::int64_t skip = std::min<std::int64_t>(s.discard, static_cast<std::int64_t>(produced));
        s.discard -= skip;
        const double* from = s.out.get() + skip * s.channels;
        std::uint8_t* frame = output + static_cast<std::ptrdiff_t>(written) * outStride;
        const std::int64_t count = static_cast<std::int64_t>(produced) - skip;
        if (dither) {
            for (std::int64_t f = 0; f < count; ++f, from += s.channels, frame += outStride) {
                for (int ch = 0; ch < converted; ++ch) {
                    double u = from[ch];
                    dither[ch].process64(&u);
                    SfreqFormats::OutputFormat<OutTag>::Write(frame + offsets[ch], u);
                }
            }
        } else if (converted == 1 && s.channels == 1) {
            std::uint8_t* to = frame + offsets[0];
            for (std::int64_t f = 0; f < count; ++f, to += outStride) {
                SfreqFormats::OutputFormat<OutTag>::Write(to, from[f]);
            }
        } else {
            for (std::int64_t f = 0; f < count; ++f, from += s.channels, frame += outStride) {
                for (int ch = 0; ch < converted; ++ch) {
                    SfreqFormats::OutputFormat<OutTag>::Write(frame + offsets[ch], from[ch]);
                }
            }
        }
        written += static_cast<int>(count);
        if (written >= capacity || produced < static_cast<std::size_t>(room)) {
            return written;
        }
    }
}

template <typename InTag, typename OutTag>
int SamplingFrequencyConverter::sfreq_conversion_core_block(int frames, const std::uint8_t* input,
                                                            int capacity, std::uint8_t* output, int channels,
                                                            int inStride, int outStride,
                                                            CDither<double>* dither) {
    if (channels < 1) {
        return capacity;
    }
    if (!stream_ || stream_->ended) {
        return 0;
    }
    Stream& s = *stream_;
    capacity = std::max(capacity, 0);
    const int layoutChannels = std::min(channels, kMaxChannels);
    const int converted = std::min(layoutChannels, s.channels);
    std::ptrdiff_t inOffsets[kMaxChannels];
    std::ptrdiff_t outOffsets[kMaxChannels];
    for (int ch = 0; ch < converted; ++ch) {
        inOffsets[ch] = static_cast<std::ptrdiff_t>(inStride) * ch / layoutChannels;
        outOffsets[ch] = static_cast<std::ptrdiff_t>(outStride) * ch / layoutChannels;
    }
    if (s.recursive) {
        return frames <= 0
                   ? 0
                   : ConvertRecursive<InTag, OutTag>(frames, input, capacity, output, inStride, outStride,
                                                     inOffsets, outOffsets, converted, dither);
    }
    int written = 0;
    if (frames <= 0) {
        // Only what an earlier call could not write.
        return Deliver<OutTag>(capacity, written, output, outStride, outOffsets, converted, dither,
                               s.in.get(), 0);
    }
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, kChunkFrames);
        const std::uint8_t* frame = input + static_cast<std::ptrdiff_t>(done) * inStride;
        double* to = s.in.get();
        if (converted == 1 && s.channels == 1) {
            frame += inOffsets[0];
            for (int f = 0; f < n; ++f, frame += inStride) {
                to[f] = SfreqFormats::InputFormat<InTag>::Read(frame);
            }
        } else {
            for (int f = 0; f < n; ++f, frame += inStride, to += s.channels) {
                for (int ch = 0; ch < converted; ++ch) {
                    to[ch] = SfreqFormats::InputFormat<InTag>::Read(frame + inOffsets[ch]);
                }
                for (int ch = converted; ch < s.channels; ++ch) {
                    to[ch] = 0.0;
                }
            }
        }
        written = Deliver<OutTag>(capacity, written, output, outStride, outOffsets, converted, dither,
                                  s.in.get(), n);
        done += n;
    }
    return written;
}

template <typename OutTag>
int SamplingFrequencyConverter::Flush(int capacity, std::uint8_t* output, int channels, int outStride,
                                      CDither<double>* dither) {
    if (channels < 1 || !stream_ || stream_->recursive) {
        return 0;
    }
    stream_->ended = true;
    const int layoutChannels = std::min(channels, kMaxChannels);
    const int converted = std::min(layoutChannels, stream_->channels);
    std::ptrdiff_t offsets[kMaxChannels];
    for (int ch = 0; ch < converted; ++ch) {
        offsets[ch] = static_cast<std::ptrdiff_t>(outStride) * ch / layoutChannels;
    }
    return Deliver<OutTag>(std::max(capacity, 0), 0, output, outStride, offsets, converted, dither, nullptr,
                           0);
}

#define QUENDRA_SFREQ_INSTANCE(In, Out)                                                                      \
    template int SamplingFrequencyConverter::sfreq_conversion_core_block<In, Out>(                           \
        int, const std::uint8_t*, int, std::uint8_t*, int, int, int, CDither<double>*);
#define QUENDRA_SFREQ_INSTANCES(In)                                                                          \
    QUENDRA_SFREQ_INSTANCE(In, tipo_16bit_outd)                                                              \
    QUENDRA_SFREQ_INSTANCE(In, tipo_24bit_outd)                                                              \
    QUENDRA_SFREQ_INSTANCE(In, tipo_floatbit_outd)                                                           \
    QUENDRA_SFREQ_INSTANCE(In, tipo_doublebit_outd)
QUENDRA_SFREQ_INSTANCES(tipo_16bit)
QUENDRA_SFREQ_INSTANCES(tipo_24bit)
QUENDRA_SFREQ_INSTANCES(tipo_floatbit)
QUENDRA_SFREQ_INSTANCES(tipo_doublebit)

template int SamplingFrequencyConverter::Flush<tipo_16bit_outd>(int, std::uint8_t*, int, int,
                                                                CDither<double>*);
template int SamplingFrequencyConverter::Flush<tipo_24bit_outd>(int, std::uint8_t*, int, int,
                                                                CDither<double>*);
template int SamplingFrequencyConverter::Flush<tipo_floatbit_outd>(int, std::uint8_t*, int, int,
                                                                   CDither<double>*);
template int SamplingFrequencyConverter::Flush<tipo_doublebit_outd>(int, std::uint8_t*, int, int,
                                                                    CDither<double>*);
