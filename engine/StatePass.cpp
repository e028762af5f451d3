// The state pass: the effect's fxState iterated into a persistent ping-pong pair.
#include "FXBase.h"

#include <algorithm>

using qel::engine::ClearTarget;
using qel::engine::Pass;
using qel::engine::PassTexture;
using qel::engine::Size;

bool FXBase::ensureStatePair(Size size) {
    // The pair is always released and both members are recreated at the same size. On failure,
    // stored stays 0 x 0, and drawStatePasses returns on that.
    state_.pair.Release();
    state_.stored = {};
    // 32-bit floats: effects keep positions in the state (a jump flood's
    // seeds), which half floats would round by up to a texel at 1080 lines.
    const bool ok = factory_.Create(state_.pair.member[0], size, GL_RGBA32F) &&
                    factory_.Create(state_.pair.member[1], size, GL_RGBA32F);
    if (!ok) {
        state_.pair.Release();
        return false;
    }
    state_.stored = size;
    return true;
}

int FXBase::StateIterationsFor(Size size) const {
    int iterations = stateIterations_;
    if (stateIterationsPerOctave_) {
        const int side = std::max(size.width, size.height);
        // One extra iteration for each doubling needed to span the longer side. For example, side
        // 1080 adds 11 (reach 1 to 1024), and side 1 adds none.
        for (int reach = 1; reach < side; reach *= 2)
            ++iterations;
    }
    return iterations;
}

void FXBase::drawStatePasses() {
    if (!stateEnabled_)
        return;
    StatePair& s = state_;
    const Size size = qel::engine::MemorySize(frame_.host.width, frame_.host.height, stateScale_, maxTargetSide_);

    // A new pair, a first frame, time running backwards or a pause of more
    // than a second restarts the state from zero.
    bool restart = false;
    if (s.stored != size || !s.pair.Exists())
        restart = ensureStatePair(size);
    const double now = GetHostTime();
    if (s.lastTime < 0.0 || now < s.lastTime || now - s.lastTime > 1.0)
        restart = true;
    // For example, frames 1/60 s apart give a step of about 0.0167, clamped to [kMinStep,
    // kMaxStep].
    s.step = restart ? qel::engine::kDefaultStep
                     : std::clamp(float(now - s.lastTime), qel::engine::kMinStep, qel::engine::kMaxStep);
    // lastTime is updated even when the pair is missing, so the next frame measures its step from
    // this one.
    s.lastTime = now;
    if (s.stored.width == 0)
        return;
    if (restart) {
        // Both members are zeroed, so the first iteration reads zeros whichever member is Read().
        ClearTarget(s.pair.member[0]);
        ClearTarget(s.pair.member[1]);
    }

    const float beatClock = barClock_.Peek(GetPhase());
    const bool pre = preEnabled_ && pre_.target.Exists();
    const int iterations = StateIterationsFor(s.stored);
    // Each iteration reads the member Read() names and writes the other, then flips. After the
    // loop, Read() holds the newest state for addStateTexture.
    for (int i = 0; i < iterations; ++i) {
        Pass pass;
        pass.target = &s.pair.Write();
        pass.program = &stateProgram_;
        addAnalysisTextures(pass.textures);
        addStateTexture(pass.textures);
        if (pre)
            addPreTexture(pass.textures);
        pass.uniforms = [&](const ffglex::Shader& p) {
            ffglex::SetUniformInt(p, "stateIter", i);
            SendDefaultUniforms(p);
            SendParams(p);
            ffglex::SetUniform(p, "resolution", float(frame_.host.width), float(frame_.host.height));
            setAnalysisUniforms(p, beatClock);
            setStateUniforms(p);
            if (pre)
                setPreUniforms(p);
        };
        qel::engine::DrawPass(pass, GetQuad());
        s.pair.Flip();
    }
    qel::engine::ApplyViewport(frame_.host);
}

void FXBase::addStateTexture(std::vector<PassTexture>& textures) const {
    textures.push_back({8, "stateTex", state_.pair.Read().GetTexture()});
}

void FXBase::setStateUniforms(const ffglex::Shader& program) const {
    // stored equals the pair's size here because the zero-width case returned earlier.
    ffglex::SetUniform(program, "stateTexel", 1.0f / float(state_.stored.width), 1.0f / float(state_.stored.height));
    ffglex::SetUniform(program, "stateDt", state_.step);
}
