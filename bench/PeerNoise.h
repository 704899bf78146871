#pragma once

// Repeatable white noise in [-1, 1) for the side-by-side benchmarks.

#include <cstddef>
#include <random>
#include <vector>

namespace QuendraBench {

inline std::vector<float> Noise(std::size_t n) {
    std::mt19937 random(1);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(n);
    for (float& v : values) {
        v = uniform(random);
    }
    return values;
}

} // namespace QuendraBench
