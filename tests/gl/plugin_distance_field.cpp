// The outline distance field the contour lines are drawn from, and the
// effect's pre pass. The field is the engine's outline distance pass, run
// directly (its programs and its own targets) on person masks of the state
// size, and once inside the plugin at 1080p; its block steps are checked bit
// for bit against steps that take one texel a fragment. The pre program is
// assembled from the effect code exactly as the engine assembles it.
#include "GlTest.h"
#include "TestPaths.h"

#include "engine_fixture.h"

#include <DemoDancer.h>
#include <VYRA_Halostrands.h>

#include <FFGLQuickstart.h>
#include <OutlineDistancePass.h>
#include <ProgramAssembler.h>

#include "qel_engine_texts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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

// The effect's pre program, compiled once per process (llvmpipe takes a
// while for the full library).
GLuint PreProgram() {
    static GLuint program = 0;
    static bool built = false;
    if (!built) {
        built = true;
        qel::AssemblyOptions options;
        options.make3D = true;
        options.engineMotion = true;
        options.preEnabled = true;
        const qel::AssembledPrograms texts = qel::AssembleEffectPrograms(ReadEffectCode(), options);
        const std::string header = ffglqs::BuildFragmentHeader(PluginParams());
        program = gltest::CompileProgram(ffglqs::Plugin::VertexShaderCode(), header + texts.pre);
    }
    return program;
}

void SetFloat(GLuint program, const char* name, float v) { glUniform1f(glGetUniformLocation(program, name), v); }
void SetVec2(GLuint program, const char* name, float x, float y) {
    glUniform2f(glGetUniformLocation(program, name), x, y);
}
void SetInt(GLuint program, const char* name, int v) { glUniform1i(glGetUniformLocation(program, name), v); }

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

// Seeds as the tests read them: x, y per texel, 65535 = no seed (the pass
// packs x and y of a texel in one 32-bit word, all ones for no seed).
constexpr uint16_t kNoSeed = 65535;

// The words of a w x h texture of one 32-bit integer a texel.
std::vector<uint32_t> ReadTexelWords(GLuint texture, int w, int h) {
    std::vector<uint32_t> words(size_t(w) * h, 0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, words.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return words;
}

// Where texel (x, y) of a field lies in the words of a block texture `bw`
// blocks wide: component (x & 1) + 2 (y & 1) of block (x / 2, y / 2).
size_t BlockWord(int x, int y, int bw) { return (size_t(y / 2) * bw + x / 2) * 4 + (x & 1) + 2 * (y & 1); }

// The words of a w x h field out of a block texture.
std::vector<uint32_t> ReadBlockWords(GLuint blocks, int w, int h) {
    const int bw = (w + 1) / 2, bh = (h + 1) / 2;
    std::vector<uint32_t> raw(size_t(bw) * bh * 4, 0);
    glBindTexture(GL_TEXTURE_2D, blocks);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, GL_UNSIGNED_INT, raw.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    std::vector<uint32_t> words(size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            words[size_t(y) * w + x] = raw[BlockWord(x, y, bw)];
    return words;
}

// A texture of unsigned integers read texel by texel (no filtering).
GLuint IntegerTexture(int w, int h, GLenum internalFormat, GLenum format, const uint32_t* data) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, internalFormat, w, h, 0, format, GL_UNSIGNED_INT, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Block texture of a w x h field from per-texel words (the inverse); the
// components past an odd side hold `beyond`.
GLuint BlockTexture(const std::vector<uint32_t>& words, int w, int h, uint32_t beyond = 0xFFFFFFFFu) {
    const int bw = (w + 1) / 2, bh = (h + 1) / 2;
    std::vector<uint32_t> raw(size_t(bw) * bh * 4, beyond);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            raw[BlockWord(x, y, bw)] = words[size_t(y) * w + x];
    return IntegerTexture(bw, bh, GL_RGBA32UI, GL_RGBA_INTEGER, raw.data());
}

std::vector<uint16_t> SeedsOf(const std::vector<uint32_t>& words) {
    std::vector<uint16_t> seeds;
    for (uint32_t c : words) {
        seeds.push_back(uint16_t(c & 0xFFFFu));
        seeds.push_back(uint16_t(c >> 16));
    }
    return seeds;
}

// The engine's outline distance pass on its own, with a mask picture of the
// target's size as the frame input ("Alpha" mask source) and a viewport twice
// the target's size (the same aspect, which is all the pass takes from it).
class FloodRig {
  public:
    FloodRig() {
        using Pass = qel::engine::OutlineDistancePass;
        EXPECT_TRUE(quad_.Initialise());
        EXPECT_TRUE(qel::engine::CompileEngineProgram(pass_.seedProgram, qel::text::outline_seed_frag_glsl));
        EXPECT_TRUE(qel::engine::CompileEngineProgram(pass_.packProgram, qel::text::outline_pack_frag_glsl));
        EXPECT_TRUE(
            qel::engine::CompileEngineProgram(pass_.floodProgram, Pass::StepProgramText(Pass::Step::Even)));
        EXPECT_TRUE(qel::engine::CompileEngineProgram(pass_.neighbourProgram,
                                                      Pass::StepProgramText(Pass::Step::Neighbours)));
        EXPECT_TRUE(
            qel::engine::CompileEngineProgram(pass_.distanceProgram, Pass::StepProgramText(Pass::Step::Distance)));
        EXPECT_TRUE(
            qel::engine::CompileEngineProgram(pass_.resolveProgram, qel::text::outline_resolve_frag_glsl));
    }
    ~FloodRig() {
        pass_.Release();
        quad_.Release();
    }

    struct Result {
        std::vector<float> distance;  // P units per texel
        std::vector<uint16_t> seeds;  // the seeds the last step read: x, y per texel
        std::vector<uint32_t> seeded; // the seeding's words, before any step
    };
    // `picture` (RGBA, premultiplied) replaces the mask picture as the input;
    // maskMode 0 alpha, 1 luma key, 2 the whole frame.
    Result Run(const Mask& m, float maskMode = 0.0f, const std::vector<float>* picture = nullptr) {
        if (!pass_.Ensure(factory_, {m.w, m.h})) {
            ADD_FAILURE() << "no targets";
            return {};
        }
        const GLuint input =
            picture ? gltest::CreateTexture(m.w, m.h, GL_RGBA32F, picture->data()) : MaskTexture(m);
        qel::engine::OutlineDistanceInput in;
        in.frameInput = input;
        in.maskMode = maskMode;
        in.lumaKey = 0.12f;
        in.resolution = {2 * m.w, 2 * m.h};
        pass_.Draw(quad_, in);
        glDeleteTextures(1, &input);
        qel::engine::TargetViews views;
        pass_.Describe(views);
        return Read(views, m.w, m.h);
    }

    // The distance, the seeds the last step read and the seeding's words of
    // a w x h field, by the names the pass gives its targets.
    static Result Read(const qel::engine::TargetViews& views, int w, int h) {
        auto texture = [&](const char* name) {
            for (const qel::engine::TargetView& v : views)
                if (v.name == name) return v.texture;
            ADD_FAILURE() << "no target " << name;
            return GLuint(0);
        };
        Result r;
        const std::vector<float> rgba = gltest::ReadTexture(texture("outline distance"), w, h);
        for (size_t i = 0; i < rgba.size(); i += 4)
            r.distance.push_back(rgba[i]);
        r.seeds = SeedsOf(ReadBlockWords(texture("outline seed blocks"), w, h));
        r.seeded = ReadTexelWords(texture("outline seeds"), w, h);
        return r;
    }

    GLuint StepProgram(int jump) const {
        return jump == 1 ? pass_.neighbourProgram.GetGLID() : pass_.floodProgram.GetGLID();
    }
    GLuint DistanceProgram() const { return pass_.distanceProgram.GetGLID(); }

  private:
    ffglex::ScreenQuad quad_;
    qel::engine::TargetFactory factory_;
    qel::engine::OutlineDistancePass pass_;
};

// How a flooded field compares with the exact transform over the texels
// within `limit` texels of the person.
struct FieldErrors {
    int checked = 0;
    int unseeded = 0; // distance 9: no seed found
    int offByMoreThanOne = 0;
    int belowExact = 0;    // a distance shorter than the nearest person texel's: no person texel gives it
    int insideWrong = 0;   // a person texel not at distance 0, or not holding itself as its seed
    int seedNotPerson = 0; // a seed that is not a person texel
    double worst = 0.0;
    double share() const { return checked ? double(offByMoreThanOne) / checked : 0.0; }
};

FieldErrors CompareWithExact(const Mask& m, const FloodRig::Result& f, double limit) {
    const std::vector<double> exact = ExactDistance(m);
    FieldErrors e;
    for (int y = 0; y < m.h; ++y)
        for (int x = 0; x < m.w; ++x) {
            const size_t i = size_t(y) * m.w + x;
            const uint16_t sx = f.seeds[2 * i], sy = f.seeds[2 * i + 1];
            if (sx != kNoSeed) e.seedNotPerson += (sx < m.w && sy < m.h && m.at(sx, sy)) ? 0 : 1;
            if (m.at(x, y)) e.insideWrong += (f.distance[i] == 0.0f && sx == x && sy == y) ? 0 : 1;
            if (exact[i] > limit) continue;
            ++e.checked;
            if (f.distance[i] == 9.0f) {
                ++e.unseeded;
                continue;
            }
            const double got = double(f.distance[i]) * m.h; // P units -> state texels
            const double err = std::fabs(got - exact[i]);
            e.worst = std::max(e.worst, err);
            e.offByMoreThanOne += err > 1.0 ? 1 : 0;
            e.belowExact += got < exact[i] - 1e-3 * std::max(1.0, exact[i]) ? 1 : 0;
        }
    return e;
}

void ExpectExactField(const FieldErrors& e) {
    EXPECT_EQ(e.unseeded, 0);
    EXPECT_EQ(e.insideWrong, 0);
    EXPECT_EQ(e.seedNotPerson, 0);
    EXPECT_EQ(e.belowExact, 0);
    EXPECT_LE(e.worst, 2.0);
    EXPECT_LE(e.share(), 0.001) << "worst error " << e.worst << " texels";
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
    FloodRig rig;
    for (const MaskCase& c : MaskCases()) {
        SCOPED_TRACE(c.name);
        Mask m(c.w, c.h);
        c.draw(m);
        ASSERT_GT(m.count(), 0);
        const FloodRig::Result f = rig.Run(m);
        ASSERT_EQ(f.distance.size(), size_t(m.w) * m.h);
        // Every texel of these small targets is checked.
        const FieldErrors e = CompareWithExact(m, f, 1e9);
        EXPECT_EQ(e.checked, m.w * m.h);
        ExpectExactField(e);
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
    FloodRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.seconds) + " s");
        const Mask m = DancerMask(c.w, c.h, c.seconds);
        ASSERT_GT(m.count(), c.w * c.h / 50) << "the dancer should cover a good part of the picture";
        const FloodRig::Result f = rig.Run(m);
        ASSERT_EQ(f.distance.size(), size_t(c.w) * c.h);
        const FieldErrors e = CompareWithExact(m, f, 1.125 * c.h);
        std::printf("dancer %dx%d at %.1f s: %d texels checked, %.4f %% off by more than one texel, worst %.3f\n", c.w,
                    c.h, c.seconds, e.checked, 100.0 * e.share(), e.worst);
        EXPECT_GT(e.checked, c.w * c.h / 2);
        ExpectExactField(e);
    }
}

// The mask source decides who is the person: with the luma key an opaque
// picture's bright part is the person (the field matches the exact transform
// of that part), with the alpha source all of an opaque picture is, and with
// the whole frame every texel is, even of a transparent picture.
TEST_F(PluginDistanceField, MaskSourceDecidesThePerson) {
    Mask m(96, 54);
    MaskCases()[2].draw(m); // two people
    // Opaque: bright (luma 0.8) where the person is, dark (0.05) elsewhere,
    // both sides of the 0.12 key by more than its 0.04 ramp.
    std::vector<float> opaque(size_t(m.w) * m.h * 4, 1.0f);
    for (size_t i = 0; i < m.on.size(); ++i)
        std::fill_n(opaque.begin() + 4 * i, 3, m.on[i] ? 0.8f : 0.05f);
    std::vector<float> transparent(size_t(m.w) * m.h * 4, 0.0f);
    struct Case {
        const char* name;
        float maskMode;
        const std::vector<float>* picture;
        bool everyTexelInside;
    };
    const Case cases[] = {{"luma key", 1.0f, &opaque, false},
                          {"alpha of an opaque picture", 0.0f, &opaque, true},
                          {"whole frame of a transparent picture", 2.0f, &transparent, true},
                          {"luma key of a transparent picture", 1.0f, &transparent, false}};
    FloodRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FloodRig::Result f = rig.Run(m, c.maskMode, c.picture);
        ASSERT_EQ(f.distance.size(), m.on.size());
        if (c.everyTexelInside) {
            EXPECT_EQ(std::count(f.distance.begin(), f.distance.end(), 0.0f), m.w * m.h);
        } else if (c.picture == &transparent) {
            EXPECT_EQ(std::count(f.distance.begin(), f.distance.end(), 9.0f), m.w * m.h) << "no person";
        } else {
            const FieldErrors e = CompareWithExact(m, f, 1e9);
            EXPECT_EQ(e.checked, m.w * m.h);
            ExpectExactField(e);
        }
    }
}

TEST_F(PluginDistanceField, EmptyMaskLeavesNoSeedAnywhere) {
    FloodRig rig;
    Mask m(96, 54);
    const FloodRig::Result f = rig.Run(m);
    ASSERT_EQ(f.distance.size(), size_t(96 * 54));
    EXPECT_EQ(std::count(f.distance.begin(), f.distance.end(), 9.0f), 96 * 54);
    EXPECT_EQ(std::count(f.seeds.begin(), f.seeds.end(), kNoSeed), 96 * 54 * 2);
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
    FloodRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Mask m(c.w, c.h);
        m.set(c.sx, c.sy);
        const FloodRig::Result f = rig.Run(m);
        ASSERT_EQ(f.distance.size(), size_t(c.w) * c.h);
        int wrongSeed = 0, wrongDistance = 0;
        double farthest = 0.0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const size_t i = size_t(y) * c.w + x;
                wrongSeed += (f.seeds[2 * i] == c.sx && f.seeds[2 * i + 1] == c.sy) ? 0 : 1;
                const double exact = std::hypot(double(x - c.sx), double(y - c.sy));
                wrongDistance += std::fabs(f.distance[i] * c.h - exact) < 1e-3 * std::max(1.0, exact) ? 0 : 1;
                farthest = std::max(farthest, double(f.distance[i]) * c.h);
            }
        EXPECT_EQ(wrongSeed, 0);
        EXPECT_EQ(wrongDistance, 0);
        EXPECT_NEAR(farthest, std::hypot(double(c.w - 1), double(c.h - 1)), 1e-2);
    }
}

// The field the engine builds for a 1920 x 1080 output (960 x 540): the
// dancer with raised arms, as 2 x 2 pixel blocks so each field texel centre
// sees one mask value. Every texel of the picture gets a seed, and the
// distances match the exact transform.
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
        enginetest::SetParam(fx, "Edge_Smooth", 0.0f); // the field reads the host's input as it is
        FFGLTextureStruct* inputs[1] = {&input};
        ProcessOpenGLStruct frame{1, inputs, out.fbo};
        fx.SetTime(1.0);
        fx.SetBeatInfo(120.0f, 0.0f);
        ASSERT_EQ(asHost([&] { return fx.ProcessOpenGL(&frame); }), FF_SUCCESS);
        const qel::engine::TargetView distance = enginetest::Target(fx, "outline distance");
        ASSERT_EQ(distance.size, (qel::engine::Size{w / 2, h / 2}));
        EXPECT_EQ(distance.format, GLenum(GL_R32F));
        EXPECT_EQ(enginetest::Target(fx, "outline seeds").format, GLenum(GL_R32UI));
        const qel::engine::TargetView blocks = enginetest::Target(fx, "outline seed blocks");
        EXPECT_EQ(blocks.format, GLenum(GL_RGBA32UI));
        EXPECT_EQ(blocks.size, (qel::engine::Size{w / 4, h / 4}));
        const FloodRig::Result f = FloodRig::Read(
            {distance, blocks, enginetest::Target(fx, "outline seeds")}, w / 2, h / 2);
        const FieldErrors e = CompareWithExact(m, f, 1e9);
        EXPECT_EQ(e.checked, m.w * m.h);
        ExpectExactField(e);
        asHost([&] { return fx.DeInitGL(); });
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    gltest::DeleteTarget(out);
    glDeleteTextures(1, &input.Handle);
}

// One step of a block program (jump, field of w x h texels, aspect 2) from
// the block texture `in` into `out`.
void DrawBlockStep(GLuint program, int jump, int w, int h, GLuint in, const ffglex::RenderTarget& out) {
    glUseProgram(program);
    SetInt(program, "jump", jump);
    glUniform2i(glGetUniformLocation(program, "fieldSize"), w, h);
    SetVec2(program, "resolution", 2.0f * w, 2.0f * h);
    SetInt(program, "seeds", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, in);
    gltest::DrawQuad(program, out.GetFBO(), out.GetWidth(), out.GetHeight(), false);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// With equal distances the candidate met first in the loop order (rows
// j = -1, 0, 1, each with i = -1, 0, 1, starting at the lower left) wins.
// One flood step reads prepared seeds in which two candidates of texel
// (12, 8) hold different seeds at the same distance: with a jump of 1 (the
// step over neighbouring blocks) and of 2 (the step of even jumps), and for
// each texel of a block in turn (the centre moved by 0 or 1 along x and y).
TEST_F(PluginDistanceField, TieKeepsTheEarlierCandidateInLoopOrder) {
    FloodRig rig;
    // 32 x 16 texels with a 64 x 32 viewport: aspect 2, every coordinate exact.
    const int w = 32, h = 16;
    struct Tie {
        const char* name;
        int ax, ay, bx, by; // candidate offsets, in jumps, holding seed A (earlier in loop order) and seed B
    };
    const Tie ties[] = {
        {"left before right", -1, 0, 1, 0},
        {"below before above", 0, -1, 0, 1},
        {"lower row before middle row", 1, -1, -1, 0},
        {"middle row before upper row", 1, 0, -1, 1},
    };
    qel::engine::TargetFactory factory;
    ffglex::RenderTarget out;
    ASSERT_TRUE(factory.Create(out, {(w + 1) / 2, (h + 1) / 2}, GL_RGBA32UI));
    for (int jump : {1, 2}) {
        const GLuint program = rig.StepProgram(jump);
        ASSERT_NE(program, 0u);
        for (int corner = 0; corner < 4; ++corner) {
            const int cx = 12 + (corner & 1), cy = 8 + (corner >> 1);
            // Both seeds lie 3 texels from the centre texel: A to the right, B above.
            const uint16_t seedA[2] = {uint16_t(cx + 3), uint16_t(cy)};
            const uint16_t seedB[2] = {uint16_t(cx), uint16_t(cy + 3)};
            for (const Tie& tie : ties)
                for (int swap = 0; swap < 2; ++swap) {
                    SCOPED_TRACE(std::string(tie.name) + (swap ? " (seeds swapped)" : "") + ", jump " +
                                 std::to_string(jump) + ", texel " + std::to_string(cx) + "," + std::to_string(cy));
                    const uint16_t* first = swap ? seedB : seedA;
                    const uint16_t* second = swap ? seedA : seedB;
                    std::vector<uint32_t> words(size_t(w) * h, 0xFFFFFFFFu);
                    auto put = [&](int x, int y, const uint16_t* seed) {
                        words[size_t(y) * w + x] = uint32_t(seed[0]) | uint32_t(seed[1]) << 16;
                    };
                    put(cx + tie.ax * jump, cy + tie.ay * jump, first);
                    put(cx + tie.bx * jump, cy + tie.by * jump, second);
                    const GLuint prepared = BlockTexture(words, w, h);
                    DrawBlockStep(program, jump, w, h, prepared, out);
                    const std::vector<uint16_t> r = SeedsOf(ReadBlockWords(out.GetTexture(), w, h));
                    EXPECT_EQ(r[(size_t(cy) * w + cx) * 2], first[0]);
                    EXPECT_EQ(r[(size_t(cy) * w + cx) * 2 + 1], first[1]);
                    glDeleteTextures(1, &prepared);
                }
        }
    }
    out.Release();
}

// The straightforward step the block steps must equal bit for bit: one texel
// a fragment, nine fetches, the same distance expression and tie rule.
const char* kTexelStepText = R"(#version 410 core
layout(location = 0) out uvec4 seedOut;
uniform usampler2D seeds;
uniform int jump;
uniform int writeDistance;
uniform vec2 resolution;
const uint kNoSeed = 0xFFFFFFFFu;
vec2 toP(vec2 q) { return vec2(q.x * (resolution.x / max(resolution.y, 1.0)), q.y); }
void main() {
    ivec2 size = textureSize(seeds, 0);
    ivec2 ix = clamp(ivec2(gl_FragCoord.xy), ivec2(0), size - 1);
    vec2 P0 = toP((vec2(ix) + 0.5) / vec2(size));
    uint best = kNoSeed;
    float bd = 9.0;
    for (int j = -1; j <= 1; j++)
        for (int i = -1; i <= 1; i++) {
            uint cell = texelFetch(seeds, clamp(ix + ivec2(i, j) * jump, ivec2(0), size - 1), 0).r;
            if (cell == kNoSeed) continue;
            vec2 s = vec2(float(cell & 0xFFFFu), float(cell >> 16));
            float d = length(toP((s + 0.5) / vec2(size)) - P0);
            if (d < bd) {
                bd = d;
                best = cell;
            }
        }
    seedOut = uvec4(writeDistance != 0 ? floatBitsToUint(bd) : best, 0u, 0u, 0u);
}
)";

// One step of the one-texel program from the seeds texture `in` (w x h)
// into the framebuffer `fbo` of the same size.
void DrawTexelStep(GLuint program, int jump, bool writeDistance, int w, int h, GLuint in, GLuint fbo) {
    glUseProgram(program);
    SetInt(program, "jump", jump);
    SetInt(program, "writeDistance", writeDistance ? 1 : 0);
    SetVec2(program, "resolution", 2.0f * w, 2.0f * h);
    SetInt(program, "seeds", 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, in);
    gltest::DrawQuad(program, fbo, w, h, false);
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The pass's steps on blocks of 2 x 2 texels equal the one-texel steps on the
// pass's own seeding, to the bit: the flooded seeds and the distances. The
// sizes are odd and even, a texel or a block wide, so every edge clamp of a
// block (left, right, one texel past an odd side) is met.
TEST_F(PluginDistanceField, BlockStepsEqualOneTexelSteps) {
    const GLuint texelStep = gltest::CompileProgram(gltest::kQuadVertexShader, kTexelStepText);
    ASSERT_NE(texelStep, 0u);
    struct Case {
        int w, h;
        std::function<void(Mask&)> draw;
    };
    const auto ragged = [](Mask& m) {
        uint32_t seed = 777;
        for (int i = 0; i < std::max(2, m.w * m.h / 40); ++i) {
            seed = seed * 1664525u + 1013904223u;
            m.set(int((seed >> 8) % uint32_t(m.w)), int((seed >> 20) % uint32_t(m.h)));
        }
        m.disc(m.w * 0.3f, m.h * 0.6f, std::min(m.w, m.h) * 0.2f);
    };
    const auto edges = [](Mask& m) {
        m.set(0, 0);
        m.set(m.w - 1, m.h - 1);
        m.set(m.w - 1, 0);
        m.box(m.w / 2, m.h - 1, m.w / 2, m.h - 1);
    };
    const Case cases[] = {{1, 1, edges},   {1, 9, edges},    {9, 1, edges},     {2, 2, edges},
                          {3, 3, ragged},  {33, 17, ragged}, {17, 33, ragged},  {34, 18, edges},
                          {65, 5, ragged}, {96, 54, ragged}, {101, 57, edges},  {127, 129, ragged}};
    FloodRig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Mask m(c.w, c.h);
        c.draw(m);
        const FloodRig::Result f = rig.Run(m);
        ASSERT_EQ(f.distance.size(), size_t(c.w) * c.h);

        // The one-texel steps from the same seeding.
        qel::engine::TargetFactory factory;
        ffglex::RenderTarget pair[2];
        ASSERT_TRUE(factory.Create(pair[0], {c.w, c.h}, GL_R32UI) && factory.Create(pair[1], {c.w, c.h}, GL_R32UI));
        glBindTexture(GL_TEXTURE_2D, pair[0].GetTexture());
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, c.w, c.h, GL_RED_INTEGER, GL_UNSIGNED_INT, f.seeded.data());
        const std::vector<int> jumps = qel::engine::OutlineDistancePass::Jumps({c.w, c.h});
        std::vector<uint32_t> lastRead;
        int read = 0;
        for (size_t k = 0; k < jumps.size(); ++k) {
            const bool last = k + 1 == jumps.size();
            if (last) lastRead = ReadTexelWords(pair[read].GetTexture(), c.w, c.h);
            DrawTexelStep(texelStep, jumps[k], last, c.w, c.h, pair[read].GetTexture(), pair[read ^ 1].GetFBO());
            read ^= 1;
        }
        const std::vector<uint32_t> distanceBits = ReadTexelWords(pair[read].GetTexture(), c.w, c.h);

        EXPECT_EQ(f.seeds, SeedsOf(lastRead)) << "seeds the last step read";
        int differ = 0;
        for (size_t i = 0; i < distanceBits.size(); ++i) {
            uint32_t bits = 0;
            std::memcpy(&bits, &f.distance[i], sizeof bits);
            differ += bits == distanceBits[i] ? 0 : 1;
        }
        EXPECT_EQ(differ, 0) << "distances not bit for bit the same";
        // Not a degenerate case: some texels are flooded and none is left unseeded.
        EXPECT_EQ(std::count(f.distance.begin(), f.distance.end(), 9.0f), 0);
        pair[0].Release();
        pair[1].Release();
    }
    glDeleteProgram(texelStep);
}

// One step of each kind from prepared seeds (random, some texels without),
// with a seed at (0, 0) in every component past an odd side: a block step
// that read one would take it where the one-texel step cannot. Jumps from 1
// to beyond the larger side.
TEST_F(PluginDistanceField, BlockStepsReadNothingPastTheField) {
    const GLuint texelStep = gltest::CompileProgram(gltest::kQuadVertexShader, kTexelStepText);
    ASSERT_NE(texelStep, 0u);
    FloodRig rig;
    const int sizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {3, 3}, {33, 17}, {17, 33}, {65, 5}, {101, 57}};
    uint32_t seed = 4242;
    auto rnd = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    qel::engine::TargetFactory factory;
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        std::vector<uint32_t> words(size_t(w) * h, 0xFFFFFFFFu);
        for (uint32_t& word : words)
            if (rnd(10) < 3) word = rnd(uint32_t(w)) | rnd(uint32_t(h)) << 16;
        ffglex::RenderTarget blocks, texels;
        ASSERT_TRUE(factory.Create(blocks, {(w + 1) / 2, (h + 1) / 2}, GL_RGBA32UI));
        ASSERT_TRUE(factory.Create(texels, {w, h}, GL_R32UI));
        const GLuint texelIn = IntegerTexture(w, h, GL_R32UI, GL_RED_INTEGER, words.data());
        const GLuint blockIn = BlockTexture(words, w, h, 0u);
        for (int jump : {1, 2, 4, 8, 32, 64, 256})
            for (int distance = 0; distance < (jump == 1 ? 2 : 1); ++distance) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + ", jump " + std::to_string(jump) +
                             (distance ? ", writing distances" : ""));
                DrawBlockStep(distance ? rig.DistanceProgram() : rig.StepProgram(jump), jump, w, h, blockIn, blocks);
                DrawTexelStep(texelStep, jump, distance != 0, w, h, texelIn, texels.GetFBO());
                EXPECT_EQ(ReadBlockWords(blocks.GetTexture(), w, h), ReadTexelWords(texels.GetTexture(), w, h));
            }
        glDeleteTextures(1, &texelIn);
        glDeleteTextures(1, &blockIn);
        blocks.Release();
        texels.Release();
    }
    glDeleteProgram(texelStep);
}

// The pre pass: two wiggle noises in r and g within -0.5 ... 0.5 that move
// with time, and nothing in b and a.
TEST_F(PluginDistanceField, PrePassHoldsTwoCentredNoisesAndZeroBlueAlpha) {
    const GLuint program = PreProgram();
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
