// The passes a new Halostrands instance runs in every frame, seen from the
// effect class itself (the same class the plugin's factory makes): between
// the end of the analysis passes and the main pass the engine draws the pre
// pass once and the outline distance: its seeding and its last draw over the
// outline target, and over the block target (2 x 2 texels a texel) the
// packing and one flood step per doubling of the outline's larger side plus
// one (the final step of 1).
//
// The count comes from two GL queries opened in the AfterAnalysis hook and
// closed in BeforeMainPass: primitives generated (two triangles per pass)
// and samples passed (the area of each pass's target). The pre target has
// the size of the output at "Full" render scale, the outline target half of
// it and the blocks a quarter of that, so the samples must add up to exactly
// that set of draws.
#include "GlTest.h"
#include "engine_fixture.h"

#include <VYRA_Halostrands.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct PassCounts {
    GLuint64 samples = 0;
    GLuint64 primitives = 0;
};

class CountedHalostrands : public VYRA_Halostrands {
public:
    using FXBase::AutoMaterial;
    using FXBase::Inspect;

    ~CountedHalostrands() override {
        if (queries_[0]) glDeleteQueries(2, queries_);
    }

    void SetParam(const std::string& name, float value) { enginetest::SetParam(*this, name, value); }

    std::vector<PassCounts> frames;

protected:
    void AfterAnalysis() override {
        if (!queries_[0]) glGenQueries(2, queries_);
        glBeginQuery(GL_SAMPLES_PASSED, queries_[0]);
        glBeginQuery(GL_PRIMITIVES_GENERATED, queries_[1]);
        open_ = true;
    }
    void BeforeMainPass() override {
        if (!open_) return;
        glEndQuery(GL_SAMPLES_PASSED);
        glEndQuery(GL_PRIMITIVES_GENERATED);
        open_ = false;
        PassCounts c;
        glGetQueryObjectui64v(queries_[0], GL_QUERY_RESULT, &c.samples);
        glGetQueryObjectui64v(queries_[1], GL_QUERY_RESULT, &c.primitives);
        frames.push_back(c);
    }

private:
    GLuint queries_[2] = {0, 0};
    bool open_ = false;
};

class PluginPassSchedule : public GlTest {};

// Construction alone (no GL): debris "Auto" stands for material 7
// ("Sparks"); the effect code names neither bodyVel nor inertia (not even in
// a comment), so the engine's generic inertia applies; the 3D look and
// motion reveal are on.
TEST_F(PluginPassSchedule, ConstructionChoosesSparksGenericInertia3DAndMotionReveal) {
    CountedHalostrands fx;
    EXPECT_EQ(fx.AutoMaterial(), 7);
    for (const char* define : {"#define FX_GENERIC_INERTIA 1\n", "#define FX_MAKE_3D 1\n", "#define FX_MOTION_REVEAL 1\n"})
        EXPECT_NE(fx.GetFragmentShader().find(define), std::string::npos) << define;
}

TEST_F(PluginPassSchedule, NewInstanceRunsPreOnceAndTheFloodStepsOfItsOutlineSizePerFrame) {
    struct Case {
        int w, h;
        int floodSteps; // outline w/2 x h/2: doublings to cover the larger side, plus 1
    };
    // 80 x 45 texels need 7 doublings (128), 960 x 540 need 10 (1024).
    for (const Case& sc : {Case{160, 90, 8}, Case{1920, 1080, 11}}) {
        SCOPED_TRACE(std::to_string(sc.w) + "x" + std::to_string(sc.h));
        const int w = sc.w, h = sc.h;
        // A person: an opaque disc in the middle of a transparent picture.
        std::vector<float> picture(size_t(w) * h * 4, 0.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((x - w / 2) * (x - w / 2) + (y - h / 2) * (y - h / 2) <= (h / 4) * (h / 4))
                    for (int c = 0; c < 4; ++c) picture[(size_t(y) * w + x) * 4 + c] = c == 0 ? 0.8f : c == 3 ? 1.0f : 0.4f;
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
            CountedHalostrands fx;
            ASSERT_EQ(asHost([&] { return fx.InitGL(&viewport); }), FF_SUCCESS);
            fx.SetParam("Render_Scale", 1.0f); // "Full": pre at the output size, outline at half of it

            FFGLTextureStruct* inputs[1] = {&input};
            ProcessOpenGLStruct frame{1, inputs, out.fbo};
            const int frameCount = 3;
            for (int i = 0; i < frameCount; ++i) {
                fx.SetTime(1.0 + i / 60.0);
                fx.SetBeatInfo(120.0f, 0.0f);
                ASSERT_EQ(asHost([&] { return fx.ProcessOpenGL(&frame); }), FF_SUCCESS);
            }
            EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
            ASSERT_EQ(fx.frames.size(), size_t(frameCount));

            const int64_t preArea =
                int64_t(enginetest::Target(fx, "pre").size.width) * enginetest::Target(fx, "pre").size.height;
            const int64_t floodArea = int64_t(enginetest::Target(fx, "outline distance").size.width) *
                                      enginetest::Target(fx, "outline distance").size.height;
            const qel::engine::Size blocks = enginetest::Target(fx, "outline seed blocks").size;
            EXPECT_EQ(blocks, (qel::engine::Size{(w / 2 + 1) / 2, (h / 2 + 1) / 2}));
            const int64_t blockArea = int64_t(blocks.width) * blocks.height;
            ASSERT_GT(preArea, 0);
            ASSERT_GT(blockArea, 0);
            // The two wiggle noises and the smoothed displacement are two
            // channels each: so are their targets.
            EXPECT_EQ(enginetest::Target(fx, "pre").format, GLenum(GL_RG16F));
            EXPECT_EQ(enginetest::Target(fx, "inertia field").format, GLenum(GL_RG16F));
            for (int i = 0; i < frameCount; ++i) {
                SCOPED_TRACE("frame " + std::to_string(i));
                const PassCounts& c = fx.frames[size_t(i)];
                // passes = pre, seeding, last draw and the block draws (packing
                // and steps). The first frame's pre pass also draws its full
                // program over one texel before the lean one (once, so that the
                // full program is translated before the hour's cross-fade needs it).
                const int64_t warm = i == 0 ? 1 : 0;
                ASSERT_EQ(c.primitives % 2, 0u);
                const int64_t passes = int64_t(c.primitives / 2) - warm;
                const int64_t blockDraws = passes - 3;
                EXPECT_EQ(blockDraws - 1, sc.floodSteps);
                EXPECT_EQ(int64_t(c.samples) - warm, preArea + 2 * floodArea + blockDraws * blockArea)
                    << "samples are not one pre pass, one seeding and last draw, and the block draws";
            }

            asHost([&] { return fx.DeInitGL(); });
        }
        gltest::DeleteTarget(out);
        glDeleteTextures(1, &input.Handle);
    }
}

} // namespace
