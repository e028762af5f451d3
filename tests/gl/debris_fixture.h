// Debris test rig: runs the engine's debris simulation, atlas and draw
// programs on hand-made fields and piece states, so that single pieces can
// be placed and followed exactly.
#pragma once

#include "DebrisMaterials.h"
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

// A W x H texture filled by `fn(u, v)` at texel centres (linear filtering,
// like the engine's targets).
inline GLuint FieldTexture(int w, int h, GLenum format, const std::function<std::array<float, 4>(float, float)>& fn) {
    std::vector<float> px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = fn((x + 0.5f) / w, (y + 0.5f) / h);
            for (int c = 0; c < 4; ++c)
                px[(size_t(y) * w + x) * 4 + c] = v[c];
        }
    return gltest::CreateTexture(w, h, format, px.data(), GL_LINEAR);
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

// The simulation program on fields of `w` x `h` (aspect w / h).
class SimRig {
public:
    SimRig(int w = 64, int h = 36) : w_(w), h_(h) {
        program_ = gltest::CompileProgram(qel::text::engine_quad_vert_glsl, qel::text::debris_simulation_frag_glsl);
        for (auto& t : out_)
            t = gltest::CreateTarget(kDebrisPieces, 1, GL_RGBA32F);
        // Defaults: an opaque picture, a moving outline everywhere.
        SetFx([](float, float) { return std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f}; });
        SetField([](float, float) { return std::array<float, 4>{0.0f, 0.5f, 0.5f, 0.5f}; });
        SetPhys([](float, float) { return std::array<float, 4>{0.5f, 0.0f, 0.0f, 0.0f}; });
        SetMotion([](float, float) { return std::array<float, 4>{1.0f, 1.0f, 0.0f, 1.0f}; });
    }
    ~SimRig() {
        for (GLuint t : {fx_, field_, phys_, motion_})
            glDeleteTextures(1, &t);
        for (auto& t : out_)
            gltest::DeleteTarget(t);
        glDeleteProgram(program_);
    }
    using Fn = std::function<std::array<float, 4>(float, float)>;
    void SetFx(const Fn& fn) { Replace(fx_, FieldTexture(w_, h_, GL_RGBA8, fn)); }
    void SetField(const Fn& fn) { Replace(field_, FieldTexture(w_, h_, GL_RGBA32F, fn)); }
    void SetPhys(const Fn& fn) { Replace(phys_, FieldTexture(w_, h_, GL_RGBA32F, fn)); }
    void SetMotion(const Fn& fn) { Replace(motion_, FieldTexture(w_, h_, GL_RGBA32F, fn)); }

    // Frame inputs.
    float dt = 1.0f / 60.0f;
    float amount = 0.35f;
    float inertia = 1.0f;
    float seed = 1.61803f;
    float useMotion = 1.0f;
    float collide = 1.0f; // the Collide parameter
    float ground = 1.0f;
    int row = Solid;
    GLuint program() const { return program_; }

    // One frame: the four stages from `in`; returns the new state.
    State Step(const State& in) {
        const DebrisMaterial& m = DebrisMaterialRow(row);
        GLuint s[4];
        for (int k = 0; k < 4; ++k)
            s[k] = StateTexture(in.s[k]);
        State result;
        for (int stage = 0; stage < 4; ++stage) {
            glUseProgram(program_);
            const GLuint units[8] = {fx_, s[0], s[1], s[2], phys_, field_, motion_, s[3]};
            const char* names[8] = {"fxTex", "s0Tex", "s1Tex", "s2Tex", "physTex", "fieldTex", "motionTex", "s3Tex"};
            for (int u = 0; u < 8; ++u) {
                Bind(GLuint(u), units[u]);
                SetI(program_, names[u], u);
            }
            SetF(program_, "useMotion", useMotion);
            SetF(program_, "dt", dt);
            SetF(program_, "amount", amount);
            SetF(program_, "inertia", inertia);
            SetF(program_, "seed", seed);
            SetF(program_, "stage", float(stage));
            SetF(program_, "aspect", float(w_) / float(h_));
            SetF(program_, "mG", m.g);
            SetF(program_, "mTau", m.tau);
            SetF(program_, "mInherit", m.inherit);
            SetF(program_, "mPop", m.pop);
            SetF(program_, "mSpin", m.spin);
            SetF(program_, "mLife", m.life);
            SetF(program_, "mSizeMin", m.sizeMin);
            SetF(program_, "mSizeMax", m.sizeMax);
            SetF(program_, "mSpawn", m.spawn);
            SetF(program_, "mDrip", m.drip);
            SetF(program_, "mTurb", m.turb);
            SetF(program_, "mSizeBy", m.sizeBy);
            SetF(program_, "mRest", m.rest);
            SetF(program_, "mFric", m.fric);
            SetF(program_, "mCollide", collide * m.collide);
            SetF(program_, "mFloor", ground);
            gltest::DrawQuad(program_, out_[stage], false);
            result.s[stage] = gltest::ReadTarget(out_[stage]);
        }
        UnbindUnits(8);
        for (GLuint t : s)
            glDeleteTextures(1, &t);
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
    GLuint program_ = 0;
    GLuint fx_ = 0, field_ = 0, phys_ = 0, motion_ = 0;
    gltest::Target out_[4];
};

} // namespace debristest
