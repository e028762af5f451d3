// Debris through the engine: which frames are debris frames, the effect
// result target and piece state targets, pieces torn from a moving picture
// that fall, settle and die, the composite in the host framebuffer, failure
// fall-backs and clean-up. Every call is checked to leave the host's GL
// bindings as they were (enginetest::Host).
#include "debris_fixture.h"
#include "engine_fixture.h"

#include <VYRA_Halostrands.h>

#include <algorithm>
#include <cmath>

using enginetest::Config;
using enginetest::Host;
using enginetest::ProbeEffect;
using qel::engine::Size;

namespace {

class DebrisEngine : public GlTest {};

constexpr int kW = 64, kH = 36;

class DebrisProbe : public ProbeEffect {
public:
  using FXBase::Inspect;
  using ProbeEffect::ProbeEffect;

  debristest::State ReadState() const {
      debristest::State st;
      for (int k = 0; k < 4; ++k)
          st.s[k] =
              gltest::ReadTexture(enginetest::Target(*this, "debris state " + std::to_string(k)).texture,
                                  qel::engine::kDebrisPieces, 1);
      return st;
    }
    std::vector<float> EffectResult() const {
        const qel::engine::TargetView t = enginetest::Target(*this, "effect result");
        return gltest::ReadTexture(t.texture, t.size.width, t.size.height);
    }
};

// The effect shows its input: an opaque square on a transparent picture.
Config PictureConfig(int autoMaterial = 0) {
    Config c;
    c.code = "void main() { fragColor = texture(inputTexture, i_uv); }\n";
    c.autoMaterial = autoMaterial;
    return c;
}

// A 16 x 16 opaque square with colour by position, left edge at `left`.
void SquareInput(Host& host, int left) {
    std::vector<float> px(size_t(kW) * kH * 4, 0.0f);
    for (int y = 10; y < 26; ++y)
        for (int x = std::max(left, 0); x < std::min(left + 16, kW); ++x) {
            float* p = &px[(size_t(y) * kW + x) * 4];
            p[0] = float(x) / kW;
            p[1] = float(y) / kH;
            p[2] = 0.5f;
            p[3] = 1.0f;
        }
    host.SetInput(kW, kH, px);
}

// Pixels at or above the floor band that no live piece can reach must show
// the effect picture exactly; returns how many pixels differ elsewhere.
int CheckCompositeAwayFromPieces(Host& host, const DebrisProbe& fx, const debristest::DebrisMaterial& m) {
    const debristest::State st = fx.ReadState();
    const std::vector<float> effect = fx.EffectResult();
    const std::vector<float> out = host.Read();
    const float aspect = float(kW) / kH;
    int changed = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float u = (x + 0.5f) / kW, v = (y + 0.5f) / kH;
            bool near = false;
            for (int i = 0; i < qel::engine::kDebrisPieces && !near; ++i) {
                const debristest::Piece p = st.Get(i);
                if (p.life <= 0.0f)
                    continue;
                const float persp = 2.0f / std::max(2.0f + p.z, 0.35f);
                const float cx = aspect / 2 + (p.x * aspect - aspect / 2) * persp;
                const float cy = 0.5f + (p.y - 0.5f) * persp;
                const float spd = std::hypot(p.vx * aspect, p.vy) * persp;
                const float ext = p.size * persp * (1 + 8 * m.stretch * spd) * (1 + m.expand) * 1.7f +
                                  0.2f * m.flutA + 1.5f * spd / 15.0f;
                near = std::hypot(u * aspect - cx, v - cy) <= ext + 1.5f / kH;
            }
            const size_t k = (size_t(y) * kW + x) * 4;
            bool same = true;
            for (int c = 0; c < 4; ++c)
                same = same && std::fabs(out[k + c] - effect[k + c]) < 1e-6f;
            if (!near && v >= 0.08f) {
                EXPECT_TRUE(same) << "pixel " << x << "," << y << " far from every piece";
            }
            changed += same ? 0 : 1;
        }
    return changed;
}

} // namespace

TEST_F(DebrisEngine, DebrisFramesNeedAMaterialAndAnAmount) {
    Host host(kW, kH);
    SquareInput(host, 20);
    DebrisProbe fx(PictureConfig(7));
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Render_Scale", 1.0f);

    struct Case { float material, debris; bool debrisFrame; int row; };
    const Case cases[] = {
        {0.0f, 1.0f, false, 0},   // "None" whatever Debris says
        {3.0f, 0.001f, false, 0}, // no amount
        {3.0f, 0.35f, true, 1},   // "Solid"
        {1.0f, 0.35f, true, 7},   // "Auto": the effect's choice
        {11.0f, 0.35f, true, 9},  // "Digital"
    };
    double t = 1.0;
    int created = -1;
    for (const Case& c : cases) {
        fx.SetParam("Material", c.material);
        fx.SetParam("Debris", c.debris);
        const int before = fx.Inspect().targetCreations;
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
        EXPECT_EQ(fx.Inspect().debrisFrame, c.debrisFrame) << c.material << " / " << c.debris;
        if (!c.debrisFrame) {
            EXPECT_EQ(enginetest::Target(fx, "effect result").size, (Size{0, 0}));
            continue;
        }
        EXPECT_EQ(fx.Inspect().debrisRow, c.row);
        // The first debris frame creates the effect result target (at full
        // scale too) and the eight state and two atlas targets.
        if (created < 0) {
            created = fx.Inspect().targetCreations - before;
            EXPECT_EQ(created, 11);
        } else {
            EXPECT_EQ(fx.Inspect().targetCreations, before);
        }
        EXPECT_EQ(enginetest::Target(fx, "effect result").size, (Size{kW, kH}));
        EXPECT_EQ(enginetest::Target(fx, "scaled output").size, (Size{0, 0})) << "no blit on debris frames";
    }
    EXPECT_EQ(fx.Inspect().debrisFrames, 3);
    EXPECT_NEAR(fx.Inspect().debrisClock, 3.0f / 60, 1e-5f);

    // A new render scale re-creates the effect result target (and the
    // stabilised input pair, which follows the scaled size; no reveal pair
    // while Motion Mode is off), not the piece state or atlas.
    fx.SetParam("Render_Scale", 3.0f);
    const int before = fx.Inspect().targetCreations;
    ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
    EXPECT_EQ(fx.Inspect().targetCreations, before + 1 + 2);
    EXPECT_EQ(enginetest::Target(fx, "effect result").size, (Size{32, 18}));
    EXPECT_EQ(enginetest::Target(fx, "scaled output").size, (Size{0, 0}));
    EXPECT_TRUE(fx.Inspect().debrisFrame);
    host.DeInit(fx);
}

TEST_F(DebrisEngine, StillPictureIsCompositedUnchangedOverTheWholeViewport) {
    Host host(kW, kH);
    SquareInput(host, 20);
    DebrisProbe fx(PictureConfig());
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Material", 3.0f);
    fx.SetParam("Debris", 1.0f);
    fx.SetParam("Render_Scale", 1.0f);
    double t = 1.0;
    for (int f = 0; f < 5; ++f) {
        host.Clear(0.3f, 0.6f, 0.9f, 0.5f); // what the debris draw must replace
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
    }
    // A body that does not move tears nothing off; every pixel is the effect.
    const debristest::State st = fx.ReadState();
    for (int i = 0; i < qel::engine::kDebrisPieces; ++i)
        ASSERT_EQ(st.Get(i).life, 0.0f) << i;
    const std::vector<float> effect = fx.EffectResult();
    const std::vector<float> out = host.Read();
    ASSERT_EQ(out.size(), effect.size());
    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_NEAR(out[k], effect[k], 1e-6f) << "texel " << k / 4;
    EXPECT_FLOAT_EQ(out[(size_t(18) * kW + 28) * 4 + 3], 1.0f); // the square
    EXPECT_FLOAT_EQ(out[3], 0.0f);                             // transparent around it
    host.DeInit(fx);
}

TEST_F(DebrisEngine, PiecesTearOffTheMovingPictureFallSettleAndDie) {
    Host host(kW, kH);
    DebrisProbe fx(PictureConfig());
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Material", 3.0f); // "Solid"
    fx.SetParam("Debris", 1.0f);
    const debristest::DebrisMaterial& solid = debristest::DebrisMaterialRow(debristest::Solid);

    // The square sweeps right at one pixel per 1/60 s (one width per second).
    double t = 1.0;
    int born = 0;
    for (int f = 0; f < 40; ++f) {
        const int left = 4 + f;
        SquareInput(host, left);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
        ASSERT_TRUE(fx.Inspect().debrisFrame);
        const debristest::State st = fx.ReadState();
        for (int i = 0; i < qel::engine::kDebrisPieces; ++i) {
            const debristest::Piece p = st.Get(i);
            if (p.spawned != 1.0f)
                continue;
            ++born;
            // Born on the square's outline (within the large blur's reach).
            const float dx = std::max({left / float(kW) - p.x, p.x - (left + 16) / float(kW), 0.0f});
            const float dy = std::max({10.0f / kH - p.y, p.y - 26.0f / kH, 0.0f});
            EXPECT_LT(std::hypot(dx, dy), 0.12f) << "piece " << i << " at " << p.x << "," << p.y;
            EXPECT_GE(p.size, 0.4f * solid.sizeMin);
            EXPECT_LE(p.size, 2.0f * solid.sizeMax);
        }
    }
    EXPECT_GT(born, 5);
    // Pieces show where they are; everywhere else the picture is exact.
    EXPECT_GT(CheckCompositeAwayFromPieces(host, fx, solid), 0);

    // The square stops: pieces fall and land on the floor.
    SquareInput(host, 44);
    bool settled = false;
    for (int f = 0; f < 45 && !settled; ++f) {
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 30), FF_SUCCESS);
        const debristest::State st = fx.ReadState();
        for (int i = 0; i < qel::engine::kDebrisPieces; ++i) {
            const debristest::Piece p = st.Get(i);
            if (p.life > 0.0f && p.vy == 0.0f && std::fabs(p.y - (0.03f + 0.5f * p.size)) < 1e-6f)
                settled = true;
        }
    }
    EXPECT_TRUE(settled) << "no piece came to rest on the floor";
    CheckCompositeAwayFromPieces(host, fx, solid);

    // Every piece lives at most 1.4 x 2.2 s; a still body sheds nothing new.
    for (int f = 0; f < 60; ++f)
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 15), FF_SUCCESS);
    const debristest::State st = fx.ReadState();
    for (int i = 0; i < qel::engine::kDebrisPieces; ++i)
        EXPECT_EQ(st.Get(i).life, 0.0f) << i;
    host.DeInit(fx);
}

TEST_F(DebrisEngine, SwitchingDebrisOffFreezesThePool) {
    Host host(kW, kH);
    DebrisProbe fx(PictureConfig());
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Material", 3.0f);
    fx.SetParam("Debris", 1.0f);
    double t = 1.0;
    for (int f = 0; f < 20; ++f) {
        SquareInput(host, 4 + f);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
    }
    const debristest::State before = fx.ReadState();
    const int frames = fx.Inspect().debrisFrames;
    const float clock = fx.Inspect().debrisClock;
    fx.SetParam("Material", 0.0f);
    for (int f = 0; f < 3; ++f) {
        SquareInput(host, 24 + f);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
        EXPECT_FALSE(fx.Inspect().debrisFrame);
    }
    const debristest::State after = fx.ReadState();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(after.s[k], before.s[k]) << "state texture " << k;
    EXPECT_EQ(fx.Inspect().debrisFrames, frames);
    EXPECT_EQ(fx.Inspect().debrisClock, clock);
    host.DeInit(fx);
}

TEST_F(DebrisEngine, MissingDebrisTargetsMakeAnOrdinaryFrame) {
    Host host(kW, kH);
    SquareInput(host, 20);
    struct Case { const char* what; int w, h; };
    const Case cases[] = {{"piece state", 96, 1}, {"atlas", 384, 256}, {"effect result", kW, kH}};
    double t = 1.0;
    for (const Case& c : cases) {
        DebrisProbe fx(PictureConfig());
        ASSERT_EQ(host.Init(fx), FF_SUCCESS);
        fx.SetParam("Material", 3.0f);
        fx.SetParam("Render_Scale", 1.0f);
        ffglex::SetRenderTargetFailureForTesting(c.w, c.h, true);
        host.Clear(0, 0, 0, 0);
        EXPECT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
        ffglex::SetRenderTargetFailureForTesting(c.w, c.h, false);
        EXPECT_FALSE(fx.Inspect().debrisFrame) << c.what;
        EXPECT_FALSE(fx.Inspect().debrisStateExists) << c.what;
        EXPECT_EQ(fx.Inspect().debrisFrames, 0);
        // The main pass drew straight into the host framebuffer.
        const auto px = host.Pixel(28, 18);
        EXPECT_NEAR(px[0], 28.0f / kW, 0.5f / 255) << c.what;
        EXPECT_FLOAT_EQ(px[3], 1.0f) << c.what;
        // Tried again on the next frame.
        EXPECT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
        EXPECT_TRUE(fx.Inspect().debrisFrame) << c.what;
        EXPECT_TRUE(fx.Inspect().debrisStateExists);
        host.DeInit(fx);
    }
}

TEST_F(DebrisEngine, CleanUpReleasesDebrisAndTheNextFrameStartsWithFreeSlots) {
    Host host(kW, kH);
    DebrisProbe fx(PictureConfig());
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    fx.SetParam("Material", 3.0f);
    fx.SetParam("Debris", 1.0f);
    double t = 1.0;
    for (int f = 0; f < 20; ++f) {
        SquareInput(host, 4 + f);
        ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
    }
    int live = 0;
    const debristest::State st = fx.ReadState();
    for (int i = 0; i < qel::engine::kDebrisPieces; ++i)
        live += st.Get(i).life > 0.0f ? 1 : 0;
    EXPECT_GT(live, 0);

    ASSERT_EQ(host.DeInit(fx), FF_SUCCESS);
    EXPECT_EQ(enginetest::Target(fx, "effect result").size, (Size{0, 0}));
    EXPECT_FALSE(fx.Inspect().debrisStateExists);
    ASSERT_EQ(host.Init(fx), FF_SUCCESS);
    SquareInput(host, 30); // still: nothing new is torn off
    const int created = fx.Inspect().targetCreations;
    ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
    EXPECT_TRUE(fx.Inspect().debrisFrame);
    EXPECT_GE(fx.Inspect().targetCreations - created, 11);
    const debristest::State fresh = fx.ReadState();
    for (int i = 0; i < qel::engine::kDebrisPieces; ++i)
        EXPECT_EQ(fresh.Get(i).life, 0.0f) << i;
    const std::vector<float> atlas =
        gltest::ReadTexture(enginetest::Target(fx, "debris atlas").texture, qel::engine::kDebrisAtlasWidth,
                            qel::engine::kDebrisAtlasHeight);
    EXPECT_EQ(*std::max_element(atlas.begin(), atlas.end()), 0.0f) << "the atlas starts cleared";
    host.DeInit(fx);
}

namespace {

class HalostrandsDebris : public VYRA_Halostrands {
public:
    using FXBase::AutoMaterial;
    using FXBase::Inspect;
    void SetParam(const std::string& name, float value) { enginetest::SetParam(*this, name, value); }
};

} // namespace

TEST_F(DebrisEngine, HalostrandsAutoMaterialIsSparks) {
    gltest::Target out = gltest::CreateTarget(kW, kH, GL_RGBA8);
    std::vector<float> px(size_t(kW) * kH * 4, 1.0f);
    GLuint tex = gltest::CreateTexture(kW, kH, GL_RGBA8, px.data());
    FFGLTextureStruct input{kW, kH, kW, kH, tex};
    FFGLViewportStruct viewport{0, 0, kW, kH};
    HalostrandsDebris fx;
    EXPECT_EQ(fx.AutoMaterial(), 7);
    glBindFramebuffer(GL_FRAMEBUFFER, out.fbo);
    glViewport(0, 0, kW, kH);
    ASSERT_EQ(fx.InitGL(&viewport), FF_SUCCESS);
    fx.SetParam("Material", 1.0f); // "Auto"
    fx.SetTime(1.0);
    FFGLTextureStruct* inputs[1] = {&input};
    ProcessOpenGLStruct frame{1u, inputs, GLuint(out.fbo)};
    EXPECT_EQ(fx.ProcessOpenGL(&frame), FF_SUCCESS);
    EXPECT_TRUE(fx.Inspect().debrisFrame);
    EXPECT_STREQ(qel::engine::DebrisMaterialRow(fx.Inspect().debrisRow).name, "Sparks");
    fx.DeInitGL();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteTextures(1, &tex);
    gltest::DeleteTarget(out);
}

// The host's Ground and Inertia reach the simulation, a new seed every debris
// frame lets every free slot try again, and the atlas captures a newborn
// piece's tile on the frame it is born. Inertia 0 launches nothing out of the
// picture plane; Ground 0 lets pieces fall through the floor.
TEST_F(DebrisEngine, HostSettingsSeedAndAtlasReachTheNewbornPieces) {
    struct Case {
        float ground, inertia;
    };
    for (const Case c : {Case{1.0f, 1.0f}, Case{0.0f, 0.0f}}) {
        SCOPED_TRACE("Ground " + std::to_string(c.ground) + ", Inertia " + std::to_string(c.inertia));
        Host host(kW, kH);
        DebrisProbe fx(PictureConfig());
        ASSERT_EQ(host.Init(fx), FF_SUCCESS);
        fx.SetParam("Material", 3.0f); // "Solid"
        fx.SetParam("Debris", 0.35f);  // a free slot is seeded with chance 0.21 per frame
        fx.SetParam("Ground", c.ground);
        fx.SetParam("Inertia", c.inertia);

        double t = 1.0;
        std::vector<bool> everBorn(qel::engine::kDebrisPieces, false);
        int born = 0, deep = 0, tilesMissing = 0;
        for (int f = 0; f < 24; ++f) {
            SquareInput(host, 4 + f);
            ASSERT_EQ(host.Frame(fx, t += 1.0 / 60), FF_SUCCESS);
            const debristest::State st = fx.ReadState();
            const std::vector<float> atlas =
                gltest::ReadTexture(enginetest::Target(fx, "debris atlas").texture,
                                    qel::engine::kDebrisAtlasWidth, qel::engine::kDebrisAtlasHeight);
            for (int i = 0; i < qel::engine::kDebrisPieces; ++i) {
                const debristest::Piece p = st.Get(i);
                if (p.spawned != 1.0f)
                    continue;
                ++born;
                everBorn[size_t(i)] = true;
                deep += std::fabs(p.vz) > 0.01f ? 1 : 0;
                if (c.inertia == 0.0f) {
                    EXPECT_EQ(p.vz, 0.0f) << "piece " << i;
                }
                // The tile centre holds the picture at the birth point, where
                // the effect was nearly opaque.
                const int tw = qel::engine::kDebrisAtlasWidth / 12, th = qel::engine::kDebrisAtlasHeight / 8;
                const int ax = (i % 12) * tw + tw / 2, ay = (i / 12) * th + th / 2;
                tilesMissing += atlas[(size_t(ay) * qel::engine::kDebrisAtlasWidth + ax) * 4 + 3] < 0.5f ? 1 : 0;
            }
        }
        EXPECT_EQ(tilesMissing, 0) << "newborn pieces without their tile, of " << born;
        if (c.inertia > 0.0f) {
            EXPECT_GT(deep, born / 2) << "pieces launched in depth";
        }
        // At 0.21 per frame and slot a seed that never changed would let only
        // the same fifth of the pool ever be born.
        const int slots = int(std::count(everBorn.begin(), everBorn.end(), true));
        EXPECT_GT(slots, qel::engine::kDebrisPieces / 2) << "distinct slots born in 24 frames";

        // The square stops: pieces fall onto the floor, or through it without Ground.
        SquareInput(host, 44);
        int below = 0;
        for (int f = 0; f < 12; ++f) {
            ASSERT_EQ(host.Frame(fx, t += 1.0 / 15), FF_SUCCESS);
            const debristest::State st = fx.ReadState();
            for (int i = 0; i < qel::engine::kDebrisPieces; ++i) {
                const debristest::Piece p = st.Get(i);
                if (p.life > 0.0f && p.y < 0.03f + 0.5f * p.size - 1e-4f)
                    ++below;
            }
        }
        if (c.ground > 0.0f) {
            EXPECT_EQ(below, 0) << "pieces below the floor";
        } else {
            EXPECT_GT(below, 0) << "no piece fell through the missing floor";
        }
        host.DeInit(fx);
    }
}
