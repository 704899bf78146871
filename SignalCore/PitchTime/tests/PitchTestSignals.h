#pragma once

// Test signals and independent measurements for the pitch and time tests:
// sines and harmonic tones, a frequency estimate by interpolated zero
// crossings (for sines) and by autocorrelation (for harmonic tones), and a
// minimal WAV reader and writer for comparing with command-line tools.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace PitchTest {

inline std::vector<float> Sine(double hz, int rate, int frames, double amplitude = 0.5) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        out[static_cast<std::size_t>(i)] =
            static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / rate));
    }
    return out;
}

// Partials 1..count with amplitudes 1/k, scaled to a peak near `amplitude`.
inline std::vector<float> HarmonicTone(double hz, int rate, int frames, int count = 6,
                                       double amplitude = 0.4) {
    std::vector<float> out(static_cast<std::size_t>(frames));
    double norm = 0.0;
    for (int k = 1; k <= count; ++k) {
        norm += 1.0 / k;
    }
    for (int i = 0; i < frames; ++i) {
        double v = 0.0;
        for (int k = 1; k <= count && k * hz < rate / 2.0; ++k) {
            v += std::sin(2.0 * std::numbers::pi * k * hz * i / rate + 0.3 * k) / k;
        }
        out[static_cast<std::size_t>(i)] = static_cast<float>(amplitude * v / norm);
    }
    return out;
}

// Frequency of a steady sine from its rising zero crossings (linearly
// interpolated) between `from` and `to`; a crossing counts only after the
// signal has gone below a tenth of its peak, so that noise near zero does
// not add crossings. -1 without two crossings.
inline double ZeroCrossingFrequency(const std::vector<float>& x, int rate, std::size_t from, std::size_t to) {
    to = std::min(to, x.size());
    float peak = 0.0f;
    for (std::size_t i = from; i < to; ++i) {
        peak = std::max(peak, std::fabs(x[i]));
    }
    const float arm = -0.1f * peak;
    double first = -1.0, last = -1.0;
    int crossings = 0;
    bool armed = false;
    for (std::size_t i = from + 1; i < to; ++i) {
        if (x[i - 1] < arm) {
            armed = true;
        }
        if (armed && x[i - 1] < 0.0f && x[i] >= 0.0f) {
            armed = false;
            const double t = (i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
            if (first < 0.0) {
                first = t;
            } else {
                ++crossings;
                last = t;
            }
        }
    }
    if (crossings < 1) {
        return -1.0;
    }
    return rate * crossings / (last - first);
}

// Fundamental of a periodic signal from the first strong autocorrelation
// peak (normalised difference, parabolic refinement).
inline double AutocorrelationFrequency(const std::vector<float>& x, int rate, std::size_t from,
                                       std::size_t length, double minHz = 40.0, double maxHz = 2000.0) {
    if (from + length > x.size()) {
        return -1.0;
    }
    const int minLag = static_cast<int>(rate / maxHz);
    const int maxLag = static_cast<int>(rate / minHz);
    const int span = static_cast<int>(length) - maxLag - 1;
    if (span <= 0) {
        return -1.0;
    }
    std::vector<double> n(static_cast<std::size_t>(maxLag + 2), 0.0);
    for (int lag = minLag; lag <= maxLag + 1; ++lag) {
        double r = 0.0, m = 0.0;
        for (int i = 0; i < span; ++i) {
            const double a = x[from + i];
            const double b = x[from + i + lag];
            r += a * b;
            m += a * a + b * b;
        }
        n[static_cast<std::size_t>(lag)] = m > 0.0 ? 2.0 * r / m : 0.0;
    }
    double best = 0.0;
    for (int lag = minLag + 1; lag <= maxLag; ++lag) {
        best = std::max(best, n[static_cast<std::size_t>(lag)]);
    }
    for (int lag = minLag + 1; lag <= maxLag; ++lag) {
        const double y0 = n[static_cast<std::size_t>(lag)];
        if (y0 >= 0.9 * best && y0 >= n[static_cast<std::size_t>(lag - 1)] &&
            y0 >= n[static_cast<std::size_t>(lag + 1)]) {
            const double ym = n[static_cast<std::size_t>(lag - 1)];
            const double yp = n[static_cast<std::size_t>(lag + 1)];
            const double d = ym - 2.0 * y0 + yp;
            const double delta = std::fabs(d) > 1e-12 ? 0.5 * (ym - yp) / d : 0.0;
            return rate / (lag + delta);
        }
    }
    return -1.0;
}

// The frequency within `spanCents` of `around` where a Hann-windowed
// spectrum of x[from, from + n) peaks, searched in half-cent steps; robust
// to amplitude ripple that misleads period estimates.
inline double SpectralPeakFrequency(const std::vector<float>& x, int rate, std::size_t from, std::size_t n,
                                    double around, double spanCents = 100.0) {
    double best = -1.0, at = around;
    for (double c = -spanCents; c <= spanCents; c += 0.5) {
        const double f = around * std::pow(2.0, c / 1200.0);
        double re = 0.0, im = 0.0;
        for (std::size_t i = 0; i < n && from + i < x.size(); ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / n);
            const double phase = 2.0 * std::numbers::pi * f * static_cast<double>(i) / rate;
            re += w * x[from + i] * std::cos(phase);
            im -= w * x[from + i] * std::sin(phase);
        }
        const double m = re * re + im * im;
        if (m > best) {
            best = m;
            at = f;
        }
    }
    return at;
}

inline double Cents(double measured, double expected) {
    return 1200.0 * std::log2(measured / expected);
}

inline double Rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
    to = std::min(to, x.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) {
        sum += static_cast<double>(x[i]) * x[i];
    }
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// Mono 32-bit float WAV.
inline void WriteWav(const std::string& path, const std::vector<float>& x, int rate) {
    std::ofstream f(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t bytes = static_cast<std::uint32_t>(x.size() * 4);
    f.write("RIFF", 4);
    u32(36 + bytes);
    f.write("WAVEfmt ", 8);
    u32(16);
    u16(3);
    u16(1);
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate) * 4);
    u16(4);
    u16(32);
    f.write("data", 4);
    u32(bytes);
    f.write(reinterpret_cast<const char*>(x.data()), bytes);
}

// Reads the first channel of a 16-bit or 32-bit float WAV; empty on failure.
inline std::vector<float> ReadWav(const std::string& path, int* rate = nullptr) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<float> out;
    if (bytes.size() < 12) {
        return out;
    }
    auto rd16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                          (static_cast<unsigned char>(bytes[at + 1]) << 8));
    };
    auto rd32 = [&](std::size_t at) { return static_cast<std::uint32_t>(rd16(at) | (rd16(at + 2) << 16)); };
    std::size_t at = 12;
    int format = 0, channels = 1, bits = 16;
    while (at + 8 <= bytes.size()) {
        const std::string id(bytes.data() + at, 4);
        const std::uint32_t size = rd32(at + 4);
        const std::size_t body = at + 8;
        if (id == "fmt " && body + 16 <= bytes.size()) {
            format = rd16(body);
            channels = rd16(body + 2);
            if (rate) {
                *rate = static_cast<int>(rd32(body + 4));
            }
            bits = rd16(body + 14);
            if (format == 0xFFFE && body + 26 <= bytes.size()) {
                format = rd16(body + 24);
            }
        } else if (id == "data") {
            const std::size_t end = std::min<std::size_t>(bytes.size(), body + size);
            const std::size_t frameBytes = static_cast<std::size_t>(channels) * (bits / 8);
            for (std::size_t p = body; p + frameBytes <= end; p += frameBytes) {
                if (format == 3 && bits == 32) {
                    float v;
                    std::copy(bytes.data() + p, bytes.data() + p + 4, reinterpret_cast<char*>(&v));
                    out.push_back(v);
                } else if (format == 1 && bits == 32) {
                    out.push_back(static_cast<std::int32_t>(rd32(p)) / 2147483648.0f);
                } else if (bits == 16) {
                    out.push_back(static_cast<std::int16_t>(rd16(p)) / 32768.0f);
                }
            }
            return out;
        }
        at = body + size + (size & 1);
    }
    return out;
}

// Runs a command and returns its standard output.
inline std::string CommandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            out.append(buffer, n);
        }
        pclose(pipe);
    }
    return out;
}

// The numbers of column `column` (0-based) of a whitespace-separated text.
inline std::vector<double> Column(const std::string& text, int column) {
    std::vector<double> values;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        size_t pos = 0;
        for (int c = 0; c <= column; ++c) {
            while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) {
                ++pos;
            }
            if (pos >= line.size()) {
                break;
            }
            if (c == column) {
                values.push_back(std::strtod(line.c_str() + pos, nullptr));
            }
            while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') {
                ++pos;
            }
        }
    }
    return values;
}

inline double Median(std::vector<double> v) {
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline bool ToolAvailable(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace PitchTest
