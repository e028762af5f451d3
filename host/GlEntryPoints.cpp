// Loads the GL entry points through GLEW for the current context; shared by
// the EGL (Linux) and WGL (Windows) contexts.
#include "HeadlessGlContext.h"

#include <GL/glew.h>

#include <cstdio>

namespace ffglhost {

bool LoadGlEntryPoints(std::string& error) {
    glewExperimental = GL_TRUE;
    GLenum result = glewInit();
    // glewInit may leave GL_INVALID_ENUM behind on a core context.
    while (glGetError() != GL_NO_ERROR) {
    }
    if (result != GLEW_OK && !(result == 4 && glGenFramebuffers != nullptr)) {
        error = std::string("glewInit failed: ") + reinterpret_cast<const char*>(glewGetErrorString(result));
        return false;
    }
    if (!glGenFramebuffers || !glCreateShader || !glGenVertexArrays) {
        error = "GL entry points missing after glewInit";
        return false;
    }
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major < 4 || (major == 4 && minor < 1)) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "GL %d.%d context, 4.1 needed", int(major), int(minor));
        error = buffer;
        return false;
    }
    return true;
}

} // namespace ffglhost
