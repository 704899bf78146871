#pragma once

// Single second-order sections designed from a channel EQ band's type,
// frequency, gain and Q code, for code that runs one biquad per band. The
// sections are normalised (a0 = 1): y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2.

#include "SignalCore/ChannelEQ/EqData.h"

// Ramped parameter values as the designers hand them over: the designers
// set the start, the target and the ramp flag; how a ramp moves belongs to
// its owner. (Stand-ins until the shared parameter blocks provide them.)
struct AudioParameterProgressAlternate {};
template <typename V, typename Progress>
struct AudioParameter {
    V current = V(0);
    V start = V(0);
    V target = V(0);
    bool rampActive = false;
};
// The same with a counter, shared by a group, of parameters whose ramp runs.
template <typename V, typename Progress>
struct AudioParameterManaged {
    V current = V(0);
    V start = V(0);
    V target = V(0);
    bool rampActive = false;
    int* activeRamps = nullptr;
};

template <typename P>
struct coeff {
    P b0, b1, b2, a1, a2;
};

// gain is linear (1 = 0 dB), freq in Hz, q the band's Q code. With immediate
// the new coefficients take effect at once instead of ramping.
template <typename P>
void CalcolaCoefficientiBiquad(EQFilterType type, double gain, long freq, long q, coeff<P>* out,
                               int sampleRate, bool immediate);

// A second-order low-pass or high-pass; qScale 1 is Butterworth. out gets
// a1, a2, b1, b2, b0 in this order.
void ComputeButterworth(double gain, double qScale, double freq, double sampleRate, bool lowPass,
                        double* out);

// A shelf of fixed slope; fc = frequency / sample rate.
void SHELVE_MoorerBrix(double* b0, double* b1, double* b2, double* a1, double* a2, bool highShelf, double fc,
                       double gainDb);
