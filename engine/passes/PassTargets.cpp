#include "PassTargets.h"

#include "qel_engine_texts.h"

namespace qel::engine {

bool CompileEngineProgram(ffglex::Shader& program, const char* fragmentSource) {
    return program.Compile(qel::text::engine_quad_vert_glsl, fragmentSource);
}

} // namespace qel::engine
