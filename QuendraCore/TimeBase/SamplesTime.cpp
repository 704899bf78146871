#include "QuendraCore/TimeBase/SamplesTime.h"

#include "QuendraCore/TimeBase/SmpteConversions.h"
#include "QuendraCore/TimeBase/TimeConversion.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <limits>

using namespace Quendra::TimeConversion;

CSamplesTime::csamples_out_type CSamplesTime::default_format = CSamplesTime::milliseconds;
int CSamplesTime::default_custom_fps = 30;
Quendra::TimeBase::Notification<> CSamplesTime::OnTimeFormatChanged;
void (*CSamplesTime::WindowTextWriter)(WindowImpl*, const char*) = nullptr;
std::string (*CSamplesTime::DialogItemTextReader)(WindowImpl*, int, std::size_t) = nullptr;

namespace {

struct FrameRate {
    long long num; // frames per second = num / den
    long long den;
    int labels; // frame labels per second
    bool drop;
};

FrameRate RateOf(CSamplesTime::csamples_out_type f, int customFps) {
    switch (f) {
    case CSamplesTime::fps10:
        return {10, 1, 10, false};
    case CSamplesTime::fps24:
        return {24, 1, 24, false};
    case CSamplesTime::fps25:
        return {25, 1, 25, false};
    case CSamplesTime::fps2997drop:
        return {30000, 1001, 30, true};
    case CSamplesTime::fps2997nondrop:
        return {30000, 1001, 30, false};
    case CSamplesTime::fps30:
        return {30, 1, 30, false};
    case CSamplesTime::fps60:
        return {60, 1, 60, false};
    default: {
        const int fps = std::clamp(customFps, 1, 1000);
        return {fps, 1, fps, false};
    }
    }
}

long long FloorMulDiv(long long a, long long b, long long c) {
    return static_cast<long long>(static_cast<__int128>(a) * b / c);
}

long long CeilMulDiv(long long a, long long b, long long c) {
    const __int128 p = static_cast<__int128>(a) * b;
    return static_cast<long long>((p + c - 1) / c);
}

// A text split at separators into unsigned decimal fields; false when a
// field is empty, not decimal or too long.
bool SplitFields(const std::string& text, const char* separators, std::vector<long long>& fields,
                 std::size_t maxDigits = 9) {
    fields.clear();
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find_first_of(separators, start);
        const std::string field =
            text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (field.empty() || field.size() > maxDigits || !std::all_of(field.begin(), field.end(), [](char c) {
                return std::isdigit(static_cast<unsigned char>(c));
            })) {
            return false;
        }
        fields.push_back(std::stoll(field));
        if (end == std::string::npos) {
            return true;
        }
        start = end + 1;
    }
}

std::string Trim(const char* text) {
    std::string s = text ? text : "";
    const auto notSpace = [](char c) { return !std::isspace(static_cast<unsigned char>(c)); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return s;
}

} // namespace

CSamplesTime::CSamplesTime() : format(default_format), customFps(default_custom_fps) {}

CSamplesTime::CSamplesTime(long long position) : CSamplesTime() {
    samples = position;
}

CSamplesTime::CSamplesTime(csamples_out_type f, int fps) : format(f), customFps(fps) {}

void CSamplesTime::Init() {
    samples = 0;
    format = default_format;
    customFps = default_custom_fps;
    lastText.clear();
}

void CSamplesTime::set(long long position) {
    samples = position;
}

void CSamplesTime::set(const char* text) {
    samples = Parse(Trim(text));
}

void CSamplesTime::set(const MBT& position) {
    samples = mbt_to_samples(position, GetTempoMap(), false);
}

void CSamplesTime::set(long long h, long long m, long long s, long long f) {
    set_nums(h, m, s, f);
}

void CSamplesTime::set_nums(long long a, long long b, long long c, long long d) {
    const long long rate = SampleRate();
    if (format == samples_format) {
        samples = d;
    } else if (format == mbt) {
        set(MBT(static_cast<std::int32_t>(b), static_cast<std::int32_t>(c), static_cast<std::int32_t>(d)));
    } else if (format == milliseconds) {
        samples = CeilMulDiv(((a * 60 + b) * 60 + c) * 1000 + d, rate, 1000);
    } else {
        const FrameRate r = RateOf(format, customFps);
        long long frame = ((a * 60 + b) * 60 + c) * r.labels + d;
        if (r.drop) {
            const long long number = Quendra::SmpteConversions::DropFrameLabelToNumber(
                static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), static_cast<int>(d));
            frame = number < 0 ? Quendra::SmpteConversions::DropFrameLabelToNumber(
                                     static_cast<int>(a), static_cast<int>(b), static_cast<int>(c), 2)
                               : number;
        }
        samples = CeilMulDiv(frame, rate * r.den, r.num);
    }
}

long long CSamplesTime::set(WindowImpl* dialog, int id) {
    std::string text = DialogItemTextReader ? DialogItemTextReader(dialog, id, 255) : std::string();
    if (text.size() > 255) {
        text.resize(255);
    }
    if (text == lastText) {
        return samples;
    }
    set(text.c_str());
    return samples;
}

long long CSamplesTime::setWithCheck(const std::string& text) {
    if (text == lastText) {
        return samples;
    }
    try {
        set(text.c_str());
        return samples;
    } catch (const bad_string&) {
        return 0;
    }
}

void CSamplesTime::set_format(csamples_out_type f, int fps) {
    if (f < 0 || f >= kFormatCount) {
        return;
    }
    format = f;
    if (f == custom_fps && fps > 0) {
        customFps = fps;
    }
}

void CSamplesTime::get_extended(csamples_out_type* outFormat, long long* c) const {
    if (outFormat) {
        *outFormat = format;
    }
    if (!c) {
        return;
    }
    const long long rate = SampleRate();
    const long long magnitude = samples < 0 ? -samples : samples;
    c[0] = c[1] = c[2] = c[3] = 0;
    if (format == samples_format) {
        c[3] = samples;
    } else if (format == mbt) {
        const MBT at = samples_to_mbt(samples, GetTempoMap());
        c[1] = at.measure;
        c[2] = at.beat;
        c[3] = at.tick;
    } else if (format == milliseconds) {
        const long long ms = FloorMulDiv(magnitude, 1000, rate);
        c[3] = ms % 1000;
        c[2] = ms / 1000 % 60;
        c[1] = ms / 60000 % 60;
        c[0] = ms / 3600000;
    } else {
        const FrameRate r = RateOf(format, customFps);
        const long long frame = FloorMulDiv(magnitude, r.num, rate * r.den);
        long long label = frame;
        if (r.drop) {
            int h, m, s, f;
            label = Quendra::SmpteConversions::DropFrameNumberToLabel(frame, h, m, s, f);
        }
        c[3] = label % r.labels;
        c[2] = label / r.labels % 60;
        c[1] = label / r.labels / 60 % 60;
        c[0] = label / r.labels / 3600;
    }
}

std::string CSamplesTime::ToString() const {
    csamples_out_type f;
    long long c[4];
    get_extended(&f, c);
    char text[96];
    const char* sign = samples < 0 ? "-" : "";
    if (format == samples_format) {
        std::snprintf(text, sizeof text, "%lld", samples);
    } else if (format == mbt) {
        return MBT(static_cast<std::int32_t>(c[1]), static_cast<std::int32_t>(c[2]),
                   static_cast<std::int32_t>(c[3]))
            .ToString();
    } else if (format == milliseconds) {
        std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld.%03lld", sign, c[0], c[1], c[2], c[3]);
    } else {
        const char separator = RateOf(format, customFps).drop ? ';' : ':';
        std::snprintf(text, sizeof text, "%s%02lld:%02lld:%02lld%c%02lld", sign, c[0], c[1], c[2], separator,
                      c[3]);
    }
    return text;
}

const char* CSamplesTime::get_stringa() {
    lastText = ToString();
    return lastText.c_str();
}

void CSamplesTime::get_stringa(char* out, std::size_t capacity) {
    if (!out || capacity == 0) {
        return;
    }
    const char* text = get_stringa();
    const std::size_t n = std::min(capacity - 1, std::strlen(text));
    std::memcpy(out, text, n);
    out[n] = 0;
}

double CSamplesTime::get_ms() const {
    return samples_to_ms_double(samples);
}

void CSamplesTime::put_text(WindowImpl* window) {
    get_stringa();
    if (window && WindowTextWriter) {
        WindowTextWriter(window, lastText.c_str());
    }
}

const std::vector<std::string>& CSamplesTime::GetFormats() {
    static const std::vector<std::string> names = {"10 fps",         "24 fps", "25 fps", "29.97 drop",
                                                   "29.97 non-drop", "30 fps", "60 fps", "Milliseconds",
                                                   "M:B:T",          "Samples"};
    return names;
}

std::string CSamplesTime::GetCustomFormatName(int fps) {
    char text[32];
    std::snprintf(text, sizeof text, "%d fps [c]", fps);
    return text;
}

long long CSamplesTime::Parse(const std::string& input) const {
    std::string text = input;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.erase(0, 1);
    }
    const long long rate = SampleRate();
    std::vector<long long> fields;
    long long result = 0;
    if (format == samples_format) {
        if (!SplitFields(text, "", fields, 18)) {
            throw bad_string(input);
        }
        result = fields[0];
    } else if (format == mbt) {
        // The measure may be negative (before the song start).
        if (!SplitFields(text, ":", fields) || fields.size() > 3 || (fields.size() > 1 && fields[1] < 1)) {
            throw bad_string(input);
        }
        fields.resize(3, 0);
        const MBT at(static_cast<std::int32_t>(negative ? -fields[0] : fields[0]),
                     static_cast<std::int32_t>(fields[1] == 0 ? 1 : fields[1]),
                     static_cast<std::int32_t>(fields[2]));
        if (fields[0] > std::numeric_limits<std::int32_t>::max() || fields[1] > 100000 ||
            fields[2] > 10000000) {
            throw bad_string(input);
        }
        return mbt_to_samples(at, GetTempoMap(), false);
    } else if (format == milliseconds) {
        // [[h:]m:]s[.fff]
        long long ms = 0;
        std::string whole = text;
        const std::size_t dot = text.find('.');
        if (dot != std::string::npos) {
            const std::string fraction = text.substr(dot + 1);
            whole = text.substr(0, dot);
            if (fraction.empty() || fraction.size() > 3 ||
                !std::all_of(fraction.begin(), fraction.end(),
                             [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
                throw bad_string(input);
            }
            ms = std::stoll((fraction + "00").substr(0, 3));
        }
        if (!SplitFields(whole, ":", fields) || fields.size() > 3) {
            throw bad_string(input);
        }
        for (std::size_t i = 1; i < fields.size(); ++i) {
            if (fields[i] >= 60) {
                throw bad_string(input);
            }
        }
        long long seconds = 0;
        for (long long field : fields) {
            seconds = seconds * 60 + field;
        }
        result = CeilMulDiv(seconds * 1000 + ms, rate, 1000);
    } else {
        const FrameRate r = RateOf(format, customFps);
        if (!SplitFields(text, ":;", fields) || fields.size() > 4) {
            throw bad_string(input);
        }
        if (fields.size() > 1 && fields.back() >= r.labels) {
            throw bad_string(input);
        }
        for (std::size_t i = 1; i + 1 < fields.size(); ++i) {
            if (fields[i] >= 60) {
                throw bad_string(input);
            }
        }
        fields.insert(fields.begin(), 4 - fields.size(), 0);
        long long frame = ((fields[0] * 60 + fields[1]) * 60 + fields[2]) * r.labels + fields[3];
        if (r.drop) {
            if (fields[0] > 100000) {
                throw bad_string(input);
            }
            frame = Quendra::SmpteConversions::DropFrameLabelToNumber(
                static_cast<int>(fields[0]), static_cast<int>(fields[1]), static_cast<int>(fields[2]),
                static_cast<int>(fields[3]));
            if (frame < 0) {
                throw bad_string(input); // a label that drop-frame skips
            }
        }
        result = CeilMulDiv(frame, rate * r.den, r.num);
    }
    return negative ? -result : result;
}
