/*
 * Wraps the OpenGL work the engine repeats: loading entry points through GLEW once per process,
 * and render targets built from a texture and a framebuffer. It also covers guards that set and
 * reset bindings, uniform setters, a full-screen quad and shader programs. The GL calls need a
 * current context with entry points loaded, so EnsureGlEntryPoints comes first. Shader::Compile
 * binds attributes 0 and 1, the slots ScreenQuad fills, and caches the uniform locations that the
 * Shader overloads of SetUniform read.
 */
#include "FFGLEx.h"

#include "Platform.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sstream>
#include <utility>

namespace ffglex {

namespace {
// Set by the first successful load; the entry points stay loaded for the
// life of the process.
std::atomic<bool> g_entryPointsLoaded{false};
} // namespace

bool InitGlew() {
    // glewExperimental makes GLEW load every entry point the driver exports, which a core profile
    // context needs.
    glewExperimental = GL_TRUE;
    const GLenum err = glewInit();
    // GLEW's probing (extension strings of a core context) can raise a GL
    // error; a host checks its error state after every call, so drain it.
    // Bounded: without a current context some drivers report an error forever.
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
    // GLEW_ERROR_NO_GLX_DISPLAY: GLEW probed GLX and found no display (EGL
    // context), but the core entry points loaded all the same.
    const bool loaded = err == GLEW_OK || (err == 4 && glGenFramebuffers != nullptr);
    // The flag is set only on success, so after a failure the next EnsureGlEntryPoints call tries
    // again.
    if (loaded) g_entryPointsLoaded.store(true);
    return loaded;
}

bool EnsureGlEntryPoints() {
    // Threads that call this at the same time before any success may each run InitGlew.
    return g_entryPointsLoaded.load() || InitGlew();
}

bool GlContextCurrent() {
    // A null version string is taken to mean that no context is current.
    return glGetString(GL_VERSION) != nullptr;
}

namespace {
struct ForcedFailure {
    bool enabled = false;
    int width = 0, height = 0;
} g_forcedFailure;

bool ForcedToFail(int w, int h) {
    const ForcedFailure& f = g_forcedFailure;
    // A width or height of zero matches any size. {true, 0, 720} makes every target 720 pixels
    // high fail, and {true, 0, 0} makes every target fail.
    return f.enabled && (f.width == 0 || f.width == w) && (f.height == 0 || f.height == h);
}
} // namespace

void SetRenderTargetFailureForTesting(int width, int height, bool enabled) {
    // Replaces the whole setting, so passing enabled as false turns forcing off whatever the size.
    g_forcedFailure = {enabled, width, height};
}

// The source is left all zero, so releasing or destroying it deletes nothing that this target now
// owns.
RenderTarget::RenderTarget(RenderTarget&& o) noexcept
    : fbo_(std::exchange(o.fbo_, 0)), texture_(std::exchange(o.texture_, 0)),
      width_(std::exchange(o.width_, 0)), height_(std::exchange(o.height_, 0)),
      format_(std::exchange(o.format_, 0)) {}

RenderTarget& RenderTarget::operator=(RenderTarget&& o) noexcept {
    if (this != &o) {
        // The moved-to target must be empty: releasing needs GL, which a move
        // must not do implicitly.
        fbo_ = std::exchange(o.fbo_, 0);
        texture_ = std::exchange(o.texture_, 0);
        width_ = std::exchange(o.width_, 0);
        height_ = std::exchange(o.height_, 0);
        format_ = std::exchange(o.format_, 0);
    }
    return *this;
}

bool RenderTarget::Create(int width, int height, GLenum internalFormat) {
    // Releasing first means that any failure below leaves the target empty, with zero size and
    // format.
    Release();
    if (width <= 0 || height <= 0 || ForcedToFail(width, height)) return false;

    GLint previousTexture = 0;
    // The caller's 2D texture binding is saved here and restored once setup is done.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    const bool bytes = internalFormat == GL_RGBA8 || internalFormat == GL_RGB8 || internalFormat == GL_R8;
    // Integer texels (exact coordinates, counters) cannot be filtered: they are
    // read whole with texelFetch, and a linear filter would leave the texture
    // incomplete.
    const bool integer = internalFormat == GL_RG16UI || internalFormat == GL_RGBA16UI ||
                         internalFormat == GL_R32UI || internalFormat == GL_RG32UI ||
                         internalFormat == GL_RGBA32UI;
    // With a null data pointer the type only has to suit the format. GL_RGBA8 gets unsigned bytes,
    // GL_RG32UI gets unsigned ints with GL_RGBA_INTEGER, and any other format, such as GL_RGBA16F,
    // gets GL_FLOAT.
    const GLenum type = bytes ? GL_UNSIGNED_BYTE : integer ? GL_UNSIGNED_INT : GL_FLOAT;
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0,
                 integer ? GL_RGBA_INTEGER : GL_RGBA, type, nullptr);
    const GLint filter = integer ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Clamping to the edge keeps border samples from wrapping to the opposite side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));

    glGenFramebuffers(1, &fbo_);
    bool complete;
    {
        // The guard binds the new framebuffer only for the attach and the status check, then
        // restores the previous binding.
        ScopedFBOBinding bind(fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture_, 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!complete) {
        Release();
        return false;
    }
    width_ = width;
    height_ = height;
    format_ = internalFormat;
    return true;
}

void RenderTarget::Release() {
    // This needs a current context. On an empty target it makes no GL call.
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    if (texture_) glDeleteTextures(1, &texture_);
    fbo_ = texture_ = 0;
    width_ = height_ = 0;
    format_ = 0;
}

namespace {
// The framebuffer bound for draw and read while tracking is on.
thread_local bool t_trackingFramebuffer = false;
// Each thread keeps its own copy, since each thread has its own current context. While tracking is
// on, ScopedFBOBinding reads this value instead of querying GL.
thread_local GLuint t_boundFramebuffer = 0;
} // namespace

void TrackFramebufferBinding(GLuint bound) {
    // The caller states what is bound right now. Binds made outside ScopedFBOBinding are not seen,
    // so the caller must call this again after them.
    t_trackingFramebuffer = true;
    t_boundFramebuffer = bound;
}

void StopTrackingFramebufferBinding() {
    // Guards created after this call query GL again. Guards created while tracking was on keep
    // their tracked mode until they end.
    t_trackingFramebuffer = false;
    t_boundFramebuffer = 0;
}

ScopedFBOBinding::ScopedFBOBinding(GLuint fbo) : tracked_(t_trackingFramebuffer) {
    if (tracked_) {
        // Tracked mode keeps one value for both draw and read, because it binds and restores
        // GL_FRAMEBUFFER as a whole.
        previousDraw_ = previousRead_ = GLint(t_boundFramebuffer);
        t_boundFramebuffer = fbo;
    } else {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw_);
        // Untracked mode queries both, because the caller may have bound different draw and read
        // framebuffers.
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead_);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
}

ScopedFBOBinding::~ScopedFBOBinding() {
    if (tracked_) {
        t_boundFramebuffer = GLuint(previousDraw_);
        // The tracked value is restored both in GL and in the thread's record, so nested guards
        // unwind in order.
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousDraw_));
        return;
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw_));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead_));
}

// On exit this guard and the two below reset to program 0, unit 0 and texture 0, not to whatever
// was bound before.
ScopedShaderBinding::ScopedShaderBinding(GLuint program) {
    glUseProgram(program);
}
ScopedShaderBinding::~ScopedShaderBinding() {
    glUseProgram(0);
}

ScopedActiveTextureUnit::ScopedActiveTextureUnit(GLuint unit) {
    glActiveTexture(GL_TEXTURE0 + unit);
}
ScopedActiveTextureUnit::~ScopedActiveTextureUnit() {
    glActiveTexture(GL_TEXTURE0);
}

Scoped2DTextureBinding::Scoped2DTextureBinding(GLuint texture) {
    glBindTexture(GL_TEXTURE_2D, texture);
}
Scoped2DTextureBinding::~Scoped2DTextureBinding() {
    glBindTexture(GL_TEXTURE_2D, 0);
}

void SetUniform(GLuint program, const char* name, float x) {
    // These overloads look up the location on every call and skip names that are not active
    // uniforms (-1). glUniform writes to the program in use, so the program must already be bound.
    GLint loc = glGetUniformLocation(program, name);
    if (loc >= 0) glUniform1f(loc, x);
}
void SetUniform(GLuint program, const char* name, float x, float y) {
    GLint loc = glGetUniformLocation(program, name);
    if (loc >= 0) glUniform2f(loc, x, y);
}
void SetUniform(GLuint program, const char* name, float x, float y, float z, float w) {
    GLint loc = glGetUniformLocation(program, name);
    if (loc >= 0) glUniform4f(loc, x, y, z, w);
}
void SetUniformInt(GLuint program, const char* name, int value) {
    GLint loc = glGetUniformLocation(program, name);
    if (loc >= 0) glUniform1i(loc, value);
}

void SetUniform(const Shader& program, const char* name, float x) {
    // The Shader overloads read the map filled at link time, with no GL query. A name not in the
    // map gives -1 and is skipped.
    const GLint loc = program.Location(name);
    if (loc >= 0) glUniform1f(loc, x);
}
void SetUniform(const Shader& program, const char* name, float x, float y) {
    const GLint loc = program.Location(name);
    if (loc >= 0) glUniform2f(loc, x, y);
}
void SetUniform(const Shader& program, const char* name, float x, float y, float z, float w) {
    const GLint loc = program.Location(name);
    if (loc >= 0) glUniform4f(loc, x, y, z, w);
}
void SetUniformInt(const Shader& program, const char* name, int value) {
    const GLint loc = program.Location(name);
    if (loc >= 0) glUniform1i(loc, value);
}

void SetUniformInt(const Shader& program, const char* name, int x, int y) {
    const GLint loc = program.Location(name);
    if (loc >= 0) glUniform2i(loc, x, y);
}

bool ScreenQuad::Initialise() {
    // Once the quad exists, further calls do nothing.
    if (vao_) return true;
    // x, y, u, v for two triangles.
    static const float kVertices[] = {
        -1.f, -1.f, 0.f, 0.f, 1.f, -1.f, 1.f, 0.f, 1.f,  1.f, 1.f, 1.f,
        -1.f, -1.f, 0.f, 0.f, 1.f, 1.f,  1.f, 1.f, -1.f, 1.f, 0.f, 1.f,
    };
    // Each vertex holds clip-space x and y from -1 to 1 and texture u and v from 0 to 1. The two
    // triangles therefore cover the viewport, with (0, 0) at the lower left.
    glGenVertexArrays(1, &vao_);
    glGenBuffers(1, &vbo_);
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kVertices, kVertices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // The stride is 4 floats, or 16 bytes, and the texture coordinates start 8 bytes in.
    // Attributes 0 and 1 match the names that Shader::Compile binds.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float),
                          reinterpret_cast<const void*>(2 * sizeof(float)));
    glBindVertexArray(0);
    // The vertex array already holds the buffer through its attribute pointers, so unbinding the
    // buffer here leaves the quad intact.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    return true;
}

void ScreenQuad::Draw() const {
    // Before Initialise or after Release, Draw does nothing.
    if (!vao_) return;
    glBindVertexArray(vao_);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glBindVertexArray(0);
}

void ScreenQuad::Release() {
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    vao_ = vbo_ = 0;
}

namespace {

std::string NumberedSource(const std::string& source) {
    std::ostringstream out;
    std::istringstream in(source);
    std::string line;
    int n = 1;
    while (std::getline(in, line)) {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "%5d: ", n++);
        out << prefix << line << '\n';
    }
    return out.str();
}

// Reports a compile or link failure to the debugger output and standard output.
void ReportError(const char* prefix, const std::string& log, const std::string& source) {
    std::string text = std::string(prefix) + log;
    platform::DebugOutput(text.c_str());
    platform::DebugOutput("\n");
    std::fputs(text.c_str(), stdout);
    std::fputs("\n", stdout);
    if (!source.empty()) {
        // The numbered listing goes only to standard output, not to the debugger.
        std::string listing = "Source:\n" + NumberedSource(source);
        std::fputs(listing.c_str(), stdout);
    }
    std::fflush(stdout);
}

GLuint CompileStage(GLenum stage, const std::string& source) {
    GLuint shader = glCreateShader(stage);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    // The log length includes the terminator. At least one byte is allocated so that &log[0] is
    // valid when there is no log, and the resize below cuts at the first null.
    std::string log(size_t(length > 0 ? length : 1), '\0');
    glGetShaderInfoLog(shader, GLsizei(log.size()), nullptr, &log[0]);
    log.resize(std::char_traits<char>::length(log.c_str()));
    ReportError(stage == GL_VERTEX_SHADER ? "Vertex Shader error: " : "Fragment Shader error: ", log, source);
    // A failed stage is deleted here, so callers only have to handle the 0 return.
    glDeleteShader(shader);
    return 0;
}

} // namespace

bool Shader::Compile(const std::string& vertexSource, const std::string& fragmentSource) {
    // Releasing first means that a failure leaves no program and an empty location cache.
    Release();
    GLuint vs = CompileStage(GL_VERTEX_SHADER, vertexSource);
    if (!vs) return false;
    GLuint fs = CompileStage(GL_FRAGMENT_SHADER, fragmentSource);
    if (!fs) {
        glDeleteShader(vs);
        return false;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    // These are bound before linking because attribute bindings take effect only when the program
    // links.
    glBindAttribLocation(program, 0, "vPosition");
    glBindAttribLocation(program, 1, "vUV");
    glLinkProgram(program);
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    // After linking the program keeps its code, so the stage objects can be deleted whatever the
    // outcome.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string log(size_t(length > 0 ? length : 1), '\0');
        glGetProgramInfoLog(program, GLsizei(log.size()), nullptr, &log[0]);
        log.resize(std::char_traits<char>::length(log.c_str()));
        // Link failures carry the fragment prefix: the program text the plugin
        // supplies is the fragment stage, so that is where a reader looks.
        ReportError("Fragment Shader error: ", log, fragmentSource);
        glDeleteProgram(program);
        return false;
    }
    program_ = program;
    recordLocations();
    return true;
}

void Shader::recordLocations() {
    locations_.clear();
    GLint count = 0, longest = 0;
    glGetProgramiv(program_, GL_ACTIVE_UNIFORMS, &count);
    glGetProgramiv(program_, GL_ACTIVE_UNIFORM_MAX_LENGTH, &longest);
    // A single buffer sized to the longest name serves every uniform. The length returned for each
    // name excludes the terminator.
    std::string name(size_t(std::max(longest, 1)), '\0');
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program_, GLuint(i), GLsizei(name.size()), &length, &size, &type, &name[0]);
        const std::string key(name.data(), size_t(std::max(length, 0)));
        // Members of uniform blocks have no location; they are not set by name.
        const GLint location = glGetUniformLocation(program_, key.c_str());
        if (location < 0) continue;
        // Example: "w[0]" is stored here and, below, also as "w", both with the same location.
        locations_[key] = location;
        // An array is listed as "name[0]"; GL also accepts the bare name.
        if (key.size() > 3 && key.compare(key.size() - 3, 3, "[0]") == 0)
            locations_[key.substr(0, key.size() - 3)] = location;
    }
}

GLint Shader::Location(const char* name) const {
    // Null and unknown names both give -1, which the SetUniform overloads treat as nothing to set.
    if (!name) return -1;
    const auto it = locations_.find(name);
    return it == locations_.end() ? -1 : it->second;
}

void Shader::Release() {
    // This needs a current context when a program exists. The cache is cleared either way.
    if (program_) glDeleteProgram(program_);
    program_ = 0;
    locations_.clear();
}

} // namespace ffglex
