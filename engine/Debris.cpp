// Debris: the decision whether a frame is a debris frame, its targets (the
// effect result target and the piece state and atlas group), the four
// simulation stages, the atlas pass and the debris draw into the host
// framebuffer.
#include "FXBase.h"

#include "DebrisMaterials.h"
#include "qel_engine_texts.h"

#include <cmath>

using qel::engine::ClearTarget;
using qel::engine::DebrisMaterial;
using qel::engine::DebrisMaterialRow;
using qel::engine::kDebrisAtlasHeight;
using qel::engine::kDebrisAtlasWidth;
using qel::engine::kDebrisPieces;
using qel::engine::Pass;
using qel::engine::Size;

// Frees both halves of every piece state pair and both atlases, so no partly made group survives a
// failed creation.
void FXBase::DebrisStateGroup::Release() {
    for (auto& pair : state) {
        pair[0].Release();
        pair[1].Release();
    }
    atlas[0].Release();
    atlas[1].Release();
}

// True only when every state half and both atlases exist; one missing target makes the whole group
// count as absent and be rebuilt.
bool FXBase::DebrisStateGroup::Exists() const {
    for (const auto& pair : state)
        if (!pair[0].Exists() || !pair[1].Exists())
            return false;
    return atlas[0].Exists() && atlas[1].Exists();
}

// Reuses the RGBA8 target while it exists at this frame's scaled size; any other case releases it
// and creates one at frame_.scaledSize.
bool FXBase::ensureEffectResultTarget() {
    if (effectResult_.stored == frame_.scaledSize && effectResult_.target.Exists())
        return true;
    effectResult_.target.Release();
    // Cleared before creating, so after a failed creation the target is released, the stored size
    // is empty and the next call tries again.
    effectResult_.stored = {};
    if (!factory_.Create(effectResult_.target, frame_.scaledSize, GL_RGBA8))
        return false;
    effectResult_.stored = frame_.scaledSize;
    return true;
}

// Created only when missing, never for a size change: the pieces survive
// changes of the output size. Every slot starts free (all cleared).
bool FXBase::ensureDebrisStateGroup() {
    DebrisStateGroup& d = debris_;
    if (d.Exists())
        return true;
    d.Release();
    d.stored = {};
    const Size stateSize{kDebrisPieces, 1};
    const Size atlasSize{kDebrisAtlasWidth, kDebrisAtlasHeight};
    bool ok = true;
    // The && chain stops at the first failed creation; the release below then frees whatever was
    // made.
    for (auto& pair : d.state)
        ok = ok && factory_.Create(pair[0], stateSize, GL_RGBA32F) && factory_.Create(pair[1], stateSize, GL_RGBA32F);
    ok = ok && factory_.Create(d.atlas[0], atlasSize, GL_RGBA8) && factory_.Create(d.atlas[1], atlasSize, GL_RGBA8);
    if (!ok) {
        d.Release();
        return false;
    }
    // Both halves are cleared, so the result does not depend on which half d.read points at, and
    // d.read is not reset here.
    for (auto& pair : d.state) {
        ClearTarget(pair[0]);
        ClearTarget(pair[1]);
    }
    ClearTarget(d.atlas[0]);
    ClearTarget(d.atlas[1]);
    d.stored = stateSize;
    return true;
}

// Clears frame_.debris first, so every early return leaves an ordinary frame; the flag becomes
// true only once debris is wanted and both target groups exist.
bool FXBase::decideDebrisFrame() {
    frame_.debris = false;
    const float material = paramValue("Material", 0.0f);
    if (!qel::engine::DebrisWanted(material, paramValue("Debris", 0.35f)))
        return false;
    // The row is chosen before the targets are ensured, so it is set even on a frame that then
    // falls back to ordinary.
    frame_.debrisRow = qel::engine::DebrisMaterialIndex(material, autoMaterial_);
    // A target that cannot be created makes this an ordinary frame; both are
    // tried again on the next one.
    if (!ensureEffectResultTarget() || !ensureDebrisStateGroup())
        return false;
    frame_.debris = true;
    return true;
}

// Order matters: the simulation writes the halves at read ^ 1, the atlas pass reads those new
// halves, then read flips so drawDebris samples this frame's results. Example: with read 0 the
// stages write state[s][1] and the atlas writes atlas[1] from atlas[0]; after the flip the draw
// reads index 1.
void FXBase::runDebris() {
    if (!frame_.debris)
        return;
    DebrisStateGroup& d = debris_;
    // Counted only on debris frames and incremented before the simulation, so each simulated frame
    // gets a new DebrisSeed.
    d.frames += 1;
    d.ptime = qel::engine::AdvanceDebrisClock(d.ptime, frameClock_.step);
    simulateDebris();
    drawDebrisAtlas();
    d.read ^= 1;
    qel::engine::ApplyViewport(frame_.host);
    drawDebris();
}

namespace {

// Width over height of the effect result; an empty stored size gives 1.7778. Example: 160 x 40
// gives 4.0.
float DebrisAspect(Size size) { return size.height < 1 ? 1.7778f : float(size.width) / float(size.height); }

} // namespace

void FXBase::simulateDebris() {
    DebrisStateGroup& d = debris_;
    const DebrisMaterial& m = DebrisMaterialRow(frame_.debrisRow);
    const float amount = paramValue("Debris", 0.35f);
    const float inertia = paramValue("Inertia", 1.0f);
    const float collide = qel::engine::DebrisCollide(paramValue("Collide", 1.0f), m);
    const float ground = paramValue("Ground", 1.0f);
    // Taken from the debris frame count, not the host time, so a paused host still gets a new seed
    // on each debris frame.
    const float seed = qel::engine::DebrisSeed(d.frames);
    const float aspect = DebrisAspect(effectResult_.stored);
    const int read = d.read;
    const GLuint physics = PhysicsFieldTexture();
    // Without the engine's motion field the mask field is bound in its place, and the useMotion
    // uniform tells the program which it got.
    const GLuint motion = engineMotion_ ? MotionFieldTexture() : frame_.maskField;

    // Four draws, stage s writing state[s][read ^ 1]; every stage samples only the read halves, so
    // no stage sees another's output of this frame.
    for (int stage = 0; stage < 4; ++stage) {
        Pass pass;
        pass.target = &d.state[stage][read ^ 1];
        pass.program = &debrisSimProgram_;
        pass.textures = {{0, "fxTex", effectResult_.target.GetTexture()},
                         {1, "s0Tex", d.state[0][read].GetTexture()},
                         {2, "s1Tex", d.state[1][read].GetTexture()},
                         {3, "s2Tex", d.state[2][read].GetTexture()},
                         {4, "physTex", physics},
                         {5, "fieldTex", frame_.maskField},
                         {6, "motionTex", motion},
                         {7, "s3Tex", d.state[3][read].GetTexture()}};
        pass.uniforms = [&](const ffglex::Shader& p) {
            ffglex::SetUniform(p, "useMotion", engineMotion_ ? 1.0f : 0.0f);
            ffglex::SetUniform(p, "dt", frameClock_.step);
            ffglex::SetUniform(p, "amount", amount);
            ffglex::SetUniform(p, "inertia", inertia);
            ffglex::SetUniform(p, "seed", seed);
            ffglex::SetUniform(p, "stage", float(stage));
            ffglex::SetUniform(p, "aspect", aspect);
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
            ffglex::SetUniform(p, "mCollide", collide);
            ffglex::SetUniform(p, "mFloor", ground);
        };
        qel::engine::DrawPass(pass, GetQuad());
    }
}

void FXBase::drawDebrisAtlas() {
    DebrisStateGroup& d = debris_;
    // Runs after simulateDebris and before the flip: write is the half just simulated, and the
    // atlas combines the previous atlas half with the new state halves 0 and 2.
    const int write = d.read ^ 1;
    const float aspect = DebrisAspect(effectResult_.stored);
    Pass pass;
    pass.target = &d.atlas[write];
    pass.program = &debrisAtlasProgram_;
    pass.textures = {{0, "fxTex", effectResult_.target.GetTexture()},
                     {1, "prevAtlas", d.atlas[d.read].GetTexture()},
                     {2, "s0Tex", d.state[0][write].GetTexture()},
                     {3, "s2Tex", d.state[2][write].GetTexture()}};
    pass.uniforms = [&](const ffglex::Shader& p) { ffglex::SetUniform(p, "aspect", aspect); };
    qel::engine::DrawPass(pass, GetQuad());
}

// The last pass of a debris frame: writes the host framebuffer over the
// host's full viewport.
void FXBase::drawDebris() {
    DebrisStateGroup& d = debris_;
    const DebrisMaterial& m = DebrisMaterialRow(frame_.debrisRow);
    // Called after the flip in runDebris, so read is the half written this frame.
    const int read = d.read;
    const float aspect = DebrisAspect(effectResult_.stored);
    Pass pass;
    // No target is set, so DrawPass applies this host viewport and draws into the bound host
    // framebuffer.
    pass.hostViewport = frame_.host;
    pass.program = &debrisDrawProgram_;
    pass.textures = {{0, "fxTex", effectResult_.target.GetTexture()},
                     {1, "atlasTex", d.atlas[read].GetTexture()},
                     {2, "s0Tex", d.state[0][read].GetTexture()},
                     {3, "s1Tex", d.state[1][read].GetTexture()},
                     {4, "s2Tex", d.state[2][read].GetTexture()},
                     {5, "s3Tex", d.state[3][read].GetTexture()}};
    pass.uniforms = [&](const ffglex::Shader& p) {
        ffglex::SetUniform(p, "lastDt", frameClock_.step);
        ffglex::SetUniform(p, "aspect", aspect);
        ffglex::SetUniform(p, "ptime", float(d.ptime));
        ffglex::SetUniform(p, "mLife", m.life);
        ffglex::SetUniform(p, "mStretch", m.stretch);
        ffglex::SetUniform(p, "mExpand", m.expand);
        ffglex::SetUniform(p, "mTwinkle", m.twinkle);
        ffglex::SetUniform(p, "mAdditive", m.additive);
        ffglex::SetUniform(p, "mQuant", m.quant);
        ffglex::SetUniform(p, "mFlutA", m.flutA);
        ffglex::SetUniform(p, "mFlutW", m.flutW);
        ffglex::SetUniformInt(p, "mShape", m.shape);
    };
    qel::engine::DrawPass(pass, GetQuad());
}
