/*
 * Builds the smoothed body mask at the field size. A mask pass writes workA_, a separable blur
 * bounces workA_ to workB_ and back, and a temporal smooth combines the result with the previous
 * mask into the ping-pong pair. The pair is then flipped so its read member is the returned field.
 */
#include "MaskFieldPass.h"

#include "DrawPass.h"

namespace qel::engine {

bool MaskFieldPass::Ensure(TargetFactory& factory, Size field) {
    auto create = [&](ffglex::RenderTarget& target) { return factory.Create(target, field, GL_RGBA16F); };
    if (!(create(workA_) && create(workB_) && create(mask_.member[0]) && create(mask_.member[1])))
        return false;
    // Newly made targets restart the warm-up count, which reaches the smooth pass as the warm
    // uniform.
    warm_ = kWarmUpFrames;
    return true;
}

GLuint MaskFieldPass::Draw(const ffglex::ScreenQuad& quad, const MaskFieldInput& in) {
    // These are the texel sizes of the field; a field 160 wide gives texelX = 1/160. The blur
    // steps by one texel along x, then along y.
    const float texelX = 1.0f / float(in.field.width);
    const float texelY = 1.0f / float(in.field.height);

    Pass mask;
    mask.target = &workA_;
    mask.program = &maskProgram;
    mask.textures = {{0, "inputTexture", in.frameInput}};
    mask.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "maxUV", in.maxUV[0], in.maxUV[1]);
        ffglex::SetUniform(p, "fieldTexel", texelX, texelY);
        ffglex::SetUniform(p, "maskMode", in.maskMode);
        ffglex::SetUniform(p, "lumaKey", in.lumaKey);
    };
    DrawPass(mask, quad);

    Pass horizontal;
    horizontal.target = &workB_;
    horizontal.program = &blurProgram;
    horizontal.textures = {{0, "src", workA_.GetTexture()}};
    horizontal.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "dir", texelX, 0.0f);
        ffglex::SetUniform(p, "passIndex", 0.0f);
    };
    DrawPass(horizontal, quad);

    Pass vertical;
    vertical.target = &workA_;
    vertical.program = &blurProgram;
    vertical.textures = {{0, "src", workB_.GetTexture()}};
    vertical.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "dir", 0.0f, texelY);
        ffglex::SetUniform(p, "passIndex", 1.0f);
    };
    // The vertical pass writes back into workA_, which the smooth pass then reads as curTex.
    DrawPass(vertical, quad);

    Pass smooth;
    smooth.target = &mask_.Write();
    smooth.program = &smoothProgram;
    smooth.textures = {{0, "curTex", workA_.GetTexture()}, {1, "prevTex", mask_.Read().GetTexture()}};
    smooth.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "amin", in.amount);
        ffglex::SetUniform(p, "warm", WarmUniform(warm_));
    };
    DrawPass(smooth, quad);
    // The flip comes after the smooth draw, so the returned read member is this frame's result and
    // the next frame reads it as prevTex.
    mask_.Flip();
    CountDownWarmUp(warm_);
    return mask_.Read().GetTexture();
}

void MaskFieldPass::ReleaseTargets() {
    workA_.Release();
    workB_.Release();
    mask_.Release();
}

void MaskFieldPass::Release() {
    maskProgram.Release();
    blurProgram.Release();
    smoothProgram.Release();
    ReleaseTargets();
}

void MaskFieldPass::Describe(TargetViews& views) const {
    AddTarget(views, "mask work A", workA_);
    AddTarget(views, "mask work B", workB_);
    AddTarget(views, "mask field", mask_.Read());
}

} // namespace qel::engine
