// Debris materials: the constant table of the ten materials and the rules that
// turn the `Material`, `Debris`, `Collide` and `Ground` parameters into the
// simulation's inputs. Pure data and functions, no GL.
#pragma once

namespace qel::engine {

// The fixed pool of debris pieces: one texel each in 96 x 1 state textures.
constexpr int kDebrisPieces = 96;
constexpr int kDebrisMaterialCount = 10;
// The atlas: 12 x 8 tiles of 32 x 32 texels, one per piece.
constexpr int kDebrisAtlasWidth = 384;
constexpr int kDebrisAtlasHeight = 256;

struct DebrisMaterial {
    const char* name; // the `Material` option label
    float g, tau, inherit, pop, spin;
    float flutA, flutW, stretch, expand, twinkle, additive;
    float life, sizeMin, sizeMax, spawn, drip, quant, turb;
    int shape;
    float sizeBy, rest, fric, collide;
};

// Row 0 ... 9 (clamped): Fragment, Solid, Leaf Paper, Water, Viscous, Gas
// Fire, Light, Sparks, Sand Dust, Digital.
const DebrisMaterial& DebrisMaterialRow(int row);

// Material row for a `Material` option value: -1 for "None" (index 0),
// `autoMaterial` for "Auto" (1), label index - 2 otherwise; clamped to 0 ... 9.
int DebrisMaterialIndex(float materialValue, int autoMaterial);

// Debris runs when a material is selected and `Debris` is above 0.001.
bool DebrisWanted(float materialValue, float debrisAmount);

// Chance per frame that a free slot is seeded: 0.6 x amount x mSpawn, at most 0.95.
float DebrisSpawnChance(float amount, float spawn);

// Contact strength of the body, floor and walls: `Collide` x the row's value.
float DebrisCollide(float collideParam, const DebrisMaterial& row);

} // namespace qel::engine
