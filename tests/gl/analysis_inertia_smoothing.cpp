// The low-pass of the spring displacement that generic inertia applies: the
// engine's two blur passes on a displacement field with one small block of
// displacement, as the field of a 16:9 picture. The response must be a round
// Gaussian of 0.035 picture heights on screen (times the widening asked for
// above the default Inertia), centred on the block, keeping the block's total
// displacement, for both components.
#include "GlTest.h"
#include "InertiaSmoothing.h"
#include "qel_engine_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

class InertiaSmoothing : public GlTest {};

TEST_F(InertiaSmoothing, BlockSpreadsIntoARoundGaussianOfTheSetWidth) {
    // The field of a 16:9 picture: 480 x 270 square texels, one texel is
    // 1/270 of the picture height along either axis.
    const qel::engine::Size field{480, 270};
    const qel::engine::Size reduced = qel::engine::InertiaFieldSize(field);
    ASSERT_EQ(reduced.width, 120);
    ASSERT_EQ(reduced.height, 68);

    // A 4 x 4 texel block of displacement (1, -0.5) in the ba channels; the
    // velocity channels hold a value the blur must not pick up.
    const int bx = 200, by = 132;
    std::vector<float> px(size_t(field.width) * field.height * 4, 0.0f);
    for (int y = 0; y < field.height; ++y)
        for (int x = 0; x < field.width; ++x) {
            float* p = &px[(size_t(y) * field.width + x) * 4];
            p[0] = 7.0f;
            p[1] = -7.0f;
            if (x >= bx && x < bx + 4 && y >= by && y < by + 4) {
                p[2] = 1.0f;
                p[3] = -0.5f;
            }
        }
    const GLuint physics = gltest::CreateTexture(field.width, field.height, GL_RGBA32F, px.data(), GL_LINEAR);
    ffglex::Shader program;
    ASSERT_TRUE(program.Compile(qel::text::engine_quad_vert_glsl, qel::text::inertia_smoothing_frag_glsl));
    // The engine's two programs, one specialised for each pass.
    ffglex::Shader horizontal, vertical;
    ASSERT_TRUE(horizontal.Compile(qel::text::engine_quad_vert_glsl, qel::engine::InertiaProgramText(0)));
    ASSERT_TRUE(vertical.Compile(qel::text::engine_quad_vert_glsl, qel::engine::InertiaProgramText(1)));
    ffglex::ScreenQuad quad;
    ASSERT_TRUE(quad.Initialise());
    ffglex::RenderTarget work, out;
    ASSERT_TRUE(work.Create(reduced.width, reduced.height, GL_RGBA16F));
    ASSERT_TRUE(out.Create(reduced.width, reduced.height, GL_RGBA16F));

    // The plain width, and four times as wide (Inertia 2), where three sigmas
    // reach past the taps the blur reads one texel apart.
    for (const float widening : {1.0f, 4.0f}) {
        SCOPED_TRACE("widening " + std::to_string(widening));
        EXPECT_FLOAT_EQ(qel::engine::InertiaWidening(widening == 1.0f ? 1.0f : 2.0f), widening);
        const double sigma = 0.035 * widening;
        qel::engine::SmoothInertia(program, program, quad, physics, field, work, out, widening);
        const std::vector<float> general =
            gltest::ReadTexture(out.GetTexture(), reduced.width, reduced.height);
        qel::engine::SmoothInertia(horizontal, vertical, quad, physics, field, work, out, widening);
        const std::vector<float> got = gltest::ReadTexture(out.GetTexture(), reduced.width, reduced.height);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(got, general) << "the specialised programs should give the general program's values";

        // Moments of each component over the reduced texels, positions in field
        // texels.
        const double cx = bx + 2.0, cy = by + 2.0;
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c == 0 ? "x component" : "y component");
            // A reduced texel covers 4 field texels across and 270 / 68 down.
            const double rowHeight = double(field.height) / reduced.height, area = 4.0 * rowHeight;
            double mass = 0, mx = 0, my = 0, vx = 0, vy = 0;
            for (int y = 0; y < reduced.height; ++y)
                for (int x = 0; x < reduced.width; ++x) {
                    const double v = got[(size_t(y) * reduced.width + x) * 4 + c];
                    const double fx = (x + 0.5) * 4.0, fy = (y + 0.5) * rowHeight;
                    mass += v * area;
                    mx += v * fx;
                    my += v * fy;
                    vx += v * (fx - cx) * (fx - cx);
                    vy += v * (fy - cy) * (fy - cy);
                }
            const double block = c == 0 ? 16.0 : -8.0; // displacement x texels
            EXPECT_NEAR(mass / block, 1.0, 0.01) << "the total displacement is kept";
            const double w = mass / area;
            EXPECT_NEAR(mx / w, cx, 0.2) << "centred on the block";
            EXPECT_NEAR(my / w, cy, 0.2) << "centred on the block";
            // Sigma in picture heights; the block and the box filters add under
            // 1 % to the Gaussian's 0.035.
            const double sx = std::sqrt(vx / w) / field.height, sy = std::sqrt(vy / w) / field.height;
            EXPECT_NEAR(sx, sigma, sigma * 0.04);
            EXPECT_NEAR(sy, sigma, sigma * 0.04);
            // A Gaussian, not some other bump of that width: the value at the
            // centre is the block over 2 pi sigma^2.
            const double peak = got[(size_t(by / 4) * reduced.width + bx / 4 + 0) * 4 + c];
            const double sigmaTexels = sigma * field.height;
            EXPECT_NEAR(peak / (block / (2.0 * M_PI * sigmaTexels * sigmaTexels)), 1.0, 0.06);
        }
    }

    work.Release();
    out.Release();
    quad.Release();
    program.Release();
    horizontal.Release();
    vertical.Release();
    glDeleteTextures(1, &physics);
}

} // namespace
