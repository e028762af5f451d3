#include "InertiaSmoothing.h"

#include "DrawPass.h"
#include "PassTargets.h"
#include "qel_engine_texts.h"

#include <algorithm>
#include <cmath>

namespace qel::engine {

Size InertiaFieldSize(Size field) {
    return {std::max(1, (field.width + kInertiaReduction - 1) / kInertiaReduction),
            std::max(1, (field.height + kInertiaReduction - 1) / kInertiaReduction)};
}

float InertiaWidening(float inertia) {
    return inertia > 1.0f ? inertia * inertia : 1.0f;
}

namespace {

// The blur program reads at most 64 taps either side of the centre. A
// widened Gaussian whose three sigmas reach past them reads every
// `stride`-th texel instead, with the sigma in those strides; at the plain
// width the taps are one texel apart as they always were.
struct Taps {
    float step;  // distance between taps, in texels
    float sigma; // the Gaussian's sigma, in taps
};

Taps TapsFor(float sigmaTexels, float widening) {
    const float sigma = sigmaTexels * widening;
    if (widening <= 1.0f || 3.0f * sigma <= 64.0f) return {1.0f, sigma};
    const float stride = std::ceil(3.0f * sigma / 64.0f);
    return {stride, sigma / stride};
}

} // namespace

const char* InertiaProgramText(int pass) {
    static const std::string horizontal =
        WithLineAfterVersion(qel::text::inertia_smoothing_frag_glsl, "#define ACROSS_TAPS 2");
    static const std::string vertical =
        WithLineAfterVersion(qel::text::inertia_smoothing_frag_glsl, "#define ACROSS_TAPS 1");
    return pass == 0 ? horizontal.c_str() : vertical.c_str();
}

void SmoothInertia(const ffglex::Shader& horizontalProgram, const ffglex::Shader& verticalProgram,
                   const ffglex::ScreenQuad& quad, GLuint physics, Size field,
                   const ffglex::RenderTarget& work, const ffglex::RenderTarget& out, float widening) {
    widening = std::max(widening, 1.0f);
    // Field texels are square on screen (the field has the picture's aspect),
    // so a sigma of kInertiaSigma heights is kInertiaSigma x height texels
    // along either axis of a field of that height.
    const float fieldTexelX = 1.0f / float(std::max(1, field.width));
    const float fieldTexelY = 1.0f / float(std::max(1, field.height));
    const Taps alongX = TapsFor(kInertiaSigma * float(field.height), widening);
    const Taps alongY = TapsFor(kInertiaSigma * float(work.GetHeight()), widening);

    Pass horizontal;
    horizontal.target = &work;
    horizontal.program = &horizontalProgram;
    horizontal.textures = {{0, "src", physics}};
    horizontal.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "tapStep", fieldTexelX * alongX.step, 0.0f);
        // Two taps one field row either side of the output row's centre
        // average the four rows it covers (bilinear filtering does the rest).
        ffglex::SetUniform(p, "across", 0.0f, fieldTexelY * float(kInertiaReduction) * 0.25f);
        ffglex::SetUniform(p, "sigmaTaps", alongX.sigma);
        ffglex::SetUniform(p, "fromPhysics", 1.0f);
    };
    DrawPass(horizontal, quad);

    Pass vertical;
    vertical.target = &out;
    vertical.program = &verticalProgram;
    vertical.textures = {{0, "src", work.GetTexture()}};
    vertical.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "tapStep", 0.0f, alongY.step / float(work.GetHeight()));
        ffglex::SetUniform(p, "across", 0.0f, 0.0f);
        ffglex::SetUniform(p, "sigmaTaps", alongY.sigma);
        ffglex::SetUniform(p, "fromPhysics", 0.0f);
    };
    DrawPass(vertical, quad);
}

} // namespace qel::engine
