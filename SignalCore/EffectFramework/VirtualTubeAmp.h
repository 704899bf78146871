#pragma once

// The signal model of the tube distortion: per channel a fourth-order
// low-pass tone filter, a boost gain and one of four waveshaping curves
// (Martens, the symmetric and asymmetric Doidic functions and the
// Araya-Suyama polynomial). Allocation-free after construction.

#include <cstdint>

namespace Quendra::DSP {

// The ten parameter values handed to the model, 0..1, in the effect's order.
struct _transform_prop {
    float values[10] = {};
};

// Four identical bilinear one-pole low-passes in cascade, unity gain at DC.
struct TubeToneFilter {
    double s[4] = {};
    double b[5] = {};
    double a[5] = {};
    double w = 1.0;
    // Designs for w radians per sample (the design factor is fixed at 0, so
    // the cutoff is exactly w).
    void Design(double frequency);
    void Clear() { s[0] = s[1] = s[2] = s[3] = 0.0; }
    double Step(double x) {
        const double y = b[0] * x + s[0];
        s[0] = s[1] + b[1] * x + a[1] * y;
        s[1] = s[2] + b[2] * x + a[2] * y;
        s[2] = s[3] + b[3] * x + a[3] * y;
        s[3] = b[4] * x + a[4] * y;
        return y;
    }
};

class VirtualTubeAmp {
public:
    VirtualTubeAmp();
    virtual ~VirtualTubeAmp() = default;

    // Applies property 0..9, or all of them (10, which also clears the tone
    // filters); other values are ignored.
    virtual void setParam(const _transform_prop& props, int property);
    virtual float distorsionMartens(float x, float k);
    virtual float distorsionDoidicSim(float x, float v);
    virtual float distorsionDoidicAsim(float x, float unused);
    virtual float distorsionAraya(float x, float v);

    // Shapes each channel in place (channel 0 left, the others right).
    template <typename T>
    void processTube(T** channels, int frames, int channelCount);
    // The tone filters at the host rate, when the tone is within range.
    template <typename T>
    void processTone(T** channels, int frames, int channelCount);

    static int FactorOf(float value);
    static int FunctionOf(float value);

    int oversampling[2] = {1, 1};
    float k[2] = {};
    float m[2] = {};
    float boost[2] = {1.0f, 1.0f};
    double drive[2] = {};
    float tone[2] = {1.0f, 1.0f};
    int function[2] = {};
    TubeToneFilter filters[2];
};

} // namespace Quendra::DSP
