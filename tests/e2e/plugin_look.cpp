// The Halostrands look, rendered by the real plugin library in the headless
// host (llvmpipe) from a small person picture. The host framebuffer holds
// 32-bit floats so a NaN or an invalid premultiplied colour would show; the
// host also checks that every plugMain call leaves its GL state untouched.
//
// Golden images: tests/fixtures/plugin_golden_*.png hold approved renders as
// premultiplied RGBA8 (stored as they are, not un-premultiplied).
// tests/fixtures/plugin_update_goldens.sh rewrites them from the current
// build; on a mismatch the actual and diff images go to
// <build>/tests/plugin_look_failures/.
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

namespace {

using ffglhost::Image;
using ffglhost::ImageF;
using ffglhost::InputTexture;
using ffglhost::PluginHost;

constexpr int kW = 320, kH = 180;

// ---- pictures ---------------------------------------------------------------

// A person standing in the middle, arms out, feet on the bottom edge:
// true where the person is. y counts from the top row.
bool PersonAt(int x, int y) {
    const int cx = 160, yy = kH - 1 - y; // yy counts from the bottom
    if ((x - cx) * (x - cx) + (yy - 130) * (yy - 130) <= 18 * 18) return true; // head
    if (std::abs(x - cx) <= 22 && yy >= 50 && yy <= 112) return true;          // body
    if (std::abs(x - cx + 12) <= 8 && yy <= 55) return true;                    // legs
    if (std::abs(x - cx - 12) <= 8 && yy <= 55) return true;
    if (yy >= 95 && yy <= 105 && std::abs(x - cx) <= 60) return true; // arms
    return false;
}

// The keyed person: opaque, coloured by position, transparent around.
Image PersonPicture() {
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
Image GhostPicture() {
    Image im = PersonPicture();
    for (size_t i = 0; i < im.rgba.size(); i += 4) {
        if (im.rgba[i + 3] == 0) continue;
        for (int c = 0; c < 3; ++c) im.rgba[i + c] = uint8_t((im.rgba[i + c] * 160 + 127) / 255);
        im.rgba[i + 3] = 160;
    }
    return im;
}

// The person on an opaque backdrop of luma 0.2, for the luma key at 0.3.
Image BackdropPicture() {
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

Image Uniform(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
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
Image GreyRamp() {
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
std::vector<float> PersonDistance() {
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

// ---- CPU versions of the effect's small formulas ------------------------------

float Fract(float v) { return v - std::floor(v); }
float Hash11(float p) {
    p = Fract(p * 0.1031f);
    p = p * (p + 33.33f);
    p = p * (p + p);
    return Fract(p);
}
float Smoothstep(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
struct Rgb {
    float r, g, b;
};
Rgb Mix(Rgb a, Rgb b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }
Rgb Scale(Rgb c, float s) { return {c.r * s, c.g * s, c.b * s}; }
Rgb Clamp01(Rgb c) { return {std::clamp(c.r, 0.f, 1.f), std::clamp(c.g, 0.f, 1.f), std::clamp(c.b, 0.f, 1.f)}; }

Rgb Thermal(float L) {
    if (L < 0.33f) return Mix({0.1f, 0.1f, 0.8f}, {0.0f, 0.8f, 1.0f}, L / 0.33f);
    if (L < 0.66f) return Mix({0.0f, 0.8f, 1.0f}, {0.2f, 1.0f, 0.3f}, (L - 0.33f) / 0.33f);
    return Mix({0.2f, 1.0f, 0.3f}, {1.0f, 1.0f, 0.3f}, (L - 0.66f) / 0.34f);
}
Rgb Duotone(float L) { return Mix({0.95f, 0.08f, 0.15f}, {0.35f, 1.0f, 0.75f}, Smoothstep(0.45f, 0.85f, L)); }

Rgb HueRgb(float h, float sat) {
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
Rgb PaletteColour(int pal, float key) {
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
                                                          {"backdrop", BackdropPicture()}};
        for (const auto& [name, picture] : pictures) {
            Image premultiplied = picture; // opaque or fully transparent: already premultiplied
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

std::unique_ptr<PluginHost> PluginLook::host_;
std::map<std::string, InputTexture> PluginLook::inputs_;

// ---- behaviour --------------------------------------------------------------------

TEST_F(PluginLook, NoPersonLeavesOnlyTheBackground) {
    struct Case {
        const char* input;
        float maskSource; // 0 "Alpha (QelAlpha)", 1 "Luma Key"
        float background; // 0 "Transparent", 1 "Black", 2 "Source Dim"
        float expected[4];
    };
    // The dark opaque picture lies below the luma key, so it holds no person.
    const float dim = 1.0f - 0.35f;
    const Case cases[] = {
        {"empty", 0, 0, {0, 0, 0, 0}},
        {"empty", 0, 1, {0, 0, 0, 1}},
        {"empty", 0, 2, {0, 0, 0, 0}},
        {"dark", 1, 0, {0, 0, 0, 0}},
        {"dark", 1, 1, {0, 0, 0, 1}},
        {"dark", 1, 2, {20 / 255.0f * dim, 15 / 255.0f * dim, 13 / 255.0f * dim, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " background " + std::to_string(int(c.background)));
        Look look;
        look.params = {{"Mask_Source", c.maskSource}, {"Background", c.background}, {"Flash", 0.0f}};
        const ImageF f = Render(c.input, look);
        ASSERT_EQ(f.width, kW);
        int off = 0;
        for (size_t i = 0; i < f.rgba.size(); i += 4)
            for (int ch = 0; ch < 4; ++ch) off += std::fabs(f.rgba[i + ch] - c.expected[ch]) > 1.5f / 255 ? 1 : 0;
        EXPECT_EQ(off, 0);
    }
}

TEST_F(PluginLook, FullFrameShowsTheSourceAndItsFlashEverywhere) {
    const Image ramp = GreyRamp();
    // Flash 0: the source itself. Flash 1 early in a beat that flashes: the
    // false-colour ramp of the source luma.
    // The whole frame is the person whatever the mask source: the dark left
    // part of the ramp lies below the luma key and still shows.
    Look plain;
    int off = 0;
    for (float maskSource : {1.0f, 0.0f}) {
        plain.params = {{"Scope", 0.0f}, {"Mask_Source", maskSource}, {"Flash", 0.0f}, {"Edge_Smooth", 0.0f}};
        const ImageF f0 = Render("ramp", plain);
        off = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Rgb s = SourceRgb(ramp, x, y);
                const float* o = Px(f0, x, y);
                off += (std::fabs(o[0] - s.r) > 1.5f / 255 || std::fabs(o[1] - s.g) > 1.5f / 255 ||
                        std::fabs(o[2] - s.b) > 1.5f / 255 || std::fabs(o[3] - 1.0f) > 1e-3f)
                           ? 1
                           : 0;
            }
        EXPECT_EQ(off, 0) << "Full Frame without flash differs from the source, mask source " << maskSource;
    }

    // The first beats of a new instance's first bar: beat k covers bar phase
    // k/4 ... (k+1)/4. Find one whose hash lets Flash 1 fire (half of them do).
    int flashingBeat = -1;
    for (int k = 0; k < 4 && flashingBeat < 0; ++k)
        if (Hash11(k * 1.7f + 0.3f) < 0.5f - 1e-4f) flashingBeat = k;
    ASSERT_GE(flashingBeat, 0);
    // A new instance counts bars from 0 again.
    std::string error;
    host_->Deinstantiate();
    ASSERT_TRUE(host_->Instantiate({0, 0, kW, kH}, error)) << error;
    Look flash = plain;
    flash.params["Flash"] = 1.0f;
    flash.barPhase = (flashingBeat + 0.1f) / 4.0f; // 0.1 into the beat: full strength
    const ImageF f1 = Render("ramp", flash);
    const bool thermal = Hash11(flashingBeat * 3.1f) < 0.5f;
    off = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgb s = SourceRgb(ramp, x, y);
            const float L = 0.299f * s.r + 0.587f * s.g + 0.114f * s.b;
            const Rgb e = thermal ? Thermal(L) : Duotone(L);
            const float* o = Px(f1, x, y);
            off += (std::fabs(o[0] - e.r) > 3.0f / 255 || std::fabs(o[1] - e.g) > 3.0f / 255 ||
                    std::fabs(o[2] - e.b) > 3.0f / 255 || std::fabs(o[3] - 1.0f) > 1e-3f)
                       ? 1
                       : 0;
        }
    EXPECT_EQ(off, 0) << (thermal ? "thermal" : "duotone") << " flash of beat " << flashingBeat;
}

TEST_F(PluginLook, MixZeroGivesTheSourceAndMixOneOverBlackIsOpaque) {
    const Image person = PersonPicture();
    Look look;
    look.params = {{"Mix", 0.0f}, {"Background", 1.0f}};
    const ImageF f0 = Render("person", look);
    int off = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t* s = Px(person, x, y);
            const float* o = Px(f0, x, y);
            for (int c = 0; c < 4; ++c) off += std::fabs(o[c] - s[c] / 255.0f) > 1.5f / 255 ? 1 : 0;
        }
    EXPECT_EQ(off, 0) << "Mix 0 differs from the source";

    look.params["Mix"] = 1.0f;
    const ImageF f1 = Render("person", look);
    int translucent = 0;
    for (size_t i = 3; i < f1.rgba.size(); i += 4) translucent += f1.rgba[i] < 1.0f - 1e-4f ? 1 : 0;
    EXPECT_EQ(translucent, 0);
}

TEST_F(PluginLook, LinesSurroundThePersonWithinReachAndNoneInside) {
    const Image person = PersonPicture();
    const std::vector<float> dist = PersonDistance(); // pixels; P units are pixels / 180
    for (float reach : {1.0f, 0.3f}) {
        SCOPED_TRACE(reach);
        Look look;
        look.params = {{"Flash", 0.0f}, {"Reach", reach}};
        const ImageF f = Render("person", look);
        int insideOff = 0, ring = 0, ringLit = 0, ringDark = 0, beyond = 0, beyondLit = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float d = dist[size_t(y) * kW + x];
                const float* o = Px(f, x, y);
                if (PersonAt(x, y)) {
                    if (d < 3.0f) continue; // the smoothed edge
                    const uint8_t* s = Px(person, x, y);
                    for (int c = 0; c < 4; ++c) insideOff += std::fabs(o[c] - s[c] / 255.0f) > 1.5f / 255 ? 1 : 0;
                    continue;
                }
                const float dP = d / kH;
                if (dP > 0.03f && dP < 0.2f) {
                    ++ring;
                    ringLit += o[3] > 0.5f ? 1 : 0;
                    ringDark += o[3] < 0.1f ? 1 : 0;
                }
                // Lines fade out between 0.6 and 0.75 of Reach; allow two state texels.
                if (dP > reach * 0.75f + 4.0f / kH) {
                    ++beyond;
                    beyondLit += o[3] > 1.0f / 255 ? 1 : 0;
                }
            }
        EXPECT_EQ(insideOff, 0) << "the person is not shown unchanged";
        ASSERT_GT(ring, 1000);
        // Distinct lines: a good share lit, a good share dark between them.
        EXPECT_GT(ringLit, ring / 10) << ringLit << " of " << ring;
        EXPECT_GT(ringDark, ring / 10) << ringDark << " of " << ring;
        if (reach < 0.5f) {
            ASSERT_GT(beyond, 1000);
            EXPECT_EQ(beyondLit, 0);
        }
    }
}

// Inside the person there is no line, halo or rim: a translucent person
// shows only itself, with the mask times its alpha as coverage.
TEST_F(PluginLook, TranslucentPersonShowsNoLinesThroughIt) {
    const Image ghost = GhostPicture();
    const std::vector<float> dist = PersonDistance();
    Look look;
    look.params = {{"Flash", 0.0f}, {"Lines", 80.0f}, {"Glow", 1.0f}, {"Edge_Smooth", 0.0f}};
    const ImageF f = Render("ghost", look);
    int checked = 0, off = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (!PersonAt(x, y) || dist[size_t(y) * kW + x] < 3.0f) continue;
            ++checked;
            const uint8_t* s = Px(ghost, x, y);
            const float a = s[3] / 255.0f, cover = a * a; // mask (the alpha) times alpha
            const float* o = Px(f, x, y);
            for (int c = 0; c < 3; ++c) off += std::fabs(o[c] - s[c] / 255.0f / a * cover) > 2.0f / 255 ? 1 : 0;
            off += std::fabs(o[3] - cover) > 1.5f / 255 ? 1 : 0;
        }
    EXPECT_GT(checked, 3000);
    EXPECT_EQ(off, 0);
}

TEST_F(PluginLook, LinesStandStillWithoutFlow) {
    // Without wobble and gaps the only motion is the outward travel.
    auto alphaDiff = [](const ImageF& a, const ImageF& b) {
        double sum = 0.0;
        float worst = 0.0f;
        for (size_t i = 3; i < a.rgba.size(); i += 4) {
            const float d = std::fabs(a.rgba[i] - b.rgba[i]);
            sum += d;
            worst = std::max(worst, d);
        }
        return std::make_pair(sum / (a.rgba.size() / 4), worst);
    };
    Look look;
    look.params = {{"Flash", 0.0f}, {"Wobble", 0.0f}, {"Gaps", 0.0f}, {"Flow", 0.0f}};
    look.time = 1.0;
    const ImageF a = Render("person", look);
    look.time = 3.7;
    const ImageF b = Render("person", look);
    const auto still = alphaDiff(a, b);
    EXPECT_LE(still.second, 1.0f / 255) << "lines moved with Flow 0";

    look.params["Flow"] = 2.0f;
    look.time = 1.0;
    const ImageF c = Render("person", look);
    look.time = 3.7;
    const ImageF d = Render("person", look);
    EXPECT_GT(alphaDiff(c, d).first, 0.02) << "lines do not travel with Flow 2";
}

// With Flow 2 the travel offset wraps back by 64 contours at t = 128 s. The
// contours keep their gaps, bundles, colours and brightness across it: the
// frame across the wrap differs from its predecessor no more than ordinary
// consecutive frames (1/60 s apart) do.
TEST_F(PluginLook, FlowWrapLeavesTheLinePatternAsItIs) {
    auto meanDiff = [](const ImageF& a, const ImageF& b) {
        double sum = 0.0;
        for (size_t i = 0; i < a.rgba.size(); ++i) sum += std::fabs(a.rgba[i] - b.rgba[i]);
        return sum / double(a.rgba.size());
    };
    Look look;
    look.params = {{"Flow", 2.0f}, {"Flash", 0.0f}};
    const double wrap = 256.0 / 2.0, dt = 1.0 / 60.0;
    std::vector<ImageF> frames;
    for (double t : {wrap - 2.5 * dt, wrap - 1.5 * dt, wrap - 0.5 * dt, wrap + 0.5 * dt, wrap + 1.5 * dt}) {
        look.time = t;
        frames.push_back(Render("person", look));
    }
    const double across = meanDiff(frames[2], frames[3]);
    double ordinary = 0.0;
    for (size_t i : {0, 1, 3}) ordinary = std::max(ordinary, meanDiff(frames[i], frames[i + 1]));
    std::printf("flow wrap: mean frame difference %.4f across the wrap, at most %.4f otherwise\n", across, ordinary);
    EXPECT_GT(ordinary, 0.0) << "the lines should move between frames";
    EXPECT_LE(across, 1.5 * ordinary);
}

// Near the body (1 to 4 pixels out) with few, thin, halo-free lines, only the
// rim glow is drawn: "Club" has its own rim colour, every other palette lends
// the rim the colour of the innermost contour (colour key 0 before the first
// 5-second change, brightness 0.85 + 0.3 * hash(0)).
TEST_F(PluginLook, RimTakesEachPalettesColour) {
    const std::vector<float> dist = PersonDistance();
    const float brightness = 0.85f + 0.3f * Hash11(0.0f);
    for (int pal = 0; pal < 5; ++pal) {
        SCOPED_TRACE("palette " + std::to_string(pal));
        const Rgb expected = pal == 0 ? Rgb{1.0f, 0.25f, 0.8f} : Clamp01(Scale(PaletteColour(pal, 0.0f), brightness));
        Look look;
        look.params = {{"Palette", float(pal)}, {"Lines", 6.0f}, {"Width", 0.5f}, {"Glow", 0.0f},
                       {"Wobble", 0.0f},        {"Flow", 0.0f},  {"Rim", 1.0f},   {"Flash", 0.0f},
                       {"Edge_Smooth", 0.0f}};
        look.time = 1.0;
        const ImageF f = Render("person", look);
        int seen = 0, off = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float d = dist[size_t(y) * kW + x];
                if (PersonAt(x, y) || d < 1.0f || d > 4.0f) continue;
                const float* o = Px(f, x, y);
                if (o[3] < 0.2f) continue;
                ++seen;
                const float r = o[0] / o[3], g = o[1] / o[3], b = o[2] / o[3];
                // The hot core adds up to 2 % this far from the first line.
                const float tol = 0.025f;
                off += (std::fabs(r - expected.r) > tol || std::fabs(g - expected.g) > tol ||
                        std::fabs(b - expected.b) > tol)
                           ? 1
                           : 0;
            }
        EXPECT_GT(seen, 200);
        EXPECT_EQ(off, 0) << "expected " << expected.r << " " << expected.g << " " << expected.b;
    }
}

// With "Club" the contours closer than 0.03 to the body take the pink base
// colour (1.0, 0.2, 0.75), brightened up to 1.5 times at their core, over the
// rim colour (1.0, 0.25, 0.8): red stays full, green and blue within those.
TEST_F(PluginLook, ClubLinesNearTheBodyArePink) {
    const std::vector<float> dist = PersonDistance();
    Look look;
    look.params = {{"Lines", 80.0f}, {"Wobble", 0.0f}, {"Flow", 0.0f}, {"Flash", 0.0f}, {"Edge_Smooth", 0.0f}};
    const ImageF f = Render("person", look);
    int seen = 0, off = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float d = dist[size_t(y) * kW + x];
            if (PersonAt(x, y) || d < 1.0f || d > 0.02f * kH) continue;
            const float* o = Px(f, x, y);
            if (o[3] < 0.3f) continue;
            ++seen;
            const float r = o[0] / o[3], g = o[1] / o[3], b = o[2] / o[3];
            const float tol = 0.02f;
            off += (r < 1.0f - tol || g < 0.2f - tol || g > 0.3f + tol || b < 0.75f - tol || b > 1.0f) ? 1 : 0;
        }
    EXPECT_GT(seen, 300);
    EXPECT_EQ(off, 0);
}

// Every lit pixel of a line, away from the body and with no rim, shows its
// contour's palette colour times a brightness between 0.85 * 0.55 (a dim
// contour far out) and 1.15 * 1.5 (a bright contour at its core), clamped.
// "Club" picks from its table by distance band: only the middle colours
// where even the key's jitter keeps the band at 0.11 ... 0.13 P, only the
// outer colours beyond 0.23 P.
float BrightnessMatch(Rgb c, Rgb p) {
    const float cc[3] = {c.r, c.g, c.b}, pp[3] = {p.r, p.g, p.b};
    float B = -1.0f, used = 0.0f;
    for (int i = 0; i < 3; ++i)
        if (pp[i] < 0.995f && cc[i] > used) {
            used = cc[i];
            B = pp[i] / cc[i];
        }
    if (B < 0.0f) B = 1.0f / std::min({cc[0], cc[1], cc[2]}); // all clipped: the least that clips them
    if (B < 0.85f * 0.55f - 0.01f || B > 1.15f * 1.5f + 0.01f) return 1.0f;
    float err = 0.0f;
    for (int i = 0; i < 3; ++i) err = std::max(err, std::fabs(std::min(cc[i] * B, 1.0f) - pp[i]));
    return err;
}

TEST_F(PluginLook, LinesTakeTheirPalettesColours) {
    const std::vector<float> dist = PersonDistance(); // pixels to the nearest person pixel
    const std::vector<Rgb> clubMiddle = {{1.0f, 0.06f, 0.28f}, {0.95f, 0.12f, 0.12f}, {1.0f, 0.3f, 0.5f}};
    const std::vector<Rgb> clubOuter = {
        {0.97f, 0.97f, 0.32f}, {0.75f, 0.95f, 0.25f}, {0.95f, 0.12f, 0.15f}, {1.0f, 0.55f, 0.13f}};
    std::vector<Rgb> clubAll = {{1.0f, 0.23f, 0.55f}, {0.92f, 0.25f, 0.92f}};
    clubAll.insert(clubAll.end(), clubMiddle.begin(), clubMiddle.end());
    clubAll.insert(clubAll.end(), clubOuter.begin(), clubOuter.end());
    // The other palettes' colours over their hash h = 0 ... 1 in steps of 0.001.
    std::vector<Rgb> steps[5];
    for (int i = 0; i <= 1000; ++i) {
        const float h = i / 1000.0f;
        steps[1].push_back(HueRgb(h, 0.9f));
        steps[2].push_back(Mix({1.0f, 0.18f, 0.05f}, {1.0f, 0.85f, 0.2f}, h));
        steps[3].push_back(Mix({0.2f, 0.5f, 1.0f}, {0.75f, 1.0f, 1.0f}, h));
    }
    steps[4] = {{0.95f, 0.95f, 0.95f}};

    for (int pal = 0; pal < 5; ++pal) {
        SCOPED_TRACE("palette " + std::to_string(pal));
        Look look;
        look.params = {{"Palette", float(pal)}, {"Lines", 80.0f}, {"Glow", 1.0f},    {"Density", 1.0f},
                       {"Reach", 1.5f},         {"Rim", 0.0f},    {"Wobble", 0.0f},  {"Flow", 0.0f},
                       {"Gaps", 0.0f},          {"Flash", 0.0f},  {"Edge_Smooth", 0.0f}};
        const ImageF f = Render("person", look);
        int seen = 0, off = 0, middle = 0, outer = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float d = dist[size_t(y) * kW + x];
                const float* o = Px(f, x, y);
                if (PersonAt(x, y) || d < 8.0f || o[3] < 0.2f) continue;
                const Rgb p{o[0] / o[3], o[1] / o[3], o[2] / o[3]};
                const std::vector<Rgb>* allowed = &steps[pal];
                if (pal == 0) {
                    const bool inMiddle = d >= 21.2f && d <= 22.0f, inOuter = d >= 44.0f;
                    middle += inMiddle ? 1 : 0;
                    outer += inOuter ? 1 : 0;
                    allowed = inMiddle ? &clubMiddle : inOuter ? &clubOuter : &clubAll;
                }
                float best = 1.0f;
                for (const Rgb& c : *allowed) best = std::min(best, BrightnessMatch(c, p));
                ++seen;
                if (best > 0.015f && off++ < 5)
                    ADD_FAILURE() << "at " << x << "," << y << " (" << d << " px out): " << p.r << " " << p.g << " "
                                  << p.b;
            }
        EXPECT_GT(seen, 2000);
        EXPECT_EQ(off, 0) << off << " of " << seen << " line pixels";
        if (pal == 0) {
            EXPECT_GT(middle, 40);
            EXPECT_GT(outer, 1000);
        }
    }
}

// ---- the knobs a VJ turns ---------------------------------------------------------
//
// These follow the line formulas with the wobble off, so a pixel's contour
// coordinate depends on its distance d to the body alone:
//   f = Lines 0.55 (2d)^0.78 - F, with F growing by 0.25 Flow contours a second,
//   fd = Lines 0.55 0.78 2 (2d)^-0.22 contours per P unit,
//   a line pixel is one with |fract(f) - 0.5| / fd below the half width
//   lw + 0.65 px, lw = Width px 0.5 (1 + 0.4 smoothstep(0, 0.45, d)).
// Distances come from an exact CPU transform of the picture; the effect's own
// field is coarser (half-size state), so every band below keeps a margin of
// about two pixels (0.012 P) from the edges the formulas put there.

constexpr float kPx = 1.0f / kH; // one pixel in P units

float ContoursPerP(float lines, float d) {
    return std::max(lines * 0.55f * 0.78f * 2.0f * std::pow(std::max(d, 0.001f) * 2.0f, -0.22f), 1.0f);
}

// Look with thin, wobble-free lines and nothing else drawn around them.
Look PlainLines(std::map<std::string, float> extra = {}) {
    Look look;
    look.params = {{"Lines", 10.0f}, {"Wobble", 0.0f}, {"Flow", 0.0f}, {"Gaps", 0.0f},
                   {"Density", 1.0f}, {"Glow", 0.0f},  {"Rim", 0.0f},  {"Flash", 0.0f},
                   {"Edge_Smooth", 0.0f}};
    for (const auto& [k, v] : extra) look.params[k] = v;
    return look;
}

// Positive Flow moves the lines outward, negative inward: the alpha profile
// over the distance to the body, a little later, matches the earlier one
// shifted out (in) by about 0.25 Flow contours a second.
TEST_F(PluginLook, PositiveFlowMovesLinesOutward) {
    const std::vector<float> dist = PersonDistance();
    // Mean alpha in bins of a quarter pixel from 6 to 40 pixels out.
    auto profile = [&](const ImageF& f) {
        std::vector<double> sum(136, 0.0), n(136, 0.0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float d = dist[size_t(y) * kW + x];
                if (PersonAt(x, y) || d < 6.0f || d >= 40.0f) continue;
                const int b = int((d - 6.0f) * 4.0f);
                sum[b] += Px(f, x, y)[3];
                n[b] += 1.0;
            }
        for (size_t b = 0; b < sum.size(); ++b) sum[b] = n[b] > 0 ? sum[b] / n[b] : -1.0;
        return sum;
    };
    for (float flow : {1.5f, -1.5f}) {
        SCOPED_TRACE("Flow " + std::to_string(flow));
        Look look = PlainLines({{"Flow", flow}});
        look.time = 2.0;
        const std::vector<double> a = profile(Render("person", look));
        look.time = 2.5; // 0.19 contours, about 3 pixels at 20 pixels out
        const std::vector<double> b = profile(Render("person", look));
        int best = 0;
        double bestErr = 1e30;
        for (int s = -16; s <= 16; ++s) { // shifts of -4 ... 4 pixels
            double err = 0.0;
            int used = 0;
            for (int k = 16; k < 120; ++k) {
                if (a[size_t(k - s)] < 0 || b[size_t(k)] < 0) continue;
                err += (b[size_t(k)] - a[size_t(k - s)]) * (b[size_t(k)] - a[size_t(k - s)]);
                ++used;
            }
            err /= std::max(used, 1);
            if (err < bestErr) bestErr = err, best = s;
        }
        EXPECT_GE(best * flow, 2.0f) << "best shift " << best / 4.0 << " pixels";
    }
}

// Width sets the line width in pixels. Across one line the coverage
// 1 - smoothstep(lw, lw + 1.3 px, distLine) integrates to 2 lw + 1.3 px, that
// is Width (1 + 0.4 far) + 1.3 pixels. With 16 lines the second and third
// contours lie 9.3 and 17.9 pixels out (d 0.052 and 0.100, where every
// contour is lit and there are no gaps), alone between 5.5 and 23.5 pixels.
TEST_F(PluginLook, WidthSetsTheLineWidthInPixels) {
    const std::vector<float> dist = PersonDistance();
    const float lineD[2] = {0.0516f, 0.0997f};
    for (float width : {1.0f, 4.0f}) {
        SCOPED_TRACE("Width " + std::to_string(width));
        const ImageF f = Render("person", PlainLines({{"Lines", 16.0f}, {"Width", width}}));
        // Mean alpha over the distance in half-pixel bins, integrated.
        std::vector<double> sum(36, 0.0), n(36, 0.0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float d = dist[size_t(y) * kW + x];
                if (PersonAt(x, y) || d < 5.5f || d >= 23.5f) continue;
                const int b = int((d - 5.5f) * 2.0f);
                sum[size_t(b)] += Px(f, x, y)[3];
                n[size_t(b)] += 1.0;
            }
        double integral = 0.0, last = 0.0;
        for (size_t b = 0; b < sum.size(); ++b) {
            const double mean = n[b] > 0 ? sum[b] / n[b] : last; // a bin no pixel falls in: its neighbour
            integral += 0.5 * mean;
            last = mean;
        }
        double expected = 0.0;
        for (float d : lineD) expected += width * (1.0f + 0.4f * Smoothstep(0.0f, 0.45f, d)) + 1.3f;
        EXPECT_NEAR(integral / expected, 1.0, 0.08) << integral << " pixels of line, " << expected << " expected";
    }
}

// Gaps break the lines only from 0.05 away from the body: closer, the lines
// are exactly those without gaps; further out Gaps 1 darkens 0.6 of every
// period along each line.
TEST_F(PluginLook, GapsBreakLinesOnlyAwayFromTheBody) {
    const std::vector<float> dist = PersonDistance();
    // 30 lines: contours 4.1 and 12.3 pixels out, one in each band below.
    const ImageF whole = Render("person", PlainLines({{"Lines", 30.0f}}));
    const ImageF broken = Render("person", PlainLines({{"Lines", 30.0f}, {"Gaps", 1.0f}}));
    int nearOff = 0, near = 0, nearLit = 0, litWhole = 0, litBroken = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float d = dist[size_t(y) * kW + x] * kPx;
            if (PersonAt(x, y)) continue;
            const float a = Px(whole, x, y)[3], b = Px(broken, x, y)[3];
            if (d > 0.012f && d < 0.038f) {
                ++near;
                nearLit += a > 0.5f ? 1 : 0;
                nearOff += std::fabs(a - b) > 1e-4f ? 1 : 0;
            } else if (d > 0.062f && d < 0.088f) {
                litWhole += a > 0.5f ? 1 : 0;
                litBroken += b > 0.5f ? 1 : 0;
            }
        }
    EXPECT_GT(near, 2000);
    EXPECT_GT(nearLit, 500);
    EXPECT_EQ(nearOff, 0) << "gaps within 0.05 of the body";
    ASSERT_GT(litWhole, 500);
    EXPECT_NEAR(double(litBroken) / litWhole, 0.4, 0.12) << litBroken << " of " << litWhole;
}

// Density picks which bundles of contours are lit, but the contours within
// 0.1 of the body are always lit.
TEST_F(PluginLook, DensityLeavesTheContoursNearTheBodyLit) {
    const std::vector<float> dist = PersonDistance();
    // 30 lines: contours 8.0, 12.3 and 17.0 pixels out between 0.05 and 0.1.
    const ImageF dense = Render("person", PlainLines({{"Lines", 30.0f}}));
    const ImageF sparse = Render("person", PlainLines({{"Lines", 30.0f}, {"Density", 0.0f}}));
    int nearOff = 0, near = 0, litDense = 0, litSparse = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float d = dist[size_t(y) * kW + x] * kPx;
            if (PersonAt(x, y)) continue;
            const float a = Px(dense, x, y)[3], b = Px(sparse, x, y)[3];
            if (d > 0.012f && d < 0.088f) {
                ++near;
                nearOff += std::fabs(a - b) > 1e-4f ? 1 : 0;
            } else if (d > 0.2f && d < 0.4f) {
                litDense += a > 0.5f ? 1 : 0;
                litSparse += b > 0.5f ? 1 : 0;
            }
        }
    EXPECT_GT(near, 5000);
    EXPECT_EQ(nearOff, 0) << "contours within 0.1 of the body changed with Density";
    ASSERT_GT(litDense, 1000);
    EXPECT_LT(litSparse, litDense / 2) << "Density 0 should leave most far bundles dark";
}

// Glow adds a halo exp(-distLine / 5 px) x 0.45 x Glow around every line:
// even halfway between two lines no pixel is darker than that.
TEST_F(PluginLook, GlowLightsTheSpaceBetweenLines) {
    const std::vector<float> dist = PersonDistance();
    for (float glow : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE("Glow " + std::to_string(glow));
        const ImageF f = Render("person", PlainLines({{"Glow", glow}}));
        int n = 0, tooDark = 0, dark = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float d = dist[size_t(y) * kW + x] * kPx;
                if (PersonAt(x, y) || d < 0.03f || d > 0.088f) continue;
                ++n;
                const float midway = 0.5f / ContoursPerP(10.0f, d);
                const float least = 0.45f * glow * std::exp(-midway / (5.0f * kPx));
                const float a = Px(f, x, y)[3];
                tooDark += a < least - 2.0f / 255 ? 1 : 0;
                dark += a < 1.0f / 255 ? 1 : 0;
            }
        ASSERT_GT(n, 3000);
        EXPECT_EQ(tooDark, 0) << "pixels darker than the halo allows";
        if (glow == 0.0f) {
            EXPECT_GT(dark, n / 3) << "without glow the space between lines is empty";
        } else {
            EXPECT_EQ(dark, 0);
        }
    }
}

// Reach fades the lines out from 0.6 x Reach: up to there they are exactly
// the lines of the longest reach.
TEST_F(PluginLook, ReachFadeStartsAtSixTenthsOfReach) {
    const std::vector<float> dist = PersonDistance();
    // 30 lines: two contours in the fade band of Reach 0.5 and three just before it.
    const ImageF full = Render("person", PlainLines({{"Lines", 30.0f}, {"Reach", 1.5f}}));
    const float reach = 0.5f;
    const ImageF shortened = Render("person", PlainLines({{"Lines", 30.0f}, {"Reach", reach}}));
    int inside = 0, off = 0, band = 0, faded = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float d = dist[size_t(y) * kW + x] * kPx;
            if (PersonAt(x, y) || d < 0.012f) continue;
            const float a = Px(full, x, y)[3], b = Px(shortened, x, y)[3];
            if (d < 0.6f * reach - 0.012f) {
                ++inside;
                off += std::fabs(a - b) > 1e-4f ? 1 : 0;
            } else if (d > 0.6f * reach + 0.012f && d < 0.75f * reach - 0.012f && a > 0.3f) {
                ++band;
                faded += b < a - 0.02f ? 1 : 0;
            }
        }
    EXPECT_GT(inside, 10000);
    EXPECT_EQ(off, 0) << "lines changed before the fade band";
    ASSERT_GT(band, 100);
    EXPECT_EQ(faded, band) << "line pixels in the fade band that did not fade";
}

// "Source Dim" dims the picture around the person by Bg_Dim and leaves the
// person itself alone (luma key on a picture with an opaque backdrop).
TEST_F(PluginLook, BgDimDimsTheBackdropBehindThePerson) {
    const Image src = BackdropPicture();
    const std::vector<float> dist = PersonDistance();
    for (float dim : {0.0f, 0.35f, 0.8f}) {
        SCOPED_TRACE("Bg_Dim " + std::to_string(dim));
        Look look;
        // Inertia 0: the switch from the default mask source to the key
        // between frames would otherwise set the spring swinging.
        look.params = {{"Mask_Source", 1.0f}, {"Luma_Key", 0.3f}, {"Background", 2.0f}, {"Bg_Dim", dim},
                       {"Reach", 0.3f},       {"Flash", 0.0f},    {"Edge_Smooth", 0.0f}, {"Inertia", 0.0f}};
        const ImageF f = Render("backdrop", look);
        int far = 0, farOff = 0, person = 0, personOff = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float d = dist[size_t(y) * kW + x];
                const Rgb s = SourceRgb(src, x, y);
                const float* o = Px(f, x, y);
                if (PersonAt(x, y)) {
                    if (d < 3.0f) continue;
                    ++person;
                    personOff += (std::fabs(o[0] - s.r) > 1.5f / 255 || std::fabs(o[1] - s.g) > 1.5f / 255 ||
                                  std::fabs(o[3] - 1.0f) > 1e-3f) ? 1 : 0;
                } else if (d * kPx > 0.3f * 0.75f + 0.02f) {
                    ++far;
                    const Rgb e = Scale(s, 1.0f - dim);
                    farOff += (std::fabs(o[0] - e.r) > 1.5f / 255 || std::fabs(o[1] - e.g) > 1.5f / 255 ||
                               std::fabs(o[2] - e.b) > 1.5f / 255 || std::fabs(o[3] - 1.0f) > 1e-3f) ? 1 : 0;
                }
            }
        EXPECT_GT(far, 10000);
        EXPECT_EQ(farOff, 0) << "backdrop pixels not dimmed by Bg_Dim";
        EXPECT_GT(person, 3000);
        EXPECT_EQ(personOff, 0) << "person pixels changed";
    }
}

// Mix blends the finished look with the source, colour and coverage alike:
// Mix 0.5 is halfway between the source (Mix 0) and the full look (Mix 1).
TEST_F(PluginLook, HalfMixIsHalfwayBetweenSourceAndLook) {
    const Image src = PersonPicture();
    Look look;
    look.params = {{"Flash", 0.0f}, {"Mix", 1.0f}};
    const ImageF full = Render("person", look);
    look.params["Mix"] = 0.5f;
    const ImageF half = Render("person", look);
    int lit = 0, off = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float* l = Px(full, x, y);
            const float* h = Px(half, x, y);
            const uint8_t* s = Px(src, x, y);
            const float sa = s[3] / 255.0f;
            const float aa = 0.5f * sa + 0.5f * l[3];
            lit += l[3] > 0.2f && sa == 0.0f ? 1 : 0;
            off += std::fabs(h[3] - aa) > 1.5f / 255 ? 1 : 0;
            for (int c = 0; c < 3; ++c) {
                const float orig = sa > 0 ? s[c] / 255.0f / sa : 0.0f;
                const float look1 = l[3] > 1e-4f ? l[c] / l[3] : 0.0f;
                off += std::fabs(h[c] - (0.5f * orig + 0.5f * look1) * aa) > 2.0f / 255 ? 1 : 0;
            }
        }
    EXPECT_GT(lit, 3000);
    EXPECT_EQ(off, 0);
}

// A flashing beat holds its false colour fully for the first 0.35 of the
// beat and fades it out by 0.6; both colour ramps (thermal, red duotone) are
// checked on the luma ramp over the whole frame.
TEST_F(PluginLook, FlashHoldsThenFadesWithinTheBeat) {
    const Image ramp = GreyRamp();
    // The first flashing beat of each ramp (Flash 1 fires when the beat's hash is at most 0.5).
    int beatOf[2] = {-1, -1}; // 0 thermal, 1 duotone
    for (int k = 0; k < 64; ++k) {
        if (Hash11(k * 1.7f + 0.3f) > 0.5f - 1e-4f) continue;
        const int kind = Hash11(k * 3.1f) < 0.5f ? 0 : 1;
        if (beatOf[kind] < 0) beatOf[kind] = k;
    }
    ASSERT_GE(beatOf[0], 0);
    ASSERT_GE(beatOf[1], 0);
    for (const auto& p : host_->Description().parameters) host_->SetParameter(p.index, p.defaultValue);
    host_->SetParameter(Index("Scope"), 0.0f);
    host_->SetParameter(Index("Flash"), 1.0f);
    host_->SetParameter(Index("Edge_Smooth"), 0.0f);
    // The engine counts a bar each time the host's bar phase drops by more
    // than half; this instance is new, so it starts at bar 0.
    int bars = 0;
    float lastPhase = 0.0f;
    double time = 1.0;
    std::string error;
    auto frame = [&](float phase) {
        host_->SetTime(time += 1.0 / 30);
        host_->SetBeatInfo(120.0f, phase);
        EXPECT_TRUE(host_->ProcessFrame({&inputs_.at("ramp")}, error)) << error;
        if (phase < lastPhase - 0.5f) ++bars;
        lastPhase = phase;
    };
    const float fractions[] = {0.1f, 0.3f, 0.42f, 0.5f, 0.58f, 0.7f};
    const int order[2] = {beatOf[0] < beatOf[1] ? 0 : 1, beatOf[0] < beatOf[1] ? 1 : 0};
    for (int kind : order) {
        const int beat = beatOf[kind];
        for (float frac : fractions) {
            SCOPED_TRACE(std::string(kind == 0 ? "thermal" : "duotone") + " beat " + std::to_string(beat) +
                         " at " + std::to_string(frac));
            while (bars < beat / 4) {
                frame(0.9f);
                frame(0.05f);
            }
            frame(((beat % 4) + frac) / 4.0f);
            ASSERT_EQ(bars, beat / 4);
            const ImageF f = host_->ReadFrameFloat();
            const float fl = 1.0f - Smoothstep(0.35f, 0.6f, frac);
            int off = 0;
            for (int y = 0; y < kH; y += 3)
                for (int x = 0; x < kW; ++x) {
                    const Rgb s = SourceRgb(ramp, x, y);
                    const float L = 0.299f * s.r + 0.587f * s.g + 0.114f * s.b;
                    const Rgb e = Mix(s, kind == 0 ? Thermal(L) : Duotone(L), fl);
                    const float* o = Px(f, x, y);
                    off += (std::fabs(o[0] - e.r) > 3.0f / 255 || std::fabs(o[1] - e.g) > 3.0f / 255 ||
                            std::fabs(o[2] - e.b) > 3.0f / 255 || std::fabs(o[3] - 1.0f) > 1e-3f) ? 1 : 0;
                }
            EXPECT_EQ(off, 0);
        }
    }
    for (const auto& v : host_->Violations()) ADD_FAILURE() << v.ToString();
    host_->ClearViolations();
}

// ---- golden images --------------------------------------------------------------

Image ToImage8(const ImageF& f) {
    Image im;
    im.width = f.width;
    im.height = f.height;
    im.rgba.resize(f.rgba.size());
    for (size_t i = 0; i < f.rgba.size(); ++i)
        im.rgba[i] = uint8_t(std::lround(std::clamp(f.rgba[i], 0.0f, 1.0f) * 255.0f));
    return im;
}

void CompareWithGolden(const std::string& name, const Image& actual) {
    const std::string golden = std::string(testpaths::kFixturesDir) + "/plugin_golden_" + name + ".png";
    std::string error;
    const char* update = std::getenv("QEL_UPDATE_GOLDENS");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(ffglhost::SavePng(golden, actual, error)) << error;
        std::printf("updated %s\n", golden.c_str());
        return;
    }
    Image expected;
    ASSERT_TRUE(ffglhost::LoadPng(golden, expected, error)) << error << " (run tests/fixtures/plugin_update_goldens.sh)";
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);

    // Per pixel: the smallest difference to the golden pixel or one of its
    // eight neighbours, so a line that moved by one pixel (a different
    // rounding in another Mesa build) does not count as a change of look.
    // The plain mean catches a general shift of colour or brightness.
    Image diff = actual;
    int worstShifted = 0;
    double plainSum = 0.0;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x) {
            const uint8_t* a = &actual.rgba[(size_t(y) * actual.width + x) * 4];
            int best = 1 << 30;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int gx = std::clamp(x + dx, 0, actual.width - 1), gy = std::clamp(y + dy, 0, actual.height - 1);
                    const uint8_t* e = &expected.rgba[(size_t(gy) * actual.width + gx) * 4];
                    int m = 0;
                    for (int c = 0; c < 4; ++c) m = std::max(m, std::abs(int(a[c]) - int(e[c])));
                    best = std::min(best, m);
                }
            const uint8_t* e = &expected.rgba[(size_t(y) * actual.width + x) * 4];
            int plain = 0;
            for (int c = 0; c < 4; ++c) plain = std::max(plain, std::abs(int(a[c]) - int(e[c])));
            plainSum += plain;
            worstShifted = std::max(worstShifted, best);
            uint8_t* d = &diff.rgba[(size_t(y) * actual.width + x) * 4];
            d[0] = d[1] = d[2] = uint8_t(std::min(255, plain * 4));
            d[3] = 255;
        }
    const double plainMean = plainSum / (double(actual.width) * actual.height);
    // Thresholds: 24/255 leaves room for noise rounding inside a line; a mean
    // of 2/255 allows a few moved line pixels but not a changed look.
    const bool ok = worstShifted <= 24 && plainMean <= 2.0;
    EXPECT_LE(worstShifted, 24) << name;
    EXPECT_LE(plainMean, 2.0) << name;
    if (!ok) {
        const std::string dir = std::string(testpaths::kBuildDir) + "/tests/plugin_look_failures";
        std::filesystem::create_directories(dir);
        ffglhost::SavePng(dir + "/" + name + "_actual.png", actual, error);
        ffglhost::SavePng(dir + "/" + name + "_diff.png", diff, error);
        ADD_FAILURE() << "actual and diff images written to " << dir;
    }
}

TEST_F(PluginLook, GoldenDefaultLook) {
    Look look; // every parameter at its default
    CompareWithGolden("default", ToImage8(Render("person", look)));
}

TEST_F(PluginLook, GoldenNeonOverBlackWithRelief) {
    Look look;
    look.params = {{"Palette", 1.0f}, {"Background", 1.0f}, {"Volume_3D", 0.7f}, {"Lines", 40.0f}};
    look.time = 7.3;
    CompareWithGolden("neon_black_relief", ToImage8(Render("person", look)));
}

} // namespace
