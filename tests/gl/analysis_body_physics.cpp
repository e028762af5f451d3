// Body physics: the program on fixed fields (decay, clamps, inertia, warm-up)
// and the engine on a moving disc (direction and size of the velocity,
// zero motion on a still picture, displacement limits, restart after an
// aspect change), and an effect riding the body with inertia.
#include "analysis_fixture.h"

#include "BodyPhysicsPass.h"
#include "qel_engine_texts.h"


using analysistest::AnalysisProbe;
using analysistest::At;
using analysistest::MaxAbsOf;
using analysistest::MaxOf;
using enginetest::Config;
using enginetest::Host;

namespace {

// ---- The program on uniform fields ---------------------------------------------

struct PhysicsInput {
    float g = 0.0f, luma = 0.0f;   // mask field small blur and luma
    float vx = 0.0f, vy = 0.0f;    // last body velocity
    float dx = 0.0f, dy = 0.0f;    // last displacement
    float svx = 0.0f, svy = 0.0f;  // last spring velocity
    float dt = 1.0f / 60;
    float warm = 1.0f;
    float inertia = 1.0f;
    // A moving ramp: the field's g and luma rise by (gx, gy) per uv unit and
    // have risen by `change` since the previous frame's reference.
    float gx = 0.0f, gy = 0.0f, change = 0.0f;
};

struct PhysicsOutput {
    double spring[4]; // stage 0
    double phys[4];   // stage 1
};

// The pass on a flat, unchanged field: no gradient, no temporal change, so
// no measurement; only persistence and the spring act.
PhysicsOutput ExpectedOnFlatField(const PhysicsInput& in) {
    const double t = std::clamp((in.g - 0.3) / 0.4, 0.0, 1.0);
    const double inside = t * t * (3 - 2 * t);
    const double keep = std::exp(-in.dt * (4.0 + (1.5 - 4.0) * inside));
    const double v[2] = {in.vx * keep * in.warm, in.vy * keep * in.warm};
    const double pv[2] = {in.vx, in.vy}, d[2] = {in.dx, in.dy}, s[2] = {in.svx, in.svy};
    const double c = 2.0 * 0.35 * std::sqrt(101.0);
    PhysicsOutput out{};
    for (int k = 0; k < 2; ++k) {
        const double acc = std::clamp((v[k] - pv[k]) / in.dt, -6.0, 6.0);
        const double sv = s[k] + (-101.0 * d[k] - c * s[k] - 3.0 * in.inertia * acc) * in.dt;
        const double dd = std::clamp(d[k] + sv * in.dt, -0.08, 0.08);
        out.spring[k] = sv * in.warm;
        out.phys[k] = v[k];
        out.phys[2 + k] = dd * in.warm;
    }
    out.spring[2] = in.g;
    out.spring[3] = in.luma;
    return out;
}

// Draws the physics program as the engine does: stage 0 (flow signal) into a
// padded RGBA32F target, then stage 1 into two targets at once (spring field
// on output 0, physics field on output 1). Returns the two outputs.
struct PhysicsTextures {
    GLuint field, phys, spring;
    int width, height;
};
struct PhysicsUniforms {
    float dt = 1.0f / 60, warm = 1.0f, inertia = 1.0f;
};
// With `signalProgram` (the engine's stage-0-only program) stage 0 is drawn
// with it instead of `fullProgram`.
std::array<std::vector<float>, 2> DrawPhysics(GLuint fullProgram, const PhysicsTextures& in,
                                              const PhysicsUniforms& u, GLuint signalProgram = 0) {
    const int pad = 4;
    gltest::Target signal = gltest::CreateTarget(in.width + 2 * pad, in.height + 2 * pad, GL_RGBA32F);
    glBindTexture(GL_TEXTURE_2D, signal.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    gltest::Target out0 = gltest::CreateTarget(in.width, in.height, GL_RGBA32F);
    gltest::Target out1 = gltest::CreateTarget(in.width, in.height, GL_RGBA32F);
    glBindFramebuffer(GL_FRAMEBUFFER, out0.fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, out1.texture, 0);
    const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    glDrawBuffers(2, buffers);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    for (int stage = 0; stage < 2; ++stage) {
        const GLuint program = stage == 0 && signalProgram ? signalProgram : fullProgram;
        glUseProgram(program);
        const GLuint textures[4] = {in.field, in.phys, in.spring, signal.texture};
        const char* names[4] = {"fieldTex", "physTex", "physVTex", "signalTex"};
        for (int k = 0; k < (stage == 0 ? 3 : 4); ++k) {
            glActiveTexture(GL_TEXTURE0 + k);
            glBindTexture(GL_TEXTURE_2D, textures[k]);
            glUniform1i(glGetUniformLocation(program, names[k]), k);
        }
        glActiveTexture(GL_TEXTURE0);
        glUniform2f(glGetUniformLocation(program, "fieldTexel"), 1.0f / in.width, 1.0f / in.height);
        glUniform1f(glGetUniformLocation(program, "dt"), u.dt);
        glUniform1f(glGetUniformLocation(program, "warm"), u.warm);
        glUniform1f(glGetUniformLocation(program, "inertia"), u.inertia);
        glUniform1f(glGetUniformLocation(program, "stage"), float(stage));
        glUniform2f(glGetUniformLocation(program, "signalPad"), float(pad), float(pad));
        gltest::DrawQuad(program, stage == 0 ? signal : out0, false);
        for (int k = 0; k < 4; ++k) {
            glActiveTexture(GL_TEXTURE0 + k);
            glBindTexture(GL_TEXTURE_2D, 0);
        }
        glActiveTexture(GL_TEXTURE0);
    }
    std::array<std::vector<float>, 2> result = {gltest::ReadTarget(out0), gltest::ReadTarget(out1)};
    gltest::DeleteTarget(signal);
    gltest::DeleteTarget(out0);
    gltest::DeleteTarget(out1);
    return result;
}

class BodyPhysicsProgram : public GlTest {
protected:
    static constexpr int kN = 16;

    PhysicsOutput Run(const PhysicsInput& in) {
        const std::string vs = qel::text::engine_quad_vert_glsl;
        const std::string fs = qel::text::body_physics_frag_glsl;
        const GLuint program = gltest::CompileProgram(vs, fs);
        EXPECT_NE(program, 0u);
        // The ramp, less `shift`, is added to the channels `rampChannels`
        // names (bit k for channel k): the mask field's g and luma, and the
        // spring field's reference copies of them.
        auto texture = [&](std::array<float, 4> value, unsigned rampChannels, float shift) {
            std::vector<float> px(size_t(kN) * kN * 4);
            for (int y = 0; y < kN; ++y)
                for (int x = 0; x < kN; ++x) {
                    const float ramp = in.gx * (x + 0.5f) / kN + in.gy * (y + 0.5f) / kN - shift;
                    for (int k = 0; k < 4; ++k)
                        px[(size_t(y) * kN + x) * 4 + k] = value[k] + ((rampChannels >> k) & 1u ? ramp : 0.0f);
                }
            return gltest::CreateTexture(kN, kN, GL_RGBA32F, px.data(), GL_LINEAR);
        };
        const GLuint field = texture({1.0f, in.g, in.g, in.luma}, 0b1010u, 0.0f);
        const GLuint phys = texture({in.vx, in.vy, in.dx, in.dy}, 0u, 0.0f);
        // The spring field's reference is this frame's field before the change.
        const GLuint spring = texture({in.svx, in.svy, in.g, in.luma}, 0b1100u, in.change);
        const auto px = DrawPhysics(program, {field, phys, spring, kN, kN}, {in.dt, in.warm, in.inertia});
        PhysicsOutput out{};
        for (int k = 0; k < 4; ++k) {
            out.spring[k] = At(px[0], kN, kN / 2, kN / 2, k);
            out.phys[k] = At(px[1], kN, kN / 2, kN / 2, k);
        }
        const GLuint textures[3] = {field, phys, spring};
        glDeleteTextures(3, textures);
        glDeleteProgram(program);
        return out;
    }
};

} // namespace

TEST_F(BodyPhysicsProgram, FlatFieldKeepsVelocityDecaysItAndDrivesTheSpringWithinLimits) {
    struct Case {
        const char* what;
        PhysicsInput in;
    };
    auto with = [](auto change) {
        PhysicsInput in;
        change(in);
        return in;
    };
    const Case cases[] = {
        {"outside: decays by exp(-4 dt)", with([](PhysicsInput& i) { i.vx = 0.5f; i.vy = -0.3f; })},
        {"inside: decays by exp(-1.5 dt)", with([](PhysicsInput& i) { i.g = 1.0f; i.vx = 0.5f; i.vy = -0.3f; })},
        {"abrupt change, short step: acceleration limited to 6",
         with([](PhysicsInput& i) { i.vx = 3.0f; i.vy = -3.0f; i.dt = 1.0f / 240; })},
        {"displacement limited to 0.08",
         with([](PhysicsInput& i) { i.dx = 0.079f; i.dy = -0.079f; i.svx = 5.0f; i.svy = -5.0f; })},
        {"inertia 0 from rest: no displacement",
         with([](PhysicsInput& i) { i.vx = 0.5f; i.vy = -0.3f; i.inertia = 0.0f; })},
        {"inertia 0 rings out an existing displacement",
         with([](PhysicsInput& i) { i.dx = 0.05f; i.inertia = 0.0f; })},
        {"warm-up: zero output, references kept",
         with([](PhysicsInput& i) { i.g = 0.6f; i.luma = 0.4f; i.vx = 0.5f; i.dx = 0.05f; i.svx = 1.0f; i.warm = 0.0f; })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PhysicsOutput got = Run(c.in);
        const PhysicsOutput want = ExpectedOnFlatField(c.in);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(got.spring[k], want.spring[k], 1e-5 + 1e-5 * std::abs(want.spring[k])) << "spring " << k;
            EXPECT_NEAR(got.phys[k], want.phys[k], 1e-5 + 1e-5 * std::abs(want.phys[k])) << "phys " << k;
        }
    }
    // The facts the table stands on, stated directly.
    EXPECT_NEAR(Run(cases[0].in).phys[0], 0.5 * std::exp(-4.0 / 60), 1e-5);
    EXPECT_NEAR(Run(cases[1].in).phys[1], -0.3 * std::exp(-1.5 / 60), 1e-5);
    const PhysicsOutput limited = Run(cases[2].in);
    EXPECT_NEAR(limited.spring[0], 3.0 * 6.0 / 240, 1e-5);  // acc.x = -6
    EXPECT_NEAR(limited.spring[1], -3.0 * 6.0 / 240, 1e-5); // acc.y = +6
    const PhysicsOutput clamped = Run(cases[3].in);
    EXPECT_FLOAT_EQ(float(clamped.phys[2]), 0.08f);
    EXPECT_FLOAT_EQ(float(clamped.phys[3]), -0.08f);
    const PhysicsOutput still = Run(cases[4].in);
    EXPECT_EQ(still.phys[2], 0.0);
    EXPECT_EQ(still.phys[3], 0.0);
    EXPECT_NE(Run(cases[0].in).phys[2], 0.0); // with inertia 1 the same input moves the spring
}

TEST_F(BodyPhysicsProgram, MovingRampIsMeasuredByTheRegularisedFlowInUvPerSecond) {
    // A ramp of slope G per uv unit moving at v uv per second along its slope:
    // every window sees gradient G and temporal change -G v. The regularised
    // solve gives v S / (1.02 S + 0.001) with S = G^2 times the window weight
    // (tr = S); that is clamped to 4, gated below 0.03 .. 0.09, trusted by
    // smoothstep(20, 200, S) and blended in at 0.6 from rest.
    const double window = std::pow(1.0 + 2.0 * std::exp(-0.25) + 2.0 * std::exp(-1.0), 2.0);
    auto expected = [&](double slope, double v) {
        const double s = slope * slope * window;
        double vn = std::clamp(v * s / (1.02 * s + 0.001), -4.0, 4.0);
        vn *= analysistest::Smoothstep(0.03, 0.09, std::abs(vn));
        return 0.6 * analysistest::Smoothstep(20.0, 200.0, s) * vn;
    };
    struct Case {
        const char* what;
        bool alongY;
        double slope, v;
    };
    const Case cases[] = {
        {"x, trusted", false, 8.0, 0.5},
        {"y, downwards", true, 8.0, -0.7},
        {"barely above the noise gate", false, 8.0, 0.04},
        {"below the noise gate", false, 8.0, 0.025},
        {"fast: clamped to 4", false, 8.0, 10.0},
        {"weak structure: partly trusted", false, 2.5, 0.5},
        {"tr below 20: no measurement", true, 1.0, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicsInput in;
        in.dt = 1.0f / 45; // not 1/60, so per-frame and per-second units differ
        (c.alongY ? in.gy : in.gx) = float(c.slope);
        in.change = float(-c.slope * c.v * in.dt);
        const PhysicsOutput got = Run(in);
        const double want = expected(c.slope, c.v);
        const double along = got.phys[c.alongY ? 1 : 0], across = got.phys[c.alongY ? 0 : 1];
        EXPECT_NEAR(along, want, 1e-4 + 1e-4 * std::abs(want));
        EXPECT_NEAR(across, 0.0, 1e-5);
    }
    // The facts the table stands on: a trusted measurement follows the
    // motion's sign and size, a weak one is damped, a flat one is ignored.
    EXPECT_NEAR(expected(8.0, 0.5), 0.6 * 0.49, 0.005);
    EXPECT_EQ(expected(8.0, 0.025), 0.0);
    EXPECT_NEAR(expected(8.0, 10.0), 2.4, 1e-9);
    EXPECT_EQ(expected(1.0, 0.5), 0.0);
}

// The program as written directly from the formulas: both stages run the
// whole computation, reading the fields at every tap, and the stage picks the
// output. The engine's program computes the flow signal once per texel and
// both outputs in one draw; on any field, at the edges too, it must give the
// same results up to float rounding.
constexpr const char* kDirectPhysicsProgram = R"GLSL(#version 410 core
// Body physics: body velocity from a regularised Lucas-Kanade flow of the
// mask field, spread over neighbours and kept in time, and a damped spring
// (1.6 Hz, damping ratio 0.35) driven by the body's acceleration.
// Both stages compute everything; stage 0 writes the spring field
// (spring velocity, reference mask and luma), stage 1 the physics field
// (body velocity, spring displacement). Velocities are in field coordinates
// per second (x in frame widths, y in frame heights, y up).
in vec2 uv;
out vec4 fragColor;

uniform sampler2D fieldTex;
uniform sampler2D physTex;
uniform sampler2D physVTex;
uniform vec2 fieldTexel;
uniform float dt;
uniform float warm;
uniform float inertia;
uniform float stage;

// Soft mask with a quarter of luma, so texture inside the body carries flow.
float sig(vec2 p) {
    vec4 f = texture(fieldTex, p);
    return 0.75 * f.g + 0.25 * f.a;
}

// The same signal as the previous frame recorded it.
float sigPrev(vec2 p) {
    vec4 s = texture(physVTex, p);
    return 0.75 * s.b + 0.25 * s.a;
}

void main() {
    vec2 e = fieldTexel;
    vec4 F = texture(fieldTex, uv);
    vec4 Pp = texture(physTex, uv);
    vec4 Vp = texture(physVTex, uv);

    // Structure tensor and temporal terms over a 5 x 5 window spanning +-3 texels.
    float sxx = 0.0, sxy = 0.0, syy = 0.0, sxt = 0.0, syt = 0.0;
    for (int j = -2; j <= 2; ++j) {
        for (int i = -2; i <= 2; ++i) {
            vec2 q = uv + vec2(float(i), float(j)) * e * 1.5;
            vec2 g = vec2((sig(q + vec2(e.x, 0.0)) - sig(q - vec2(e.x, 0.0))) / (2.0 * e.x),
                          (sig(q + vec2(0.0, e.y)) - sig(q - vec2(0.0, e.y))) / (2.0 * e.y));
            float t = (sig(q) - sigPrev(q)) / dt;
            float w = exp(-float(i * i + j * j) * 0.25);
            sxx += g.x * g.x * w;
            sxy += g.x * g.y * w;
            syy += g.y * g.y * w;
            sxt += g.x * t * w;
            syt += g.y * t * w;
        }
    }

    // Regularised solve: stays defined on featureless areas.
    float tr = sxx + syy;
    float lambda = 0.02 * tr + 0.001;
    float det = (sxx + lambda) * (syy + lambda) - sxy * sxy;
    vec2 vn = -vec2((syy + lambda) * sxt - sxy * syt, (sxx + lambda) * syt - sxy * sxt) / max(det, 1e-6);
    vn = clamp(vn, -4.0, 4.0);
    // Speeds below 0.03 per second are keying and sensor noise.
    vn *= smoothstep(0.03, 0.09, length(vn));

    // Trust the measurement only where there is structure to track.
    float w = smoothstep(20.0, 200.0, tr) * warm;

    // Neighbour spread: limbs move as a whole; neighbours inside the body weigh more.
    vec2 nsum = vec2(0.0);
    float wsum = 0.0;
    for (int k = 0; k < 8; ++k) {
        float an = 6.28318530718 * float(k) / 8.0;
        vec2 q = uv + vec2(cos(an), sin(an)) * e * 2.5;
        float wm = 0.3 + texture(fieldTex, q).g;
        nsum += texture(physTex, q).rg * wm;
        wsum += wm;
    }
    vec2 nbr = nsum / wsum;

    // The body keeps its velocity longer (rate 1.5/s) than empty space (4/s).
    float inside = smoothstep(0.3, 0.7, F.g);
    float keep = exp(-dt * mix(4.0, 1.5, inside));
    vec2 vel = mix(mix(nbr, Pp.rg, 0.35) * keep, vn, 0.6 * w) * warm;

    vec2 acc = clamp((vel - Pp.rg) / dt, -6.0, 6.0);

    // Spring: one semi-implicit Euler step, k = 101 (about 1.6 Hz), damping ratio 0.35.
    const float stiffness = 101.0;
    const float damping = 2.0 * 0.35 * 10.04987562; // 2 * zeta * sqrt(k)
    vec2 sv = Vp.rg + (-stiffness * Pp.ba - damping * Vp.rg - 3.0 * inertia * acc) * dt;
    vec2 D = clamp(Pp.ba + sv * dt, -0.08, 0.08);

    fragColor = stage < 0.5 ? vec4(sv * warm, F.g, F.a) : vec4(vel, D * warm);
}
)GLSL";

TEST_F(BodyPhysicsProgram, SignalOnceAndBothOutputsInOneDrawMatchTheDirectComputationEverywhere) {
    const int w = 40, h = 23; // every texel within the window's reach of an edge is covered
    std::vector<float> field(size_t(w) * h * 4), phys(field.size()), spring(field.size());
    uint32_t seed = 12345;
    auto rnd = [&] { // 0 .. 1
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // A soft body touching the left and bottom edges, with texture.
            const float dx = (x - 8.0f) / 14.0f, dy = (y - 6.0f) / 10.0f;
            const float body = std::clamp(1.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            float* f = &field[(size_t(y) * w + x) * 4];
            f[0] = body > 0.5f ? 1.0f : 0.0f;
            f[1] = body;
            f[2] = body * 0.8f;
            f[3] = 0.3f + 0.4f * rnd() * body;
            float* p = &phys[(size_t(y) * w + x) * 4];
            p[0] = rnd() - 0.5f, p[1] = rnd() - 0.5f, p[2] = 0.1f * rnd() - 0.05f, p[3] = 0.1f * rnd() - 0.05f;
            float* s = &spring[(size_t(y) * w + x) * 4];
            s[0] = rnd() - 0.5f, s[1] = rnd() - 0.5f;
            s[2] = std::clamp(f[1] + 0.1f * (rnd() - 0.5f), 0.0f, 1.0f); // last frame's references
            s[3] = f[3] + 0.05f * (rnd() - 0.5f);
        }
    const PhysicsTextures in{gltest::CreateTexture(w, h, GL_RGBA32F, field.data(), GL_LINEAR),
                             gltest::CreateTexture(w, h, GL_RGBA32F, phys.data(), GL_LINEAR),
                             gltest::CreateTexture(w, h, GL_RGBA32F, spring.data(), GL_LINEAR), w, h};
    const PhysicsUniforms u{1.0f / 50, 1.0f, 1.3f};
    const GLuint program = gltest::CompileProgram(qel::text::engine_quad_vert_glsl, qel::text::body_physics_frag_glsl);
    const GLuint direct = gltest::CompileProgram(qel::text::engine_quad_vert_glsl, kDirectPhysicsProgram);
    // The engine draws each stage with a program made from the same text for
    // that stage alone.
    const GLuint signalOnly = gltest::CompileProgram(qel::text::engine_quad_vert_glsl,
                                                     qel::engine::BodyPhysicsPass::StageProgramText(0));
    const GLuint solveOnly = gltest::CompileProgram(qel::text::engine_quad_vert_glsl,
                                                    qel::engine::BodyPhysicsPass::StageProgramText(1));
    ASSERT_NE(program, 0u);
    ASSERT_NE(direct, 0u);
    ASSERT_NE(signalOnly, 0u);
    ASSERT_NE(solveOnly, 0u);
    const auto general = DrawPhysics(program, in, u);
    const auto got = DrawPhysics(solveOnly, in, u, signalOnly);
    for (int o = 0; o < 2; ++o)
        EXPECT_EQ(got[o], general[o]) << "the stage programs should give the general program's values";

    // The direct program, stage by stage, into one target.
    std::array<std::vector<float>, 2> want;
    gltest::Target target = gltest::CreateTarget(w, h, GL_RGBA32F);
    for (int stage = 0; stage < 2; ++stage) {
        glUseProgram(direct);
        const GLuint textures[3] = {in.field, in.phys, in.spring};
        const char* names[3] = {"fieldTex", "physTex", "physVTex"};
        for (int k = 0; k < 3; ++k) {
            glActiveTexture(GL_TEXTURE0 + k);
            glBindTexture(GL_TEXTURE_2D, textures[k]);
            glUniform1i(glGetUniformLocation(direct, names[k]), k);
        }
        glActiveTexture(GL_TEXTURE0);
        glUniform2f(glGetUniformLocation(direct, "fieldTexel"), 1.0f / w, 1.0f / h);
        glUniform1f(glGetUniformLocation(direct, "dt"), u.dt);
        glUniform1f(glGetUniformLocation(direct, "warm"), u.warm);
        glUniform1f(glGetUniformLocation(direct, "inertia"), u.inertia);
        glUniform1f(glGetUniformLocation(direct, "stage"), float(stage));
        gltest::DrawQuad(direct, target, false);
        want[stage] = gltest::ReadTarget(target);
    }
    for (int k = 0; k < 3; ++k) {
        glActiveTexture(GL_TEXTURE0 + k);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    glActiveTexture(GL_TEXTURE0);

    // Velocities are solved from sums of squared gradients of size 1e4 and
    // more: float rounding of the order of 1e-6 of them is all that may differ.
    double worst = 0.0;
    int measured = 0;
    for (int o = 0; o < 2; ++o)
        for (size_t i = 0; i < want[o].size(); ++i) {
            const double a = got[o][i], b = want[o][i];
            worst = std::max(worst, std::abs(a - b) / (1e-3 + std::abs(b)));
            if (o == 1 && i % 4 < 2 && std::abs(b) > 0.05) ++measured;
        }
    EXPECT_LT(worst, 1e-4); // measured: about 2e-5
    EXPECT_GT(measured, w * h / 10) << "the field must give real velocities to compare";
    gltest::DeleteTarget(target);
    const GLuint textures[3] = {in.field, in.phys, in.spring};
    glDeleteTextures(3, textures);
    glDeleteProgram(program);
    glDeleteProgram(direct);
    glDeleteProgram(signalOnly);
    glDeleteProgram(solveOnly);
}

// ---- The engine on a moving disc -------------------------------------------------

namespace {

class BodyPhysics : public GlTest {};

// Viewport and input 160 x 90: the field is 480 x 270.
constexpr int kW = 160, kH = 90;
constexpr double kRadius = 22.0; // pixels

// A white disc with a one-pixel soft edge at (cx, cy) in uv (y up).
void SetDisc(Host& host, double cx, double cy) {
    std::vector<float> px(size_t(kW) * kH * 4, 0.0f);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const double dx = x + 0.5 - cx * kW, dy = y + 0.5 - cy * kH;
            const float a = float(std::clamp(kRadius + 0.5 - std::sqrt(dx * dx + dy * dy), 0.0, 1.0));
            float* p = &px[(size_t(y) * kW + x) * 4];
            p[0] = p[1] = p[2] = p[3] = a;
        }
    host.SetInput(kW, kH, px);
}

// Mean velocity over the outline (mask field g between 0.1 and 0.9).
std::array<double, 2> OutlineVelocity(const AnalysisProbe& fx) {
    const std::vector<float> mask = fx.MaskField();
    const std::vector<float> phys = fx.PhysicsField();
    double sx = 0, sy = 0;
    int n = 0;
    for (size_t i = 0; i < mask.size(); i += 4)
        if (mask[i + 1] > 0.1f && mask[i + 1] < 0.9f) {
            sx += phys[i];
            sy += phys[i + 1];
            ++n;
        }
    return {n ? sx / n : 0.0, n ? sy / n : 0.0};
}

// Drives an instance with a disc that moves by a given velocity per frame at
// 60 frames per second.
struct DiscRun {
    Host& host;
    AnalysisProbe& fx;
    double cx = 0.5, cy = 0.5, t = 1.0;

    void Frame(double vx = 0.0, double vy = 0.0) {
        cx += vx / 60;
        cy += vy / 60;
        SetDisc(host, cx, cy);
        ASSERT_EQ(host.Frame(fx, t), FF_SUCCESS);
        t += 1.0 / 60;
    }
};

} // namespace

TEST_F(BodyPhysics, TranslatingDiscGivesOutlineVelocityInItsDirectionInUvPerSecond) {
    // The flow is solved in field coordinates (x in frame widths, y in frame
    // heights). Where a window sees a straight stretch of outline only the
    // normal flow is defined, and in these units it leans towards x by the
    // field's aspect a (16:9 here): over a round outline x reads about
    // a / (1 + a) = 0.64 of the true speed and y about 1 / (1 + a) = 0.36.
    // The bounds take those with a margin and fail on a wrong sign, a
    // swapped axis, per-frame or per-texel units, or aspect-scaled units.
    struct Case {
        double vx, vy; // uv per second, y up
    };
    for (const Case c : {Case{0.25, 0.0}, Case{0.0, -0.4}, Case{-0.15, 0.25}}) {
        SCOPED_TRACE(testing::Message() << "velocity " << c.vx << ", " << c.vy);
        Host host(kW, kH);
        AnalysisProbe fx(Config{});
        ASSERT_EQ(host.Init(fx), FF_SUCCESS);
        DiscRun run{host, fx, 0.5 - c.vx * 0.1, 0.5 - c.vy * 0.1};
        double mean[2] = {0.0, 0.0};
        for (int i = 0; i < 12; ++i) {
            run.Frame(c.vx, c.vy);
            if (i >= 8) {
                const std::array<double, 2> v = OutlineVelocity(fx);
                mean[0] += v[0] / 4;
                mean[1] += v[1] / 4;
            }
        }
        const double truth[2] = {c.vx, c.vy};
        const double speed = std::hypot(c.vx, c.vy);
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(testing::Message() << "axis " << k << " measured " << mean[k]);
            if (truth[k] == 0.0) {
                EXPECT_LT(std::abs(mean[k]), 0.05 * speed);
            } else {
                EXPECT_GT(mean[k] / truth[k], 0.28);
                EXPECT_LT(mean[k] / truth[k], 0.9);
            }
        }
        host.DeInit(fx);
    }
}

TEST_F(BodyPhysics, StillPictureGivesNoVelocityAndNoDisplacement) {
    Host host(kW, kH);
    AnalysisProbe fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    DiscRun run{host, fx};
    for (int i = 0; i < 6; ++i) {
        run.Frame();
        const std::vector<float> p = fx.PhysicsField();
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(MaxAbsOf(p, k), 0.0f) << "frame " << i << " channel " << k;
    }
    host.DeInit(fx);
}

TEST_F(BodyPhysics, InertiaScalesTheSpringAndTheDisplacementStaysWithinLimits) {
    // The disc starts abruptly, runs and stops abruptly.
    struct Case {
        float inertia;
    };
    for (const Case c : {Case{0.0f}, Case{2.0f}}) {
        SCOPED_TRACE(c.inertia);
        Host host(kW, kH);
        AnalysisProbe fx(Config{});
        ASSERT_EQ(host.Init(fx), FF_SUCCESS);
        fx.SetParam("Inertia", c.inertia);
        DiscRun run{host, fx, 0.35, 0.5};
        float maxD = 0.0f, maxV = 0.0f;
        for (int i = 0; i < 24; ++i) {
            run.Frame(i >= 3 && i < 12 ? 0.6 : 0.0, 0.0);
            const std::vector<float> p = fx.PhysicsField();
            maxV = std::max(maxV, MaxAbsOf(p, 0));
            maxD = std::max({maxD, MaxAbsOf(p, 2), MaxAbsOf(p, 3)});
        }
        EXPECT_GT(maxV, 0.1f);
        if (c.inertia == 0.0f) {
            EXPECT_EQ(maxD, 0.0f);
        } else {
            EXPECT_GT(maxD, 0.01f);
            EXPECT_LE(maxD, 0.08f + 1e-4f); // half float of 0.08
        }
        host.DeInit(fx);
    }
}

TEST_F(BodyPhysics, FirstTwoFramesAfterAnAspectChangeAreZero) {
    Host host(kW, kH);
    AnalysisProbe fx(Config{});
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    DiscRun run{host, fx, 0.4, 0.5};
    for (int i = 0; i < 8; ++i)
        run.Frame(0.3, 0.0);
    ASSERT_GT(MaxAbsOf(fx.PhysicsField(), 0), 0.1f);
    ASSERT_GT(MaxAbsOf(fx.PhysicsField(), 2), 0.0f);

    FFGLViewportStruct square{0, 0, 90, 90};
    ASSERT_EQ(fx.Resize(&square), FF_SUCCESS);
    for (int i = 0; i < 2; ++i) {
        run.Frame(0.3, 0.0);
        ASSERT_EQ(fx.Inspect().fieldSize.height, 480);
        const std::vector<float> p = fx.PhysicsField();
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(MaxAbsOf(p, k), 0.0f) << "frame " << i << " channel " << k;
        EXPECT_FLOAT_EQ(fx.Inspect().frameTimeStep, 1.0f / 60);
    }
    run.Frame(0.3, 0.0);
    EXPECT_GT(MaxAbsOf(fx.PhysicsField(), 0), 0.05f);
    host.DeInit(fx);
}

TEST_F(BodyPhysics, EffectRidingTheBodyLagsAndOvershootsWhenItStartsAndStops) {
    // The effect draws the input at fxUV and does not handle body motion
    // itself, so the wrapper displaces it by the spring (generic inertia).
    Config config;
    config.code = "void main() { fragColor = safePM(srcPM(fxUV / maxUV)); }\n";
    Host host(kW, kH);
    AnalysisProbe fx(config);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    DiscRun run{host, fx, 0.3, 0.5};
    // Horizontal centroid of the drawn picture minus the true centre, in uv.
    auto offset = [&] {
        const std::vector<float> out = host.Read();
        double sum = 0.0, weight = 0.0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double a = At(out, kW, x, y, 3);
                sum += a * (x + 0.5) / kW;
                weight += a;
            }
        return sum / weight - run.cx;
    };
    for (int i = 0; i < 6; ++i)
        run.Frame();
    EXPECT_NEAR(offset(), 0.0, 1e-4);
    double lag = 0.0, overshoot = 0.0, last = 0.0;
    for (int i = 0; i < 60; ++i) {
        const bool moving = i < 15;
        run.Frame(moving ? 0.6 : 0.0, 0.0);
        const double o = offset();
        if (moving)
            lag = std::min(lag, o);
        else
            overshoot = std::max(overshoot, o);
        last = o;
    }
    // Starting: the picture trails the body (the wrapper allows up to 0.02).
    EXPECT_LT(lag, -0.01);
    // Stopping: it swings past the body's rest position, then settles.
    EXPECT_GT(overshoot, 0.003);
    EXPECT_LT(std::abs(last), 0.3 * overshoot);
    host.DeInit(fx);
}
