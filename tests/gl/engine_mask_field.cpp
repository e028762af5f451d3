// The mask field passes through the engine: mask modes, luma key, the
// premultiplied colour, and the spread of the two blurs, against the formulas.
#include "engine_fixture.h"

#include <cmath>

using enginetest::Config;
using enginetest::Host;
using enginetest::ProbeEffect;
using qel::engine::Size;

namespace {

// An instance viewport of 480 x 64 gives a 480 x 64 field: one input texel
// per field texel.
constexpr int kW = 480, kH = 64;

class EngineMaskField : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped())
            return;
        host = std::make_unique<Host>(kW, kH);
        fx = std::make_unique<ProbeEffect>(Config{});
        // No input stabilisation or mask smoothing: the field is the mask pass
        // of this very frame, so the values follow the formulas exactly.
        fx->SetParam("Edge_Smooth", 0.0f);
        ASSERT_EQ(host->Init(*fx), FF_SUCCESS);
    }
    void TearDown() override {
        if (fx)
            host->DeInit(*fx);
        fx.reset();
        host.reset();
    }

    // Runs one frame and returns the mask field (rgba per texel, row 0 at the bottom).
    std::vector<float> Field() {
        EXPECT_EQ(host->Frame(*fx, time += 0.02), FF_SUCCESS);
        const Size s = fx->Inspect().fieldSize;
        EXPECT_EQ(s, (Size{kW, kH}));
        return gltest::ReadTexture(enginetest::Target(*fx, "mask field").texture, s.width, s.height);
    }
    static const float* At(const std::vector<float>& f, int x, int y) { return &f[(size_t(y) * kW + x) * 4]; }

    std::unique_ptr<Host> host;
    std::unique_ptr<ProbeEffect> fx;
    double time = 1.0;
};

float Luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }
float Q8(float v) { return std::round(v * 255.0f) / 255.0f; } // the 8-bit input

} // namespace

TEST_F(EngineMaskField, OpaqueInputGivesFullMaskInsideTheUsedPart) {
    // The used 480 x 64 sits in a 512 x 128 allocation whose rest is transparent.
    std::vector<float> px(512 * 128 * 4, 0.0f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            float* p = &px[(size_t(y) * 512 + x) * 4];
            p[0] = 0.2f, p[1] = 0.4f, p[2] = 0.6f, p[3] = 1.0f;
        }
    host->SetInput(kW, kH, px, 512, 128);
    const std::vector<float> f = Field();
    const float luma = Luma(0.2f, 0.4f, 0.6f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float* t = At(f, x, y);
            ASSERT_NEAR(t[0], 1.0f, 1e-3f) << x << "," << y;
            ASSERT_NEAR(t[1], 1.0f, 1e-3f) << x << "," << y;
            ASSERT_NEAR(t[2], 1.0f, 1e-3f) << x << "," << y;
            ASSERT_NEAR(t[3], luma, 1e-3f) << x << "," << y;
        }
}

TEST_F(EngineMaskField, TransparentInputGivesEmptyField) {
    host->SetUniformInput(kW, kH, 0, 0, 0, 0);
    for (float v : Field())
        ASSERT_EQ(v, 0.0f);
}

TEST_F(EngineMaskField, FullFrameScopeMasksEverythingAndKeepsLuma) {
    fx->SetParam("Scope", 0.0f); // "Full Frame"
    host->SetUniformInput(kW, kH, 0.25f, 0.25f, 0.25f, 0.5f);
    const std::vector<float> f = Field();
    for (int y = 0; y < kH; y += 7)
        for (int x = 0; x < kW; x += 13) {
            const float* t = At(f, x, y);
            ASSERT_NEAR(t[0], 1.0f, 1e-3f);
            ASSERT_NEAR(t[2], 1.0f, 1e-3f);
            ASSERT_NEAR(t[3], 0.25f, 2e-3f); // colour 0.5 (premultiplied 0.25 at alpha 0.5) x alpha 0.5
        }
}

TEST_F(EngineMaskField, LumaKeyThresholdsAndTransparentTexels) {
    fx->SetParam("Mask_Source", 1.0f); // "Luma Key"
    fx->SetParam("Luma_Key", 0.12f);
    struct Case { float grey, alpha, mask; };
    const float mid = Q8(0.12f);
    const float t = (mid - 0.08f) / 0.08f;
    const Case cases[] = {
        {0.08f, 1.0f, 0.0f}, {0.02f, 1.0f, 0.0f}, {0.16f, 1.0f, 1.0f},
        {0.9f, 1.0f, 1.0f},  {1.0f, 0.0f, 0.0f},  // transparent white is never keyed in
        {0.12f, 1.0f, t * t * (3 - 2 * t)},
        {0.5f, 0.5f, 1.0f}, // premultiplied half grey is white: luma 1
    };
    for (const Case& c : cases) {
        host->SetUniformInput(kW, kH, c.grey, c.grey, c.grey, c.alpha);
        const std::vector<float> f = Field();
        EXPECT_NEAR(At(f, 200, 30)[0], c.mask, 2e-3f) << "grey " << c.grey << " alpha " << c.alpha;
    }
}

TEST_F(EngineMaskField, PremultipliedHalfAlphaCountsAsItsColour) {
    host->SetUniformInput(kW, kH, 0.5f, 0.5f, 0.5f, 0.5f);
    const std::vector<float> f = Field();
    const float* t = At(f, 100, 20);
    const float alpha = Q8(0.5f);
    EXPECT_NEAR(t[0], alpha, 1e-3f); // mask = alpha
    EXPECT_NEAR(t[3], alpha, 1e-3f); // luma 1 weighted by alpha
}

TEST_F(EngineMaskField, SingleTexelSpreadsIntoBothBlurs) {
    std::vector<float> px(size_t(kW) * kH * 4, 0.0f);
    const int cx = 240, cy = 32;
    for (int k = 0; k < 4; ++k)
        px[(size_t(cy) * kW + cx) * 4 + k] = 1.0f;
    host->SetInput(kW, kH, px);
    const std::vector<float> f = Field();

    // Expected: separable products of the normalised 1-D kernels.
    auto small = [](int d) {
        double s = 0;
        for (int i = -4; i <= 4; ++i)
            s += std::exp(-i * i / 8.0);
        return std::abs(d) <= 4 ? std::exp(-d * d / 8.0) / s : 0.0;
    };
    auto large = [](int d) {
        double s = 0;
        for (int i = -7; i <= 7; ++i)
            s += std::exp(-i * i / 32.0);
        return (d % 3 == 0 && std::abs(d) <= 21) ? std::exp(-(d / 3) * (d / 3) / 32.0) / s : 0.0;
    };
    for (int dy = -24; dy <= 24; ++dy)
        for (int dx = -24; dx <= 24; ++dx) {
            const float* t = At(f, cx + dx, cy + dy);
            const double g = small(dx) * small(dy), b = large(dx) * large(dy);
            // r went through three linearly filtered copies; llvmpipe's filter
            // weights at texel centres can leak up to 1/256 of a neighbour.
            ASSERT_NEAR(t[0], (dx == 0 && dy == 0) ? 1.0f : 0.0f, 1.0f / 256) << dx << "," << dy;
            // Relative 3e-3: a few half-float roundings (blur passes and the
            // mask smoothing copy), each up to 2^-11 of the value.
            ASSERT_NEAR(t[1], g, 3e-3 * g + 1e-5) << dx << "," << dy;
            ASSERT_NEAR(t[2], b, 3e-3 * b + 1e-6) << dx << "," << dy;
        }
    // The reach: g up to 4 texels each way, b up to 21.
    // (Half floats leave traces below 1e-6 where the exact value is 0.)
    EXPECT_GT(At(f, cx + 4, cy)[1], 1e-3f);
    EXPECT_LT(At(f, cx + 5, cy)[1], 1e-5f);
    EXPECT_GT(At(f, cx - 21, cy)[2], 1e-3f);
    EXPECT_GT(At(f, cx, cy + 21)[2], 1e-3f);
    EXPECT_LT(At(f, cx + 24, cy)[2], 1e-5f);
}

// "Full Frame" makes the whole picture the person whatever the mask source:
// a dark picture that the luma key would reject is still all person.
TEST_F(EngineMaskField, FullFrameOverridesTheLumaKey) {
    fx->SetParam("Scope", 0.0f);       // "Full Frame"
    fx->SetParam("Mask_Source", 1.0f); // "Luma Key"
    fx->SetParam("Luma_Key", 0.5f);
    host->SetUniformInput(kW, kH, 0.05f, 0.05f, 0.05f, 1.0f);
    const std::vector<float> f = Field();
    for (int y = 0; y < kH; y += 9)
        for (int x = 0; x < kW; x += 31)
            ASSERT_NEAR(At(f, x, y)[0], 1.0f, 1e-3f) << x << "," << y;
}
