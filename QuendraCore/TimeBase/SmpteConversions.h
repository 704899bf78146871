#pragma once

// Milliseconds to SMPTE time code labels and back. 29.97 fps codes count
// 30 labels a second at 30000/1001 frames a second; drop-frame skips labels
// 0 and 1 at the start of every minute not divisible by ten.

namespace Quendra::SmpteConversions {

// Milliseconds (not negative) to hours, minutes, seconds and frames; the
// frame is the one that contains the instant.
void millisec_to_24(double ms, int& hours, int& minutes, int& seconds, int& frames);
void millisec_to_25(double ms, int& hours, int& minutes, int& seconds, int& frames);
void millisec_to_30(double ms, int& hours, int& minutes, int& seconds, int& frames);
void millisec_to_drop(double ms, int& hours, int& minutes, int& seconds, int& frames);
void millisec_to_nondrop(double ms, int& hours, int& minutes, int& seconds, int& frames);

// The start of a labelled frame in milliseconds.
double smpte24_to_ms(int hours, int minutes, int seconds, int frames);
double smpte25_to_ms(int hours, int minutes, int seconds, int frames);
double smpte30_to_ms(int hours, int minutes, int seconds, int frames);
double smpte2997drop_to_ms(int hours, int minutes, int seconds, int frames);
double smpte2997nondrop_to_ms(int hours, int minutes, int seconds, int frames);

// Frame number (counted at 29.97 fps) to drop-frame label and back; a label
// that drop-frame skips gives -1.
long long DropFrameNumberToLabel(long long frame, int& hours, int& minutes, int& seconds, int& frames);
long long DropFrameLabelToNumber(int hours, int minutes, int seconds, int frames);

} // namespace Quendra::SmpteConversions
