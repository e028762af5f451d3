// The debris material table and the rules that pick a row and the spawn chance.
#include "DebrisMaterials.h"

#include <gtest/gtest.h>

#include <string>

using namespace qel::engine;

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
    EXPECT_STREQ(DebrisMaterialRow(DebrisMaterialIndex(1.0f, 7)).name, "Sparks");
    EXPECT_STREQ(DebrisMaterialRow(DebrisMaterialIndex(11.0f, 0)).name, "Digital");
    EXPECT_STREQ(DebrisMaterialRow(DebrisMaterialIndex(2.0f, 0)).name, "Fragment");
}

TEST(DebrisMaterials, DebrisRunsOnlyWithAMaterialAndAnAmount) {
    EXPECT_FALSE(DebrisWanted(0.0f, 1.0f));
    EXPECT_FALSE(DebrisWanted(5.0f, 0.001f));
    EXPECT_TRUE(DebrisWanted(5.0f, 0.0011f));
    EXPECT_TRUE(DebrisWanted(1.0f, 0.35f));
}

TEST(DebrisMaterials, SpawnChancePerFrameIsCapped) {
    EXPECT_NEAR(DebrisSpawnChance(0.35f, 1.0f), 0.21f, 1e-6f);
    EXPECT_NEAR(DebrisSpawnChance(0.5f, 2.2f), 0.66f, 1e-6f);
    EXPECT_FLOAT_EQ(DebrisSpawnChance(1.0f, DebrisMaterialRow(8).spawn), 0.95f); // Sand Dust
    EXPECT_FLOAT_EQ(DebrisSpawnChance(0.0f, 3.0f), 0.0f);
}

TEST(DebrisMaterials, ContactAndGravityRowsBehaveAsTheirMaterials) {
    // Light ignores Collide; the others scale with it.
    EXPECT_FLOAT_EQ(DebrisCollide(1.0f, DebrisMaterialRow(6)), 0.0f);
    EXPECT_FLOAT_EQ(DebrisCollide(0.5f, DebrisMaterialRow(1)), 0.5f);
    // Gas rises, Fragment and Light float (gravity below 0.5), the rest fall.
    EXPECT_LT(DebrisMaterialRow(5).g, 0.0f);
    EXPECT_LT(DebrisMaterialRow(0).g, 0.5f);
    EXPECT_EQ(DebrisMaterialRow(6).g, 0.0f);
    // Every row: a positive life and size range, shape = row except Water and
    // Viscous sharing the drop.
    const int shapes[kDebrisMaterialCount] = {0, 1, 2, 3, 3, 4, 5, 6, 7, 8};
    const char* names[kDebrisMaterialCount] = {"Fragment", "Solid", "Leaf Paper", "Water", "Viscous",
                                               "Gas Fire", "Light", "Sparks", "Sand Dust", "Digital"};
    for (int r = 0; r < kDebrisMaterialCount; ++r) {
        const DebrisMaterial& m = DebrisMaterialRow(r);
        EXPECT_EQ(std::string(m.name), names[r]);
        EXPECT_EQ(m.shape, shapes[r]) << m.name;
        EXPECT_GT(m.life, 0.0f) << m.name;
        EXPECT_GT(m.tau, 0.0f) << m.name;
        EXPECT_LT(m.sizeMin, m.sizeMax) << m.name;
    }
    EXPECT_EQ(DebrisMaterialRow(3).drip, 1.0f);
    EXPECT_EQ(DebrisMaterialRow(4).drip, 1.0f);
    EXPECT_EQ(DebrisMaterialRow(9).quant, 1.0f);
}
