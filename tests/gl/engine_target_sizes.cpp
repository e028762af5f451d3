// Target sizes at extreme outputs and with hosts that fill the input
// texture's sizes badly, through the Halostrands effect class on a real GL
// context. Every frame either renders (success, no GL error left, the host's
// bindings as they were, a picture that follows the input) or is refused
// (failure, nothing drawn); no engine target exceeds the GL limits, and the
// analysis fields stay within their pixel budget.
#include "GlTest.h"
#include "engine_fixture.h"

#include <VYRA_Halostrands.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using qel::engine::Size;

namespace qel::engine {
void PrintTo(const Size& s, std::ostream* os) { *os << s.width << "x" << s.height; }
} // namespace qel::engine

namespace {

class SizedHalostrands : public VYRA_Halostrands {
public:
  using FXBase::Inspect;

  void SetParam(const std::string& name, float value) { enginetest::SetParam(*this, name, value); }
};

// The host side of one output size: an RGBA8 framebuffer and its viewport.
// Every call is made with them bound, and must give back every binding and
// leave no GL error.
class Output {
public:
    Output(int width, int height) : viewport{0, 0, uint32_t(width), uint32_t(height)} {
        fb = gltest::CreateTarget(width, height, GL_RGBA8);
        glBindFramebuffer(GL_FRAMEBUFFER, fb.fbo);
        const GLfloat marker[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        glClearBufferfv(GL_COLOR, 0, marker);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    ~Output() { gltest::DeleteTarget(fb); }

    template <class F>
    FFResult Call(F&& call) {
        glBindFramebuffer(GL_FRAMEBUFFER, fb.fbo);
        glViewport(0, 0, GLsizei(viewport.width), GLsizei(viewport.height));
        const FFResult result = enginetest::CheckedCall(call);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return result;
    }

    FFResult Frame(SizedHalostrands& fx, FFGLTextureStruct& input, double time) {
        fx.SetTime(time);
        fx.SetBeatInfo(120.0f, 0.25f);
        FFGLTextureStruct* inputs[1] = {&input};
        ProcessOpenGLStruct frame{1, inputs, fb.fbo};
        return Call([&] { return fx.ProcessOpenGL(&frame); });
    }

    // The middle row and the middle column: enough to see whether the output
    // varies without reading back hundreds of megabytes at 8192 x 8192.
    std::vector<float> Cross() const {
        std::vector<float> px = gltest::ReadFramebuffer(fb.fbo, 0, fb.height / 2, fb.width, 1);
        const std::vector<float> column = gltest::ReadFramebuffer(fb.fbo, fb.width / 2, 0, 1, fb.height);
        px.insert(px.end(), column.begin(), column.end());
        return px;
    }

    gltest::Target fb;
    FFGLViewportStruct viewport;
};

// Largest spread of any colour channel over the pixels.
float ChannelSpread(const std::vector<float>& rgba) {
    float spread = 0.0f;
    for (int c = 0; c < 4; ++c) {
        float lo = 1.0f, hi = 0.0f;
        for (size_t i = size_t(c); i < rgba.size(); i += 4) {
            lo = std::min(lo, rgba[i]);
            hi = std::max(hi, rgba[i]);
        }
        spread = std::max(spread, hi - lo);
    }
    return spread;
}

// A person for the analysis passes: an opaque disc, red on its left half and
// blue on its right, on a transparent picture (premultiplied).
std::vector<float> Person(int w, int h) {
    std::vector<float> px(size_t(w) * h * 4, 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = (x + 0.5) / w - 0.5, dy = (y + 0.5) / h - 0.5;
            if (dx * dx + dy * dy > 0.09)
                continue;
            float* p = &px[(size_t(y) * w + x) * 4];
            p[0] = dx < 0 ? 0.9f : 0.1f;
            p[1] = 0.2f;
            p[2] = dx < 0 ? 0.1f : 0.9f;
            p[3] = 1.0f;
        }
    return px;
}

struct Limits {
    int maxTexture = 0;
    int maxSide = 0; // smaller of the largest texture and the largest viewport
};

Limits QueryLimits() {
    GLint tex = 0, vp[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
    return {tex, std::min({int(tex), int(vp[0]), int(vp[1])})};
}

// Every engine target that exists lies within the GL limits.
void ExpectTargetsWithinLimits(const SizedHalostrands& fx, int maxSide) {
    const Size sizes[] = {fx.Inspect().fieldSize,
                          enginetest::Target(fx, "stabilised input").size,
                          enginetest::Target(fx, "scaled output").size,
                          enginetest::Target(fx, "pre").size,
                          enginetest::Target(fx, "state").size,
                          enginetest::Target(fx, "effect result").size};
    for (const Size& s : sizes) {
        EXPECT_LE(s.width, maxSide);
        EXPECT_LE(s.height, maxSide);
    }
}

class EngineTargetSizes : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // The effect's clock follows the host time, so two instances fed the
        // same frames draw the same pictures.
        setenv("FX_CLOCK", "host", 1);
    }
};

// The analysis field's pixel budget: the field of a 9:16 portrait output fits.
constexpr int64_t kFieldBudget = 480 * 854;

} // namespace

// Strips, bars, a single pixel and a large square output: every frame
// succeeds without a GL error, the targets respect the GL limits and the
// field its budget, and the picture follows the input (it is not one colour).
TEST_F(EngineTargetSizes, ExtremeOutputsRenderWithoutFailureOrGlError) {
    const Limits limits = QueryLimits();
    ASSERT_GE(limits.maxSide, 16384) << "GL 4.1 guarantees 16384";

    const int inW = 256, inH = 256;
    const std::vector<float> picture = Person(inW, inH);
    FFGLTextureStruct input{uint32_t(inW), uint32_t(inH), uint32_t(inW), uint32_t(inH),
                            gltest::CreateTexture(inW, inH, GL_RGBA8, picture.data())};

    struct Case {
        int w, h;
        Size field; // expected field size
    };
    const Case cases[] = {
        {1, 1, {480, 480}},
        {20, 1080, {87, 4704}},   // 480 x 25920 shrunk to the budget
        {1080, 20, {480, 16}},    // 480 x 9 raised to the floor of 16 lines
        {32, 600, {147, 2772}},   // a pixel-mapped strip: 480 x 9000 before
        {20, 2000, {64, 6402}},   // 1:100
        {2000, 20, {480, 16}},    // 100:1
        {8192, 8192, {480, 480}}, // the one large case
    };
    SizedHalostrands fx;
    bool initialised = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Output out(c.w, c.h);
        if (!initialised) {
            ASSERT_EQ(out.Call([&] { return fx.InitGL(&out.viewport); }), FF_SUCCESS);
            initialised = true;
        } else {
            fx.Resize(&out.viewport);
        }
        // The first frame creates the targets at this size, the second reuses them.
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(out.Frame(fx, input, 1.0 + i / 60.0), FF_SUCCESS) << "frame " << i;

        EXPECT_EQ(fx.Inspect().fieldSize, c.field);
        EXPECT_LE(int64_t(fx.Inspect().fieldSize.width) * fx.Inspect().fieldSize.height, kFieldBudget);
        ExpectTargetsWithinLimits(fx, limits.maxSide);
        if (c.w > 1 && c.h > 1) {
            EXPECT_GT(ChannelSpread(out.Cross()), 0.2f) << "the output is one flat colour";
        }
    }
    Output last(64, 36);
    last.Call([&] { return fx.DeInitGL(); });
    glDeleteTextures(1, &input.Handle);
}

// The instance viewport is the host's word, unchecked (FF_RESIZE): absurd
// values give a field within the budget and the GL limits, and the frame
// renders into the real output. 1 x 0x7FFFFFFF puts the field's height at the
// GL limit.
TEST_F(EngineTargetSizes, AbsurdInstanceViewportKeepsTheFieldWithinLimits) {
    const Limits limits = QueryLimits();
    const int w = 64, h = 36;
    const std::vector<float> picture = Person(w, h);
    FFGLTextureStruct input{uint32_t(w), uint32_t(h), uint32_t(w), uint32_t(h),
                            gltest::CreateTexture(w, h, GL_RGBA8, picture.data())};
    Output out(w, h);
    SizedHalostrands fx;
    ASSERT_EQ(out.Call([&] { return fx.InitGL(&out.viewport); }), FF_SUCCESS);
    struct Case {
        uint32_t w, h;
        Size field;
    };
    const Case cases[] = {
        {1, 0x7FFFFFFFu, {16, std::min(25620, limits.maxSide)}},
        {0xFFFFFFFFu, 1, {480, 16}},
        {0, 0, {480, 480}},
    };
    double time = 4.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        const FFGLViewportStruct viewport{0, 0, c.w, c.h};
        fx.Resize(&viewport);
        EXPECT_EQ(out.Frame(fx, input, time += 1.0 / 60.0), FF_SUCCESS);
        EXPECT_EQ(fx.Inspect().fieldSize, c.field);
        ExpectTargetsWithinLimits(fx, limits.maxSide);
        EXPECT_GT(ChannelSpread(gltest::ReadTarget(out.fb)), 0.5f);
    }
    out.Call([&] { return fx.DeInitGL(); });
    glDeleteTextures(1, &input.Handle);
}

// A host that leaves the allocated size at 0 or 1 (or below the used size)
// gets the same picture as one that fills it in: the allocation is taken to
// be the used size, so nothing samples past the picture or shrinks it to one
// texel.
TEST_F(EngineTargetSizes, AllocatedSizeBelowUsedSizeCountsAsUsedSize) {
    const int w = 96, h = 54;
    const std::vector<float> picture = Person(w, h);
    const GLuint texture = gltest::CreateTexture(w, h, GL_RGBA8, picture.data());

    // Four frames of a fresh instance with the input's sizes as given.
    auto render = [&](uint32_t allocW, uint32_t allocH, Size* stabilised) {
        Output out(w, h);
        FFGLTextureStruct input{uint32_t(w), uint32_t(h), allocW, allocH, texture};
        SizedHalostrands fx;
        EXPECT_EQ(out.Call([&] { return fx.InitGL(&out.viewport); }), FF_SUCCESS);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(out.Frame(fx, input, 2.0 + i / 60.0), FF_SUCCESS) << "frame " << i;
        *stabilised = enginetest::Target(fx, "stabilised input").size;
        std::vector<float> px = gltest::ReadTarget(out.fb);
        out.Call([&] { return fx.DeInitGL(); });
        return px;
    };

    Size stabilised;
    const std::vector<float> reference = render(w, h, &stabilised);
    ASSERT_EQ(stabilised, (Size{w, h}));
    ASSERT_GT(ChannelSpread(reference), 0.5f);

    struct Case {
        uint32_t allocW, allocH;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {0, uint32_t(h)}, {uint32_t(w / 2), uint32_t(h - 1)}};
    for (const Case& c : cases) {
        SCOPED_TRACE("allocated " + std::to_string(c.allocW) + "x" + std::to_string(c.allocH));
        const std::vector<float> px = render(c.allocW, c.allocH, &stabilised);
        EXPECT_EQ(stabilised, (Size{w, h}));
        float worst = 0.0f;
        for (size_t i = 0; i < px.size(); ++i)
            worst = std::max(worst, std::fabs(px[i] - reference[i]));
        EXPECT_LE(worst, 1.0f / 255.0f) << "differs from the frame with the allocation filled in";
    }
    glDeleteTextures(1, &texture);
}

// Sizes no texture can have are bad input: the frame is refused, nothing is
// drawn, no GL object of that size is made and no GL error is left; the next
// sound frame renders.
TEST_F(EngineTargetSizes, AbsurdInputSizesAreRefused) {
    const Limits limits = QueryLimits();
    const uint32_t tooBig = uint32_t(limits.maxTexture) + 1;
    const int w = 64, h = 36;
    const std::vector<float> picture = Person(w, h);
    const GLuint texture = gltest::CreateTexture(w, h, GL_RGBA8, picture.data());

    struct Case {
        uint32_t width, height, allocW, allocH;
    };
    const Case cases[] = {
        {8192, 36, 185606913u, 36},            // allocated width far beyond any texture
        {0, 36, 64, 2068748714u},              // no used width, absurd allocated height
        {64, 36, 64, 2068748714u},             // absurd allocated height alone
        {64, 36, 0xFFFFFFFFu, 0xFFFFFFFFu},    // all bits set
        {0xFFFFFFFFu, 36, 0, 0},               // absurd used width, allocation left at 0
        {tooBig, 36, tooBig, 36},              // one texel beyond the largest texture
        {64, 0, 64, 36},                       // no used height
        {0, 0, 0, 0},                          // nothing filled in
    };
    Output out(w, h);
    SizedHalostrands fx;
    ASSERT_EQ(out.Call([&] { return fx.InitGL(&out.viewport); }), FF_SUCCESS);
    FFGLTextureStruct good{uint32_t(w), uint32_t(h), uint32_t(w), uint32_t(h), texture};
    double time = 3.0;
    ASSERT_EQ(out.Frame(fx, good, time), FF_SUCCESS);
    const std::vector<float> untouched = gltest::ReadTarget(out.fb);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in " + std::to_string(c.allocW) +
                     "x" + std::to_string(c.allocH));
        FFGLTextureStruct bad{c.width, c.height, c.allocW, c.allocH, texture};
        const int created = fx.Inspect().targetCreations;
        EXPECT_EQ(out.Frame(fx, bad, time += 1.0 / 60.0), FF_FAIL);
        EXPECT_EQ(fx.Inspect().targetCreations, created) << "a refused frame creates no target";
        EXPECT_EQ(gltest::ReadTarget(out.fb), untouched) << "a refused frame draws nothing";
        ExpectTargetsWithinLimits(fx, limits.maxSide);
    }
    EXPECT_EQ(out.Frame(fx, good, time += 1.0 / 60.0), FF_SUCCESS);
    EXPECT_GT(ChannelSpread(gltest::ReadTarget(out.fb)), 0.5f);
    out.Call([&] { return fx.DeInitGL(); });
    glDeleteTextures(1, &texture);
}
