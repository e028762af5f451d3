#include "InertiaSmoothing.h"

#include "DrawPass.h"

#include <algorithm>

namespace qel::engine {

Size InertiaFieldSize(Size field) {
    return {std::max(1, (field.width + kInertiaReduction - 1) / kInertiaReduction),
            std::max(1, (field.height + kInertiaReduction - 1) / kInertiaReduction)};
}

void SmoothInertia(const ffglex::Shader& program, const ffglex::ScreenQuad& quad, GLuint physics, Size field,
                   const ffglex::RenderTarget& work, const ffglex::RenderTarget& out) {
    // Field texels are square on screen (the field has the picture's aspect),
    // so a sigma of kInertiaSigma heights is kInertiaSigma x height texels
    // along either axis of a field of that height.
    const float fieldTexelX = 1.0f / float(std::max(1, field.width));
    const float fieldTexelY = 1.0f / float(std::max(1, field.height));
    const float sigmaField = kInertiaSigma * float(field.height);

    Pass horizontal;
    horizontal.target = &work;
    horizontal.program = &program;
    horizontal.textures = {{0, "src", physics}};
    horizontal.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "tapStep", fieldTexelX, 0.0f);
        // Two taps one field row either side of the output row's centre
        // average the four rows it covers (bilinear filtering does the rest).
        ffglex::SetUniform(p, "across", 0.0f, fieldTexelY * float(kInertiaReduction) * 0.25f);
        ffglex::SetUniform(p, "sigmaTaps", sigmaField);
        ffglex::SetUniform(p, "fromPhysics", 1.0f);
    };
    DrawPass(horizontal, quad);

    Pass vertical;
    vertical.target = &out;
    vertical.program = &program;
    vertical.textures = {{0, "src", work.GetTexture()}};
    vertical.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "tapStep", 0.0f, 1.0f / float(work.GetHeight()));
        ffglex::SetUniform(p, "across", 0.0f, 0.0f);
        ffglex::SetUniform(p, "sigmaTaps", kInertiaSigma * float(work.GetHeight()));
        ffglex::SetUniform(p, "fromPhysics", 0.0f);
    };
    DrawPass(vertical, quad);
}

} // namespace qel::engine
