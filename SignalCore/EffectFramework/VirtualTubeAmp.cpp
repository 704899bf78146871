#include "SignalCore/EffectFramework/VirtualTubeAmp.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Quendra::DSP {

void TubeToneFilter::Design(double frequency) {
    w = frequency;
    const double e = 1.0 / std::tan(frequency / 2.0);
    const double e1 = e + 1.0;
    const double f = 1.0 - e;
    const double g = 1.0 / (e1 * e1 * e1 * e1);
    const double shape[5] = {1, 4, 6, 4, 1};
    for (int i = 0; i < 5; ++i) {
        b[i] = g * shape[i];
    }
    a[0] = 0.0;
    a[1] = -g * 4.0 * e1 * e1 * e1 * f;
    a[2] = -g * 6.0 * e1 * e1 * f * f;
    a[3] = -g * 4.0 * e1 * f * f * f;
    a[4] = -g * f * f * f * f;
}

VirtualTubeAmp::VirtualTubeAmp() {
    filters[0].Design(1.0);
    filters[1].Design(1.0);
}

int VirtualTubeAmp::FactorOf(float v) {
    if (v >= -1.0f && v < 0.18f) {
        return 1;
    }
    if (v < 0.36f) {
        return 2;
    }
    if (v < 0.54f) {
        return 4;
    }
    if (v < 0.72f) {
        return 8;
    }
    return v < 0.81f ? 12 : 16;
}

int VirtualTubeAmp::FunctionOf(float v) {
    if (v >= -1.0f && v < 0.25f) {
        return 0;
    }
    if (v < 0.5f) {
        return 1;
    }
    return v < 0.75f ? 2 : 3;
}

void VirtualTubeAmp::setParam(const _transform_prop& p, int property) {
    auto apply = [&](int i, bool storeM) {
        const int ch = i & 1;
        const float v = p.values[i];
        switch (i / 2) {
        case 0:
            boost[ch] = 1.0f + 10.0f * v;
            break;
        case 1: {
            drive[ch] = v;
            const float sine = static_cast<float>(std::sin((v + 0.0099) * std::numbers::pi / 2.0));
            if (storeM) {
                m[ch] = sine;
            }
            // Where the sine reaches 1 the coefficient would be infinite.
            k[ch] = 2.0f * sine / std::max(1.0f - sine, 1e-6f);
            break;
        }
        case 2:
            tone[ch] = 0.35f * (1.0f - v) + 3.5f * v;
            filters[ch].Design(tone[ch]);
            break;
        case 3:
            function[ch] = FunctionOf(v);
            break;
        default:
            oversampling[ch] = FactorOf(v);
            break;
        }
    };
    if (property >= 0 && property <= 9) {
        apply(property, true);
    } else if (property == 10) {
        for (int i = 0; i < 10; ++i) {
            apply(i, false);
        }
        filters[0].Clear();
        filters[1].Clear();
    }
}

float VirtualTubeAmp::distorsionMartens(float x, float kk) {
    x = std::clamp(x, -1.0f, 1.0f);
    return (1.0f + kk) * x / (1.0f + kk * std::fabs(x));
}

float VirtualTubeAmp::distorsionDoidicSim(float x, float v) {
    x = std::clamp((5.0f * v + 1.0f) * x, -1.0f, 1.0f);
    const double ax = std::fabs(static_cast<double>(x));
    const double y = 2.0 * ax - ax * ax;
    return static_cast<float>(x < 0.0f ? -y : y);
}

float VirtualTubeAmp::distorsionDoidicAsim(float x, float) {
    x = std::clamp(6.0f * x, -1.0f, 1.0f);
    if (x <= -0.08905f) {
        const float u = -0.032847f - x;
        return -0.75f * (1.0f - std::pow(1.0f - u, 12.0f) + u / 3.0f) + 0.01f;
    }
    if (x <= 0.320018f) {
        const double xd = x;
        return static_cast<float>(-6.153 * xd * xd + 3.9375 * xd);
    }
    return 0.630035f;
}

float VirtualTubeAmp::distorsionAraya(float x, float v) {
    x = std::clamp(x, -1.0f, 1.0f);
    auto g = [](float t) {
        const double td = t;
        return static_cast<float>(1.5 * td * static_cast<double>(static_cast<float>(1.0 - td * td / 3.0)));
    };
    if (v >= -1.0f && v < 0.25f) {
        return x;
    }
    if (v < 0.5f) {
        return g(x);
    }
    if (v < 0.75f) {
        return g(g(x));
    }
    return g(g(g(x)));
}

template <typename T>
void VirtualTubeAmp::processTube(T** channels, int frames, int channelCount) {
    if (channelCount <= 0 || frames <= 0) {
        return;
    }
    for (int c = 0; c < channelCount; ++c) {
        const int ch = c == 0 ? 0 : 1;
        T* samples = channels[c];
        const float g = boost[ch];
        const bool gain = !(g == 1.0f || g > 11.0f);
        const float v = static_cast<float>(drive[ch]);
        for (int i = 0; i < frames; ++i) {
            float x = static_cast<float>(samples[i]);
            if (gain) {
                x *= g;
            }
            if (v != 0.0f) {
                switch (function[ch]) {
                case 0:
                    x = distorsionMartens(x, k[ch]);
                    break;
                case 1:
                    x = distorsionDoidicSim(x, v);
                    break;
                case 2:
                    x = distorsionDoidicAsim(x, v);
                    break;
                default:
                    x = distorsionAraya(x, v);
                    break;
                }
                samples[i] = static_cast<T>(x);
            } else if (gain) {
                samples[i] = static_cast<T>(static_cast<double>(samples[i]) * g);
            }
        }
    }
}

template <typename T>
void VirtualTubeAmp::processTone(T** channels, int frames, int channelCount) {
    for (int c = 0; c < std::min(channelCount, 2); ++c) {
        TubeToneFilter& f = filters[c];
        if (f.w < 0.1 || f.w > 3.0) {
            continue;
        }
        for (int i = 0; i < frames; ++i) {
            channels[c][i] = static_cast<T>(f.Step(static_cast<double>(channels[c][i])));
        }
    }
}

template void VirtualTubeAmp::processTube<float>(float**, int, int);
template void VirtualTubeAmp::processTube<double>(double**, int, int);
template void VirtualTubeAmp::processTone<float>(float**, int, int);
template void VirtualTubeAmp::processTone<double>(double**, int, int);

} // namespace Quendra::DSP
