// The effect's own passes, run directly on a GL context: the jump-flooding
// state pass that builds the outline distance field, and the pre pass that
// draws the two wiggle noises. The programs are assembled from the effect
// code exactly as the engine assembles them and are driven with the uniforms
// the engine sets: ten state iterations over a ping-pong pair of linearly
// filtered half-float targets, both cleared first.
#include "GlTest.h"
#include "TestPaths.h"

#include <FFGLQuickstart.h>
#include <ProgramAssembler.h>

#include <algorithm>
#include <cmath>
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

// The input picture for a mask: premultiplied white where the person is,
// transparent elsewhere ("Alpha" mask source reads the alpha).
GLuint MaskTexture(const Mask& m) {
    std::vector<float> rgba(size_t(m.w) * m.h * 4, 0.0f);
    for (size_t i = 0; i < m.on.size(); ++i)
        if (m.on[i]) std::fill(rgba.begin() + 4 * i, rgba.begin() + 4 * i + 4, 1.0f);
    return gltest::CreateTexture(m.w, m.h, GL_RGBA32F, rgba.data(), GL_NEAREST);
}

// Exact Euclidean distance (in texels) from each texel centre to the nearest
// person texel centre; infinity when there is none.
std::vector<double> ExactDistance(const Mask& m) {
    std::vector<std::pair<int, int>> people;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x)
            if (m.at(x, y)) people.push_back({x, y});
    std::vector<double> d(m.on.size(), std::numeric_limits<double>::infinity());
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            double best = std::numeric_limits<double>::infinity();
            for (auto [px, py] : people) best = std::min(best, double((px - x) * (px - x) + (py - y) * (py - y)));
            d[size_t(y) * m.w + x] = std::sqrt(best);
        }
    return d;
}

// Runs the state pass like the engine does in one frame: both targets
// cleared, then `iterations` draws with stateIter = 0, 1, ..., each reading
// the previous result. `afterEach` sees every intermediate result.
// The state targets are half the viewport, so `resolution` is twice their
// size (same aspect, which is all the pass takes from it).
std::vector<float> RunStatePass(const Mask& m, int iterations = 10,
                                const std::function<void(int, const std::vector<float>&)>& afterEach = {}) {
    const GLuint program = Passes().state;
    EXPECT_NE(program, 0u);
    if (!program) return {};
    GLuint input = MaskTexture(m);
    gltest::Target pair[2] = {gltest::CreateTarget(m.w, m.h, GL_RGBA16F), gltest::CreateTarget(m.w, m.h, GL_RGBA16F)};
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
        const std::vector<float> s = RunStatePass(m, 10, [&](int, const std::vector<float>& it) {
            for (int y = 0; y < m.h; ++y)
                for (int x = 0; x < m.w; ++x) {
                    if (!m.at(x, y)) continue;
                    const float* t = &it[(size_t(y) * m.w + x) * 4];
                    const bool ok = std::fabs(t[0] - (x + 0.5f) / m.w) < 0.1f / m.w &&
                                    std::fabs(t[1] - (y + 0.5f) / m.h) < 0.1f / m.h && t[2] == 1.0f && t[3] == 0.0f;
                    insideFailures += ok ? 0 : 1;
                }
        });
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(insideFailures, 0);

        const std::vector<double> exact = ExactDistance(m);
        int checked = 0, offByMoreThanOne = 0;
        double worst = 0.0;
        for (int y = 0; y < m.h; ++y)
            for (int x = 0; x < m.w; ++x) {
                const size_t i = size_t(y) * m.w + x;
                if (exact[i] > 200.0) continue;
                const float* t = &s[i * 4];
                ASSERT_EQ(t[2], 1.0f) << "no seed at " << x << "," << y;
                const double got = double(t[3]) * m.h; // P units -> state texels
                const double err = std::fabs(got - exact[i]);
                worst = std::max(worst, err);
                offByMoreThanOne += err > 1.0 ? 1 : 0;
                ++checked;
                // The stored distance belongs to the stored seed.
                const double sx = (double(t[0]) * m.w - 0.5), sy = (double(t[1]) * m.h - 0.5);
                EXPECT_NEAR(std::hypot(sx - x, sy - y), got, 0.15) << "at " << x << "," << y;
            }
        EXPECT_EQ(checked, m.w * m.h);
        EXPECT_LE(worst, 2.0);
        EXPECT_LE(offByMoreThanOne, checked / 1000) << "worst error " << worst << " texels";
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

// Flooding reaches 128 + 64 + ... + 1 + 1 + 1 = 257 texels along each axis.
TEST_F(PluginDistanceField, ReachEndsAt257TexelsAlongAnAxis) {
    // One person texel near the left edge of a wide strip (600 x 128 viewport).
    // The strip is tall enough that 257 texels stay below the "no seed"
    // distance of 9 P units.
    Mask m(300, 64);
    m.set(2, 12);
    const std::vector<float> s = RunStatePass(m);
    ASSERT_EQ(s.size(), size_t(300 * 64 * 4));
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            const float* t = &s[(size_t(y) * m.w + x) * 4];
            if (x - 2 > 257) {
                EXPECT_TRUE(t[0] == 0.0f && t[1] == 0.0f && t[2] == 0.0f && t[3] == 9.0f)
                    << "beyond reach at " << x << "," << y << ": " << t[0] << " " << t[1] << " " << t[2] << " " << t[3];
            } else {
                ASSERT_EQ(t[2], 1.0f) << "within reach at " << x << "," << y;
                // Half floats hold distances of 4 P units and more in steps of
                // 1/256 P = 0.25 texels here (conversion may truncate).
                EXPECT_NEAR(t[3] * m.h, std::hypot(x - 2.0, y - 12.0), 0.3) << "at " << x << "," << y;
            }
        }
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
