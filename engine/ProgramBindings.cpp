/*
 * Feeds one draw of the effect, pre or state program from a ProgramInputs. Bound textures join the
 * pass's texture list through the fixed table, and the shared uniforms are set on the program in
 * use. The pre, state and history uniform groups are set only when their flags are on.
 */
#include "ProgramBindings.h"

namespace qel::engine {

// Compile-time check that the last entry sits at its enum's index, since the loop below reads the
// inputs at int(slot.texture).
static_assert(kProgramTextures[int(ProgramTexture::OutlineDistance)].texture == ProgramTexture::OutlineDistance,
              "the table is indexed by its enum");

void AddProgramTextures(const ProgramInputs& inputs, std::vector<PassTexture>& textures) {
    // The table order sets the order of the appended textures; entries that Bind never marked are
    // skipped.
    for (const ProgramTextureSlot& slot : kProgramTextures)
        if (inputs.bound[int(slot.texture)])
            textures.push_back({slot.unit, slot.sampler, inputs.texture[int(slot.texture)]});
}

void SetProgramUniforms(const ffglex::Shader& program, const ProgramInputs& inputs) {
    ffglex::SetUniform(program, "maxUV", inputs.maxUV[0], inputs.maxUV[1]);
    // With the default field of 1 x 1 this gives a texel of 1 x 1.
    ffglex::SetUniform(program, "fieldTexel", 1.0f / float(inputs.field.width),
                       1.0f / float(inputs.field.height));
    ffglex::SetUniform(program, "beatClock", inputs.beatClock);
    ffglex::SetUniform(program, "fxTimeHours", inputs.timeHours);
    if (inputs.pre)
        ffglex::SetUniform(program, "preTexel", 1.0f / float(inputs.preSize.width),
                           1.0f / float(inputs.preSize.height));
    if (inputs.state) {
        ffglex::SetUniform(program, "stateTexel", 1.0f / float(inputs.stateSize.width),
                           1.0f / float(inputs.stateSize.height));
        ffglex::SetUniform(program, "stateDt", inputs.stateDt);
    }
    if (inputs.history) {
        ffglex::SetUniform(program, "echoAge", inputs.echoAge[0], inputs.echoAge[1], inputs.echoAge[2],
                           inputs.echoAge[3]);
        ffglex::SetUniformInt(program, "echoCount", inputs.echoCount);
    }
}

} // namespace qel::engine
