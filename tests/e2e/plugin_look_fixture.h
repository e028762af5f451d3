// Fixture of the look tests: the real plugin library in the headless host
// (llvmpipe) on small person pictures, a 32-bit float host framebuffer (a NaN
// or an invalid premultiplied colour would show), a GL state check on every
// plugMain call, and CPU versions of the effect's small formulas.
#pragma once

#include "GlTest.h"
#include "TestPaths.h"

#include <PluginHost.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace looktest {

using ffglhost::Image;
using ffglhost::ImageF;
using ffglhost::InputTexture;
using ffglhost::PluginHost;

constexpr int kW = 320, kH = 180;

// ---- pictures ---------------------------------------------------------------

// A person standing in the middle, arms out, feet on the bottom edge:
// true where the person is. y counts from the top row.
inline bool PersonAt(int x, int y) {
    const int cx = 160, yy = kH - 1 - y; // yy counts from the bottom
    if ((x - cx) * (x - cx) + (yy - 130) * (yy - 130) <= 18 * 18) return true; // head
    if (std::abs(x - cx) <= 22 && yy >= 50 && yy <= 112) return true;          // body
    if (std::abs(x - cx + 12) <= 8 && yy <= 55) return true;                    // legs
    if (std::abs(x - cx - 12) <= 8 && yy <= 55) return true;
    if (yy >= 95 && yy <= 105 && std::abs(x - cx) <= 60) return true; // arms
    return false;
}

// The keyed person: opaque, coloured by position, transparent around.
inline Image PersonPicture() {
    Image im;
    im.width = kW;
    im.height = kH;
    im.rgba.assign(size_t(kW) * kH * 4, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (!PersonAt(x, y)) continue;
            uint8_t* p = &im.rgba[(size_t(y) * kW + x) * 4];
            p[0] = uint8_t(120 + 100 * x / kW);
            p[1] = uint8_t(80 + 120 * y / kH);
            p[2] = 150;
            p[3] = 255;
        }
    return im;
}

// The same person at alpha 160/255, premultiplied: still above the 0.5 mask
// threshold, but lines drawn under it would show through.
inline Image GhostPicture() {
    Image im = PersonPicture();
    for (size_t i = 0; i < im.rgba.size(); i += 4) {
        if (im.rgba[i + 3] == 0) continue;
        for (int c = 0; c < 3; ++c) im.rgba[i + c] = uint8_t((im.rgba[i + c] * 160 + 127) / 255);
        im.rgba[i + 3] = 160;
    }
    return im;
}

// The person on an opaque backdrop of luma 0.2, for the luma key at 0.3.
inline Image BackdropPicture() {
    Image im = PersonPicture();
    for (size_t i = 0; i < im.rgba.size(); i += 4) {
        if (im.rgba[i + 3] != 0) continue;
        im.rgba[i] = 26;
        im.rgba[i + 1] = 64;
        im.rgba[i + 2] = 51;
        im.rgba[i + 3] = 255;
    }
    return im;
}

// The same backdrop at alpha 0.6 (a veil the host composites over its own
// picture), premultiplied; the person stays opaque.
inline Image VeiledBackdropPicture() {
    Image im = BackdropPicture();
    const Image person = PersonPicture();
    for (size_t i = 0; i < im.rgba.size(); i += 4) {
        if (person.rgba[i + 3] != 0) continue;
        for (int c = 0; c < 3; ++c)
            im.rgba[i + c] = uint8_t((im.rgba[i + c] * 153 + 127) / 255);
        im.rgba[i + 3] = 153;
    }
    return im;
}

inline Image Uniform(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    Image im;
    im.width = kW;
    im.height = kH;
    im.rgba.resize(size_t(kW) * kH * 4);
    for (size_t i = 0; i < im.rgba.size(); i += 4) {
        im.rgba[i] = r;
        im.rgba[i + 1] = g;
        im.rgba[i + 2] = b;
        im.rgba[i + 3] = a;
    }
    return im;
}

// Opaque grey ramp from dark on the left to bright on the right.
inline Image GreyRamp() {
    Image im = Uniform(0, 0, 0, 255);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            uint8_t* p = &im.rgba[(size_t(y) * kW + x) * 4];
            p[0] = p[1] = p[2] = uint8_t(10 + 235 * x / (kW - 1));
        }
    return im;
}

// Distance in pixels from each pixel outside the person to the nearest
// person pixel, and from each inside pixel to the nearest outside pixel.
inline std::vector<float> PersonDistance() {
    std::vector<std::pair<int, int>> edgeIn, edgeOut;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const bool in = PersonAt(x, y);
            bool edge = false;
            const int nx[4] = {x - 1, x + 1, x, x}, ny[4] = {y, y, y - 1, y + 1};
            for (int k = 0; k < 4; ++k)
                if (nx[k] >= 0 && ny[k] >= 0 && nx[k] < kW && ny[k] < kH && PersonAt(nx[k], ny[k]) != in) edge = true;
            if (edge) (in ? edgeIn : edgeOut).push_back({x, y});
        }
    std::vector<float> d(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const auto& from = PersonAt(x, y) ? edgeOut : edgeIn;
            int best = 1 << 30;
            for (auto [ex, ey] : from) best = std::min(best, (ex - x) * (ex - x) + (ey - y) * (ey - y));
            d[size_t(y) * kW + x] = from.empty() ? 1e9f : std::sqrt(float(best));
        }
    return d;
}

// The person as a keyer hands it over: the outline feathered over eight
// pixels (alpha 0.5 on the outline, 0 four pixels out, 1 four pixels in),
// the colour of PersonPicture carried on under the feather, premultiplied.
inline Image SoftPicture() {
    Image im = Uniform(0, 0, 0, 0);
    const std::vector<float> dist = PersonDistance();
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float d = dist[size_t(y) * kW + x];
            const float signedDist = PersonAt(x, y) ? d - 0.5f : 0.5f - d;
            const float a = std::clamp(0.5f + signedDist / 8.0f, 0.0f, 1.0f);
            uint8_t* p = &im.rgba[(size_t(y) * kW + x) * 4];
            const float rgb[3] = {float(120 + 100 * x / kW), float(80 + 120 * y / kH), 150.0f};
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(std::lround(rgb[c] * a));
            p[3] = uint8_t(std::lround(255.0f * a));
        }
    return im;
}

// ---- CPU versions of the effect's small formulas ------------------------------

inline float Fract(float v) { return v - std::floor(v); }
inline float Hash11(float p) {
    p = Fract(p * 0.1031f);
    p = p * (p + 33.33f);
    p = p * (p + p);
    return Fract(p);
}
inline float Smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
struct Rgb {
    float r, g, b;
};
inline Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
inline Rgb Scale(Rgb c, float s) { return {c.r * s, c.g * s, c.b * s}; }
inline Rgb Clamp01(Rgb c) { return {std::clamp(c.r, 0.f, 1.f), std::clamp(c.g, 0.f, 1.f), std::clamp(c.b, 0.f, 1.f)}; }

inline Rgb Thermal(float L) {
    if (L < 0.33f) return Mix({0.1f, 0.1f, 0.8f}, {0.0f, 0.8f, 1.0f}, L / 0.33f);
    if (L < 0.66f) return Mix({0.0f, 0.8f, 1.0f}, {0.2f, 1.0f, 0.3f}, (L - 0.33f) / 0.33f);
    return Mix({0.2f, 1.0f, 0.3f}, {1.0f, 1.0f, 0.3f}, (L - 0.66f) / 0.34f);
}
inline Rgb Duotone(float L) { return Mix({0.95f, 0.08f, 0.15f}, {0.35f, 1.0f, 0.75f}, Smoothstep(0.45f, 0.85f, L)); }

inline Rgb HueRgb(float h, float sat) {
    Rgb out;
    float* c[3] = {&out.r, &out.g, &out.b};
    const float off[3] = {0.0f, 2.0f / 3.0f, 1.0f / 3.0f};
    for (int i = 0; i < 3; ++i) {
        const float p = std::fabs(Fract(Fract(h) + off[i]) * 6.0f - 3.0f);
        *c[i] = 1.0f + (std::clamp(p - 1.0f, 0.0f, 1.0f) - 1.0f) * sat;
    }
    return out;
}

// Line colour of the non-"Club" palettes for a colour key.
inline Rgb PaletteColour(int pal, float key) {
    const float h = Hash11(key * 7.31f + 3.0f);
    switch (pal) {
    case 1: return HueRgb(h, 0.9f);
    case 2: return Mix({1.0f, 0.18f, 0.05f}, {1.0f, 0.85f, 0.2f}, h);
    case 3: return Mix({0.2f, 0.5f, 1.0f}, {0.75f, 1.0f, 1.0f}, h);
    default: return {0.95f, 0.95f, 0.95f};
    }
}

// ---- host fixture ---------------------------------------------------------------

struct Look {
    std::map<std::string, float> params; // by name; everything else at its default
    double time = 2.0;
    float barPhase = 0.1f;
};

class PluginLook : public GlTest {
protected:
    static void TearDownTestSuite() {
        if (!host_) return;
        for (auto& [name, tex] : inputs_) tex.Release();
        inputs_.clear();
        host_->Unload();
        host_.reset();
    }

    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (host_) {
            // A fresh instance per test: the engine's clocks, body physics and
            // smoothed fields start from nothing, whatever ran before.
            std::string error;
            host_->Deinstantiate();
            ASSERT_TRUE(host_->Instantiate({0, 0, kW, kH}, error)) << error;
            return;
        }
        PluginHost::Options options;
        options.framebufferFormat = GL_RGBA32F;
        host_ = std::make_unique<PluginHost>(options);
        std::string error;
        ASSERT_TRUE(host_->Load(std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so", error)) << error;
        ASSERT_TRUE(host_->Instantiate({0, 0, kW, kH}, error)) << error;
        const std::pair<const char*, Image> pictures[] = {{"person", PersonPicture()},
                                                          {"empty", Uniform(0, 0, 0, 0)},
                                                          {"dark", Uniform(20, 15, 13, 255)},
                                                          {"ramp", GreyRamp()},
                                                          {"ghost", GhostPicture()},
                                                          {"backdrop", BackdropPicture()},
                                                          {"soft", SoftPicture()},
                                                          {"veiled", VeiledBackdropPicture()}};
        for (const auto& [name, picture] : pictures) {
            Image premultiplied = picture; // every picture is made premultiplied
            ASSERT_TRUE(inputs_[name].Create(premultiplied, 0, 0, error)) << error;
        }
    }

    static uint32_t Index(const std::string& name) {
        for (const auto& p : host_->Description().parameters)
            if (p.name == name) return p.index;
        ADD_FAILURE() << "no parameter " << name;
        return 0;
    }

    // Sets every parameter to its default and then the look's values; runs
    // three frames 1/30 s apart ending at the look's time; returns the last,
    // premultiplied, top row first. Checks that the frame is valid
    // premultiplied colour and that the GL state was left alone.
    static ImageF Render(const std::string& input, const Look& look) {
        for (const auto& p : host_->Description().parameters) host_->SetParameter(p.index, p.defaultValue);
        // One frame without edge smoothing first: the engine's temporal
        // smoothing of the input and mask then starts from this input, not
        // from the picture an earlier test left behind.
        host_->SetParameter(Index("Edge_Smooth"), 0.0f);
        std::string error;
        host_->SetTime(look.time - 3 / 30.0);
        host_->SetBeatInfo(120.0f, look.barPhase);
        EXPECT_TRUE(host_->ProcessFrame({&inputs_.at(input)}, error)) << error;
        host_->SetParameter(Index("Edge_Smooth"), 0.8f);
        for (const auto& [name, value] : look.params) EXPECT_EQ(host_->SetParameter(Index(name), value), FF_SUCCESS);
        for (int k = 2; k >= 0; --k) {
            host_->SetTime(look.time - k / 30.0);
            host_->SetBeatInfo(120.0f, look.barPhase);
            EXPECT_TRUE(host_->ProcessFrame({&inputs_.at(input)}, error)) << error;
        }
        ImageF frame = host_->ReadFrameFloat();
        for (const auto& v : host_->Violations()) ADD_FAILURE() << v.ToString();
        host_->ClearViolations();
        ExpectValidPremultiplied(frame);
        return frame;
    }

    static void ExpectValidPremultiplied(const ImageF& f) {
        int bad = 0;
        for (size_t i = 0; i < f.rgba.size(); i += 4) {
            const float a = f.rgba[i + 3];
            bool ok = std::isfinite(a) && a >= 0.0f && a <= 1.0f;
            for (int c = 0; c < 3; ++c) {
                const float v = f.rgba[i + c];
                ok = ok && std::isfinite(v) && v >= 0.0f && v <= a + 1e-6f;
            }
            bad += ok ? 0 : 1;
        }
        EXPECT_EQ(bad, 0) << "pixels that are not valid premultiplied colour";
    }

    static const float* Px(const ImageF& f, int x, int y) { return &f.rgba[(size_t(y) * f.width + x) * 4]; }
    static const uint8_t* Px(const Image& f, int x, int y) { return &f.rgba[(size_t(y) * f.width + x) * 4]; }

    // Straight colour of the pixel's source picture.
    static Rgb SourceRgb(const Image& src, int x, int y) {
        const uint8_t* s = Px(src, x, y);
        return {s[0] / 255.0f, s[1] / 255.0f, s[2] / 255.0f};
    }

    static std::unique_ptr<PluginHost> host_;
    static std::map<std::string, InputTexture> inputs_;
};

inline std::unique_ptr<PluginHost> PluginLook::host_;
inline std::map<std::string, InputTexture> PluginLook::inputs_;


} // namespace looktest
