#include "OutlineDistancePass.h"

#include "DrawPass.h"
#include "qel_engine_texts.h"

#include <algorithm>
#include <string>

namespace qel::engine {

const char* OutlineDistancePass::StepProgramText(Step step) {
    static const std::string even = qel::text::outline_flood_frag_glsl;
    static const std::string neighbours =
        WithLineAfterVersion(qel::text::outline_flood_frag_glsl, "#define FLOOD_NEIGHBOURS 1");
    static const std::string distance = WithLineAfterVersion(
        qel::text::outline_flood_frag_glsl, "#define FLOOD_NEIGHBOURS 1\n#define OUTLINE_WRITE_DISTANCE 1");
    switch (step) {
    case Step::Even:
        return even.c_str();
    case Step::Neighbours:
        return neighbours.c_str();
    case Step::Distance:
        break;
    }
    return distance.c_str();
}

std::vector<int> OutlineDistancePass::Jumps(Size size) {
    // Half the next power of two of the larger side first: the jumps of the
    // halving run add up to at least the side minus one, so a seed reaches
    // every texel; the final jump of 1 mends most of jump flooding's misses.
    // Every jump is even except the 1s, which the block steps rely on.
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
    // means no seed. A block holds the seeds of 2 x 2 texels, or their
    // distances as float bits after the last step.
    const Size blocks = Blocks(size);
    const bool ok =
        factory.Create(seeds_, size, GL_R32UI) && factory.Create(blocks_.member[0], blocks, GL_RGBA32UI) &&
        factory.Create(blocks_.member[1], blocks, GL_RGBA32UI) && factory.Create(distance_, size, GL_R32F);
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
    seed.target = &seeds_;
    seed.program = &seedProgram;
    seed.textures = {{0, "inputTexture", in.frameInput}};
    seed.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "maxUV", in.maxUV[0], in.maxUV[1]);
        ffglex::SetUniform(p, "seedSize", float(stored_.width), float(stored_.height));
        ffglex::SetUniform(p, "maskMode", in.maskMode);
        ffglex::SetUniform(p, "lumaKey", in.lumaKey);
    };
    DrawPass(seed, quad);

    const auto setFieldSize = [&](const ffglex::Shader& p) {
        ffglex::SetUniformInt(p, "fieldSize", stored_.width, stored_.height);
    };
    Pass pack;
    pack.target = &blocks_.Write();
    pack.program = &packProgram;
    pack.textures = {{0, "texelSeeds", seeds_.GetTexture()}};
    pack.uniforms = setFieldSize;
    DrawPass(pack, quad);
    blocks_.Flip();

    for (size_t k = 0; k < jumps_.size(); ++k) {
        const bool last = k + 1 == jumps_.size();
        Pass step;
        step.target = &blocks_.Write();
        step.program = last ? &distanceProgram : jumps_[k] == 1 ? &neighbourProgram : &floodProgram;
        step.textures = {{0, "seeds", blocks_.Read().GetTexture()}};
        step.uniforms = [&](const ffglex::Shader& p) {
            ffglex::SetUniformInt(p, "jump", jumps_[k]);
            setFieldSize(p);
            ffglex::SetUniform(p, "resolution", float(in.resolution.width), float(in.resolution.height));
        };
        DrawPass(step, quad);
        blocks_.Flip();
    }

    Pass resolve;
    resolve.target = &distance_;
    resolve.program = &resolveProgram;
    resolve.textures = {{0, "distanceBlocks", blocks_.Read().GetTexture()}};
    resolve.uniforms = setFieldSize;
    DrawPass(resolve, quad);
    return distance_.GetTexture();
}

void OutlineDistancePass::ReleaseTargets() {
    seeds_.Release();
    blocks_.Release();
    distance_.Release();
    stored_ = {};
    jumps_.clear();
}

void OutlineDistancePass::Release() {
    for (ffglex::Shader* program :
         {&seedProgram, &packProgram, &floodProgram, &neighbourProgram, &distanceProgram, &resolveProgram})
        program->Release();
    ReleaseTargets();
}

} // namespace qel::engine
