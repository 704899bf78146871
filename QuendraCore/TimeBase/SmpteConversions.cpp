#include "QuendraCore/TimeBase/SmpteConversions.h"

#include <cmath>

namespace Quendra::SmpteConversions {

namespace {

// Guards against 999.9999... landing in the previous frame.
constexpr double kEpsilon = 1e-7;

long long FrameAt(double ms, double framesPerSecond) {
    if (!(ms > 0.0)) {
        return 0;
    }
    return static_cast<long long>(std::floor(ms * framesPerSecond / 1000.0 + kEpsilon));
}

void Split(long long frame, int labelsPerSecond, int& hours, int& minutes, int& seconds, int& frames) {
    frames = static_cast<int>(frame % labelsPerSecond);
    const long long totalSeconds = frame / labelsPerSecond;
    seconds = static_cast<int>(totalSeconds % 60);
    minutes = static_cast<int>(totalSeconds / 60 % 60);
    hours = static_cast<int>(totalSeconds / 3600);
}

long long Join(int labelsPerSecond, int hours, int minutes, int seconds, int frames) {
    return ((static_cast<long long>(hours) * 60 + minutes) * 60 + seconds) * labelsPerSecond + frames;
}

constexpr double kNtsc = 30000.0 / 1001.0;

} // namespace

void millisec_to_24(double ms, int& h, int& m, int& s, int& f) {
    Split(FrameAt(ms, 24.0), 24, h, m, s, f);
}
void millisec_to_25(double ms, int& h, int& m, int& s, int& f) {
    Split(FrameAt(ms, 25.0), 25, h, m, s, f);
}
void millisec_to_30(double ms, int& h, int& m, int& s, int& f) {
    Split(FrameAt(ms, 30.0), 30, h, m, s, f);
}
void millisec_to_nondrop(double ms, int& h, int& m, int& s, int& f) {
    Split(FrameAt(ms, kNtsc), 30, h, m, s, f);
}
void millisec_to_drop(double ms, int& h, int& m, int& s, int& f) {
    DropFrameNumberToLabel(FrameAt(ms, kNtsc), h, m, s, f);
}

double smpte24_to_ms(int h, int m, int s, int f) {
    return Join(24, h, m, s, f) * 1000.0 / 24.0;
}
double smpte25_to_ms(int h, int m, int s, int f) {
    return Join(25, h, m, s, f) * 1000.0 / 25.0;
}
double smpte30_to_ms(int h, int m, int s, int f) {
    return Join(30, h, m, s, f) * 1000.0 / 30.0;
}
double smpte2997nondrop_to_ms(int h, int m, int s, int f) {
    return Join(30, h, m, s, f) * 1001.0 / 30.0;
}
double smpte2997drop_to_ms(int h, int m, int s, int f) {
    const long long frame = DropFrameLabelToNumber(h, m, s, f);
    return (frame < 0 ? DropFrameLabelToNumber(h, m, s, 2) : frame) * 1001.0 / 30.0;
}

long long DropFrameNumberToLabel(long long frame, int& h, int& m, int& s, int& f) {
    // 17982 frames every ten minutes, 1798 in each minute after the first.
    const long long tens = frame / 17982;
    const long long rest = frame % 17982;
    long long label = frame + 18 * tens;
    if (rest > 1) {
        label += 2 * ((rest - 2) / 1798);
    }
    Split(label, 30, h, m, s, f);
    return label;
}

long long DropFrameLabelToNumber(int h, int m, int s, int f) {
    const long long totalMinutes = static_cast<long long>(h) * 60 + m;
    if (s == 0 && f < 2 && totalMinutes % 10 != 0) {
        return -1;
    }
    return Join(30, h, m, s, f) - 2 * (totalMinutes - totalMinutes / 10);
}

} // namespace Quendra::SmpteConversions
