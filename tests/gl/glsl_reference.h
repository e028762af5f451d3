// CPU versions of the GLSL functions the tests' references need: the
// built-ins (fract, smoothstep) and the common library's value noise
// (hash21, vnoise, fbm2), in the operation order of the GPU.
#pragma once

#include <algorithm>
#include <cmath>

namespace glslref {

template <class T> T Fract(T x) {
    return x - std::floor(x);
}

template <class T> T Smoothstep(T a, T b, T x) {
    const T t = std::clamp((x - a) / (b - a), T(0), T(1));
    return t * t * (T(3) - T(2) * t);
}

inline float Hash21(float px, float py) {
    float qx = Fract(px * 0.1031f), qy = Fract(py * 0.1031f), qz = Fract(px * 0.1031f);
    const float d = qx * (qy + 33.33f) + qy * (qz + 33.33f) + qz * (qx + 33.33f);
    qx += d;
    qy += d;
    qz += d;
    return Fract((qx + qy) * qz);
}

inline float VNoise(float px, float py) {
    const float ix = std::floor(px), iy = std::floor(py);
    const float fx = px - ix, fy = py - iy;
    const float ux = fx * fx * (3.0f - 2.0f * fx), uy = fy * fy * (3.0f - 2.0f * fy);
    const float a = Hash21(ix, iy), b = Hash21(ix + 1.0f, iy), c = Hash21(ix, iy + 1.0f),
                d = Hash21(ix + 1.0f, iy + 1.0f);
    const float ab = a + (b - a) * ux, cd = c + (d - c) * ux;
    return ab + (cd - ab) * uy;
}

inline float Fbm2(float px, float py) {
    const float c = std::cos(0.5f), s = std::sin(0.5f);
    float sum = 0.0f, a = 0.5f;
    for (int k = 0; k < 5; ++k) {
        sum += a * VNoise(px, py);
        const float rx = c * px - s * py, ry = s * px + c * py;
        px = rx * 2.03f + 11.7f;
        py = ry * 2.03f + 11.7f;
        a *= 0.5f;
    }
    return sum / 0.96875f;
}

} // namespace glslref
