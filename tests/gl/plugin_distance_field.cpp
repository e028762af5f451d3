// The effect's own passes, run directly on a GL context: the jump-flooding
// state pass that builds the outline distance field, and the pre pass that
// draws the two wiggle noises. The programs are assembled from the effect
// code exactly as the engine assembles them and are driven with the uniforms
// the engine sets: the engine's number of state iterations for the target
// size over a ping-pong pair of linearly filtered 32-bit float targets, both
// cleared first.
#include "GlTest.h"
#include "TestPaths.h"

#include "engine_fixture.h"

#include <DemoDancer.h>
#include <VYRA_Halostrands.h>

#include <FFGLQuickstart.h>
#include <ProgramAssembler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadEffectCode() {
    std::ifstream in(std::string(testpaths::kSourceDir) + "/plugin/halostrands.glsl", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The host parameters of the plugin, in host order: each is one float
// uniform in every program of the effect.
std::vector<std::shared_ptr<ffglqs::Param>> PluginParams() {
    const char* names[] = {"Lines",       "Width",      "Wobble",     "Flow",         "Reach",
                           "Gaps",        "Density",    "Rim",        "Glow",         "Flash",
                           "Palette",     "Background", "Bg_Dim",     "Volume_3D",    "Mix",
                           "Motion_Mode", "Motion",     "Motion_Sens", "Motion_Decay", "Studio_3D",
                           "Debris",      "Collide",    "Ground",     "Material",     "Edge_Smooth",
                           "Inertia",     "Scope",      "Mask_Source", "Luma_Key",    "Render_Scale"};
    std::vector<std::shared_ptr<ffglqs::Param>> params;
    for (const char* n : names) params.push_back(ffglqs::ParamRange::Create(n, 0.0f, {0.0f, 100.0f}));
    return params;
}

struct EffectPasses {
    GLuint state = 0;
    GLuint pre = 0;
};

// Compiled once per process; llvmpipe takes a while for the full library.
const EffectPasses& Passes() {
    static EffectPasses passes;
    static bool built = false;
    if (!built) {
        built = true;
        qel::AssemblyOptions options;
        options.make3D = true;
        options.engineMotion = true;
        options.preEnabled = true;
        options.stateEnabled = true;
        const qel::AssembledPrograms texts = qel::AssembleEffectPrograms(ReadEffectCode(), options);
        const std::string header = ffglqs::BuildFragmentHeader(PluginParams());
        passes.state = gltest::CompileProgram(ffglqs::Plugin::VertexShaderCode(), header + texts.state);
        passes.pre = gltest::CompileProgram(ffglqs::Plugin::VertexShaderCode(), header + texts.pre);
    }
    return passes;
}

void SetFloat(GLuint program, const char* name, float v) { glUniform1f(glGetUniformLocation(program, name), v); }
void SetVec2(GLuint program, const char* name, float x, float y) {
    glUniform2f(glGetUniformLocation(program, name), x, y);
}
void SetInt(GLuint program, const char* name, int v) { glUniform1i(glGetUniformLocation(program, name), v); }

void SetFilter(GLuint texture, GLenum filter) {
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GLint(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GLint(filter));
    glBindTexture(GL_TEXTURE_2D, 0);
}

// A person mask over the state texels: 1 = person.
struct Mask {
    int w = 0, h = 0;
    std::vector<uint8_t> on;
    Mask(int width, int height) : w(width), h(height), on(size_t(width) * height, 0) {}
    bool at(int x, int y) const { return on[size_t(y) * w + x] != 0; }
    void set(int x, int y) {
        if (x >= 0 && y >= 0 && x < w && y < h) on[size_t(y) * w + x] = 1;
    }
    void disc(float cx, float cy, float r) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) set(x, y);
    }
    void box(int x0, int y0, int x1, int y1) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) set(x, y);
    }
    int count() const { return int(std::count(on.begin(), on.end(), 1)); }
};

// The demo dancer drawn at the state size: person where its alpha is above
// one half, as the state pass thresholds the mask.
Mask DancerMask(int w, int h, double seconds) {
    ffglhost::DancerSettings settings;
    settings.width = w;
    settings.height = h;
    const ffglhost::Image im = ffglhost::RenderDancer(settings, seconds);
    Mask m(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (im.rgba[(size_t(h - 1 - y) * w + x) * 4 + 3] > 127) m.set(x, y); // image rows run top down
    return m;
}

// The input picture for a mask: premultiplied white where the person is,
// transparent elsewhere ("Alpha" mask source reads the alpha).
GLuint MaskTexture(const Mask& m) {
    std::vector<float> rgba(size_t(m.w) * m.h * 4, 0.0f);
    for (size_t i = 0; i < m.on.size(); ++i)
        if (m.on[i]) std::fill(rgba.begin() + 4 * i, rgba.begin() + 4 * i + 4, 1.0f);
    return gltest::CreateTexture(m.w, m.h, GL_RGBA32F, rgba.data(), GL_NEAREST);
}

// Exact Euclidean distance (in texels) from each texel centre to the nearest
// person texel centre; infinity when there is none. Separable lower envelope
// of parabolas (exact squared distances, linear time), so real sizes stay fast.
std::vector<double> ExactDistance(const Mask& m) {
    const double inf = 1e30;
    std::vector<double> g(m.on.size());
    for (size_t i = 0; i < g.size(); ++i) g[i] = m.on[i] ? 0.0 : inf;
    // One dimension: f sampled at n points with stride, replaced by its distance transform.
    auto pass = [&](size_t first, size_t stride, int n) {
        std::vector<double> f(n), out(n), z(n + 1);
        std::vector<int> v(n);
        for (int q = 0; q < n; ++q) f[q] = g[first + q * stride];
        int k = -1;
        for (int q = 0; q < n; ++q) {
            if (f[q] >= inf) continue;
            while (k >= 0) {
                const double sq = ((f[q] + double(q) * q) - (f[v[k]] + double(v[k]) * v[k])) / (2.0 * (q - v[k]));
                if (sq > z[k]) break;
                --k;
            }
            ++k;
            v[k] = q;
            z[k] = k == 0 ? -inf : ((f[q] + double(q) * q) - (f[v[k - 1]] + double(v[k - 1]) * v[k - 1])) /
                                       (2.0 * (q - v[k - 1]));
            z[k + 1] = inf;
        }
        for (int q = 0, j = 0; q < n; ++q) {
            if (k < 0) {
                out[q] = inf;
                continue;
            }
            while (z[j + 1] < q) ++j;
            out[q] = double(q - v[j]) * (q - v[j]) + f[v[j]];
        }
        for (int q = 0; q < n; ++q) g[first + q * stride] = out[q];
    };
    for (int x = 0; x < m.w; ++x) pass(size_t(x), size_t(m.w), m.h);
    for (int y = 0; y < m.h; ++y) pass(size_t(y) * m.w, 1, m.w);
    std::vector<double> d(g.size());
    for (size_t i = 0; i < g.size(); ++i) d[i] = g[i] >= inf ? std::numeric_limits<double>::infinity() : std::sqrt(g[i]);
    return d;
}

// State iterations per frame for a w x h target: the seeding step, one jump
// per doubling of the larger side, and one final jump of a single texel.
int FloodIterations(int w, int h) {
    int iterations = 2;
    for (int reach = 1; reach < std::max(w, h); reach *= 2) ++iterations;
    return iterations;
}

// How the flooded field compares with the exact transform over the texels
// within `limit` texels of the person.
struct FieldErrors {
    int checked = 0;
    int unseeded = 0;      // no seed found
    int offByMoreThanOne = 0;
    int seedNotPerson = 0; // the stored seed is not the centre of a person texel
    int distanceNotSeed = 0; // the stored distance is not the distance to the stored seed
    int insideWrong = 0;   // a person texel that does not hold itself at distance 0
    double worst = 0.0;
    double share() const { return checked ? double(offByMoreThanOne) / checked : 0.0; }
};

FieldErrors CompareWithExact(const Mask& m, const std::vector<float>& s, double limit) {
    const std::vector<double> exact = ExactDistance(m);
    FieldErrors e;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            const size_t i = size_t(y) * m.w + x;
            if (exact[i] > limit) continue;
            ++e.checked;
            const float* t = &s[i * 4];
            if (t[2] != 1.0f) {
                ++e.unseeded;
                continue;
            }
            if (m.at(x, y)) {
                const bool self = std::fabs(t[0] - (x + 0.5f) / m.w) < 0.01f / m.w &&
                                  std::fabs(t[1] - (y + 0.5f) / m.h) < 0.01f / m.h && t[3] == 0.0f;
                e.insideWrong += self ? 0 : 1;
            }
            const double got = double(t[3]) * m.h; // P units -> state texels
            const double err = std::fabs(got - exact[i]);
            e.worst = std::max(e.worst, err);
            e.offByMoreThanOne += err > 1.0 ? 1 : 0;
            // Seeds are exact texel centres of person texels.
            const double sx = double(t[0]) * m.w - 0.5, sy = double(t[1]) * m.h - 0.5;
            const int ix = int(std::lround(sx)), iy = int(std::lround(sy));
            const bool onCentre = std::fabs(sx - ix) < 1e-3 && std::fabs(sy - iy) < 1e-3;
            e.seedNotPerson += (onCentre && ix >= 0 && iy >= 0 && ix < m.w && iy < m.h && m.at(ix, iy)) ? 0 : 1;
            e.distanceNotSeed += std::fabs(std::hypot(sx - x, sy - y) - got) < 1e-3 * std::max(1.0, got) ? 0 : 1;
        }
    return e;
}

// Runs the state pass like the engine does in one frame: both targets
// cleared, then `iterations` draws with stateIter = 0, 1, ..., each reading
// the previous result. `afterEach` sees every intermediate result.
// The state targets are half the viewport, so `resolution` is twice their
// size (same aspect, which is all the pass takes from it).
std::vector<float> RunStatePass(const Mask& m, int iterations,
                                const std::function<void(int, const std::vector<float>&)>& afterEach = {}) {
    const GLuint program = Passes().state;
    EXPECT_NE(program, 0u);
    if (!program) return {};
    GLuint input = MaskTexture(m);
    gltest::Target pair[2] = {gltest::CreateTarget(m.w, m.h, GL_RGBA32F), gltest::CreateTarget(m.w, m.h, GL_RGBA32F)};
    for (auto& t : pair) {
        SetFilter(t.texture, GL_LINEAR);
        glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    int read = 0;
    std::vector<float> result;
    for (int i = 0; i < iterations; ++i) {
        glUseProgram(program);
        SetInt(program, "stateIter", i);
        SetVec2(program, "resolution", 2.0f * m.w, 2.0f * m.h);
        SetFloat(program, "time", 1.0f);
        SetFloat(program, "Scope", 1.0f); // "Person"
        SetFloat(program, "Mask_Source", 0.0f);
        SetFloat(program, "Luma_Key", 0.12f);
        SetInt(program, "inputTexture", 0);
        SetInt(program, "stateTex", 8);
        SetVec2(program, "stateTexel", 1.0f / m.w, 1.0f / m.h);
        SetFloat(program, "stateDt", 1.0f / 60.0f);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, input);
        glActiveTexture(GL_TEXTURE8);
        glBindTexture(GL_TEXTURE_2D, pair[read].texture);
        glActiveTexture(GL_TEXTURE0);
        gltest::DrawQuad(program, pair[read ^ 1]);
        glActiveTexture(GL_TEXTURE8);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
        read ^= 1;
        if (afterEach || i == iterations - 1) result = gltest::ReadTarget(pair[read]);
        if (afterEach) afterEach(i, result);
    }
    gltest::DeleteTarget(pair[0]);
    gltest::DeleteTarget(pair[1]);
    glDeleteTextures(1, &input);
    return result;
}
std::vector<float> RunStatePass(const Mask& m) { return RunStatePass(m, FloodIterations(m.w, m.h)); }

struct MaskCase {
    const char* name;
    int w, h;
    std::function<void(Mask&)> draw;
};

// 96 x 54 state texels: a 192 x 108 viewport. Every texel is within 200
// texels of any person texel, so all of them are checked against the exact
// transform.
std::vector<MaskCase> MaskCases() {
    return {
        {"full height person", 96, 54,
         [](Mask& m) {
             m.box(40, 0, 55, 40); // body and legs down to the bottom edge
             m.disc(47.5f, 46.0f, 6.0f);
             m.box(45, 46, 50, 53); // reaching the top edge
             m.box(30, 22, 65, 27); // arms
         }},
        {"small person in a corner", 96, 54, [](Mask& m) { m.disc(4.0f, 4.0f, 3.5f); }},
        {"two people", 96, 54,
         [](Mask& m) {
             m.disc(20.0f, 25.0f, 9.0f);
             m.disc(75.0f, 30.0f, 7.0f);
             m.box(72, 0, 78, 25);
         }},
        {"ragged key with specks", 96, 54,
         [](Mask& m) {
             uint32_t seed = 12345;
             auto rnd = [&seed]() {
                 seed = seed * 1664525u + 1013904223u;
                 return float(seed >> 8) / float(1 << 24);
             };
             for (int y = 0; y < m.h; ++y)
                 for (int x = 0; x < m.w; ++x) {
                     const float r = 14.0f + 5.0f * rnd();
                     if ((x - 48.0f) * (x - 48.0f) + (y - 27.0f) * (y - 27.0f) <= r * r) m.set(x, y);
                 }
             for (int i = 0; i < 25; ++i) m.set(int(rnd() * m.w), int(rnd() * m.h));
         }},
        {"one texel", 96, 54, [](Mask& m) { m.set(61, 17); }},
    };
}

class PluginDistanceField : public GlTest {};

TEST_F(PluginDistanceField, DistanceMatchesExactTransformAndInsideTexelsHoldThemselves) {
    for (const MaskCase& c : MaskCases()) {
        SCOPED_TRACE(c.name);
        Mask m(c.w, c.h);
        c.draw(m);
        ASSERT_GT(m.count(), 0);

        // Inside texels hold their own centre and distance 0 after every iteration.
        int insideFailures = 0;
        const std::vector<float> s =
            RunStatePass(m, FloodIterations(m.w, m.h), [&](int, const std::vector<float>& it) {
                for (int y = 0; y < m.h; ++y)
                    for (int x = 0; x < m.w; ++x) {
                        if (!m.at(x, y)) continue;
                        const float* t = &it[(size_t(y) * m.w + x) * 4];
                        const bool ok = std::fabs(t[0] - (x + 0.5f) / m.w) < 0.01f / m.w &&
                                        std::fabs(t[1] - (y + 0.5f) / m.h) < 0.01f / m.h && t[2] == 1.0f &&
                                        t[3] == 0.0f;
                        insideFailures += ok ? 0 : 1;
                    }
            });
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(insideFailures, 0);

        // Every texel of these small targets is checked.
        const FieldErrors e = CompareWithExact(m, s, 1e9);
        EXPECT_EQ(e.checked, m.w * m.h);
        EXPECT_EQ(e.unseeded, 0);
        EXPECT_EQ(e.seedNotPerson, 0);
        EXPECT_EQ(e.distanceNotSeed, 0);
        EXPECT_LE(e.worst, 2.0);
        EXPECT_LE(e.offByMoreThanOne, e.checked / 1000) << "worst error " << e.worst << " texels";
    }
}

// The dancer at real state sizes (half the output: 1280 x 720 and 1920 x 1080
// outputs), in several poses, against the exact transform over every texel
// the lines can reach (1.125 P, the fade of the largest Reach).
TEST_F(PluginDistanceField, DancerAtRealSizesMatchesExactTransform) {
    struct Case {
        int w, h;
        double seconds; // pose of the dancer
    };
    const Case cases[] = {{640, 360, 0.0}, {960, 540, 0.0}, {960, 540, 3.0}, {960, 540, 5.5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.seconds) + " s");
        const Mask m = DancerMask(c.w, c.h, c.seconds);
        ASSERT_GT(m.count(), c.w * c.h / 50) << "the dancer should cover a good part of the picture";
        const std::vector<float> s = RunStatePass(m);
        ASSERT_EQ(s.size(), size_t(c.w) * c.h * 4);
        const FieldErrors e = CompareWithExact(m, s, 1.125 * c.h);
        std::printf("dancer %dx%d at %.1f s: %d texels checked, %.4f %% off by more than one texel, worst %.3f\n", c.w,
                    c.h, c.seconds, e.checked, 100.0 * e.share(), e.worst);
        EXPECT_GT(e.checked, c.w * c.h / 2);
        EXPECT_EQ(e.unseeded, 0);
        EXPECT_EQ(e.insideWrong, 0);
        EXPECT_EQ(e.seedNotPerson, 0);
        EXPECT_EQ(e.distanceNotSeed, 0);
        EXPECT_LE(e.worst, 2.0);
        EXPECT_LE(e.share(), 0.001);
    }
}

TEST_F(PluginDistanceField, EmptyMaskLeavesNoSeedAnywhere) {
    Mask m(96, 54);
    const std::vector<float> s = RunStatePass(m);
    ASSERT_EQ(s.size(), size_t(96 * 54 * 4));
    int wrong = 0;
    for (size_t i = 0; i < s.size(); i += 4)
        wrong += (s[i] == 0.0f && s[i + 1] == 0.0f && s[i + 2] == 0.0f && s[i + 3] == 9.0f) ? 0 : 1;
    EXPECT_EQ(wrong, 0);
}

// A single person texel in one corner reaches every texel of the target, up
// to the opposite corner, with its exact distance: the flood has no box at
// any size. The sizes are the state targets of 1920 x 1080 and 3840 x 2160
// outputs and targets just past a power of two, where one more jump is
// needed (kept within the 9 P units that stand for "no seed").
TEST_F(PluginDistanceField, OneSeedReachesTheWholeTargetAtAnySize) {
    struct Case {
        int w, h, sx, sy;
    };
    const Case cases[] = {{960, 540, 0, 0}, {1920, 1080, 1919, 1079}, {1025, 130, 1024, 0}, {130, 1025, 0, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Mask m(c.w, c.h);
        m.set(c.sx, c.sy);
        const std::vector<float> s = RunStatePass(m);
        ASSERT_EQ(s.size(), size_t(c.w) * c.h * 4);
        int unseeded = 0, wrongSeed = 0, wrongDistance = 0;
        double farthest = 0.0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const float* t = &s[(size_t(y) * c.w + x) * 4];
                if (t[2] != 1.0f) {
                    ++unseeded;
                    continue;
                }
                wrongSeed += (std::fabs(t[0] * c.w - (c.sx + 0.5)) < 1e-3 && std::fabs(t[1] * c.h - (c.sy + 0.5)) < 1e-3)
                                 ? 0
                                 : 1;
                const double exact = std::hypot(double(x - c.sx), double(y - c.sy));
                wrongDistance += std::fabs(t[3] * c.h - exact) < 1e-3 * std::max(1.0, exact) ? 0 : 1;
                farthest = std::max(farthest, double(t[3]) * c.h);
            }
        EXPECT_EQ(unseeded, 0);
        EXPECT_EQ(wrongSeed, 0);
        EXPECT_EQ(wrongDistance, 0);
        EXPECT_NEAR(farthest, std::hypot(double(c.w - 1), double(c.h - 1)), 1e-2);
    }
}

// The field the engine builds for a 1920 x 1080 output (state 960 x 540):
// the dancer with raised arms, as 2 x 2 pixel blocks so each state texel
// centre sees one mask value. Every texel of the picture gets a seed, and
// the distances match the exact transform.
class FieldOfHalostrands : public VYRA_Halostrands {
public:
  using FXBase::Inspect;
};

TEST_F(PluginDistanceField, EngineFieldAt1080pCoversThePictureExactly) {
    const int w = 1920, h = 1080;
    const Mask m = DancerMask(w / 2, h / 2, 5.5);
    std::vector<float> picture(size_t(w) * h * 4, 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (m.at(x / 2, y / 2)) std::fill_n(picture.begin() + (size_t(y) * w + x) * 4, 4, 1.0f);
    FFGLTextureStruct input{uint32_t(w), uint32_t(h), uint32_t(w), uint32_t(h),
                            gltest::CreateTexture(w, h, GL_RGBA8, picture.data())};
    gltest::Target out = gltest::CreateTarget(w, h, GL_RGBA8);
    FFGLViewportStruct viewport{0, 0, uint32_t(w), uint32_t(h)};
    auto asHost = [&](auto&& call) {
        glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
        glViewport(0, 0, w, h);
        const FFResult r = call();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return r;
    };
    {
        FieldOfHalostrands fx;
        ASSERT_EQ(asHost([&] { return fx.InitGL(&viewport); }), FF_SUCCESS);
        enginetest::SetParam(fx, "Edge_Smooth", 0.0f); // the state pass reads the host's input as it is
        FFGLTextureStruct* inputs[1] = {&input};
        ProcessOpenGLStruct frame{1, inputs, out.fbo};
        fx.SetTime(1.0);
        fx.SetBeatInfo(120.0f, 0.0f);
        ASSERT_EQ(asHost([&] { return fx.ProcessOpenGL(&frame); }), FF_SUCCESS);
        ASSERT_EQ(enginetest::Target(fx, "state").size.width, w / 2);
        ASSERT_EQ(enginetest::Target(fx, "state").size.height, h / 2);
        const std::vector<float> s =
            gltest::ReadTexture(enginetest::Target(fx, "state").texture, w / 2, h / 2);
        const FieldErrors e = CompareWithExact(m, s, 1e9);
        EXPECT_EQ(e.checked, m.w * m.h);
        EXPECT_EQ(e.unseeded, 0);
        EXPECT_EQ(e.insideWrong, 0);
        EXPECT_EQ(e.seedNotPerson, 0);
        EXPECT_EQ(e.distanceNotSeed, 0);
        EXPECT_LE(e.worst, 2.0);
        EXPECT_LE(e.share(), 0.001) << "worst error " << e.worst << " texels";
        asHost([&] { return fx.DeInitGL(); });
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    gltest::DeleteTarget(out);
    glDeleteTextures(1, &input.Handle);
}

// With equal distances the candidate met first in the loop order (rows
// j = -1, 0, 1, each with i = -1, 0, 1, starting at the lower left) wins.
// One iteration with step 1 reads a prepared state in which two neighbours
// of texel (12, 8) hold different seeds at the same distance.
TEST_F(PluginDistanceField, TieKeepsTheEarlierCandidateInLoopOrder) {
    const GLuint program = Passes().state;
    ASSERT_NE(program, 0u);
    // 32 x 16 texels with a 64 x 32 viewport: aspect 2, every coordinate exact.
    const int w = 32, h = 16, cx = 12, cy = 8;
    struct Tie {
        const char* name;
        int ax, ay, bx, by; // texels holding seed A (earlier in loop order) and seed B
    };
    // Seeds lie two texels from the centre texel: A to the right, B above.
    const Tie ties[] = {
        {"left before right", cx - 1, cy, cx + 1, cy},
        {"below before above", cx, cy - 1, cx, cy + 1},
        {"lower row before middle row", cx + 1, cy - 1, cx - 1, cy},
        {"middle row before upper row", cx + 1, cy, cx - 1, cy + 1},
    };
    const float seedA[2] = {(cx + 2 + 0.5f) / w, (cy + 0.5f) / h};
    const float seedB[2] = {(cx + 0.5f) / w, (cy + 2 + 0.5f) / h};
    std::vector<float> emptyInput(size_t(w) * h * 4, 0.0f);
    GLuint input = gltest::CreateTexture(w, h, GL_RGBA32F, emptyInput.data());
    gltest::Target out = gltest::CreateTarget(w, h, GL_RGBA32F);
    for (const Tie& tie : ties) {
        for (int swap = 0; swap < 2; ++swap) {
            SCOPED_TRACE(std::string(tie.name) + (swap ? " (seeds swapped)" : ""));
            const float* first = swap ? seedB : seedA;
            const float* second = swap ? seedA : seedB;
            std::vector<float> state(size_t(w) * h * 4, 0.0f);
            auto put = [&](int x, int y, const float* seed) {
                float* t = &state[(size_t(y) * w + x) * 4];
                t[0] = seed[0];
                t[1] = seed[1];
                t[2] = 1.0f;
                t[3] = 0.0f;
            };
            put(tie.ax, tie.ay, first);
            put(tie.bx, tie.by, second);
            // Nearest sampling keeps the two seeds unblended; the rule is about the loop order.
            GLuint prepared = gltest::CreateTexture(w, h, GL_RGBA32F, state.data(), GL_NEAREST);
            glUseProgram(program);
            SetInt(program, "stateIter", 9);
            SetVec2(program, "resolution", 2.0f * w, 2.0f * h);
            SetFloat(program, "Scope", 1.0f);
            SetFloat(program, "Mask_Source", 0.0f);
            SetInt(program, "inputTexture", 0);
            SetInt(program, "stateTex", 8);
            SetVec2(program, "stateTexel", 1.0f / w, 1.0f / h);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, input);
            glActiveTexture(GL_TEXTURE8);
            glBindTexture(GL_TEXTURE_2D, prepared);
            glActiveTexture(GL_TEXTURE0);
            gltest::DrawQuad(program, out);
            glActiveTexture(GL_TEXTURE8);
            glBindTexture(GL_TEXTURE_2D, 0);
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, 0);
            const std::vector<float> r = gltest::ReadTarget(out);
            const float* t = &r[(size_t(cy) * w + cx) * 4];
            EXPECT_FLOAT_EQ(t[0], first[0]);
            EXPECT_FLOAT_EQ(t[1], first[1]);
            EXPECT_EQ(t[2], 1.0f);
            EXPECT_FLOAT_EQ(t[3], 2.0f / h);
            glDeleteTextures(1, &prepared);
        }
    }
    gltest::DeleteTarget(out);
    glDeleteTextures(1, &input);
}

// The pre pass: two wiggle noises in r and g within -0.5 ... 0.5 that move
// with time, and nothing in b and a.
TEST_F(PluginDistanceField, PrePassHoldsTwoCentredNoisesAndZeroBlueAlpha) {
    const GLuint program = Passes().pre;
    ASSERT_NE(program, 0u);
    const int w = 128, h = 72;
    gltest::Target out = gltest::CreateTarget(w, h, GL_RGBA32F);
    std::vector<float> previous;
    for (float t : {0.0f, 7.25f, 1234.5f}) {
        SCOPED_TRACE(t);
        glUseProgram(program);
        SetVec2(program, "resolution", 256.0f, 144.0f);
        SetFloat(program, "time", t);
        SetVec2(program, "preTexel", 1.0f / w, 1.0f / h);
        gltest::DrawQuad(program, out);
        const std::vector<float> r = gltest::ReadTarget(out);
        ASSERT_EQ(r.size(), size_t(w * h * 4));
        float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
        int outside = 0;
        for (size_t i = 0; i < r.size(); i += 4) {
            for (int c = 0; c < 2; ++c) {
                lo[c] = std::min(lo[c], r[i + c]);
                hi[c] = std::max(hi[c], r[i + c]);
                outside += (std::isfinite(r[i + c]) && r[i + c] >= -0.5f && r[i + c] <= 0.5f) ? 0 : 1;
            }
            outside += (r[i + 2] == 0.0f && r[i + 3] == 0.0f) ? 0 : 1;
        }
        EXPECT_EQ(outside, 0);
        // Real noise, not a constant: both channels spread over a good part of the range.
        EXPECT_GT(hi[0] - lo[0], 0.15f);
        EXPECT_GT(hi[1] - lo[1], 0.15f);
        if (!previous.empty()) {
            double moved = 0.0;
            for (size_t i = 0; i < r.size(); ++i) moved += std::fabs(r[i] - previous[i]);
            EXPECT_GT(moved / (w * h), 0.01) << "noises do not drift with time";
        }
        previous = r;
    }
    gltest::DeleteTarget(out);
}

} // namespace
