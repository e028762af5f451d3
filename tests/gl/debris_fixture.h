// Debris test rig: runs the engine's debris simulation (the real pass) and
// its atlas and draw programs on hand-made fields and piece states, so that
// single pieces can be placed and followed exactly.
#pragma once

#include "DebrisMaterials.h"
#include "DebrisPass.h"
#include "GlTest.h"
#include "qel_engine_texts.h"

#include <array>
#include <cmath>
#include <functional>
#include <vector>

namespace debristest {

using qel::engine::DebrisMaterial;
using qel::engine::DebrisMaterialRow;
using qel::engine::kDebrisPieces;

// Material rows by name.
enum Row { Fragment, Solid, LeafPaper, Water, Viscous, GasFire, Light, Sparks, SandDust, Digital };

// One piece as the four state texels hold it.
struct Piece {
    float x = 0.5f, y = 0.5f, vx = 0.0f, vy = 0.0f;
    float life = 0.0f, grav = 0.0f, ang = 0.0f, spin = 0.0f;
    float size = 0.02f, sd = 0.0f, spawned = 0.0f, lifeS = 1.0f;
    float z = 0.0f, vz = 0.0f, tilt = 0.0f, tspd = 0.0f;
};

// The whole pool: S0 ... S3, 96 RGBA texels each.
struct State {
    std::array<std::vector<float>, 4> s;
    State() {
        for (auto& t : s)
            t.assign(size_t(kDebrisPieces) * 4, 0.0f);
    }
    Piece Get(int i) const {
        const float* a = &s[0][i * 4];
        const float* b = &s[1][i * 4];
        const float* c = &s[2][i * 4];
        const float* d = &s[3][i * 4];
        return {a[0], a[1], a[2], a[3], b[0], b[1], b[2], b[3], c[0], c[1], c[2], c[3], d[0], d[1], d[2], d[3]};
    }
    void Set(int i, const Piece& p) {
        const float v[16] = {p.x,    p.y,  p.vx, p.vy,      p.life, p.grav, p.ang,  p.spin,
                             p.size, p.sd, p.spawned, p.lifeS, p.z,    p.vz,   p.tilt, p.tspd};
        for (int k = 0; k < 16; ++k)
            s[k / 4][size_t(i) * 4 + k % 4] = v[k];
    }
};

// W x H RGBA values of `fn(u, v)` at texel centres.
inline std::vector<float> FieldValues(int w, int h,
                                      const std::function<std::array<float, 4>(float, float)>& fn) {
    std::vector<float> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = fn((x + 0.5f) / w, (y + 0.5f) / h);
            for (int c = 0; c < 4; ++c)
                px[(size_t(y) * w + x) * 4 + c] = v[c];
        }
    return px;
}

// A W x H texture filled by `fn(u, v)` at texel centres (linear filtering,
// like the engine's targets).
inline GLuint FieldTexture(int w, int h, GLenum format,
                           const std::function<std::array<float, 4>(float, float)>& fn) {
    return gltest::CreateTexture(w, h, format, FieldValues(w, h, fn).data(), GL_LINEAR);
}

// Replaces the whole content of an existing W x H texture.
inline void Upload(GLuint texture, int w, int h, const std::vector<float>& rgba) {
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

inline GLuint StateTexture(const std::vector<float>& texels) {
    return gltest::CreateTexture(kDebrisPieces, 1, GL_RGBA32F, texels.data());
}

inline void Bind(GLuint unit, GLuint texture) {
    glActiveTexture(GL_TEXTURE0 + unit);
    glBindTexture(GL_TEXTURE_2D, texture);
}

inline void UnbindUnits(int count) {
    for (int u = 0; u < count; ++u)
        Bind(GLuint(u), 0);
    glActiveTexture(GL_TEXTURE0);
}

inline void SetF(GLuint p, const char* name, float v) { glUniform1f(glGetUniformLocation(p, name), v); }
inline void SetI(GLuint p, const char* name, int v) { glUniform1i(glGetUniformLocation(p, name), v); }

// The engine's debris pass on fields of `w` x `h` (its effect result target
// has that size, so the aspect is w / h): each step writes the given piece
// state and picture into the pass's own targets and runs its simulation.
class SimRig {
public:
    SimRig(int w = 64, int h = 36) : w_(w), h_(h) {
        EXPECT_TRUE(quad_.Initialise());
        EXPECT_TRUE(
            qel::engine::CompileEngineProgram(pass_.simProgram, qel::text::debris_simulation_frag_glsl));
        EXPECT_TRUE(pass_.Ensure(factory_, {w, h}));
        // Defaults: an opaque picture, a moving outline everywhere.
        SetFx([](float, float) { return std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f}; });
        SetField([](float, float) { return std::array<float, 4>{0.0f, 0.5f, 0.5f, 0.5f}; });
        SetPhys([](float, float) { return std::array<float, 4>{0.5f, 0.0f, 0.0f, 0.0f}; });
        SetMotion([](float, float) { return std::array<float, 4>{1.0f, 1.0f, 0.0f, 1.0f}; });
    }
    ~SimRig() {
        for (GLuint t : {field_, phys_, motion_})
            glDeleteTextures(1, &t);
        pass_.Release();
        quad_.Release();
    }
    using Fn = std::function<std::array<float, 4>(float, float)>;
    void SetFx(const Fn& fn) { fx_ = FieldValues(w_, h_, fn); } // the effect result of every step
    void SetField(const Fn& fn) { Replace(field_, FieldTexture(w_, h_, GL_RGBA32F, fn)); }
    void SetPhys(const Fn& fn) { Replace(phys_, FieldTexture(w_, h_, GL_RGBA32F, fn)); }
    void SetMotion(const Fn& fn) { Replace(motion_, FieldTexture(w_, h_, GL_RGBA32F, fn)); }

    // Frame inputs.
    float dt = 1.0f / 60.0f;
    float amount = 0.35f;
    float inertia = 1.0f;
    float seed = 1.61803f;
    float useMotion = 1.0f; // 0: the pass gets no motion field (the mask field stands in)
    float collide = 1.0f;   // the Collide parameter
    float ground = 1.0f;
    int row = Solid;

    // One frame: the four stages from `in`; returns the new state.
    State Step(const State& in) {
        for (int k = 0; k < 4; ++k)
            Upload(pass_.StateTexture(k), kDebrisPieces, 1, in.s[k]);
        Upload(pass_.EffectResult().GetTexture(), w_, h_, fx_);
        qel::engine::DebrisInput frame;
        frame.row = row;
        frame.step = dt;
        frame.amount = amount;
        frame.inertia = inertia;
        frame.collide = collide;
        frame.ground = ground;
        frame.physicsField = phys_;
        frame.maskField = field_;
        frame.motionField = useMotion > 0.5f ? motion_ : 0;
        pass_.Simulate(quad_, frame, seed);
        pass_.Flip();
        State result;
        for (int k = 0; k < 4; ++k)
            result.s[k] = gltest::ReadTexture(pass_.StateTexture(k), kDebrisPieces, 1);
        return result;
    }
    // `frames` frames of one piece state carried over, with a new seed each.
    State Run(State st, int frames) {
        for (int f = 0; f < frames; ++f) {
            seed = float((f + 2) % 9973) * 0.61803f + 1.0f;
            st = Step(st);
        }
        return st;
    }

private:
    void Replace(GLuint& slot, GLuint t) {
        if (slot)
            glDeleteTextures(1, &slot);
        slot = t;
    }
    int w_, h_;
    ffglex::ScreenQuad quad_;
    qel::engine::TargetFactory factory_;
    qel::engine::DebrisPass pass_;
    std::vector<float> fx_;
    GLuint field_ = 0, phys_ = 0, motion_ = 0;
};

} // namespace debristest
