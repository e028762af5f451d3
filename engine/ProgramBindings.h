// The engine textures and shared uniforms of the effect, pre and state
// programs, in one table. Units 2 and 7 stay free in these programs: they are
// the brand kit's (SetBrandUniforms binds its textures there).
#pragma once

#include "DrawPass.h"
#include "SizeRules.h"

#include <FFGLEx.h>

#include <vector>

namespace qel::engine {

enum class ProgramTexture {
    Input,
    MaskField,
    MotionField,
    Pre,
    PhysField,
    RevealField,
    State,
    Echo0,
    Echo1,
    Echo2,
    Echo3,
    InertiaField,
    OutlineDistance,
    Count
};
constexpr int kProgramTextureCount = int(ProgramTexture::Count);

struct ProgramTextureSlot {
    ProgramTexture texture;
    GLuint unit;
    const char* sampler;
};

// Indexed by ProgramTexture.
inline constexpr ProgramTextureSlot kProgramTextures[kProgramTextureCount] = {
    {ProgramTexture::Input, 0, "inputTexture"},      {ProgramTexture::MaskField, 1, "maskField"},
    {ProgramTexture::MotionField, 3, "motionField"}, {ProgramTexture::Pre, 4, "preTex"},
    {ProgramTexture::PhysField, 5, "physField"},     {ProgramTexture::RevealField, 6, "revealField"},
    {ProgramTexture::State, 8, "stateTex"},          {ProgramTexture::Echo0, 9, "echoTex0"},
    {ProgramTexture::Echo1, 10, "echoTex1"},         {ProgramTexture::Echo2, 11, "echoTex2"},
    {ProgramTexture::Echo3, 12, "echoTex3"},         {ProgramTexture::InertiaField, 13, "fxInertiaField"},
    {ProgramTexture::OutlineDistance, 14, "outlineDistance"},
};

// The units left to the brand kit.
inline constexpr GLuint kBrandUnits[] = {2, 7};

// What one draw of the effect, pre or state program receives from the engine.
struct ProgramInputs {
    GLuint texture[kProgramTextureCount] = {};
    bool bound[kProgramTextureCount] = {};
    void Bind(ProgramTexture which, GLuint name) {
        texture[int(which)] = name;
        bound[int(which)] = true;
    }

    float maxUV[2] = {1.0f, 1.0f};
    Size field{1, 1};
    float beatClock = 0.0f;
    float timeHours = 0.0f;
    // preTexel, when set.
    bool pre = false;
    Size preSize;
    // stateTexel and stateDt, when set.
    bool state = false;
    Size stateSize;
    float stateDt = 0.0f;
    // echoAge and echoCount, when set.
    bool history = false;
    float echoAge[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int echoCount = 0;
};

// Appends the bound textures on their units, in table order.
void AddProgramTextures(const ProgramInputs& inputs, std::vector<PassTexture>& textures);
// Sets the shared uniforms; the program is in use.
void SetProgramUniforms(const ffglex::Shader& program, const ProgramInputs& inputs);

} // namespace qel::engine
