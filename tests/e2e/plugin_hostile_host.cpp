// The real plugin under hosts that call it badly. Frames it cannot draw (no
// complete host framebuffer, an input that is no live 2D texture with
// storage) are refused with FAIL and leave no GL error behind; state a
// careless host leaves set (blending, scissor, colour mask, depth/stencil
// tests, culling, logic op, rasterizer discard, line polygon mode, a sampler
// object, a pixel unpack buffer, its own bindings) changes nothing in the
// picture. What the host gets back depends on the plugin's mode, chosen at
// load: by default the state a host calls with (its framebuffer, its
// viewport, everything else unbound and off), with FX_EXACT_HOST_STATE set
// exactly the state it had. ctest runs this file in both modes. The host's GL
// state check runs on every call with the mode's expectation and reports any
// difference or GL error.
#include "GlTest.h"
#include "TestPaths.h"

#include <PluginHost.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using ffglhost::Image;
using ffglhost::InputTexture;
using ffglhost::PluginHost;

constexpr int kW = 64, kH = 36;

// A keyed disc, coloured by position, in an allocation larger than the picture.
Image DiscPicture(int shift) {
    Image im;
    im.width = kW;
    im.height = kH;
    im.rgba.assign(size_t(kW) * kH * 4, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const int dx = x - 32 - shift, dy = y - 20;
            if (dx * dx + dy * dy > 12 * 12) continue;
            uint8_t* p = &im.rgba[(size_t(y) * kW + x) * 4];
            p[0] = uint8_t(100 + 2 * x);
            p[1] = uint8_t(60 + 4 * y);
            p[2] = 180;
            p[3] = 255;
        }
    return im;
}

// The host's framebuffer: RGBA8 colour with a depth/stencil buffer, so that
// depth and stencil tests a host leaves on can reject the plugin's output.
struct HostTarget {
    GLuint fbo = 0, colour = 0, depthStencil = 0;
    int width = kW, height = kH;
    void Create(int w = kW, int h = kH) {
        width = w;
        height = h;
        glGenTextures(1, &colour);
        glBindTexture(GL_TEXTURE_2D, colour);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glGenRenderbuffers(1, &depthStencil);
        glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colour, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    void Release() {
        glDeleteFramebuffers(1, &fbo);
        glDeleteRenderbuffers(1, &depthStencil);
        glDeleteTextures(1, &colour);
        fbo = colour = depthStencil = 0;
    }
    // Binds it, clears colour to a grey-blue the plugin must cover, depth to
    // 1 and stencil to 0, and sets the viewport to the whole of it.
    void BindAndClear() const {
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glViewport(0, 0, width, height);
        glClearColor(0.25f, 0.4f, 0.6f, 0.5f);
        glClearDepth(1.0);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    }
    std::vector<uint8_t> Read() const {
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return pixels;
    }
};

class PluginHostileHost : public GlTest {
  protected:
    void SetUp() override {
        GlTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(host_.Load(std::string(testpaths::kPluginDir) + "/Qel_Halostrands.so", error)) << error;
        for (int k = 0; k < kFrames; ++k)
            ASSERT_TRUE(inputs_[k].Create(DiscPicture(2 * k), 80, 40, error)) << error;
        target_.Create();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        clean_ = ffglhost::CaptureGlState();
    }
    void TearDown() override {
        if (IsSkipped()) return;
        for (InputTexture& in : inputs_)
            in.Release();
        target_.Release();
        host_.Unload();
    }

    // A new instance renders the frame sequence with `hostState` applied by
    // the host right before each PROCESS_OPENGL (after its clear); returns
    // the last picture, or an empty vector when a frame failed. The host
    // draws into `target` (default: the fixture's) with the viewport at
    // (x, y) and the picture's size; `renderScale` is the Render_Scale
    // option's value (0: the default).
    std::vector<uint8_t> RenderSequence(const std::function<void()>& hostState,
                                        const HostTarget* target = nullptr, int x = 0, int y = 0,
                                        float renderScale = 0.0f) {
        const HostTarget& into = target ? *target : target_;
        std::string error;
        EXPECT_TRUE(host_.Instantiate({uint32_t(x), uint32_t(y), kW, kH}, error)) << error;
        bool ok = host_.IsInstantiated();
        if (ok && renderScale != 0.0f) {
            for (const auto& p : host_.Description().parameters)
                if (p.name == "Render_Scale") {
                    EXPECT_EQ(host_.SetParameter(p.index, renderScale), FF_SUCCESS);
                }
        }
        for (int k = 0; k < kFrames && ok; ++k) {
            host_.SetTime(1.0 + k / 30.0);
            host_.SetBeatInfo(120.0f, 0.1f * float(k));
            into.BindAndClear();
            glViewport(x, y, kW, kH);
            hostState();
            ok = Process(inputs_[k].handle, into.fbo) == FF_SUCCESS;
            if (ok && !Exact()) {
                // Checked here as well: the host's check also accepts a call
                // that changed nothing.
                ffglhost::GlStateSnapshot called; // the viewport the host set
                called.viewport = {x, y, kW, kH};
                const ffglhost::GlStateSnapshot expected = ffglhost::HostDefaultState(called, into.fbo);
                for (const std::string& d : ffglhost::CompareGlState(expected, ffglhost::CaptureGlState()))
                    ADD_FAILURE() << "after frame " << k << ": " << d;
            }
            ffglhost::RestoreGlState(clean_);
        }
        std::vector<uint8_t> picture = ok ? into.Read() : std::vector<uint8_t>();
        host_.Deinstantiate();
        return picture;
    }

    static bool Exact() { return std::getenv("FX_EXACT_HOST_STATE") != nullptr; }

    FFResult Process(GLuint inputHandle) { return Process(inputHandle, target_.fbo); }
    FFResult Process(GLuint inputHandle, GLuint hostFramebuffer) {
        FFGLTextureStruct texture{kW, kH, 80, 40, inputHandle};
        FFGLTextureStruct* list[1] = {&texture};
        ProcessOpenGLStruct frame{1, list, hostFramebuffer};
        return host_.CallPointer(FF_PROCESS_OPENGL, &frame, host_.Instance()).UIntValue;
    }

    static constexpr int kFrames = 3;
    PluginHost host_;
    InputTexture inputs_[kFrames];
    HostTarget target_;
    // The state the context is in between frames (everything unbound).
    ffglhost::GlStateSnapshot clean_;
};

const char* ErrorName(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM:
        return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE:
        return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION:
        return "GL_INVALID_OPERATION";
    default:
        return "GL_INVALID_FRAMEBUFFER_OPERATION";
    }
}

int MaxDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    int worst = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
    return worst;
}

TEST_F(PluginHostileHost, LeftoverHostStateChangesNothingAndIsRestored) {
    GLuint sampler = 0, buffer = 0, vao = 0, hostTexture = 0, rectangle = 0;
    const GLuint program = gltest::CompileProgram(
        gltest::kQuadVertexShader, "#version 410 core\nout vec4 c;\nvoid main() { c = vec4(1); }\n");
    glGenSamplers(1, &sampler);
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_MIRRORED_REPEAT);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    glBufferData(GL_PIXEL_UNPACK_BUFFER, 16, nullptr, GL_STREAM_DRAW); // far too small for any target
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    glGenVertexArrays(1, &vao);
    hostTexture = gltest::CreateTexture(4, 4, GL_RGBA8, nullptr);
    glGenTextures(1, &rectangle);
    glBindTexture(GL_TEXTURE_RECTANGLE, rectangle);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);

    const std::vector<uint8_t> reference = RenderSequence([] {});
    ASSERT_FALSE(reference.empty());
    ASSERT_TRUE(host_.Violations().empty()) << host_.Violations()[0].ToString();

    struct Case {
        const char* what;
        std::function<void()> apply;
    };
    const Case cases[] = {
        {"additive blending",
         [] {
             glEnable(GL_BLEND);
             glBlendFunc(GL_ONE, GL_ONE);
         }},
        {"scissor box",
         [] {
             glEnable(GL_SCISSOR_TEST);
             glScissor(4, 4, 10, 6);
         }},
        {"colour mask without alpha", [] { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE); }},
        {"colour mask without red", [] { glColorMask(GL_FALSE, GL_TRUE, GL_TRUE, GL_TRUE); }},
        {"depth test that passes nothing",
         [] {
             glEnable(GL_DEPTH_TEST);
             glDepthFunc(GL_NEVER);
         }},
        {"stencil test that passes nothing",
         [] {
             glEnable(GL_STENCIL_TEST);
             glStencilFunc(GL_NEVER, 0, 0xFF);
         }},
        {"face culling of every triangle",
         [] {
             glEnable(GL_CULL_FACE);
             glCullFace(GL_FRONT_AND_BACK);
         }},
        {"polygon mode GL_LINE (triangle edges only)", [] { glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); }},
        {"rasterizer discard", [] { glEnable(GL_RASTERIZER_DISCARD); }},
        {"logic op XOR",
         [] {
             glEnable(GL_COLOR_LOGIC_OP);
             glLogicOp(GL_XOR);
         }},
        {"nearest, mirrored sampler object on units 0-12",
         [&] {
             for (GLuint unit = 0; unit <= 12; ++unit)
                 glBindSampler(unit, sampler);
         }},
        {"pixel unpack buffer bound", [&] { glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer); }},
        {"host bindings: unit 5 active, textures on units 0-15, a VAO, an array buffer, a program",
         [&] {
             for (GLenum unit = 0; unit < 16; ++unit) {
                 glActiveTexture(GL_TEXTURE0 + unit);
                 glBindTexture(GL_TEXTURE_2D, hostTexture);
                 glBindTexture(GL_TEXTURE_RECTANGLE, rectangle);
             }
             glActiveTexture(GL_TEXTURE5);
             glBindVertexArray(vao);
             glBindBuffer(GL_ARRAY_BUFFER, buffer);
             glUseProgram(program);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host_.ClearViolations();
        const std::vector<uint8_t> picture = RenderSequence(c.apply);
        EXPECT_FALSE(picture.empty()) << "a frame failed";
        // Same instance history, same inputs: the picture is the reference
        // up to one 8-bit step.
        if (!picture.empty()) {
            EXPECT_LE(MaxDifference(picture, reference), 1);
        }
        for (const auto& v : host_.Violations())
            ADD_FAILURE() << v.ToString();
        // The host's own blend and test functions are its settings too.
        glBlendFunc(GL_ONE, GL_ZERO);
        glDepthFunc(GL_LESS);
        glStencilFunc(GL_ALWAYS, 0, 0xFF);
        glCullFace(GL_BACK);
        glLogicOp(GL_COPY);
        for (GLuint unit = 0; unit < 16; ++unit)
            glBindSampler(unit, 0);
    }
    glDeleteSamplers(1, &sampler);
    glDeleteBuffers(1, &buffer);
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &hostTexture);
    glDeleteTextures(1, &rectangle);
    glDeleteProgram(program);
}

// Hosts that draw the effect into part of a larger framebuffer, or keep
// another framebuffer bound for reading while the plugin draws: the picture
// lands in the host's viewport exactly as a host at (0, 0) gets it, nothing
// outside the viewport changes, the read framebuffer is neither drawn into
// nor left changed, at full size and at a scaled render alike.
TEST_F(PluginHostileHost, OffsetViewportAndSplitFramebuffersDrawOnlyTheHostsRegion) {
    // A framebuffer larger than the picture, the viewport off its corner.
    constexpr int kBigW = kW + 30, kBigH = kH + 20, kX = 17, kY = 9;
    HostTarget big, decoy;
    big.Create(kBigW, kBigH);
    decoy.Create();
    auto fillDecoy = [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, decoy.fbo);
        glViewport(0, 0, kW, kH);
        glClearColor(0.9f, 0.1f, 0.3f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    };
    fillDecoy();
    const std::vector<uint8_t> decoyBefore = decoy.Read();
    big.BindAndClear();
    const std::vector<uint8_t> bigCleared = big.Read();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    struct Scale {
        const char* what;
        float value;
    };
    struct Case {
        const char* what;
        bool offset; // draw into `big` at (kX, kY)
        GLuint read; // bound for reading when PROCESS_OPENGL is called
    };
    const Scale scales[] = {{"Full", 1.0f}, {"50%", 3.0f}};
    const Case cases[] = {
        {"viewport off the framebuffer's corner", true, big.fbo},
        {"another framebuffer bound for reading", false, decoy.fbo},
        {"no framebuffer bound for reading", false, 0},
        {"both at once", true, decoy.fbo},
    };
    for (const Scale& scale : scales) {
        SCOPED_TRACE(std::string("Render Scale ") + scale.what);
        host_.ClearViolations();
        const std::vector<uint8_t> reference = RenderSequence([] {}, nullptr, 0, 0, scale.value);
        ASSERT_FALSE(reference.empty());
        ASSERT_TRUE(host_.Violations().empty()) << host_.Violations()[0].ToString();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            host_.ClearViolations();
            const GLuint read = c.read == big.fbo && !c.offset ? target_.fbo : c.read;
            const std::vector<uint8_t> picture =
                RenderSequence([&] { glBindFramebuffer(GL_READ_FRAMEBUFFER, read); },
                               c.offset ? &big : nullptr, c.offset ? kX : 0, c.offset ? kY : 0, scale.value);
            ASSERT_FALSE(picture.empty()) << "a frame failed";
            for (const auto& v : host_.Violations())
                ADD_FAILURE() << v.ToString();
            const int fw = c.offset ? kBigW : kW, fh = c.offset ? kBigH : kH;
            const int ox = c.offset ? kX : 0, oy = c.offset ? kY : 0;
            int worstInside = 0, changedOutside = 0;
            for (int y = 0; y < fh; ++y)
                for (int x = 0; x < fw; ++x) {
                    const size_t i = (size_t(y) * fw + x) * 4;
                    const bool inside = x >= ox && x < ox + kW && y >= oy && y < oy + kH;
                    for (int ch = 0; ch < 4; ++ch) {
                        if (inside) {
                            const size_t r = (size_t(y - oy) * kW + (x - ox)) * 4 + ch;
                            worstInside =
                                std::max(worstInside, std::abs(int(picture[i + ch]) - int(reference[r])));
                        } else {
                            changedOutside += picture[i + ch] != bigCleared[i + ch] ? 1 : 0;
                        }
                    }
                }
            // Same instance history, same inputs: the reference up to one 8-bit step.
            EXPECT_LE(worstInside, 1) << "the picture in the host's viewport";
            EXPECT_EQ(changedOutside, 0) << "channels changed outside the host's viewport";
            if (c.read == decoy.fbo) {
                EXPECT_EQ(decoy.Read(), decoyBefore) << "the read framebuffer was drawn into";
            }
        }
    }
    big.Release();
    decoy.Release();
}

TEST_F(PluginHostileHost, UnusableFramesAreRefusedWithoutLeavingGlErrors) {
    std::string error;
    ASSERT_TRUE(host_.Instantiate({0, 0, kW, kH}, error)) << error;
    host_.SetTime(1.0);

    GLuint deleted = 0, neverBound = 0, noStorage = 0, rectangle = 0, emptyFbo = 0, lostAttachment = 0,
           lostTexture = 0;
    {
        InputTexture gone;
        ASSERT_TRUE(gone.Create(DiscPicture(0), 80, 40, error)) << error;
        deleted = gone.handle;
        gone.Release();
    }
    glGenTextures(1, &neverBound);
    glGenTextures(1, &noStorage);
    glBindTexture(GL_TEXTURE_2D, noStorage); // a 2D texture from now on, but no pixels ever
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenTextures(1, &rectangle);
    glBindTexture(GL_TEXTURE_RECTANGLE, rectangle);
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, 80, 40, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glGenFramebuffers(1, &emptyFbo);
    glGenFramebuffers(1, &lostAttachment);
    glGenTextures(1, &lostTexture);
    glBindTexture(GL_TEXTURE_2D, lostTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kW, kH, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, lostAttachment);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, lostTexture, 0);
    glDeleteTextures(1, &lostTexture); // deleted while bound: detached from the framebuffer
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    const GLuint good = inputs_[0].handle;
    struct Case {
        const char* what;
        GLuint framebuffer; // bound for draw and read and named in the call's struct
        GLuint input;
    };
    const Case cases[] = {
        {"host framebuffer without attachments", emptyFbo, good},
        {"host framebuffer whose texture was deleted", lostAttachment, good},
        {"no host framebuffer (0 on a surfaceless context)", 0, good},
        {"deleted input texture", target_.fbo, deleted},
        {"input name never bound to a texture", target_.fbo, neverBound},
        {"input bound as a 2D texture but never given storage", target_.fbo, noStorage},
        {"input number that was never made", target_.fbo, 0xBAD0BADu},
        {"rectangle texture as input", target_.fbo, rectangle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host_.ClearViolations();
        glBindFramebuffer(GL_FRAMEBUFFER, c.framebuffer);
        glViewport(0, 0, kW, kH);
        EXPECT_EQ(Process(c.input, c.framebuffer), FF_FAIL);
        // Refused again: a refusal is not remembered as a usable frame.
        EXPECT_EQ(Process(c.input, c.framebuffer), FF_FAIL);
        for (const auto& v : host_.Violations())
            ADD_FAILURE() << v.ToString();
        // The instance still draws a good frame afterwards.
        target_.BindAndClear();
        EXPECT_EQ(Process(good), FF_SUCCESS);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_TRUE(host_.Violations().empty());
    }

    // An error the host had pending before the call is still there for it
    // afterwards, and only that one, although the refused frame raised its
    // own on the way. (The raw entry point: the host's wrapper drains first.)
    for (GLenum hostError : {GLenum(GL_INVALID_ENUM), GLenum(GL_INVALID_VALUE), GLenum(GL_INVALID_OPERATION),
                             GLenum(GL_INVALID_FRAMEBUFFER_OPERATION)}) {
        SCOPED_TRACE(testing::Message() << "host error 0x" << std::hex << hostError);
        glBindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
        glViewport(0, 0, kW, kH);
        ffglhost::DrainGlErrors();
        switch (hostError) {
        case GL_INVALID_ENUM:
            glEnable(0x1234);
            break;
        case GL_INVALID_VALUE:
            glViewport(0, 0, -5, 4);
            break;
        case GL_INVALID_OPERATION:
            glBindTexture(GL_TEXTURE_2D, 0xBAD0BADu);
            break;
        default:
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, emptyFbo);
            glClear(GL_COLOR_BUFFER_BIT);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target_.fbo);
        }
        FFGLTextureStruct texture{kW, kH, 80, 40, rectangle};
        FFGLTextureStruct* list[1] = {&texture};
        ProcessOpenGLStruct frame{1, list, target_.fbo};
        FFMixed in;
        in.PointerValue = &frame;
        EXPECT_EQ(host_.PlugMain()(FF_PROCESS_OPENGL, in, host_.Instance()).UIntValue, FF_FAIL);
        EXPECT_EQ(ffglhost::DrainGlErrors(), std::vector<std::string>{ErrorName(hostError)});
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);

    glDeleteTextures(1, &neverBound);
    glDeleteTextures(1, &noStorage);
    glDeleteTextures(1, &rectangle);
    glDeleteFramebuffers(1, &emptyFbo);
    glDeleteFramebuffers(1, &lostAttachment);
}

} // namespace
