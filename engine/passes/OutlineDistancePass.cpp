#include "OutlineDistancePass.h"

#include "DrawPass.h"
#include "qel_engine_texts.h"

#include <algorithm>
#include <string>

namespace qel::engine {

const char* OutlineDistancePass::DistanceProgramText() {
    static const std::string text =
        WithLineAfterVersion(qel::text::outline_flood_frag_glsl, "#define OUTLINE_WRITE_DISTANCE 1");
    return text.c_str();
}

std::vector<int> OutlineDistancePass::Jumps(Size size) {
    // Half the next power of two of the larger side first: the jumps of the
    // halving run add up to at least the side minus one, so a seed reaches
    // every texel; the final jump of 1 mends most of jump flooding's misses.
    const int side = std::max(size.width, size.height);
    int power = 1;
    while (power < side)
        power *= 2;
    std::vector<int> jumps;
    for (int jump = power / 2; jump >= 1; jump /= 2)
        jumps.push_back(jump);
    jumps.push_back(1);
    return jumps;
}

bool OutlineDistancePass::Ensure(TargetFactory& factory, Size size) {
    if (stored_ == size && Exists()) return true;
    ReleaseTargets();
    // A seed is x | y << 16, exact up to 65,535 texels a side; all ones
    // means no seed.
    const bool ok = factory.Create(seeds_.member[0], size, GL_R32UI) &&
                    factory.Create(seeds_.member[1], size, GL_R32UI) &&
                    factory.Create(distance_, size, GL_R32F);
    if (!ok) {
        ReleaseTargets();
        return false;
    }
    stored_ = size;
    jumps_ = Jumps(size);
    return true;
}

GLuint OutlineDistancePass::Draw(const ffglex::ScreenQuad& quad, const OutlineDistanceInput& in) {
    Pass seed;
    seed.target = &seeds_.Write();
    seed.program = &seedProgram;
    seed.textures = {{0, "inputTexture", in.frameInput}};
    seed.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "maxUV", in.maxUV[0], in.maxUV[1]);
        ffglex::SetUniform(p, "seedSize", float(stored_.width), float(stored_.height));
        ffglex::SetUniform(p, "maskMode", in.maskMode);
        ffglex::SetUniform(p, "lumaKey", in.lumaKey);
    };
    DrawPass(seed, quad);
    seeds_.Flip();

    for (size_t k = 0; k < jumps_.size(); ++k) {
        const bool last = k + 1 == jumps_.size();
        Pass step;
        step.target = last ? &distance_ : &seeds_.Write();
        step.program = last ? &distanceProgram : &floodProgram;
        step.textures = {{0, "seeds", seeds_.Read().GetTexture()}};
        step.uniforms = [&](const ffglex::Shader& p) {
            ffglex::SetUniformInt(p, "jump", jumps_[k]);
            ffglex::SetUniform(p, "resolution", float(in.resolution.width), float(in.resolution.height));
        };
        DrawPass(step, quad);
        if (!last) seeds_.Flip();
    }
    return distance_.GetTexture();
}

void OutlineDistancePass::ReleaseTargets() {
    seeds_.Release();
    distance_.Release();
    stored_ = {};
    jumps_.clear();
}

void OutlineDistancePass::Release() {
    seedProgram.Release();
    floodProgram.Release();
    distanceProgram.Release();
    ReleaseTargets();
}

} // namespace qel::engine
