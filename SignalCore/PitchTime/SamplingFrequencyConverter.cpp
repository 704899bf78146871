#include "SignalCore/PitchTime/SamplingFrequencyConverter.h"

#include <cmath>
#include <cstring>

namespace {

// One step of the design's recurrence on one channel's histories. Order is
// the design's order when it is known at compile time (the converter always
// designs order 10), or 0 to read it from the record; both forms do the same
// arithmetic in the same order. The sums run in four fixed partial sums, so
// that the recursion's critical path is one product and three additions
// instead of twenty-one additions in a row; the order is fixed, so results
// stay deterministic and independent of block sizes.
template <int Order>
inline double Recurrence(const filter_coeffs& f, double* x, double* y, double fed) {
    const int nz = Order > 0 ? Order : f.num_zeros;
    const int np = Order > 0 ? Order : f.num_poles;
    for (int i = 0; i < nz; ++i) {
        x[i] = x[i + 1];
    }
    x[nz] = fed / f.gain;
    for (int i = 0; i < np; ++i) {
        y[i] = y[i + 1];
    }
    double forward[2] = {0.0, 0.0};
    double feedback[2] = {0.0, 0.0};
    for (int i = 0; i <= nz; ++i) {
        forward[i & 1] += f.ff_coeffs[i] * x[i];
    }
    for (int i = 0; i < np; ++i) {
        feedback[i & 1] += f.fb_coeffs[i] * y[i];
    }
    const double sum = (forward[0] + forward[1]) + (feedback[0] + feedback[1]);
    y[np] = sum;
    return sum;
}

} // namespace

int SamplingFrequencyConverter::InitConversion(int fromRate, int toRate) {
    if (fromRate == toRate) {
        return 0;
    }
    const double ratio = static_cast<double>(toRate) / static_cast<double>(fromRate);
    double best = 9999.0;
    int bestUp = 1;
    int bestDown = 1;
    bool found = false;
    for (int l = 1; l <= 49 && !found; ++l) {
        for (int i = 1; i <= 49; ++i) {
            const double error = std::fabs(static_cast<double>(l) / static_cast<double>(i) - ratio);
            if (error < best) {
                best = error;
                bestUp = l;
                bestDown = i;
                if (error < 0.001) {
                    found = true;
                    break;
                }
            }
        }
    }
    up_factor = bestUp;
    down_factor = bestDown;
    Design();
    return 1;
}

int SamplingFrequencyConverter::InitConversionByFactors(int up, int down) {
    up_factor = up;
    down_factor = down;
    Design();
    return 1;
}

void SamplingFrequencyConverter::Design() {
    const double corner = 0.455 * std::min(1.0 / up_factor, 1.0 / down_factor);
    filter_calculate(10, corner, &filter);
    std::memset(x_hist, 0, sizeof x_hist);
    std::memset(y_hist, 0, sizeof y_hist);
}

template <typename InTag, typename OutTag>
int SamplingFrequencyConverter::sfreq_conversion_core_block(int frames, const std::uint8_t* input,
                                                            int capacity, std::uint8_t* output, int channels,
                                                            int inStride, int outStride,
                                                            CDither<double>* dither) {
    if (channels < 1) {
        return capacity;
    }
    if (frames <= 0) {
        return 0;
    }
    if (filter.num_zeros == 10 && filter.num_poles == 10) {
        return ConvertBlock<InTag, OutTag, 10>(frames, input, capacity, output, channels, inStride, outStride,
                                               dither);
    }
    return ConvertBlock<InTag, OutTag, 0>(frames, input, capacity, output, channels, inStride, outStride,
                                          dither);
}

template <typename InTag, typename OutTag, int Order>
int SamplingFrequencyConverter::ConvertBlock(int frames, const std::uint8_t* input, int capacity,
                                             std::uint8_t* output, int channels, int inStride, int outStride,
                                             CDither<double>* dither) {
    const int layoutChannels = std::min(channels, kMaxChannels);
    const int converted = std::min(layoutChannels, ring_channels);
    const std::int32_t startWrite = write_pos, startRead = read_pos;
    const std::int32_t startWriteLaps = write_laps, startReadLaps = read_laps;
    const double upGain = up_factor;
    int count = 0;
    for (int ch = 0; ch < converted; ++ch) {
        write_pos = startWrite;
        read_pos = startRead;
        write_laps = startWriteLaps;
        read_laps = startReadLaps;
        const std::uint8_t* in = input + static_cast<std::ptrdiff_t>(inStride) * ch / layoutChannels;
        std::uint8_t* out = output + static_cast<std::ptrdiff_t>(outStride) * ch / layoutChannels;
        double* channelRing = ring[ch].get();
        double* x = x_hist[ch];
        double* y = y_hist[ch];
        count = 0;
        for (int frame = 0; frame < frames; ++frame, in += inStride) {
            double fed = SfreqFormats::InputFormat<InTag>::Read(in);
            for (int step = 0; step < up_factor; ++step) {
                channelRing[write_pos] = Recurrence<Order>(filter, x, y, fed) * upGain;
                fed = 0.0;
                if (++write_pos == ring_length) {
                    write_pos = 0;
                    ++write_laps;
                }
            }
            while (read_laps < write_laps || (read_laps == write_laps && read_pos < write_pos)) {
                double u = channelRing[read_pos];
                if (dither) {
                    dither[ch].process64(&u);
                }
                if (count >= capacity) {
                    return capacity;
                }
                SfreqFormats::OutputFormat<OutTag>::Write(out, u);
                out += outStride;
                ++count;
                read_pos += down_factor;
                if (read_pos >= ring_length) {
                    read_pos -= ring_length;
                    ++read_laps;
                }
            }
        }
    }
    return count;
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
