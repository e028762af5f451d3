// The Halostrands look, rendered by the real plugin library in the headless
// host (llvmpipe) from a small person picture. The host framebuffer holds
// 32-bit floats so a NaN or an invalid premultiplied colour would show; the
// host also checks that every plugMain call leaves its GL state untouched.
//
// Golden images: tests/fixtures/plugin_golden_*.png hold approved renders as
// premultiplied RGBA8 (stored as they are, not un-premultiplied).
// tests/fixtures/plugin_update_goldens.sh rewrites them from the current
// build; on a mismatch the actual and diff images go to
// <build>/tests/plugin_look_failures/.
#include "plugin_look_fixture.h"

namespace {

using namespace looktest;

// ---- behaviour --------------------------------------------------------------------

TEST_F(PluginLook, NoPersonLeavesOnlyTheBackground) {
    struct Case {
        const char* input;
        float maskSource; // 0 "Alpha (QelAlpha)", 1 "Luma Key"
        float background; // 0 "Transparent", 1 "Black", 2 "Source Dim"
        float expected[4];
    };
    // The dark opaque picture lies below the luma key, so it holds no person.
    const float dim = 1.0f - 0.35f;
    const Case cases[] = {
        {"empty", 0, 0, {0, 0, 0, 0}},
        {"empty", 0, 1, {0, 0, 0, 1}},
        {"empty", 0, 2, {0, 0, 0, 0}},
        {"dark", 1, 0, {0, 0, 0, 0}},
        {"dark", 1, 1, {0, 0, 0, 1}},
        {"dark", 1, 2, {20 / 255.0f * dim, 15 / 255.0f * dim, 13 / 255.0f * dim, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " background " + std::to_string(int(c.background)));
        Look look;
        look.params = {{"Mask_Source", c.maskSource}, {"Background", c.background}, {"Flash", 0.0f}};
        const ImageF f = Render(c.input, look);
        ASSERT_EQ(f.width, kW);
        int off = 0;
        for (size_t i = 0; i < f.rgba.size(); i += 4)
            for (int ch = 0; ch < 4; ++ch) off += std::fabs(f.rgba[i + ch] - c.expected[ch]) > 1.5f / 255 ? 1 : 0;
        EXPECT_EQ(off, 0);
    }
}

TEST_F(PluginLook, FullFrameShowsTheSourceAndItsFlashEverywhere) {
    const Image ramp = GreyRamp();
    // Flash 0: the source itself. Flash 1 early in a beat that flashes: the
    // false-colour ramp of the source luma.
    // The whole frame is the person whatever the mask source: the dark left
    // part of the ramp lies below the luma key and still shows.
    Look plain;
    int off = 0;
    for (float maskSource : {1.0f, 0.0f}) {
        plain.params = {{"Scope", 0.0f}, {"Mask_Source", maskSource}, {"Flash", 0.0f}, {"Edge_Smooth", 0.0f}};
        const ImageF f0 = Render("ramp", plain);
        off = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const Rgb s = SourceRgb(ramp, x, y);
                const float* o = Px(f0, x, y);
                off += (std::fabs(o[0] - s.r) > 1.5f / 255 || std::fabs(o[1] - s.g) > 1.5f / 255 ||
                        std::fabs(o[2] - s.b) > 1.5f / 255 || std::fabs(o[3] - 1.0f) > 1e-3f)
                           ? 1
                           : 0;
            }
        EXPECT_EQ(off, 0) << "Full Frame without flash differs from the source, mask source " << maskSource;
    }

    // The first beats of a new instance's first bar: beat k covers bar phase
    // k/4 ... (k+1)/4. Find one whose hash lets Flash 1 fire (half of them do).
    int flashingBeat = -1;
    for (int k = 0; k < 4 && flashingBeat < 0; ++k)
        if (Hash11(k * 1.7f + 0.3f) < 0.5f - 1e-4f) flashingBeat = k;
    ASSERT_GE(flashingBeat, 0);
    // A new instance counts bars from 0 again.
    std::string error;
    host_->Deinstantiate();
    ASSERT_TRUE(host_->Instantiate({0, 0, kW, kH}, error)) << error;
    Look flash = plain;
    flash.params["Flash"] = 1.0f;
    flash.barPhase = (flashingBeat + 0.1f) / 4.0f; // 0.1 into the beat: full strength
    const ImageF f1 = Render("ramp", flash);
    const bool thermal = Hash11(flashingBeat * 3.1f) < 0.5f;
    off = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgb s = SourceRgb(ramp, x, y);
            const float L = 0.299f * s.r + 0.587f * s.g + 0.114f * s.b;
            const Rgb e = thermal ? Thermal(L) : Duotone(L);
            const float* o = Px(f1, x, y);
            off += (std::fabs(o[0] - e.r) > 3.0f / 255 || std::fabs(o[1] - e.g) > 3.0f / 255 ||
                    std::fabs(o[2] - e.b) > 3.0f / 255 || std::fabs(o[3] - 1.0f) > 1e-3f)
                       ? 1
                       : 0;
        }
    EXPECT_EQ(off, 0) << (thermal ? "thermal" : "duotone") << " flash of beat " << flashingBeat;
}

TEST_F(PluginLook, MixZeroGivesTheSourceAndMixOneOverBlackIsOpaque) {
    const Image person = PersonPicture();
    Look look;
    look.params = {{"Mix", 0.0f}, {"Background", 1.0f}};
    const ImageF f0 = Render("person", look);
    int off = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t* s = Px(person, x, y);
            const float* o = Px(f0, x, y);
            for (int c = 0; c < 4; ++c) off += std::fabs(o[c] - s[c] / 255.0f) > 1.5f / 255 ? 1 : 0;
        }
    EXPECT_EQ(off, 0) << "Mix 0 differs from the source";

    look.params["Mix"] = 1.0f;
    const ImageF f1 = Render("person", look);
    int translucent = 0;
    for (size_t i = 3; i < f1.rgba.size(); i += 4) translucent += f1.rgba[i] < 1.0f - 1e-4f ? 1 : 0;
    EXPECT_EQ(translucent, 0);
}

TEST_F(PluginLook, LinesSurroundThePersonWithinReachAndNoneInside) {
    const Image person = PersonPicture();
    const std::vector<float> dist = PersonDistance(); // pixels; P units are pixels / 180
    for (float reach : {1.0f, 0.3f}) {
        SCOPED_TRACE(reach);
        Look look;
        look.params = {{"Flash", 0.0f}, {"Reach", reach}};
        const ImageF f = Render("person", look);
        int insideOff = 0, ring = 0, ringLit = 0, ringDark = 0, beyond = 0, beyondLit = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float d = dist[size_t(y) * kW + x];
                const float* o = Px(f, x, y);
                if (PersonAt(x, y)) {
                    if (d < 3.0f) continue; // the smoothed edge
                    const uint8_t* s = Px(person, x, y);
                    for (int c = 0; c < 4; ++c) insideOff += std::fabs(o[c] - s[c] / 255.0f) > 1.5f / 255 ? 1 : 0;
                    continue;
                }
                const float dP = d / kH;
                if (dP > 0.03f && dP < 0.2f) {
                    ++ring;
                    ringLit += o[3] > 0.5f ? 1 : 0;
                    ringDark += o[3] < 0.1f ? 1 : 0;
                }
                // Lines fade out between 0.6 and 0.75 of Reach; allow two state texels.
                if (dP > reach * 0.75f + 4.0f / kH) {
                    ++beyond;
                    beyondLit += o[3] > 1.0f / 255 ? 1 : 0;
                }
            }
        EXPECT_EQ(insideOff, 0) << "the person is not shown unchanged";
        ASSERT_GT(ring, 1000);
        // Distinct lines: a good share lit, a good share dark between them.
        EXPECT_GT(ringLit, ring / 10) << ringLit << " of " << ring;
        EXPECT_GT(ringDark, ring / 10) << ringDark << " of " << ring;
        if (reach < 0.5f) {
            ASSERT_GT(beyond, 1000);
            EXPECT_EQ(beyondLit, 0);
        }
    }
}

// Inside the person there is no line, halo or rim: a translucent person
// shows only itself, with the mask times its alpha as coverage.
TEST_F(PluginLook, TranslucentPersonShowsNoLinesThroughIt) {
    const Image ghost = GhostPicture();
    const std::vector<float> dist = PersonDistance();
    Look look;
    look.params = {{"Flash", 0.0f}, {"Lines", 80.0f}, {"Glow", 1.0f}, {"Edge_Smooth", 0.0f}};
    const ImageF f = Render("ghost", look);
    int checked = 0, off = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (!PersonAt(x, y) || dist[size_t(y) * kW + x] < 3.0f) continue;
            ++checked;
            const uint8_t* s = Px(ghost, x, y);
            const float a = s[3] / 255.0f, cover = a * a; // mask (the alpha) times alpha
            const float* o = Px(f, x, y);
            for (int c = 0; c < 3; ++c) off += std::fabs(o[c] - s[c] / 255.0f / a * cover) > 2.0f / 255 ? 1 : 0;
            off += std::fabs(o[3] - cover) > 1.5f / 255 ? 1 : 0;
        }
    EXPECT_GT(checked, 3000);
    EXPECT_EQ(off, 0);
}

TEST_F(PluginLook, LinesStandStillWithoutFlow) {
    // Without wobble and gaps the only motion is the outward travel.
    auto alphaDiff = [](const ImageF& a, const ImageF& b) {
        double sum = 0.0;
        float worst = 0.0f;
        for (size_t i = 3; i < a.rgba.size(); i += 4) {
            const float d = std::fabs(a.rgba[i] - b.rgba[i]);
            sum += d;
            worst = std::max(worst, d);
        }
        return std::make_pair(sum / (a.rgba.size() / 4), worst);
    };
    Look look;
    look.params = {{"Flash", 0.0f}, {"Wobble", 0.0f}, {"Gaps", 0.0f}, {"Flow", 0.0f}};
    look.time = 1.0;
    const ImageF a = Render("person", look);
    look.time = 3.7;
    const ImageF b = Render("person", look);
    const auto still = alphaDiff(a, b);
    EXPECT_LE(still.second, 1.0f / 255) << "lines moved with Flow 0";

    look.params["Flow"] = 2.0f;
    look.time = 1.0;
    const ImageF c = Render("person", look);
    look.time = 3.7;
    const ImageF d = Render("person", look);
    EXPECT_GT(alphaDiff(c, d).first, 0.02) << "lines do not travel with Flow 2";
}

// Two wraps must not redraw the picture: with Flow 2 the travel offset wraps
// back by 64 contours at t = 128 s (the contours keep their gaps, bundles,
// colours and brightness), and the programs' time wraps every hour (the
// travel offset and the wiggle noises run on across it, also after ten
// hours). The frame across a wrap differs from its predecessor no more than
// ordinary consecutive frames (1/60 s apart) do. The hour cases use the Mono
// palette: the other palettes take their 5-second colour step on the hour,
// which is a change of its own.
TEST_F(PluginLook, WrapsLeaveTheLinePatternAsItIs) {
    auto meanDiff = [](const ImageF& a, const ImageF& b) {
        double sum = 0.0;
        for (size_t i = 0; i < a.rgba.size(); ++i) sum += std::fabs(a.rgba[i] - b.rgba[i]);
        return sum / double(a.rgba.size());
    };
    struct Case {
        const char* what;
        double wrap;
        float flow;
        float palette;
    };
    const Case cases[] = {
        {"travel offset, Flow 2", 256.0 / 2.0, 2.0f, 0.0f},
        {"first hour, default Flow", 3600.0, 0.15f, 4.0f},
        {"tenth hour, Flow -0.7", 10 * 3600.0, -0.7f, 4.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Look look;
        look.params = {{"Flow", c.flow}, {"Flash", 0.0f}, {"Palette", c.palette}};
        const double dt = 1.0 / 60.0;
        std::vector<ImageF> frames;
        for (double t : {c.wrap - 2.5 * dt, c.wrap - 1.5 * dt, c.wrap - 0.5 * dt, c.wrap + 0.5 * dt, c.wrap + 1.5 * dt}) {
            look.time = t;
            frames.push_back(Render("person", look));
        }
        const double across = meanDiff(frames[2], frames[3]);
        double ordinary = 0.0;
        for (size_t i : {0, 1, 3}) ordinary = std::max(ordinary, meanDiff(frames[i], frames[i + 1]));
        std::printf("%s: mean frame difference %.4f across the wrap, at most %.4f otherwise\n", c.what, across,
                    ordinary);
        EXPECT_GT(ordinary, 0.0) << "the lines should move between frames";
        EXPECT_LE(across, 1.5 * ordinary);
    }
}

// Near the body (1 to 4 pixels out) with few, thin, halo-free lines, only the
// rim glow is drawn: "Club" has its own rim colour, every other palette lends
// the rim the colour of the innermost contour (colour key 0 before the first
// 5-second change, brightness 0.85 + 0.3 * hash(0)).
TEST_F(PluginLook, RimTakesEachPalettesColour) {
    const std::vector<float> dist = PersonDistance();
    const float brightness = 0.85f + 0.3f * Hash11(0.0f);
    for (int pal = 0; pal < 5; ++pal) {
        SCOPED_TRACE("palette " + std::to_string(pal));
        const Rgb expected = pal == 0 ? Rgb{1.0f, 0.25f, 0.8f} : Clamp01(Scale(PaletteColour(pal, 0.0f), brightness));
        Look look;
        look.params = {{"Palette", float(pal)}, {"Lines", 6.0f}, {"Width", 0.5f}, {"Glow", 0.0f},
                       {"Wobble", 0.0f},        {"Flow", 0.0f},  {"Rim", 1.0f},   {"Flash", 0.0f},
                       {"Edge_Smooth", 0.0f}};
        look.time = 1.0;
        const ImageF f = Render("person", look);
        int seen = 0, off = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float d = dist[size_t(y) * kW + x];
                if (PersonAt(x, y) || d < 1.0f || d > 4.0f) continue;
                const float* o = Px(f, x, y);
                if (o[3] < 0.2f) continue;
                ++seen;
                const float r = o[0] / o[3], g = o[1] / o[3], b = o[2] / o[3];
                // The hot core adds up to 2 % this far from the first line.
                const float tol = 0.025f;
                off += (std::fabs(r - expected.r) > tol || std::fabs(g - expected.g) > tol ||
                        std::fabs(b - expected.b) > tol)
                           ? 1
                           : 0;
            }
        EXPECT_GT(seen, 200);
        EXPECT_EQ(off, 0) << "expected " << expected.r << " " << expected.g << " " << expected.b;
    }
}

// With "Club" the contours closer than 0.03 to the body take the pink base
// colour (1.0, 0.2, 0.75), brightened up to 1.5 times at their core, over the
// rim colour (1.0, 0.25, 0.8): red stays full, green and blue within those.
TEST_F(PluginLook, ClubLinesNearTheBodyArePink) {
    const std::vector<float> dist = PersonDistance();
    Look look;
    look.params = {{"Lines", 80.0f}, {"Wobble", 0.0f}, {"Flow", 0.0f}, {"Flash", 0.0f}, {"Edge_Smooth", 0.0f}};
    const ImageF f = Render("person", look);
    int seen = 0, off = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float d = dist[size_t(y) * kW + x];
            if (PersonAt(x, y) || d < 1.0f || d > 0.02f * kH) continue;
            const float* o = Px(f, x, y);
            if (o[3] < 0.3f) continue;
            ++seen;
            const float r = o[0] / o[3], g = o[1] / o[3], b = o[2] / o[3];
            const float tol = 0.02f;
            off += (r < 1.0f - tol || g < 0.2f - tol || g > 0.3f + tol || b < 0.75f - tol || b > 1.0f) ? 1 : 0;
        }
    EXPECT_GT(seen, 300);
    EXPECT_EQ(off, 0);
}

// Every lit pixel of a line, away from the body and with no rim, shows its
// contour's palette colour times a brightness between 0.85 * 0.55 (a dim
// contour far out) and 1.15 * 1.5 (a bright contour at its core), clamped.
// "Club" picks from its table by distance band: only the middle colours
// where even the key's jitter keeps the band at 0.11 ... 0.13 P, only the
// outer colours beyond 0.23 P.
float BrightnessMatch(Rgb c, Rgb p) {
    const float cc[3] = {c.r, c.g, c.b}, pp[3] = {p.r, p.g, p.b};
    float B = -1.0f, used = 0.0f;
    for (int i = 0; i < 3; ++i)
        if (pp[i] < 0.995f && cc[i] > used) {
            used = cc[i];
            B = pp[i] / cc[i];
        }
    if (B < 0.0f) B = 1.0f / std::min({cc[0], cc[1], cc[2]}); // all clipped: the least that clips them
    if (B < 0.85f * 0.55f - 0.01f || B > 1.15f * 1.5f + 0.01f) return 1.0f;
    float err = 0.0f;
    for (int i = 0; i < 3; ++i) err = std::max(err, std::fabs(std::min(cc[i] * B, 1.0f) - pp[i]));
    return err;
}

TEST_F(PluginLook, LinesTakeTheirPalettesColours) {
    const std::vector<float> dist = PersonDistance(); // pixels to the nearest person pixel
    const std::vector<Rgb> clubMiddle = {{1.0f, 0.06f, 0.28f}, {0.95f, 0.12f, 0.12f}, {1.0f, 0.3f, 0.5f}};
    const std::vector<Rgb> clubOuter = {
        {0.97f, 0.97f, 0.32f}, {0.75f, 0.95f, 0.25f}, {0.95f, 0.12f, 0.15f}, {1.0f, 0.55f, 0.13f}};
    std::vector<Rgb> clubAll = {{1.0f, 0.23f, 0.55f}, {0.92f, 0.25f, 0.92f}};
    clubAll.insert(clubAll.end(), clubMiddle.begin(), clubMiddle.end());
    clubAll.insert(clubAll.end(), clubOuter.begin(), clubOuter.end());
    // The other palettes' colours over their hash h = 0 ... 1 in steps of 0.001.
    std::vector<Rgb> steps[5];
    for (int i = 0; i <= 1000; ++i) {
        const float h = i / 1000.0f;
        steps[1].push_back(HueRgb(h, 0.9f));
        steps[2].push_back(Mix({1.0f, 0.18f, 0.05f}, {1.0f, 0.85f, 0.2f}, h));
        steps[3].push_back(Mix({0.2f, 0.5f, 1.0f}, {0.75f, 1.0f, 1.0f}, h));
    }
    steps[4] = {{0.95f, 0.95f, 0.95f}};

    for (int pal = 0; pal < 5; ++pal) {
        SCOPED_TRACE("palette " + std::to_string(pal));
        Look look;
        look.params = {{"Palette", float(pal)}, {"Lines", 80.0f}, {"Glow", 1.0f},    {"Density", 1.0f},
                       {"Reach", 1.5f},         {"Rim", 0.0f},    {"Wobble", 0.0f},  {"Flow", 0.0f},
                       {"Gaps", 0.0f},          {"Flash", 0.0f},  {"Edge_Smooth", 0.0f}};
        const ImageF f = Render("person", look);
        int seen = 0, off = 0, middle = 0, outer = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float d = dist[size_t(y) * kW + x];
                const float* o = Px(f, x, y);
                if (PersonAt(x, y) || d < 8.0f || o[3] < 0.2f) continue;
                const Rgb p{o[0] / o[3], o[1] / o[3], o[2] / o[3]};
                const std::vector<Rgb>* allowed = &steps[pal];
                if (pal == 0) {
                    const bool inMiddle = d >= 21.2f && d <= 22.0f, inOuter = d >= 44.0f;
                    middle += inMiddle ? 1 : 0;
                    outer += inOuter ? 1 : 0;
                    allowed = inMiddle ? &clubMiddle : inOuter ? &clubOuter : &clubAll;
                }
                float best = 1.0f;
                for (const Rgb& c : *allowed) best = std::min(best, BrightnessMatch(c, p));
                ++seen;
                if (best > 0.015f && off++ < 5)
                    ADD_FAILURE() << "at " << x << "," << y << " (" << d << " px out): " << p.r << " " << p.g << " "
                                  << p.b;
            }
        EXPECT_GT(seen, 2000);
        EXPECT_EQ(off, 0) << off << " of " << seen << " line pixels";
        if (pal == 0) {
            EXPECT_GT(middle, 40);
            EXPECT_GT(outer, 1000);
        }
    }
}

// ---- golden images --------------------------------------------------------------

Image ToImage8(const ImageF& f) {
    Image im;
    im.width = f.width;
    im.height = f.height;
    im.rgba.resize(f.rgba.size());
    for (size_t i = 0; i < f.rgba.size(); ++i)
        im.rgba[i] = uint8_t(std::lround(std::clamp(f.rgba[i], 0.0f, 1.0f) * 255.0f));
    return im;
}

void CompareWithGolden(const std::string& name, const Image& actual) {
    const std::string golden = std::string(testpaths::kFixturesDir) + "/plugin_golden_" + name + ".png";
    std::string error;
    const char* update = std::getenv("QEL_UPDATE_GOLDENS");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(ffglhost::SavePng(golden, actual, error)) << error;
        std::printf("updated %s\n", golden.c_str());
        return;
    }
    Image expected;
    ASSERT_TRUE(ffglhost::LoadPng(golden, expected, error)) << error << " (run tests/fixtures/plugin_update_goldens.sh)";
    ASSERT_EQ(expected.width, actual.width);
    ASSERT_EQ(expected.height, actual.height);

    // Per pixel: the smallest difference to the golden pixel or one of its
    // eight neighbours, so a line that moved by one pixel (a different
    // rounding in another Mesa build) does not count as a change of look.
    // The plain mean catches a general shift of colour or brightness.
    Image diff = actual;
    int worstShifted = 0;
    double plainSum = 0.0;
    for (int y = 0; y < actual.height; ++y)
        for (int x = 0; x < actual.width; ++x) {
            const uint8_t* a = &actual.rgba[(size_t(y) * actual.width + x) * 4];
            int best = 1 << 30;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int gx = std::clamp(x + dx, 0, actual.width - 1), gy = std::clamp(y + dy, 0, actual.height - 1);
                    const uint8_t* e = &expected.rgba[(size_t(gy) * actual.width + gx) * 4];
                    int m = 0;
                    for (int c = 0; c < 4; ++c) m = std::max(m, std::abs(int(a[c]) - int(e[c])));
                    best = std::min(best, m);
                }
            const uint8_t* e = &expected.rgba[(size_t(y) * actual.width + x) * 4];
            int plain = 0;
            for (int c = 0; c < 4; ++c) plain = std::max(plain, std::abs(int(a[c]) - int(e[c])));
            plainSum += plain;
            worstShifted = std::max(worstShifted, best);
            uint8_t* d = &diff.rgba[(size_t(y) * actual.width + x) * 4];
            d[0] = d[1] = d[2] = uint8_t(std::min(255, plain * 4));
            d[3] = 255;
        }
    const double plainMean = plainSum / (double(actual.width) * actual.height);
    // Thresholds: 24/255 leaves room for noise rounding inside a line; a mean
    // of 2/255 allows a few moved line pixels but not a changed look.
    const bool ok = worstShifted <= 24 && plainMean <= 2.0;
    EXPECT_LE(worstShifted, 24) << name;
    EXPECT_LE(plainMean, 2.0) << name;
    if (!ok) {
        const std::string dir = std::string(testpaths::kBuildDir) + "/tests/plugin_look_failures";
        std::filesystem::create_directories(dir);
        ffglhost::SavePng(dir + "/" + name + "_actual.png", actual, error);
        ffglhost::SavePng(dir + "/" + name + "_diff.png", diff, error);
        ADD_FAILURE() << "actual and diff images written to " << dir;
    }
}

TEST_F(PluginLook, GoldenDefaultLook) {
    Look look; // every parameter at its default
    CompareWithGolden("default", ToImage8(Render("person", look)));
}

TEST_F(PluginLook, GoldenNeonOverBlackWithRelief) {
    Look look;
    look.params = {{"Palette", 1.0f}, {"Background", 1.0f}, {"Volume_3D", 0.7f}, {"Lines", 40.0f}};
    look.time = 7.3;
    CompareWithGolden("neon_black_relief", ToImage8(Render("person", look)));
}

} // namespace

