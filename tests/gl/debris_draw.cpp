// The debris atlas and drawing programs on hand-made piece states: layering
// in front of and behind the effect, shadows of live pieces only, valid
// premultiplied output for every material, blinking and quantised blocks,
// and atlas tiles captured at birth.
#include "debris_fixture.h"

#include "Clocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

using namespace debristest;

namespace {

class DebrisDraw : public GlTest {};

constexpr int kW = 64, kH = 36;
constexpr float kAspect = float(kW) / kH;

using Fn = std::function<std::array<float, 4>(float, float)>;

// The engine's debris pass drawing hand-made piece states, atlas and effect
// result (written into its own targets) into a kW x kH framebuffer.
class DrawRig {
public:
    DrawRig() {
        EXPECT_TRUE(quad_.Initialise());
        EXPECT_TRUE(qel::engine::CompileEngineProgram(pass_.drawProgram, qel::text::debris_draw_frag_glsl));
        EXPECT_TRUE(pass_.Ensure(factory_, {kW, kH}));
        out_ = gltest::CreateTarget(kW, kH, GL_RGBA32F);
        SetAtlas([](float, float) { return std::array<float, 4>{0.9f, 0.8f, 0.7f, 1.0f}; });
    }
    ~DrawRig() {
        gltest::DeleteTarget(out_);
        pass_.Release();
        quad_.Release();
    }
    void SetFx(const Fn& fn) {
        const GLuint fx = pass_.EffectResult().GetTexture();
        Upload(fx, kW, kH, FieldValues(kW, kH, fn));
        fxPixels_ = gltest::ReadTexture(fx, kW, kH);
    }
    void SetAtlas(const Fn& fn) {
        Upload(pass_.AtlasTexture(), qel::engine::kDebrisAtlasWidth, qel::engine::kDebrisAtlasHeight,
               FieldValues(qel::engine::kDebrisAtlasWidth, qel::engine::kDebrisAtlasHeight, fn));
    }
    const std::vector<float>& Fx() const { return fxPixels_; }

    int row = SandDust;
    float ptime = 1.0f;
    float lastDt = 1.0f / 60;

    std::vector<float> Draw(const State& st) {
        for (int k = 0; k < 4; ++k)
            Upload(pass_.StateTexture(k), kDebrisPieces, 1, st.s[k]);
        qel::engine::DebrisInput frame;
        frame.row = row;
        frame.step = lastDt;
        frame.host = {0, 0, kW, kH};
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(out_.fbo));
        pass_.DrawPieces(quad_, frame, ptime);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return gltest::ReadTarget(out_);
    }

private:
  ffglex::ScreenQuad quad_;
  qel::engine::TargetFactory factory_;
  qel::engine::DebrisPass pass_;
  gltest::Target out_;
  std::vector<float> fxPixels_;
};

std::array<float, 4> At(const std::vector<float>& img, int x, int y) {
    const float* p = &img[(size_t(y) * kW + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Opaque colour on the left half, transparent on the right.
Fn HalfOpaque() {
    return [](float u, float) {
        return u < 0.5f ? std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f} : std::array<float, 4>{0, 0, 0, 0};
    };
}

Piece LivePiece(float x, float y, float z) {
    Piece p;
    p.x = x; p.y = y; p.z = z;
    p.life = 1.0f; p.grav = 4.9f; p.size = 0.08f; p.sd = 10.0f; p.lifeS = 1.0f;
    return p;
}

} // namespace

TEST_F(DebrisDraw, PiecesNearTheCameraCoverTheEffectOthersShowOnlyWhereItIsClear) {
    DrawRig rig;
    rig.SetFx(HalfOpaque());
    struct Case { const char* what; float x, z; bool visible; };
    const Case cases[] = {
        {"in front of the opaque half", 0.25f, -0.5f, true},
        {"behind the opaque half", 0.25f, 0.0f, false},
        {"just behind the front threshold", 0.25f, -0.04f, false},
        {"behind the clear half", 0.75f, 0.0f, true},
    };
    for (const Case& c : cases) {
        State st;
        const Piece p = LivePiece(c.x, 0.5f, c.z);
        st.Set(40, p);
        const std::vector<float> img = rig.Draw(st);
        // The projected centre of the piece.
        const float persp = 2.0f / std::max(2.0f + c.z, 0.35f);
        const int px = int((0.5f + (c.x - 0.5f) * persp) * kW), py = kH / 2;
        const auto o = At(img, px, py), f = At(rig.Fx(), px, py);
        const bool same = o == f;
        EXPECT_EQ(!same, c.visible) << c.what << ": " << o[0] << "," << o[1] << "," << o[2] << "," << o[3];
        // Away from the piece the picture is unchanged.
        EXPECT_EQ(At(img, c.x < 0.5f ? 60 : 2, 30), At(rig.Fx(), c.x < 0.5f ? 60 : 2, 30)) << c.what;
    }
}

TEST_F(DebrisDraw, OnlyLivePiecesAreDrawnAndCastAFloorShadow) {
    DrawRig rig;
    rig.SetFx([](float, float) { return std::array<float, 4>{0, 0, 0, 0}; });
    for (float life : {1.0f, 0.0f}) {
        State st;
        Piece p = LivePiece(0.5f, 0.03f + 0.04f, 0.0f);
        p.life = life;
        st.Set(3, p);
        // A live piece high above the floor casts no shadow either.
        st.Set(4, LivePiece(0.2f, 0.8f, 0.0f));
        const std::vector<float> img = rig.Draw(st);
        float shadow = 0.0f, far = 0.0f;
        for (int x = 0; x < kW; ++x) {
            shadow = std::max(shadow, At(img, x, 1)[3]); // uv.y = 0.04: the floor band
            if (x < 10 || x > 54)
                far = std::max(far, At(img, x, 1)[3]);
        }
        if (life > 0) {
            EXPECT_GT(shadow, 0.05f);
            EXPECT_GT(At(img, 32, 2)[3], 0.5f) << "the piece itself";
        } else {
            EXPECT_EQ(shadow, 0.0f) << "a dead piece casts no shadow";
            EXPECT_EQ(At(img, 32, 2)[3], 0.0f) << "and is not drawn";
        }
        EXPECT_LT(far, 1e-6f) << "life " << life; // the shadow fades with distance
    }
}

TEST_F(DebrisDraw, EveryMaterialGivesValidPremultipliedColour) {
    DrawRig rig;
    rig.SetFx([](float u, float v) {
        const float a = 0.5f + 0.5f * std::sin(9.0f * u) * std::cos(7.0f * v);
        return std::array<float, 4>{0.9f * a * u, 0.8f * a * v, 0.7f * a, a};
    });
    rig.SetAtlas([](float u, float v) { return std::array<float, 4>{u, v, 1.0f - u, 1.0f}; });
    // A crowd of pieces of every age, depth, speed and angle.
    State st;
    for (int i = 0; i < kDebrisPieces; ++i) {
        Piece p;
        p.x = 0.05f + 0.9f * std::fmod(i * 0.618f, 1.0f);
        p.y = 0.02f + 0.9f * std::fmod(i * 0.382f + 0.1f, 1.0f);
        p.vx = std::sin(float(i)) * 1.5f;
        p.vy = std::cos(float(i) * 1.3f) * 1.5f;
        p.life = std::fmod(i * 0.137f, 1.0f);
        p.grav = 2.0f; p.ang = float(i); p.spin = 1.0f;
        p.size = 0.02f + 0.05f * std::fmod(i * 0.29f, 1.0f);
        p.sd = std::fmod(i * 7.1f, 97.0f); p.lifeS = 1.0f;
        p.z = -1.0f + 3.0f * std::fmod(i * 0.71f, 1.0f); p.tilt = float(i) * 0.4f;
        st.Set(i, p);
    }
    for (int row = 0; row < qel::engine::kDebrisMaterialCount; ++row) {
        rig.row = row;
        const std::vector<float> img = rig.Draw(st);
        int changed = 0;
        for (size_t k = 0; k < img.size(); k += 4) {
            const float a = img[k + 3];
            ASSERT_GE(a, 0.0f);
            ASSERT_LE(a, 1.0f);
            for (int c = 0; c < 3; ++c) {
                ASSERT_GE(img[k + c], 0.0f) << DebrisMaterialRow(row).name;
                ASSERT_LE(img[k + c], a) << DebrisMaterialRow(row).name;
            }
            changed += std::fabs(img[k + 3] - rig.Fx()[k + 3]) > 1e-3f || std::fabs(img[k] - rig.Fx()[k]) > 1e-3f;
        }
        EXPECT_GT(changed, 20) << DebrisMaterialRow(row).name << " draws its pieces";
    }
}

TEST_F(DebrisDraw, DigitalBlocksBlinkInFifteenthOfASecondSlots) {
    DrawRig rig;
    rig.row = Digital;
    rig.SetFx([](float, float) { return std::array<float, 4>{0, 0, 0, 0}; });
    // Twelve pieces from across the pool, apart on two rows.
    State st;
    std::vector<std::pair<int, int>> where; // pixel of each piece
    for (int k = 0; k < 12; ++k) {
        const float x = (k % 6 + 0.5f) / 6.0f, y = k < 6 ? 0.3f : 0.7f;
        st.Set(8 * k + 3, LivePiece(x, y, 0.0f));
        where.push_back({int(x * kW), int(y * kH)});
    }
    // The debris clock as it stands in the first minute, after 20 minutes,
    // and after 10 h and 24 h of 60 fps debris frames (it wraps at 4096 s);
    // the last run crosses the wrap.
    for (double start : {0.0, 1300.0, std::fmod(36000.0, qel::engine::kDebrisClockWrap),
                         std::fmod(86400.0, qel::engine::kDebrisClockWrap), 4096.0 - 4.0}) {
        SCOPED_TRACE("clock " + std::to_string(start));
        const int slots = 90;
        std::vector<int> hidden(where.size(), 0);
        for (int s = 0; s < slots; ++s) {
            // The middle of slot s, as the engine's clock reaches it.
            const double t = qel::engine::AdvanceDebrisClock(start, float((s + 0.5) / 15.0));
            rig.ptime = float(t);
            const std::vector<float> img = rig.Draw(st);
            for (size_t k = 0; k < where.size(); ++k) {
                float a = 0.0f;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        a = std::max(a, At(img, where[k].first + dx, where[k].second + dy)[3]);
                hidden[k] += a == 0.0f;
            }
        }
        int never = 0, always = 0, total = 0;
        for (size_t k = 0; k < where.size(); ++k) {
            never += hidden[k] == slots;
            always += hidden[k] == 0;
            total += hidden[k];
            // Each piece blinks: hidden in some slots, drawn in most.
            EXPECT_GT(hidden[k], 0) << "piece " << 8 * k + 3;
            EXPECT_LT(hidden[k], slots / 2) << "piece " << 8 * k + 3;
        }
        // 0.18 of the slots over all pieces (about 3 sd either side).
        EXPECT_NEAR(double(total) / (slots * where.size()), 0.18, 0.04);
        std::printf("debris clock %.0f s: of 12 pieces %d never drawn, %d never blinking, hidden in %.3f of the slots\n",
                    start, never, always, double(total) / (slots * where.size()));
    }
}

TEST_F(DebrisDraw, QuantisedBlocksJumpOnAGridOfTheirSize) {
    DrawRig rig;
    rig.row = Digital;
    rig.SetFx([](float, float) { return std::array<float, 4>{0, 0, 0, 0}; });
    // A slot in which piece 0 is shown.
    for (int k = 0; k < 30; ++k) {
        rig.ptime = (k + 0.5f) / 15.0f;
        State st;
        st.Set(0, LivePiece(0.5f, 0.5f, 0.0f));
        if (At(rig.Draw(st), kW / 2, kH / 2)[3] > 0.0f)
            break;
    }
    // Grid of the piece's size (0.08 heights): centres in one cell draw the same.
    const float q = 0.08f * (1.0f + 0.0f);
    const float cellX = (std::floor(0.5f * kAspect / q) + 0.5f) * q / kAspect;
    const float cellY = (std::floor(0.5f / q) + 0.5f) * q;
    State a, b, c, d;
    a.Set(0, LivePiece(cellX - 0.3f * q / kAspect, cellY + 0.3f * q, 0.0f));
    b.Set(0, LivePiece(cellX + 0.3f * q / kAspect, cellY - 0.3f * q, 0.0f));
    c.Set(0, LivePiece(cellX + 1.0f * q / kAspect, cellY, 0.0f)); // the next cell
    // A fast block: no motion blur, neither in its shape nor in its coverage.
    Piece fast = LivePiece(cellX - 0.3f * q / kAspect, cellY + 0.3f * q, 0.0f);
    fast.vx = 2.0f;
    fast.vy = -1.5f;
    d.Set(0, fast);
    const std::vector<float> ia = rig.Draw(a), ib = rig.Draw(b), ic = rig.Draw(c), id = rig.Draw(d);
    EXPECT_EQ(ia, ib);
    EXPECT_NE(ia, ic);
    EXPECT_EQ(ia, id);
}

TEST_F(DebrisDraw, AtlasCapturesTheBirthPointOfNewPiecesAndKeepsOtherTiles) {
    const GLuint program =
        gltest::CompileProgram(qel::text::engine_quad_vert_glsl, qel::text::debris_atlas_frag_glsl);
    const int aw = qel::engine::kDebrisAtlasWidth, ah = qel::engine::kDebrisAtlasHeight;
    auto fxFn = [](float u, float v) { return std::array<float, 4>{u, v, 0.5f, 1.0f}; };
    const GLuint fx = FieldTexture(kW, kH, GL_RGBA8, fxFn);
    const GLuint prev = FieldTexture(aw, ah, GL_RGBA8, [](float, float) {
        return std::array<float, 4>{0.2f, 0.4f, 0.6f, 0.8f};
    });
    State st;
    Piece born = LivePiece(0.5f, 0.5f, 0.0f);
    born.spawned = 1.0f;
    born.size = 0.1f;
    st.Set(13, born);                          // tile column 1, row 1
    st.Set(14, LivePiece(0.3f, 0.3f, 0.0f));   // alive, born earlier
    const GLuint s0 = StateTexture(st.s[0]), s2 = StateTexture(st.s[2]);
    gltest::Target out = gltest::CreateTarget(aw, ah, GL_RGBA8);
    glUseProgram(program);
    const GLuint units[4] = {fx, prev, s0, s2};
    const char* names[4] = {"fxTex", "prevAtlas", "s0Tex", "s2Tex"};
    for (int u = 0; u < 4; ++u) {
        Bind(GLuint(u), units[u]);
        SetI(program, names[u], u);
    }
    SetF(program, "aspect", kAspect);
    gltest::DrawQuad(program, out, false);
    UnbindUnits(4);
    const std::vector<float> atlas = gltest::ReadTarget(out);
    auto texel = [&](int x, int y) {
        const float* p = &atlas[(size_t(y) * aw + x) * 4];
        return std::array<float, 4>{p[0], p[1], p[2], p[3]};
    };
    // Tile 13 spans texels 32 ... 63 in both directions: the square of side
    // 2 x size around (0.5, 0.5), corrected for the aspect across.
    for (auto [tx, ty] : {std::pair{0, 0}, {16, 16}, {31, 31}, {5, 27}}) {
        const float lx = (tx + 0.5f) / 32.0f * 2 - 1, ly = (ty + 0.5f) / 32.0f * 2 - 1;
        const float u = 0.5f + lx * 0.1f / kAspect, v = 0.5f + ly * 0.1f;
        const auto t = texel(32 + tx, 32 + ty);
        EXPECT_NEAR(t[0], u, 1.5f / kW + 1.0f / 255) << tx << "," << ty;
        EXPECT_NEAR(t[1], v, 1.5f / kH + 1.0f / 255) << tx << "," << ty;
        EXPECT_NEAR(t[3], 1.0f, 1.0f / 255);
    }
    // Every other tile is copied from the previous atlas exactly.
    const std::vector<float> before = gltest::ReadTexture(prev, aw, ah);
    for (auto [x, y] : {std::pair{64 + 5, 32 + 5}, {0, 0}, {383, 255}, {31, 32}})
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(texel(x, y)[c], before[(size_t(y) * aw + x) * 4 + c]) << x << "," << y;
    for (GLuint t : {fx, prev, s0, s2})
        glDeleteTextures(1, &t);
    gltest::DeleteTarget(out);
    glDeleteProgram(program);
}

namespace {

// Straight colour and alpha of a pixel.
std::array<float, 4> Straight(const std::array<float, 4>& p) {
    return p[3] > 0 ? std::array<float, 4>{p[0] / p[3], p[1] / p[3], p[2] / p[3], p[3]} : p;
}

float SmoothF(float a, float b, float x) {
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

} // namespace

// A spark (what Auto picks for the Halostrands effect) is a streak whose tail
// lies behind its head, opposite to its motion, whichever way it flies.
TEST_F(DebrisDraw, SparkTailTrailsBehindItsMotion) {
    DrawRig rig;
    rig.row = Sparks;
    rig.SetFx([](float, float) { return std::array<float, 4>{0, 0, 0, 0}; });
    for (float dir : {1.0f, -1.0f}) {
        State st;
        Piece p = LivePiece(32.5f / kW, 18.5f / kH, 0.0f);
        p.size = 0.04f;
        p.vx = 0.4f * dir; // uv per second
        p.life = 0.8f;
        st.Set(0, p);
        const std::vector<float> img = rig.Draw(st);
        float behind = 0.0f, ahead = 0.0f;
        for (int x = 0; x < kW; ++x) {
            const float a = At(img, x, 18)[3];
            if ((x - 32) * dir < -1)
                behind += a;
            else if ((x - 32) * dir > 1)
                ahead += a;
        }
        EXPECT_GT(behind, 0.5f) << "direction " << dir;
        EXPECT_GT(behind, 4.0f * ahead) << "direction " << dir << ": ahead " << ahead;
    }
}

// Near the end of its life a piece melts into a soft blob: at its centre the
// coverage is mix(1, 0.85 + 0.35 x 0.85, endB) x (1 - 0.85 endB) x the life
// fade, with endB = 1 - smoothstep(0, 0.5, life).
TEST_F(DebrisDraw, PiecesMeltIntoABlobAtTheEndOfTheirLife) {
    DrawRig rig;
    rig.row = Fragment; // an opaque chip: no flutter, no growth
    rig.SetFx([](float, float) { return std::array<float, 4>{0, 0, 0, 0}; });
    for (float life : {0.9f, 0.4f, 0.2f, 0.08f}) {
        State st;
        Piece p = LivePiece(32.5f / kW, 18.5f / kH, 0.0f); // centred on a pixel
        p.life = life;
        st.Set(0, p);
        const std::vector<float> img = rig.Draw(st);
        const float endB = 1.0f - SmoothF(0.0f, 0.5f, life);
        const float blob = 0.85f;
        const float melt = (1.0f + (std::min(1.0f, blob) + 0.35f * blob - 1.0f) * endB) * (1.0f - 0.85f * endB);
        EXPECT_NEAR(At(img, 32, 18)[3], melt * SmoothF(0.0f, 0.3f, life), 2e-3f) << "life " << life;
    }
}

// Flat pieces are lit: the albedo times 0.34 + 0.8 x |n . Lk| (0.62 on the
// back side), with n the normal of the tilted piece; no light from around it
// here (transparent effect picture), times the piece's own brightness.
TEST_F(DebrisDraw, FlatPiecesAreLitByTheirTilt) {
    DrawRig rig;
    rig.row = Fragment;
    rig.SetFx([](float, float) { return std::array<float, 4>{0, 0, 0, 0}; });
    // The rig's atlas colour as its 8-bit texture holds it.
    const float alb[3] = {std::round(0.9f * 255) / 255, std::round(0.8f * 255) / 255, std::round(0.7f * 255) / 255};
    const float Lk[3] = {-0.4472f, 0.6202f, 0.6202f};
    for (float tilt : {0.0f, 0.7f, 1.2f, 2.6f}) {
        State st;
        Piece p = LivePiece(32.5f / kW, 18.5f / kH, 0.0f);
        p.tilt = tilt;
        p.ang = 0.4f;
        st.Set(0, p);
        const auto got = Straight(At(rig.Draw(st), 32, 18));
        const float n[3] = {std::cos(p.ang) * std::sin(tilt), std::sin(p.ang) * std::sin(tilt), std::cos(tilt)};
        const float dif = std::fabs(n[0] * Lk[0] + n[1] * Lk[1] + n[2] * Lk[2]);
        const float back = std::cos(tilt) < 0.0f ? 0.62f : 1.0f;
        const float own = 0.72f + 0.56f * (3.17f * p.sd - std::floor(3.17f * p.sd));
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[c], std::min(alb[c] * (0.34f + 0.8f * dif) * back, 1.0f) * own, 4e-3f)
                << "tilt " << tilt << ", channel " << c;
    }
}
