/*
 * Keeps a ping-pong pair of half-float motion targets. Ensure creates and clears both members and
 * restarts the warm-up. Each Draw reads the frame input and the last motion field, writes the
 * other member, flips, and counts the warm-up down.
 */
#include "MotionHistoryPass.h"

#include "DrawPass.h"

namespace qel::engine {

bool MotionHistoryPass::Ensure(TargetFactory& factory, Size field) {
    if (!(factory.Create(motion_.member[0], field, GL_RGBA16F) &&
          factory.Create(motion_.member[1], field, GL_RGBA16F)))
        return false;
    ClearTarget(motion_.member[0]);
    ClearTarget(motion_.member[1]);
    warm_ = kWarmUpFrames;
    return true;
}

GLuint MotionHistoryPass::Draw(const ffglex::ScreenQuad& quad, const MotionHistoryInput& in) {
    Pass pass;
    pass.target = &motion_.Write();
    pass.program = &program;
    pass.textures = {{0, "inputTexture", in.frameInput}, {1, "prevTex", motion_.Read().GetTexture()}};
    pass.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "maxUV", in.maxUV[0], in.maxUV[1]);
        ffglex::SetUniform(p, "fieldTexel", 1.0f / float(in.field.width), 1.0f / float(in.field.height));
        ffglex::SetUniform(p, "sens", in.sens);
        ffglex::SetUniform(p, "decay", in.decay);
        ffglex::SetUniform(p, "warm", WarmUniform(warm_));
    };
    DrawPass(pass, quad);
    // The flip comes before the return so that Read gives this frame's field, which the next Draw
    // then reads as prevTex.
    motion_.Flip();
    CountDownWarmUp(warm_);
    return motion_.Read().GetTexture();
}

void MotionHistoryPass::Release() {
    program.Release();
    ReleaseTargets();
}

} // namespace qel::engine
