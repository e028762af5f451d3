// The debris simulation program on hand-made fields: spawning (chance, where
// and what), flight, body collision, floor, walls, ageing and removal.
#include "debris_fixture.h"

#include "Clocks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

using namespace debristest;

namespace {

class DebrisSimulation : public GlTest {};

using Fn = SimRig::Fn;

Fn Uniform(float r, float g, float b, float a) {
    return [=](float, float) { return std::array<float, 4>{r, g, b, a}; };
}

// Fraction of slots born over `frames` frames, each from an all-free pool.
float SpawnRate(SimRig& rig, int frames) {
    int born = 0;
    for (int f = 0; f < frames; ++f) {
        rig.seed = float(f + 1) * 0.61803f + 1.0f;
        const State st = rig.Step(State{});
        for (int i = 0; i < kDebrisPieces; ++i) {
            const Piece p = st.Get(i);
            if (p.spawned == 1.0f) {
                ++born;
                EXPECT_EQ(p.life, 1.0f);
                EXPECT_GE(p.lifeS, 0.6f);
                EXPECT_LE(p.lifeS, 1.4f);
            } else {
                EXPECT_EQ(p.life, 0.0f);
            }
        }
    }
    return float(born) / float(frames * kDebrisPieces);
}

} // namespace

TEST_F(DebrisSimulation, FreeSlotIsSeededWithTheChancePerFrame) {
    SimRig rig;
    struct Case { float amount; int row; float chance; };
    const Case cases[] = {{0.35f, Solid, 0.21f}, {0.5f, Water, 0.66f}, {1.0f, SandDust, 0.95f}, {0.0f, Solid, 0.0f}};
    for (const Case& c : cases) {
        rig.amount = c.amount;
        rig.row = c.row;
        EXPECT_NEAR(SpawnRate(rig, 30), c.chance, 0.035f) << "amount " << c.amount << " row " << c.row;
    }
}

TEST_F(DebrisSimulation, NothingSpawnsWhereACandidateIsRejected) {
    struct Case { const char* what; Fn fx, field, phys, motion; float useMotion; float rate; };
    const Fn fx = Uniform(0.5f, 0.5f, 0.5f, 1.0f), field = Uniform(0, 0.5f, 0.5f, 0.5f),
             phys = Uniform(0.5f, 0, 0, 0), motion = Uniform(1, 1, 0, 1);
    const Case cases[] = {
        {"accepted", fx, field, phys, motion, 1.0f, 0.95f},
        {"picture alpha below 0.6", Uniform(0.3f, 0.3f, 0.3f, 0.5f), field, phys, motion, 1.0f, 0.0f},
        {"deep inside the body", fx, Uniform(1, 1, 0.9f, 0.5f), phys, motion, 1.0f, 0.0f},
        {"motion trail below 0.3", fx, field, phys, Uniform(0.25f, 0, 0, 1), 1.0f, 0.0f},
        {"no engine motion: trail ignored", fx, field, phys, Uniform(0.0f, 0, 0, 1), 0.0f, 0.95f},
        {"still body", fx, field, Uniform(0.04f, 0.04f, 0, 0), motion, 1.0f, 0.0f}, // 0.13 heights/s
    };
    for (const Case& c : cases) {
        SimRig rig;
        rig.amount = 1.0f;
        rig.row = SandDust;
        rig.SetFx(c.fx);
        rig.SetField(c.field);
        rig.SetPhys(c.phys);
        rig.SetMotion(c.motion);
        rig.useMotion = c.useMotion;
        EXPECT_NEAR(SpawnRate(rig, 10), c.rate, 0.05f) << c.what;
    }
}

TEST_F(DebrisSimulation, StillUndersidesShedDropsOnlyForDrippingMaterials) {
    // Large blur rising with height: the outward normal points down everywhere.
    const Fn field = [](float, float v) { return std::array<float, 4>{1.0f, 1.0f, 0.3f + 0.4f * v, 0.5f}; };
    for (int row : {Water, Viscous, Solid}) {
        SimRig rig;
        rig.row = row;
        rig.amount = 1.0f;
        rig.SetField(field);
        rig.SetPhys(Uniform(0, 0, 0, 0));
        int born = 0;
        for (int f = 0; f < 30; ++f) {
            rig.seed = float(f + 1) * 0.61803f + 1.0f;
            const State st = rig.Step(State{});
            for (int i = 0; i < kDebrisPieces; ++i) {
                const Piece p = st.Get(i);
                if (p.spawned != 1.0f)
                    continue;
                ++born;
                EXPECT_EQ(p.vx, 0.0f);
                EXPECT_EQ(p.vy, -0.05f);
                EXPECT_EQ(p.vz, 0.0f);
            }
        }
        const float rate = float(born) / (30.0f * kDebrisPieces);
        // One in four gated slots becomes a drop on a frame.
        const float expected = DebrisMaterialRow(row).drip > 0 ? 0.25f * std::min(0.6f * DebrisMaterialRow(row).spawn, 0.95f) : 0.0f;
        EXPECT_NEAR(rate, expected, 0.04f) << DebrisMaterialRow(row).name;
    }
}

TEST_F(DebrisSimulation, FlightIsExactInTheTimeStep) {
    // Four steps of 1/60 s and one of 1/15 s end in the same place and state
    // (angle, tilt and depth advance by their rates per step and are not compared).
    SimRig rig;
    rig.row = Solid;
    rig.collide = 0.0f; // no floor or walls
    rig.SetField(Uniform(0, 0, 0, 0));
    State st;
    Piece p;
    p.x = 0.3f; p.y = 0.8f; p.vx = 0.4f; p.vy = 0.5f;
    p.life = 1.0f; p.grav = 4.9f; p.size = 0.021f; p.lifeS = 1.0f;
    p.spin = 2.0f; p.vz = 0.3f; p.tspd = 1.0f;
    st.Set(0, p);

    State fine = st;
    rig.dt = 1.0f / 60;
    for (int k = 0; k < 4; ++k)
        fine = rig.Step(fine);
    rig.dt = 1.0f / 15;
    const State coarse = rig.Step(st);
    const Piece a = fine.Get(0), b = coarse.Get(0);
    for (auto [x, y] : {std::pair{a.x, b.x}, {a.y, b.y}, {a.vx, b.vx}, {a.vy, b.vy}, {a.life, b.life},
                         {a.spin, b.spin}, {a.vz, b.vz}, {a.tspd, b.tspd}})
        EXPECT_NEAR(x, y, 2e-5f);

    // And both match drag towards the terminal velocity, solved in closed form.
    const double tau = 2.5 * (0.021 / 0.021), t = 1.0 / 15, k = std::exp(-t / tau);
    const double gv = -4.9 * tau;
    EXPECT_NEAR(b.vy, gv + (0.5 - gv) * k, 1e-5);
    EXPECT_NEAR(b.y, 0.8 + gv * t + (0.5 - gv) * tau * (1 - k), 1e-5);
    EXPECT_NEAR(b.vx, 0.4 * k, 1e-5);
    EXPECT_NEAR(b.life, 1.0 - t / 2.2, 1e-5);
}

TEST_F(DebrisSimulation, FloorSettlesFallingPiecesOnlyWithGroundCollideAndWeight) {
    struct Case { const char* what; int row; float collide, ground, grav; bool floor; };
    const Case cases[] = {
        {"solid", Solid, 1.0f, 1.0f, 4.9f, true},
        {"ground at 0.5", Solid, 1.0f, 0.5f, 4.9f, false},
        {"collide 0", Solid, 0.0f, 1.0f, 4.9f, false},
        {"light: collide value 0", Light, 1.0f, 1.0f, 0.1f, false},
        {"nearly weightless", Fragment, 1.0f, 1.0f, 0.05f, false},
    };
    for (const Case& c : cases) {
        SimRig rig;
        rig.row = c.row;
        rig.collide = c.collide;
        rig.ground = c.ground;
        rig.SetField(Uniform(0, 0, 0, 0));
        rig.amount = 0.0f;
        State st;
        Piece p;
        p.x = 0.5f; p.y = 0.1f; p.vx = 0.2f; p.vy = -1.5f;
        p.life = 1.0f; p.grav = c.grav; p.size = 0.02f; p.lifeS = 1.4f; p.tilt = 1.0f;
        st.Set(0, p);
        st = rig.Run(st, 60); // one second
        const Piece q = st.Get(0);
        if (c.floor) {
            EXPECT_FLOAT_EQ(q.y, 0.03f + 0.5f * 0.02f) << c.what;
            EXPECT_EQ(q.vy, 0.0f) << c.what << ": settled";
            EXPECT_LT(std::fabs(q.vx), 0.01f) << c.what << ": sliding friction";
            EXPECT_NEAR(q.tilt, 0.0f, 0.01f) << c.what << ": lies down flat";
            EXPECT_GT(q.life, 0.0f);
        } else {
            EXPECT_EQ(q.life, 0.0f) << c.what << ": fell out of the frame and was removed";
        }
    }
}

TEST_F(DebrisSimulation, WallsBounceAndTheRegionRemoves) {
    for (float collide : {1.0f, 0.0f}) {
        SimRig rig;
        rig.row = Solid;
        rig.collide = collide;
        rig.amount = 0.0f;
        rig.SetField(Uniform(0, 0, 0, 0));
        State st;
        Piece p;
        p.x = 0.99f; p.y = 0.6f; p.vx = 3.0f;
        p.life = 1.0f; p.grav = 0.0f; p.size = 0.021f;
        st.Set(0, p);
        p.x = 0.01f; p.vx = -3.0f;
        st.Set(1, p);
        p.x = 0.5f; p.y = 1.34f; p.vx = 0.0f; p.vy = 1.0f; // leaves through the open top
        st.Set(2, p);
        st = rig.Step(st);
        if (collide > 0) {
            EXPECT_EQ(st.Get(0).x, 1.0f);
            EXPECT_NEAR(st.Get(0).vx, -3.0f * 0.45f * std::exp(-1.0 / 150), 1e-4);
            EXPECT_EQ(st.Get(1).x, 0.0f);
            EXPECT_GT(st.Get(1).vx, 0.0f);
        } else {
            EXPECT_GT(st.Get(0).x, 1.0f);
            st = rig.Run(st, 10);
            EXPECT_EQ(st.Get(0).life, 0.0f) << "beyond x = 1.2";
            EXPECT_EQ(st.Get(1).life, 0.0f) << "beyond x = -0.2";
        }
        EXPECT_EQ(st.Get(2).life, 0.0f) << "above y = 1.35";
    }
}

TEST_F(DebrisSimulation, PiecesBounceOffTheBodyOnlyWhenOldEnoughAndAtItsDepth) {
    // The body fills the left half; its large blur falls towards the right,
    // so the outward normal is +x.
    const Fn body = [](float u, float) {
        const float inside = u < 0.5f ? 1.0f : 0.0f;
        const float b = std::min(std::max(0.5f + (0.5f - u) * 4.0f, 0.0f), 1.0f);
        return std::array<float, 4>{inside, inside, b, 0.5f};
    };
    struct Case { const char* what; int row; float life, z, collide; bool bounce; };
    const Case cases[] = {
        {"solid", Solid, 0.5f, 0.0f, 1.0f, true},
        {"too young", Solid, 0.99f, 0.0f, 1.0f, false},
        {"off the body plane", Solid, 0.5f, 0.3f, 1.0f, false},
        {"collide 0", Solid, 0.5f, 0.0f, 0.0f, false},
        {"light passes through", Light, 0.5f, 0.0f, 1.0f, false},
    };
    for (const Case& c : cases) {
        SimRig rig;
        rig.row = c.row;
        rig.collide = c.collide;
        rig.amount = 0.0f;
        rig.SetField(body);
        rig.SetPhys(Uniform(0, 0, 0, 0));
        const DebrisMaterial& m = DebrisMaterialRow(c.row);
        const float size = 0.5f * (m.sizeMin + m.sizeMax);
        State st;
        Piece p;
        p.x = 0.45f; p.y = 0.5f; p.vx = -1.0f;
        p.life = c.life; p.grav = 0.0f; p.size = size; p.z = c.z;
        st.Set(0, p);
        const Piece q = rig.Step(st).Get(0);
        const double k = std::exp(-(1.0 / 60) / m.tau);
        if (c.bounce) {
            EXPECT_NEAR(q.vx, m.rest * k, 1e-3) << c.what;
            EXPECT_GT(q.x, 0.45f - k * m.tau * (1 - k)) << c.what << ": pushed out";
            // |vn| x 6 x friction, then damped over the step.
            EXPECT_NEAR(q.tspd, k * (64.0 / 36) * 6 * m.fric * std::exp(-1.0 / 120), 1e-3) << c.what;
        } else {
            // Light's turbulence adds at most 0.013 per frame.
            EXPECT_NEAR(q.vx, -k, 0.015) << c.what;
        }
    }
}

TEST_F(DebrisSimulation, BirthGravityFloatsLightMaterialsAndScalesTheOthers) {
    // Below 0.5 (Fragment 0.03, Light 0) a piece floats with 0.02 ... 0.14;
    // otherwise it gets 0.8 ... 1.2 times the row's gravity (Gas Fire rises).
    struct Case { int row; float lo, hi; };
    const Case cases[] = {{Fragment, 0.02f, 0.14f}, {Light, 0.02f, 0.14f}, {Solid, 0.8f * 4.9f, 1.2f * 4.9f},
                          {GasFire, -1.2f * 0.9f, -0.8f * 0.9f}};
    for (const Case& c : cases) {
        SimRig rig;
        rig.row = c.row;
        rig.amount = 1.0f;
        int born = 0;
        float lo = 1e9f, hi = -1e9f;
        for (int f = 0; f < 4; ++f) {
            rig.seed = float(f + 1) * 0.61803f + 1.0f;
            const State st = rig.Step(State{});
            for (int i = 0; i < kDebrisPieces; ++i) {
                const Piece p = st.Get(i);
                if (p.spawned != 1.0f)
                    continue;
                ++born;
                lo = std::min(lo, p.grav);
                hi = std::max(hi, p.grav);
            }
        }
        const char* name = DebrisMaterialRow(c.row).name;
        ASSERT_GT(born, 40) << name;
        EXPECT_GE(lo, c.lo - 1e-5f) << name;
        EXPECT_LE(hi, c.hi + 1e-5f) << name;
        // The draws spread over most of the range.
        EXPECT_GT(hi - lo, 0.6f * (c.hi - c.lo)) << name;
    }
}

// Pieces are flung out of the body: along the outward normal of the large
// blur (which rises into the body), never into it. The pop term of Solid
// (0.35 x at least 0.6) outweighs the random part (at most 0.07), so every
// newborn piece moves away from the side the body is on.
TEST_F(DebrisSimulation, NewPiecesLeaveTheBodyAlongItsOutwardNormal) {
    SimRig rig;
    rig.row = Solid;
    rig.amount = 1.0f;
    rig.SetPhys(Uniform(0.0f, 0.5f, 0, 0)); // the body moves up: no sideways inheritance
    for (float side : {1.0f, -1.0f}) { // the body to the right, then to the left
        rig.SetField([=](float u, float) {
            return std::array<float, 4>{0.0f, 0.5f, 0.5f + 0.4f * side * (u - 0.5f), 0.5f};
        });
        int born = 0;
        for (int f = 0; f < 3; ++f) {
            rig.seed = 2.0f + 0.61803f * f;
            const State st = rig.Step(State{});
            for (int i = 0; i < kDebrisPieces; ++i) {
                const Piece p = st.Get(i);
                // Within a gradient step of the side edges the clamped field is flat.
                if (p.spawned != 1.0f || p.x < 0.02f || p.x > 0.98f)
                    continue;
                ++born;
                EXPECT_LT(p.vx * side, 0.0f) << "piece " << i << " flies into the body (side " << side << ")";
            }
        }
        EXPECT_GT(born, 50);
    }
}

// Inertia scales the whole launch: the inherited body velocity, the pop
// along the normal and the depth speed, all linearly, and Inertia 0 launches
// no piece out of the picture plane.
TEST_F(DebrisSimulation, InertiaScalesTheLaunchIncludingDepth) {
    SimRig rig;
    rig.row = Solid;
    rig.amount = 1.0f;
    rig.seed = 3.3f;
    rig.SetPhys(Uniform(0.3f, 0.4f, 0, 0));
    rig.SetField([](float u, float) { return std::array<float, 4>{0.0f, 0.5f, 0.5f + 0.4f * (u - 0.5f), 0.5f}; });
    State st[3];
    for (int k = 0; k < 3; ++k) {
        rig.inertia = float(k);
        st[k] = rig.Step(State{});
    }
    int born = 0, deep = 0;
    for (int i = 0; i < kDebrisPieces; ++i) {
        const Piece p0 = st[0].Get(i), p1 = st[1].Get(i), p2 = st[2].Get(i);
        ASSERT_EQ(p0.spawned, p1.spawned) << i; // where and whether a piece is born does not depend on Inertia
        ASSERT_EQ(p1.spawned, p2.spawned) << i;
        if (p1.spawned != 1.0f)
            continue;
        ++born;
        EXPECT_EQ(p0.vz, 0.0f) << i;
        EXPECT_NEAR(p2.vz, 2.0f * p1.vz, 1e-5f) << i;
        deep += std::fabs(p1.vz) > 0.05f ? 1 : 0;
        EXPECT_NEAR(p2.vx - p1.vx, p1.vx - p0.vx, 1e-5f) << i;
        EXPECT_NEAR(p2.vy - p1.vy, p1.vy - p0.vy, 1e-5f) << i;
    }
    EXPECT_GT(born, 30);
    EXPECT_GT(deep, born / 2);
}

// Hours into a session the per-frame seed must still give every piece its
// own fresh random choices each frame: the spawn chance and the turbulence
// random walk, measured per piece over 150 consecutive debris frames that
// start at the first minute, at 10 h and at 24 h of 60 fps debris frames.
TEST_F(DebrisSimulation, SeedKeepsEveryPieceRandomAfterHoursOfFrames) {
    SimRig spawnRig;
    spawnRig.row = Solid; // spawn chance 0.35 x 0.6 x 1 = 0.21 per frame
    SimRig walkRig;
    walkRig.row = GasFire; // turbulence 0.25
    walkRig.SetField(Uniform(0, 0, 0, 0)); // nothing to collide with
    State alive;
    for (int i = 0; i < kDebrisPieces; ++i) {
        Piece p;
        p.life = 1.0f;
        p.size = 0.03f;
        alive.Set(i, p);
    }
    const float walkScale = 0.25f / (64.0f / 36.0f) * std::sqrt(1.0f / 60.0f) * 4.0f;
    const int frames = 150;
    for (int64_t start : {int64_t(3600), int64_t(2160000), int64_t(5184000)}) {
        SCOPED_TRACE("debris frame " + std::to_string(start));
        std::vector<int> born(kDebrisPieces, 0);
        std::vector<double> sum(kDebrisPieces, 0.0), sum2(kDebrisPieces, 0.0);
        for (int f = 0; f < frames; ++f) {
            const float seed = qel::engine::DebrisSeed(start + f);
            spawnRig.seed = walkRig.seed = seed;
            const State spawned = spawnRig.Step(State{});
            const State walked = walkRig.Step(alive);
            for (int i = 0; i < kDebrisPieces; ++i) {
                born[i] += spawned.Get(i).spawned == 1.0f;
                const double h = walked.Get(i).vx / walkScale; // the hash, less 0.5
                sum[i] += h;
                sum2[i] += h * h;
            }
        }
        int silent = 0, drifting = 0, frozen = 0;
        for (int i = 0; i < kDebrisPieces; ++i) {
            const double rate = double(born[i]) / frames, mean = sum[i] / frames;
            const double sd = std::sqrt(std::max(sum2[i] / frames - mean * mean, 0.0));
            silent += rate < 0.06 || rate > 0.38; // 0.21 expected; 4.7 binomial sd
            drifting += std::fabs(mean) > 0.1;    // 0 expected; 4.2 sd of a mean of 150
            frozen += sd < 0.2;                   // 0.29 for a uniform hash
        }
        std::printf("debris frame %lld: pieces off the spawn chance %d, drifting %d, without a random walk %d\n",
                    (long long)start, silent, drifting, frozen);
        EXPECT_EQ(silent, 0);
        EXPECT_EQ(drifting, 0);
        EXPECT_EQ(frozen, 0);
    }
}
