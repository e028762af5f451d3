/*
 * Runs the debris effect over the frame picture. Ensure keeps the effect result target at the
 * output size and builds the piece state group once. Draw advances the frame counter and clock,
 * simulates the four state stages into the write member of each pair, renders the atlas from that
 * fresh state, flips the shared read index and composites the result with its pieces into the host
 * framebuffer. Every state and atlas pair shares read_, so the flip must come after both writes
 * and before the composite.
 */
#include "DebrisPass.h"

#include "Clocks.h"

namespace qel::engine {

bool DebrisPass::Ensure(TargetFactory& factory, Size scaled) {
    // The effect result is remade only when its size changed or it is gone. resultStored_ is
    // zeroed before Create, so a failed Create leaves a zero size and the next call tries again.
    if (!(resultStored_ == scaled && effectResult_.Exists())) {
        effectResult_.Release();
        resultStored_ = {};
        if (!factory.Create(effectResult_, scaled, GL_RGBA8)) return false;
        resultStored_ = scaled;
    }
    // The state group is checked even when the effect result was already fine, so a group lost to
    // an earlier failure is retried here.
    return ensureStateGroup(factory);
}

bool DebrisPass::StateExists() const {
    for (const auto& pair : state_)
        if (!pair[0].Exists() || !pair[1].Exists()) return false;
    // True only when all eight state targets (four stages, two members each) and both atlas
    // members exist.
    return atlas_[0].Exists() && atlas_[1].Exists();
}

// Created only when missing, never for a size change: the pieces survive
// changes of the output size. Every slot starts free (all cleared).
bool DebrisPass::ensureStateGroup(TargetFactory& factory) {
    if (StateExists()) return true;
    auto releaseGroup = [&] {
        for (auto& pair : state_) {
            pair[0].Release();
            pair[1].Release();
        }
        atlas_[0].Release();
        atlas_[1].Release();
    };
    // One missing member means the whole group is remade, so the members still present are
    // released first and then all are created and cleared together.
    releaseGroup();
    stateStored_ = {};
    const Size stateSize{kDebrisPieces, 1};
    const Size atlasSize{kDebrisAtlasWidth, kDebrisAtlasHeight};
    bool ok = true;
    for (auto& pair : state_)
        ok = ok && factory.Create(pair[0], stateSize, GL_RGBA32F) &&
             factory.Create(pair[1], stateSize, GL_RGBA32F);
    ok = ok && factory.Create(atlas_[0], atlasSize, GL_RGBA8) &&
         factory.Create(atlas_[1], atlasSize, GL_RGBA8);
    // A partly created group is released whole, so StateExists stays false and the next Ensure
    // retries.
    if (!ok) {
        releaseGroup();
        return false;
    }
    for (auto& pair : state_) {
        ClearTarget(pair[0]);
        ClearTarget(pair[1]);
    }
    ClearTarget(atlas_[0]);
    ClearTarget(atlas_[1]);
    stateStored_ = stateSize;
    return true;
}

void DebrisPass::Draw(const ffglex::ScreenQuad& quad, const DebrisInput& in) {
    frames_ += 1;
    ptime_ = AdvanceDebrisClock(ptime_, in.step);
    // The seed comes from the frame count advanced above, so each debris frame simulates with a
    // new seed.
    Simulate(quad, in, DebrisSeed(frames_));
    // The atlas reads the state just written at the write index, so it must run after Simulate and
    // before Flip.
    drawAtlas(quad);
    Flip();
    // The host viewport is applied before the composite, which reads the state and atlas that Flip
    // has just made current.
    ApplyViewport(in.host);
    DrawPieces(quad, in, float(ptime_));
}

float DebrisPass::aspect() const {
    // With no effect result (height 0) a 16:9 ratio stands in. For example, a 1920 x 1080 result
    // gives 1920 / 1080 = 1.7778.
    return resultStored_.height < 1 ? 1.7778f : float(resultStored_.width) / float(resultStored_.height);
}

void DebrisPass::Simulate(const ffglex::ScreenQuad& quad, const DebrisInput& in, float seed) {
    const DebrisMaterial& m = DebrisMaterialRow(in.row);
    const float collide = DebrisCollide(in.collide, m);
    const float aspectRatio = aspect();
    // read stays fixed for all four stages. Each stage writes the other member of its own pair and
    // reads every stage only at read, so no stage sees another stage's output from this frame.
    const int read = read_;
    const bool useMotion = in.motionField != 0;
    // Without a motion field the mask field is bound in its place, and useMotion = 0 tells the
    // program.
    const GLuint motion = useMotion ? in.motionField : in.maskField;

    for (int stage = 0; stage < 4; ++stage) {
        Pass pass;
        pass.target = &state_[stage][read ^ 1];
        pass.program = &simProgram;
        pass.textures = {{0, "fxTex", effectResult_.GetTexture()},
                         {1, "s0Tex", state_[0][read].GetTexture()},
                         {2, "s1Tex", state_[1][read].GetTexture()},
                         {3, "s2Tex", state_[2][read].GetTexture()},
                         {4, "physTex", in.physicsField},
                         {5, "fieldTex", in.maskField},
                         {6, "motionTex", motion},
                         {7, "s3Tex", state_[3][read].GetTexture()}};
        pass.uniforms = [&](const ffglex::Shader& p) {
            ffglex::SetUniform(p, "useMotion", useMotion ? 1.0f : 0.0f);
            ffglex::SetUniform(p, "dt", in.step);
            ffglex::SetUniform(p, "amount", in.amount);
            ffglex::SetUniform(p, "inertia", in.inertia);
            ffglex::SetUniform(p, "seed", seed);
            ffglex::SetUniform(p, "stage", float(stage));
            ffglex::SetUniform(p, "aspect", aspectRatio);
            ffglex::SetUniform(p, "mG", m.g);
            ffglex::SetUniform(p, "mTau", m.tau);
            ffglex::SetUniform(p, "mInherit", m.inherit);
            ffglex::SetUniform(p, "mPop", m.pop);
            ffglex::SetUniform(p, "mSpin", m.spin);
            ffglex::SetUniform(p, "mLife", m.life);
            ffglex::SetUniform(p, "mSizeMin", m.sizeMin);
            ffglex::SetUniform(p, "mSizeMax", m.sizeMax);
            ffglex::SetUniform(p, "mSpawn", m.spawn);
            ffglex::SetUniform(p, "mDrip", m.drip);
            ffglex::SetUniform(p, "mTurb", m.turb);
            ffglex::SetUniform(p, "mSizeBy", m.sizeBy);
            ffglex::SetUniform(p, "mRest", m.rest);
            ffglex::SetUniform(p, "mFric", m.fric);
            // mCollide takes DebrisCollide's result rather than a raw material field, and mFloor
            // takes the input's ground value.
            ffglex::SetUniform(p, "mCollide", collide);
            ffglex::SetUniform(p, "mFloor", in.ground);
        };
        DrawPass(pass, quad);
    }
}

void DebrisPass::drawAtlas(const ffglex::ScreenQuad& quad) {
    // Writes the atlas member that Flip will make current, from the fresh S0 and S2 state and the
    // previous atlas at read_.
    const int write = read_ ^ 1;
    const float aspectRatio = aspect();
    Pass pass;
    pass.target = &atlas_[write];
    pass.program = &atlasProgram;
    pass.textures = {{0, "fxTex", effectResult_.GetTexture()},
                     {1, "prevAtlas", atlas_[read_].GetTexture()},
                     {2, "s0Tex", state_[0][write].GetTexture()},
                     {3, "s2Tex", state_[2][write].GetTexture()}};
    pass.uniforms = [&](const ffglex::Shader& p) { ffglex::SetUniform(p, "aspect", aspectRatio); };
    DrawPass(pass, quad);
}

// The last pass of a debris frame: writes the host framebuffer over the
// host's full viewport.
void DebrisPass::DrawPieces(const ffglex::ScreenQuad& quad, const DebrisInput& in, float clock) {
    const DebrisMaterial& m = DebrisMaterialRow(in.row);
    const int read = read_;
    const float aspectRatio = aspect();
    Pass pass;
    // No target is set; hostViewport makes this pass draw into the framebuffer bound now.
    pass.hostViewport = in.host;
    pass.program = &drawProgram;
    pass.textures = {{0, "fxTex", effectResult_.GetTexture()},   {1, "atlasTex", atlas_[read].GetTexture()},
                     {2, "s0Tex", state_[0][read].GetTexture()}, {3, "s1Tex", state_[1][read].GetTexture()},
                     {4, "s2Tex", state_[2][read].GetTexture()}, {5, "s3Tex", state_[3][read].GetTexture()}};
    pass.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "lastDt", in.step);
        ffglex::SetUniform(p, "aspect", aspectRatio);
        ffglex::SetUniform(p, "ptime", clock);
        ffglex::SetUniform(p, "mLife", m.life);
        ffglex::SetUniform(p, "mStretch", m.stretch);
        ffglex::SetUniform(p, "mExpand", m.expand);
        ffglex::SetUniform(p, "mTwinkle", m.twinkle);
        ffglex::SetUniform(p, "mAdditive", m.additive);
        ffglex::SetUniform(p, "mQuant", m.quant);
        ffglex::SetUniform(p, "mFlutA", m.flutA);
        ffglex::SetUniform(p, "mFlutW", m.flutW);
        // mShape is set as an integer uniform, unlike the float material values.
        ffglex::SetUniformInt(p, "mShape", m.shape);
    };
    DrawPass(pass, quad);
}

// Only targets and stored sizes are reset. frames_, the clock and read_ carry over, and the next
// Ensure rebuilds and clears the state group.
void DebrisPass::ReleaseTargets() {
    effectResult_.Release();
    resultStored_ = {};
    for (auto& pair : state_) {
        pair[0].Release();
        pair[1].Release();
    }
    atlas_[0].Release();
    atlas_[1].Release();
    stateStored_ = {};
}

void DebrisPass::Release() {
    simProgram.Release();
    drawProgram.Release();
    atlasProgram.Release();
    ReleaseTargets();
}

void DebrisPass::Describe(TargetViews& views) const {
    AddTarget(views, "effect result", effectResult_);
    for (int k = 0; k < 4; ++k)
        AddTarget(views, "debris state " + std::to_string(k), state_[k][read_]);
    AddTarget(views, "debris atlas", atlas_[read_]);
}

} // namespace qel::engine
