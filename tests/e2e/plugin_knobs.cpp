// The knobs a VJ turns, rendered by the real plugin library in the headless
// host and checked against the line formulas of the effect.
#include "plugin_look_fixture.h"

namespace {

using namespace looktest;

class PluginKnobs : public PluginLook {};

// ---- the knobs a VJ turns ---------------------------------------------------------
//
// These follow the line formulas with the wobble off, so a pixel's contour
// coordinate depends on its distance d to the body alone:
//   f = Lines 0.55 (2d)^0.78 - F, with F growing by 0.25 Flow contours a second,
//   fd = Lines 0.55 0.78 2 (2d)^-0.22 contours per P unit,
//   a line pixel is one with |fract(f) - 0.5| / fd below the half width
//   lw + 0.65 px, lw = Width px 0.5 (1 + 0.4 smoothstep(0, 0.45, d)).
// Distances come from an exact CPU transform of the picture; the effect's own
// field is coarser (half-size state), so every band below keeps a margin of
// about two pixels (0.012 P) from the edges the formulas put there.

constexpr float kPx = 1.0f / kH; // one pixel in P units

float ContoursPerP(float lines, float d) {
    return std::max(lines * 0.55f * 0.78f * 2.0f * std::pow(std::max(d, 0.001f) * 2.0f, -0.22f), 1.0f);
}

// Look with thin, wobble-free lines and nothing else drawn around them.
Look PlainLines(std::map<std::string, float> extra = {}) {
    Look look;
    look.params = {{"Lines", 10.0f}, {"Wobble", 0.0f},  {"Flow", 0.0f},
                   {"Gaps", 0.0f},   {"Density", 1.0f}, {"Glow", 0.0f},
                   {"Rim", 0.0f},    {"Flash", 0.0f},   {"Edge_Smooth", 0.0f}};
    for (const auto& [k, v] : extra)
        look.params[k] = v;
    return look;
}

// Positive Flow moves the lines outward, negative inward: the alpha profile
// over the distance to the body, a little later, matches the earlier one
// shifted out (in) by about 0.25 Flow contours a second.
TEST_F(PluginKnobs, PositiveFlowMovesLinesOutward) {
    const std::vector<float> dist = PersonDistance();
    // Mean alpha in bins of a quarter pixel from 6 to 40 pixels out.
    auto profile = [&](const ImageF& f) {
        std::vector<double> sum(136, 0.0), n(136, 0.0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float d = dist[size_t(y) * kW + x];
                if (PersonAt(x, y) || d < 6.0f || d >= 40.0f) continue;
                const int b = int((d - 6.0f) * 4.0f);
                sum[b] += Px(f, x, y)[3];
                n[b] += 1.0;
            }
        for (size_t b = 0; b < sum.size(); ++b)
            sum[b] = n[b] > 0 ? sum[b] / n[b] : -1.0;
        return sum;
    };
    for (float flow : {1.5f, -1.5f}) {
        SCOPED_TRACE("Flow " + std::to_string(flow));
        Look look = PlainLines({{"Flow", flow}});
        look.time = 2.0;
        const std::vector<double> a = profile(Render("person", look));
        look.time = 2.5; // 0.19 contours, about 3 pixels at 20 pixels out
        const std::vector<double> b = profile(Render("person", look));
        int best = 0;
        double bestErr = 1e30;
        for (int s = -16; s <= 16; ++s) { // shifts of -4 ... 4 pixels
            double err = 0.0;
            int used = 0;
            for (int k = 16; k < 120; ++k) {
                if (a[size_t(k - s)] < 0 || b[size_t(k)] < 0) continue;
                err += (b[size_t(k)] - a[size_t(k - s)]) * (b[size_t(k)] - a[size_t(k - s)]);
                ++used;
            }
            err /= std::max(used, 1);
            if (err < bestErr) bestErr = err, best = s;
        }
        EXPECT_GE(best * flow, 2.0f) << "best shift " << best / 4.0 << " pixels";
    }
}

// Width sets the line width in pixels. Across one line the coverage
// 1 - smoothstep(lw, lw + 1.3 px, distLine) integrates to 2 lw + 1.3 px, that
// is Width (1 + 0.4 far) + 1.3 pixels. With 16 lines the second and third
// contours lie 9.3 and 17.9 pixels out (d 0.052 and 0.100, where every
// contour is lit and there are no gaps), alone between 5.5 and 23.5 pixels.
TEST_F(PluginKnobs, WidthSetsTheLineWidthInPixels) {
    const std::vector<float> dist = PersonDistance();
    const float lineD[2] = {0.0516f, 0.0997f};
    for (float width : {1.0f, 4.0f}) {
        SCOPED_TRACE("Width " + std::to_string(width));
        const ImageF f = Render("person", PlainLines({{"Lines", 16.0f}, {"Width", width}}));
        // Mean alpha over the distance in half-pixel bins, integrated.
        std::vector<double> sum(36, 0.0), n(36, 0.0);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float d = dist[size_t(y) * kW + x];
                if (PersonAt(x, y) || d < 5.5f || d >= 23.5f) continue;
                const int b = int((d - 5.5f) * 2.0f);
                sum[size_t(b)] += Px(f, x, y)[3];
                n[size_t(b)] += 1.0;
            }
        double integral = 0.0, last = 0.0;
        for (size_t b = 0; b < sum.size(); ++b) {
            const double mean = n[b] > 0 ? sum[b] / n[b] : last; // a bin no pixel falls in: its neighbour
            integral += 0.5 * mean;
            last = mean;
        }
        double expected = 0.0;
        for (float d : lineD)
            expected += width * (1.0f + 0.4f * Smoothstep(0.0f, 0.45f, d)) + 1.3f;
        EXPECT_NEAR(integral / expected, 1.0, 0.08)
            << integral << " pixels of line, " << expected << " expected";
    }
}

// Gaps break the lines only from 0.05 away from the body: closer, the lines
// are exactly those without gaps; further out Gaps 1 darkens 0.6 of every
// period along each line.
TEST_F(PluginKnobs, GapsBreakLinesOnlyAwayFromTheBody) {
    const std::vector<float> dist = PersonDistance();
    // 30 lines: contours 4.1 and 12.3 pixels out, one in each band below.
    const ImageF whole = Render("person", PlainLines({{"Lines", 30.0f}}));
    const ImageF broken = Render("person", PlainLines({{"Lines", 30.0f}, {"Gaps", 1.0f}}));
    int nearOff = 0, near = 0, nearLit = 0, litWhole = 0, litBroken = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float d = dist[size_t(y) * kW + x] * kPx;
            if (PersonAt(x, y)) continue;
            const float a = Px(whole, x, y)[3], b = Px(broken, x, y)[3];
            if (d > 0.012f && d < 0.038f) {
                ++near;
                nearLit += a > 0.5f ? 1 : 0;
                nearOff += std::fabs(a - b) > 1e-4f ? 1 : 0;
            } else if (d > 0.062f && d < 0.088f) {
                litWhole += a > 0.5f ? 1 : 0;
                litBroken += b > 0.5f ? 1 : 0;
            }
        }
    EXPECT_GT(near, 2000);
    EXPECT_GT(nearLit, 500);
    EXPECT_EQ(nearOff, 0) << "gaps within 0.05 of the body";
    ASSERT_GT(litWhole, 500);
    EXPECT_NEAR(double(litBroken) / litWhole, 0.4, 0.12) << litBroken << " of " << litWhole;
}

// Density picks which bundles of contours are lit, but the contours within
// 0.1 of the body are always lit.
TEST_F(PluginKnobs, DensityLeavesTheContoursNearTheBodyLit) {
    const std::vector<float> dist = PersonDistance();
    // 30 lines: contours 8.0, 12.3 and 17.0 pixels out between 0.05 and 0.1.
    const ImageF dense = Render("person", PlainLines({{"Lines", 30.0f}}));
    const ImageF sparse = Render("person", PlainLines({{"Lines", 30.0f}, {"Density", 0.0f}}));
    int nearOff = 0, near = 0, litDense = 0, litSparse = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float d = dist[size_t(y) * kW + x] * kPx;
            if (PersonAt(x, y)) continue;
            const float a = Px(dense, x, y)[3], b = Px(sparse, x, y)[3];
            if (d > 0.012f && d < 0.088f) {
                ++near;
                nearOff += std::fabs(a - b) > 1e-4f ? 1 : 0;
            } else if (d > 0.2f && d < 0.4f) {
                litDense += a > 0.5f ? 1 : 0;
                litSparse += b > 0.5f ? 1 : 0;
            }
        }
    EXPECT_GT(near, 5000);
    EXPECT_EQ(nearOff, 0) << "contours within 0.1 of the body changed with Density";
    ASSERT_GT(litDense, 1000);
    EXPECT_LT(litSparse, litDense / 2) << "Density 0 should leave most far bundles dark";
}

// Glow adds a halo exp(-distLine / 5 px) x 0.45 x Glow around every line:
// even halfway between two lines no pixel is darker than that.
TEST_F(PluginKnobs, GlowLightsTheSpaceBetweenLines) {
    const std::vector<float> dist = PersonDistance();
    for (float glow : {1.0f, 0.5f, 0.0f}) {
        SCOPED_TRACE("Glow " + std::to_string(glow));
        const ImageF f = Render("person", PlainLines({{"Glow", glow}}));
        int n = 0, tooDark = 0, dark = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float d = dist[size_t(y) * kW + x] * kPx;
                if (PersonAt(x, y) || d < 0.03f || d > 0.088f) continue;
                ++n;
                const float midway = 0.5f / ContoursPerP(10.0f, d);
                const float least = 0.45f * glow * std::exp(-midway / (5.0f * kPx));
                const float a = Px(f, x, y)[3];
                tooDark += a < least - 2.0f / 255 ? 1 : 0;
                dark += a < 1.0f / 255 ? 1 : 0;
            }
        ASSERT_GT(n, 3000);
        EXPECT_EQ(tooDark, 0) << "pixels darker than the halo allows";
        if (glow == 0.0f) {
            EXPECT_GT(dark, n / 3) << "without glow the space between lines is empty";
        } else {
            EXPECT_EQ(dark, 0);
        }
    }
}

// Reach fades the lines out from 0.6 x Reach: up to there they are exactly
// the lines of the longest reach.
TEST_F(PluginKnobs, ReachFadeStartsAtSixTenthsOfReach) {
    const std::vector<float> dist = PersonDistance();
    // 30 lines: two contours in the fade band of Reach 0.5 and three just before it.
    const ImageF full = Render("person", PlainLines({{"Lines", 30.0f}, {"Reach", 1.5f}}));
    const float reach = 0.5f;
    const ImageF shortened = Render("person", PlainLines({{"Lines", 30.0f}, {"Reach", reach}}));
    int inside = 0, off = 0, band = 0, faded = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float d = dist[size_t(y) * kW + x] * kPx;
            if (PersonAt(x, y) || d < 0.012f) continue;
            const float a = Px(full, x, y)[3], b = Px(shortened, x, y)[3];
            if (d < 0.6f * reach - 0.012f) {
                ++inside;
                off += std::fabs(a - b) > 1e-4f ? 1 : 0;
            } else if (d > 0.6f * reach + 0.012f && d < 0.75f * reach - 0.012f && a > 0.3f) {
                ++band;
                faded += b < a - 0.02f ? 1 : 0;
            }
        }
    EXPECT_GT(inside, 10000);
    EXPECT_EQ(off, 0) << "lines changed before the fade band";
    ASSERT_GT(band, 100);
    EXPECT_EQ(faded, band) << "line pixels in the fade band that did not fade";
}

// "Source Dim" dims the picture around the person by Bg_Dim and leaves the
// person itself alone (luma key on a picture with a backdrop): the backdrop's
// straight colour is dimmed and its coverage kept, whether it is opaque or a
// veil at alpha 0.6.
TEST_F(PluginKnobs, BgDimDimsTheBackdropBehindThePerson) {
    const std::vector<float> dist = PersonDistance();
    struct Case {
        const char* input;
        Image src;
        float dim;
    };
    const Case cases[] = {{"backdrop", BackdropPicture(), 0.0f},
                          {"backdrop", BackdropPicture(), 0.35f},
                          {"backdrop", BackdropPicture(), 0.8f},
                          {"veiled", VeiledBackdropPicture(), 0.35f},
                          {"veiled", VeiledBackdropPicture(), 0.8f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " at Bg_Dim " + std::to_string(c.dim));
        Look look;
        // Inertia 0: the switch from the default mask source to the key
        // between frames would otherwise set the spring swinging.
        look.params = {{"Mask_Source", 1.0f}, {"Luma_Key", 0.3f}, {"Background", 2.0f},  {"Bg_Dim", c.dim},
                       {"Reach", 0.3f},       {"Flash", 0.0f},    {"Edge_Smooth", 0.0f}, {"Inertia", 0.0f}};
        const ImageF f = Render(c.input, look);
        int far = 0, farOff = 0, person = 0, personOff = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float d = dist[size_t(y) * kW + x];
                const float sa = Px(c.src, x, y)[3] / 255.0f;
                const Rgb s = Scale(SourceRgb(c.src, x, y), 1.0f / sa); // straight
                const float* o = Px(f, x, y);
                if (PersonAt(x, y)) {
                    if (d < 3.0f) continue;
                    ++person;
                    personOff += (std::fabs(o[0] - s.r) > 1.5f / 255 || std::fabs(o[1] - s.g) > 1.5f / 255 ||
                                  std::fabs(o[3] - 1.0f) > 1e-3f)
                                     ? 1
                                     : 0;
                } else if (d * kPx > 0.3f * 0.75f + 0.02f) {
                    ++far;
                    // Premultiplied: the dimmed straight colour times the backdrop's alpha.
                    const Rgb e = Scale(s, (1.0f - c.dim) * sa);
                    farOff += (std::fabs(o[0] - e.r) > 1.5f / 255 || std::fabs(o[1] - e.g) > 1.5f / 255 ||
                               std::fabs(o[2] - e.b) > 1.5f / 255 || std::fabs(o[3] - sa) > 1.5f / 255)
                                  ? 1
                                  : 0;
                }
            }
        EXPECT_GT(far, 10000);
        EXPECT_EQ(farOff, 0) << "backdrop pixels not dimmed by Bg_Dim";
        EXPECT_GT(person, 3000);
        EXPECT_EQ(personOff, 0) << "person pixels changed";
    }
}

// Mix blends the finished look with the source, colour and coverage alike:
// the straight colours and the coverages mix by Mix, on a hard-edged person
// and on a feathered one, whose soft edge tells straight colour from
// premultiplied.
TEST_F(PluginKnobs, MixBlendsStraightColourAndCoverage) {
    struct Case {
        const char* input;
        Image src;
        float mix;
    };
    const Case cases[] = {
        {"person", PersonPicture(), 0.5f}, {"soft", SoftPicture(), 0.5f}, {"soft", SoftPicture(), 0.2f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " at Mix " + std::to_string(c.mix));
        Look look;
        // Inertia 0: the switch to another picture between the cases would
        // otherwise set the spring swinging between the two renders.
        look.params = {{"Flash", 0.0f}, {"Mix", 1.0f}, {"Inertia", 0.0f}};
        const ImageF full = Render(c.input, look);
        look.params["Mix"] = c.mix;
        const ImageF part = Render(c.input, look);
        const float m = c.mix;
        int lit = 0, soft = 0, off = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const float* l = Px(full, x, y);
                const float* h = Px(part, x, y);
                const uint8_t* s = Px(c.src, x, y);
                const float sa = s[3] / 255.0f;
                const float aa = (1.0f - m) * sa + m * l[3];
                lit += l[3] > 0.2f && sa == 0.0f ? 1 : 0;
                soft += sa > 0.05f && sa < 0.95f ? 1 : 0;
                off += std::fabs(h[3] - aa) > 1.5f / 255 ? 1 : 0;
                // Below alpha 0.02 an 8-bit colour over its alpha is noise, and
                // the engine keeps such a pixel's colour from the frame before.
                if (sa > 0.0f && sa <= 0.02f) continue;
                for (int ch = 0; ch < 3; ++ch) {
                    const float orig = sa > 0 ? s[ch] / 255.0f / sa : 0.0f;
                    const float look1 = l[3] > 1e-4f ? l[ch] / l[3] : 0.0f;
                    off += std::fabs(h[ch] - ((1.0f - m) * orig + m * look1) * aa) > 2.0f / 255 ? 1 : 0;
                }
            }
        EXPECT_GT(lit, 3000);
        if (std::string(c.input) == "soft") {
            EXPECT_GT(soft, 2000);
        }
        EXPECT_EQ(off, 0);
    }
}

// A flashing beat holds its false colour fully for the first 0.35 of the
// beat and fades it out by 0.6; both colour ramps (thermal, red duotone) are
// checked on the luma ramp over the whole frame.
TEST_F(PluginKnobs, FlashHoldsThenFadesWithinTheBeat) {
    const Image ramp = GreyRamp();
    // The first flashing beat of each ramp (Flash 1 fires when the beat's hash is at most 0.5).
    int beatOf[2] = {-1, -1}; // 0 thermal, 1 duotone
    for (int k = 0; k < 64; ++k) {
        if (Hash11(k * 1.7f + 0.3f) > 0.5f - 1e-4f) continue;
        const int kind = Hash11(k * 3.1f) < 0.5f ? 0 : 1;
        if (beatOf[kind] < 0) beatOf[kind] = k;
    }
    ASSERT_GE(beatOf[0], 0);
    ASSERT_GE(beatOf[1], 0);
    for (const auto& p : host_->Description().parameters)
        host_->SetParameter(p.index, p.defaultValue);
    host_->SetParameter(Index("Scope"), 0.0f);
    host_->SetParameter(Index("Flash"), 1.0f);
    host_->SetParameter(Index("Edge_Smooth"), 0.0f);
    // The engine counts a bar each time the host's bar phase drops by more
    // than half; this instance is new, so it starts at bar 0.
    int bars = 0;
    float lastPhase = 0.0f;
    double time = 1.0;
    std::string error;
    auto frame = [&](float phase) {
        host_->SetTime(time += 1.0 / 30);
        host_->SetBeatInfo(120.0f, phase);
        EXPECT_TRUE(host_->ProcessFrame({&inputs_.at("ramp")}, error)) << error;
        if (phase < lastPhase - 0.5f) ++bars;
        lastPhase = phase;
    };
    const float fractions[] = {0.1f, 0.3f, 0.42f, 0.5f, 0.58f, 0.7f};
    const int order[2] = {beatOf[0] < beatOf[1] ? 0 : 1, beatOf[0] < beatOf[1] ? 1 : 0};
    for (int kind : order) {
        const int beat = beatOf[kind];
        for (float frac : fractions) {
            SCOPED_TRACE(std::string(kind == 0 ? "thermal" : "duotone") + " beat " + std::to_string(beat) +
                         " at " + std::to_string(frac));
            while (bars < beat / 4) {
                frame(0.9f);
                frame(0.05f);
            }
            frame(((beat % 4) + frac) / 4.0f);
            ASSERT_EQ(bars, beat / 4);
            const ImageF f = host_->ReadFrameFloat();
            const float fl = 1.0f - Smoothstep(0.35f, 0.6f, frac);
            int off = 0;
            for (int y = 0; y < kH; y += 3)
                for (int x = 0; x < kW; ++x) {
                    const Rgb s = SourceRgb(ramp, x, y);
                    const float L = 0.299f * s.r + 0.587f * s.g + 0.114f * s.b;
                    const Rgb e = Mix(s, kind == 0 ? Thermal(L) : Duotone(L), fl);
                    const float* o = Px(f, x, y);
                    off += (std::fabs(o[0] - e.r) > 3.0f / 255 || std::fabs(o[1] - e.g) > 3.0f / 255 ||
                            std::fabs(o[2] - e.b) > 3.0f / 255 || std::fabs(o[3] - 1.0f) > 1e-3f)
                               ? 1
                               : 0;
                }
            EXPECT_EQ(off, 0);
        }
    }
    for (const auto& v : host_->Violations())
        ADD_FAILURE() << v.ToString();
    host_->ClearViolations();
}

} // namespace
