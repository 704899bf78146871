#pragma once

// A sample position with a display format: frame-based time code, milliseconds,
// measure:beat:tick or plain samples, formatted to text and parsed back.
// Frame and millisecond texts convert exactly (integer arithmetic): a text
// parsed and formatted again gives the same text. Formatting and parsing
// allocate (the last text is kept as a string).

#include "Bedrock/FrameworkBase/Win32Types.h"
#include "QuendraCore/TimeBase/Notification.h"
#include "QuendraCore/TimeBase/TempoMap.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

class CSamplesTime {
public:
    enum csamples_out_type : int {
        fps10 = 0,
        fps24 = 1,
        fps25 = 2,
        fps2997drop = 3,
        fps2997nondrop = 4,
        fps30 = 5,
        fps60 = 6,
        milliseconds = 7,
        mbt = 8,
        samples_format = 9,
        custom_fps = 10,
    };
    static constexpr int kFormatCount = 11;

    // Thrown when a text does not parse in the value's format.
    class bad_string : public std::runtime_error {
    public:
        explicit bad_string(const std::string& text) : std::runtime_error("Bad time text: " + text) {}
    };

    // The program's default format and custom frame rate, and the event fired
    // by whoever changes them.
    static csamples_out_type default_format;
    static int default_custom_fps;
    static Quendra::TimeBase::Notification<> OnTimeFormatChanged;

    // Seams to the window layer: write a control's text, read a dialog item's
    // text. Unset, put_text only refreshes the kept text and set(window, id)
    // reads an empty text.
    static void (*WindowTextWriter)(WindowImpl* window, const char* text);
    static std::string (*DialogItemTextReader)(WindowImpl* dialog, int id, std::size_t maxChars);

    CSamplesTime();
    explicit CSamplesTime(long long samples);
    CSamplesTime(csamples_out_type format, int customFps);

    // Back to position 0 in the default format and custom rate.
    void Init();

    void set(long long samples);
    // Parses `text` in the value's format; throws bad_string and keeps the
    // position when it does not parse.
    void set(const char* text);
    void set(const MBT& position);
    // Time-code fields in the value's frame format (drop-frame aware).
    void set(long long hours, long long minutes, long long seconds, long long frames);
    // The four components as get_extended gives them, in the value's format.
    void set_nums(long long a, long long b, long long c, long long d);
    // Parses the text of a dialog item (at most 255 characters); the same
    // text as the last one shown keeps the position. Throws bad_string.
    long long set(WindowImpl* dialog, int id);
    // The frames of `text`: the position when the text equals the last text
    // shown, else the parsed value; 0 when the text does not parse.
    long long setWithCheck(const std::string& text);

    void set_format(csamples_out_type format, int customFps);
    csamples_out_type get_format() const { return format; }
    int get_custom_fps() const { return customFps; }

    // The format and four components: hours, minutes, seconds and frames (or
    // milliseconds); for measure:beat:tick 0, measure, beat, tick; for
    // samples 0, 0, 0, samples.
    void get_extended(csamples_out_type* outFormat, long long* components) const;
    const char* get_stringa();
    // Copies the text into `out` (at most capacity - 1 characters and a zero).
    void get_stringa(char* out, std::size_t capacity);
    std::string ToString() const;
    double get_ms() const;
    // Refreshes the kept text and writes it into `window` when given.
    void put_text(WindowImpl* window);

    // The ten format names, index 0 to 9.
    static const std::vector<std::string>& GetFormats();
    // "%d fps [c]" for the custom rate.
    static std::string GetCustomFormatName(int fps);

    long long samples = 0;
    csamples_out_type format;
    int customFps;
    std::string lastText;

private:
    long long Parse(const std::string& text) const;
};
