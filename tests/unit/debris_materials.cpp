// The debris material table and the rules that pick a row and the spawn chance.
#include "DebrisMaterials.h"

#include <gtest/gtest.h>

#include <string>

using namespace qel::engine;

// Each case gives an option value, the row that Auto stands for, and the expected row, where -1
// means debris is off. The cases show rounding to the nearest label: under 0.5 (including -0.4) is
// None, 0.5 to 1.49 is Auto, label n from 2 to 11 is row n - 2, and a label of 14 or an Auto row
// of 12 is clamped to row 9.
TEST(DebrisMaterials, MaterialOptionSelectsRowOrTurnsDebrisOff) {
    struct Case { float value; int autoMaterial; int row; };
    const Case cases[] = {
        {0.0f, 7, -1}, {0.4f, 7, -1}, {-0.4f, 3, -1}, // "None"
        {1.0f, 7, 7},  {0.5f, 7, 7},  {1.0f, 0, 0},    // "Auto" (0.5 rounds away from zero)
        {2.0f, 7, 0},  {9.0f, 0, 7},  {11.0f, 0, 9},   // labels 2 ... 11 are rows 0 ... 9
        {1.49f, 4, 4}, {14.0f, 0, 9}, {1.0f, 12, 9},   // clamped to the table
    };
    for (const Case& c : cases)
        EXPECT_EQ(DebrisMaterialIndex(c.value, c.autoMaterial), c.row) << c.value << " auto " << c.autoMaterial;
    // Auto standing for row 7 gives Sparks, label 11 gives the last row and label 2 gives the
    // first row.
    EXPECT_STREQ(DebrisMaterialRow(DebrisMaterialIndex(1.0f, 7)).name, "Sparks");
    EXPECT_STREQ(DebrisMaterialRow(DebrisMaterialIndex(11.0f, 0)).name, "Digital");
    EXPECT_STREQ(DebrisMaterialRow(DebrisMaterialIndex(2.0f, 0)).name, "Fragment");
}

// The 0.001 / 0.0011 pair puts the amount threshold at 0.001, with 0.001 itself still off. A first
// argument of 0, the None value, stays off whatever the amount.
TEST(DebrisMaterials, DebrisRunsOnlyWithAMaterialAndAnAmount) {
    EXPECT_FALSE(DebrisWanted(0.0f, 1.0f));
    EXPECT_FALSE(DebrisWanted(5.0f, 0.001f));
    EXPECT_TRUE(DebrisWanted(5.0f, 0.0011f));
    EXPECT_TRUE(DebrisWanted(1.0f, 0.35f));
}

// The uncapped cases equal 0.6 × amount × spawn: 0.35 × 1.0 × 0.6 = 0.21 and 0.5 × 2.2 × 0.6 =
// 0.66. Sand Dust's spawn of 3.0 at amount 1.0 would give 1.8, so the chance is held at 0.95.
TEST(DebrisMaterials, SpawnChancePerFrameIsCapped) {
    EXPECT_NEAR(DebrisSpawnChance(0.35f, 1.0f), 0.21f, 1e-6f);
    EXPECT_NEAR(DebrisSpawnChance(0.5f, 2.2f), 0.66f, 1e-6f);
    EXPECT_FLOAT_EQ(DebrisSpawnChance(1.0f, DebrisMaterialRow(8).spawn), 0.95f); // Sand Dust
    EXPECT_FLOAT_EQ(DebrisSpawnChance(0.0f, 3.0f), 0.0f);
}

TEST(DebrisMaterials, ContactAndGravityRowsBehaveAsTheirMaterials) {
    // Light ignores Collide; the others scale with it.
    EXPECT_FLOAT_EQ(DebrisCollide(1.0f, DebrisMaterialRow(6)), 0.0f);
    // Solid's collide field is 1.0 and Light's is 0.0, so both results match Collide times the
    // row's collide.
    EXPECT_FLOAT_EQ(DebrisCollide(0.5f, DebrisMaterialRow(1)), 0.5f);
    // Gas rises, Fragment and Light float (gravity below 0.5), the rest fall.
    EXPECT_LT(DebrisMaterialRow(5).g, 0.0f);
    // Fragment's g is 0.03 and Light's is 0.0, against 4.9 for most of the falling rows.
    EXPECT_LT(DebrisMaterialRow(0).g, 0.5f);
    EXPECT_EQ(DebrisMaterialRow(6).g, 0.0f);
    // Every row: a positive life and size range, shape = row except Water and
    // Viscous sharing the drop.
    const int shapes[kDebrisMaterialCount] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8};
    const char* names[kDebrisMaterialCount] = {"Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
                                               "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"};
    // Row r is option label r + 2. Shapes follow the row index until Water and Viscous share 3,
    // and each later row's shape is one below its index.
    for (int r = 0; r < kDebrisMaterialCount; ++r) {
        const DebrisMaterial& m = DebrisMaterialRow(r);
        EXPECT_EQ(std::string(m.name), names[r]);
        EXPECT_EQ(m.shape, shapes[r]) << m.name;
        EXPECT_GT(m.life, 0.0f) << m.name;
        EXPECT_GT(m.tau, 0.0f) << m.name;
        EXPECT_LT(m.sizeMin, m.sizeMax) << m.name;
    }
    // Water and Viscous are the only rows with drip 1.0, and Digital is the only row with quant
    // 1.0.
    EXPECT_EQ(DebrisMaterialRow(3).drip, 1.0f);
    EXPECT_EQ(DebrisMaterialRow(4).drip, 1.0f);
    EXPECT_EQ(DebrisMaterialRow(9).quant, 1.0f);
}

// Every value of every row, written out by what it does rather than in the
// table's field order, so that two values swapped within a row, or a row's
// value typed into its neighbour, shows. The tests of the simulation and the
// draw read their expectations from the table itself and cannot see that.
TEST(DebrisMaterials, EveryRowHoldsItsMaterialsValues) {
    // These groups only arrange the expected values by role. They are matched to DebrisMaterial by
    // field name, not by position.
    struct Motion {
        float g, tau, inherit, pop, spin, turb, drip;
    };
    struct Life {
        float life, sizeMin, sizeMax, sizeBy, spawn;
    };
    struct Contact {
        float rest, fric, collide;
    };
    struct Look {
        int shape;
        float stretch, expand, twinkle, additive, quant, flutA, flutW;
    };
    struct Row {
        const char* name;
        Motion motion;
        Life life;
        Contact contact;
        Look look;
    };
    // clang-format off
    const Row rows[kDebrisMaterialCount] = {
        {"Fragment",   {0.03f, 0.3f, 2.0f, 0.13f, 3.5f, 0.0f, 0.0f},  {1.8f, 0.012f, 0.034f, 0.3f, 1.0f},
                       {0.25f, 0.4f, 1.0f},  {0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"Solid",      {4.9f, 2.5f, 1.2f, 0.35f, 6.0f, 0.0f, 0.0f},   {2.2f, 0.012f, 0.03f, 1.0f, 1.0f},
                       {0.45f, 0.3f, 1.0f},  {1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"Leaf Paper", {4.9f, 0.09f, 1.4f, 0.2f, 1.5f, 0.0f, 0.0f},   {3.0f, 0.016f, 0.032f, 0.5f, 1.0f},
                       {0.1f, 0.6f, 1.0f},   {2, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.28f, 5.0f}},
        {"Water",      {4.9f, 1.5f, 1.3f, 0.45f, 0.0f, 0.0f, 1.0f},   {1.4f, 0.004f, 0.012f, -1.0f, 2.2f},
                       {0.05f, 0.25f, 1.0f}, {3, 0.12f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"Viscous",    {4.9f, 0.9f, 0.9f, 0.15f, 0.0f, 0.0f, 1.0f},   {1.6f, 0.008f, 0.022f, -0.5f, 1.0f},
                       {0.0f, 0.9f, 1.0f},   {3, 0.25f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"Gas Fire",   {-0.9f, 0.45f, 0.8f, 0.1f, 0.8f, 0.25f, 0.0f}, {2.0f, 0.02f, 0.045f, 1.0f, 1.2f},
                       {0.0f, 0.05f, 1.0f},  {4, 0.0f, 2.2f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f}},
        {"Light",      {0.0f, 0.35f, 0.7f, 0.08f, 0.0f, 0.05f, 0.0f}, {1.0f, 0.006f, 0.016f, 0.0f, 1.6f},
                       {0.0f, 0.0f, 0.0f},   {5, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f}},
        {"Sparks",     {2.2f, 0.7f, 1.6f, 0.3f, 0.0f, 0.0f, 0.0f},    {0.9f, 0.004f, 0.01f, -0.3f, 2.0f},
                       {0.5f, 0.2f, 1.0f},   {6, 0.35f, 0.0f, 0.3f, 1.0f, 0.0f, 0.0f, 0.0f}},
        {"Sand Dust",  {4.9f, 0.22f, 1.1f, 0.15f, 0.0f, 0.02f, 0.0f}, {1.6f, 0.003f, 0.007f, 0.0f, 3.0f},
                       {0.2f, 0.5f, 1.0f},   {7, 0.05f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"Digital",    {3.0f, 0.6f, 1.0f, 0.12f, 0.0f, 0.0f, 0.0f},   {1.2f, 0.008f, 0.02f, 0.5f, 1.2f},
                       {0.3f, 0.3f, 1.0f},   {8, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}},
    };
    // clang-format on
    for (int r = 0; r < kDebrisMaterialCount; ++r) {
        const Row& e = rows[r];
        const DebrisMaterial& m = DebrisMaterialRow(r);
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(m.name, e.name);
        // got, want and what list the 22 float fields in the same order. A new field needs an
        // entry at the same place in all three lists, or values are compared under the wrong name.
        const float got[] = {m.g,       m.tau,     m.inherit,  m.pop,   m.spin,  m.turb, m.drip,    m.life,
                             m.sizeMin, m.sizeMax, m.sizeBy,   m.spawn, m.rest,  m.fric, m.collide, m.stretch,
                             m.expand,  m.twinkle, m.additive, m.quant, m.flutA, m.flutW};
        const float want[] = {
            e.motion.g,      e.motion.tau,   e.motion.inherit,  e.motion.pop,   e.motion.spin, e.motion.turb,
            e.motion.drip,   e.life.life,    e.life.sizeMin,    e.life.sizeMax, e.life.sizeBy, e.life.spawn,
            e.contact.rest,  e.contact.fric, e.contact.collide, e.look.stretch, e.look.expand, e.look.twinkle,
            e.look.additive, e.look.quant,   e.look.flutA,      e.look.flutW};
        const char* what[] = {"g",        "tau",   "inherit", "pop",     "spin",   "turb",
                              "drip",     "life",  "sizeMin", "sizeMax", "sizeBy", "spawn",
                              "rest",     "fric",  "collide", "stretch", "expand", "twinkle",
                              "additive", "quant", "flutA",   "flutW"};
        // The comparison is exact: the same literal gives the same float, so any edit to a row
        // fails here.
        for (size_t k = 0; k < sizeof got / sizeof got[0]; ++k)
            EXPECT_EQ(got[k], want[k]) << what[k];
        // shape is an int and sits outside the float lists, so it is checked on its own.
        EXPECT_EQ(m.shape, e.look.shape);
    }
}
