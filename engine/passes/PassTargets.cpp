/*
 * Compiles fragment programs on the shared quad vertex text and specialises program texts by
 * inserting one line.
 */
#include "PassTargets.h"

#include "qel_engine_texts.h"

namespace qel::engine {

bool CompileEngineProgram(ffglex::Shader& program, const char* fragmentSource) {
    return program.Compile(qel::text::engine_quad_vert_glsl, fragmentSource);
}

std::string WithLineAfterVersion(const char* text, const std::string& line) {
    std::string t = text;
    const std::size_t end = t.find('\n');
    // With no newline in the text, the line is appended at its end.
    t.insert(end == std::string::npos ? t.size() : end + 1, line + "\n");
    return t;
}

} // namespace qel::engine
