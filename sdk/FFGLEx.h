// Small GL helpers: render targets, scoped bindings, uniform setters, the
// screen quad and the program compiler. All need the host's context current;
// destructors never call GL (release explicitly while the context is current).
#pragma once

#include <GL/glew.h>

#include <functional>
#include <map>
#include <string>

namespace ffglex {

// Loads the GL entry points for the current context, again when they were
// loaded before (the host's next context may come from another driver).
// Debian's GLEW reports "no GLX display" (4) under EGL although every entry
// point loaded; that counts as success when the framebuffer entry points are
// present. Without a current context nothing loads and the result is false;
// entry points loaded earlier are kept.
bool InitGlew();

// For a call that is about to make GL calls: true when the entry points have
// been loaded in this process, else loads them for the current context. False
// when they are missing and cannot be loaded (no context current): the caller
// must then fail without any GL call, since every call beyond OpenGL 1.1 goes
// through a pointer that is still null.
bool EnsureGlEntryPoints();

// True when a GL context is current on this thread. Asks for the GL version
// through OpenGL 1.1 itself, which needs no loaded entry point and raises no
// GL error, and answers nothing without a context.
bool GlContextCurrent();

// One framebuffer with one colour texture (linear filtering, clamp to edge).
class RenderTarget {
  public:
    RenderTarget() = default;
    ~RenderTarget() = default; // no GL: Release() while the context is current
    RenderTarget(RenderTarget&& other) noexcept;
    RenderTarget& operator=(RenderTarget&& other) noexcept;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    // Creates texture and framebuffer; on an incomplete framebuffer releases
    // both and returns false. An existing target is released first.
    bool Create(int width, int height, GLenum internalFormat);
    void Release();

    bool Exists() const { return fbo_ != 0; }
    GLuint GetFBO() const { return fbo_; }
    GLuint GetTexture() const { return texture_; }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    GLenum GetInternalFormat() const { return format_; }

  private:
    GLuint fbo_ = 0;
    GLuint texture_ = 0;
    int width_ = 0;
    int height_ = 0;
    GLenum format_ = 0;
};

// Test hook: while set, RenderTarget::Create fails for targets whose width
// and height match (0 matches any). Lets tests exercise the failure paths.
void SetRenderTargetFailureForTesting(int width, int height, bool enabled);

// Binds a framebuffer for draw and read; restores the previous draw and read
// bindings on destruction. While the calling thread tracks its framebuffer
// binding (TrackFramebufferBinding), the previous binding is the tracked one
// and nothing is read back from GL.
class ScopedFBOBinding {
  public:
    explicit ScopedFBOBinding(GLuint fbo);
    ~ScopedFBOBinding();
    ScopedFBOBinding(const ScopedFBOBinding&) = delete;
    ScopedFBOBinding& operator=(const ScopedFBOBinding&) = delete;

  private:
    GLint previousDraw_ = 0;
    GLint previousRead_ = 0;
    bool tracked_ = false;
};

// Starts tracking: `bound` is bound for draw and read now, and every later
// framebuffer change on this thread goes through ScopedFBOBinding until
// StopTrackingFramebufferBinding.
void TrackFramebufferBinding(GLuint bound);
void StopTrackingFramebufferBinding();

// Uses a program; uses program 0 again on destruction.
class ScopedShaderBinding {
  public:
    explicit ScopedShaderBinding(GLuint program);
    ~ScopedShaderBinding();
    ScopedShaderBinding(const ScopedShaderBinding&) = delete;
    ScopedShaderBinding& operator=(const ScopedShaderBinding&) = delete;
};

// Makes a texture unit active; makes unit 0 active again on destruction.
class ScopedActiveTextureUnit {
  public:
    explicit ScopedActiveTextureUnit(GLuint unit);
    ~ScopedActiveTextureUnit();
    ScopedActiveTextureUnit(const ScopedActiveTextureUnit&) = delete;
    ScopedActiveTextureUnit& operator=(const ScopedActiveTextureUnit&) = delete;
};

// Binds a 2D texture on the active unit; binds 0 on that unit on destruction.
class Scoped2DTextureBinding {
  public:
    explicit Scoped2DTextureBinding(GLuint texture);
    ~Scoped2DTextureBinding();
    Scoped2DTextureBinding(const Scoped2DTextureBinding&) = delete;
    Scoped2DTextureBinding& operator=(const Scoped2DTextureBinding&) = delete;
};

// Uniform setters by name on the given program (which must be in use).
// A name the program does not have is ignored. These ask GL for the location
// on every call; the Shader overloads below use the table made at link time.
void SetUniform(GLuint program, const char* name, float x);
void SetUniform(GLuint program, const char* name, float x, float y);
void SetUniform(GLuint program, const char* name, float x, float y, float z, float w);
void SetUniformInt(GLuint program, const char* name, int value);

class Shader;
void SetUniform(const Shader& program, const char* name, float x);
void SetUniform(const Shader& program, const char* name, float x, float y);
void SetUniform(const Shader& program, const char* name, float x, float y, float z, float w);
void SetUniformInt(const Shader& program, const char* name, int value);
void SetUniformInt(const Shader& program, const char* name, int x, int y);

// Two triangles covering the viewport: attribute 0 position (-1..1), 1 uv (0..1).
class ScreenQuad {
  public:
    bool Initialise();
    void Draw() const; // six vertices
    void Release();
    bool Exists() const { return vao_ != 0; }

  private:
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
};

// A linked program. Compile and link errors are reported as
// "Vertex Shader error: " / "Fragment Shader error: " (link errors too)
// plus the GL log, followed by the source with line numbers, to the debugger
// output and standard output.
//
// A successful link also records the location of every active uniform, so
// that setting a uniform by name makes no GL query: a frame sets dozens of
// uniforms on several programs, many by names a given program does not have.
class Shader {
  public:
    bool Compile(const std::string& vertexSource, const std::string& fragmentSource);
    void Release();
    bool IsReady() const { return program_ != 0; }
    GLuint GetGLID() const { return program_; }

    // Location recorded at link time; -1 for a name the program does not
    // have (or has optimised away), and without a linked program.
    GLint Location(const char* name) const;

    void Set(const char* name, float x) const { SetUniform(*this, name, x); }
    void Set(const char* name, float x, float y) const { SetUniform(*this, name, x, y); }
    void Set(const char* name, float x, float y, float z, float w) const {
        SetUniform(*this, name, x, y, z, w);
    }
    void SetInt(const char* name, int value) const { SetUniformInt(*this, name, value); }

  private:
    void recordLocations();

    GLuint program_ = 0;
    std::map<std::string, GLint, std::less<>> locations_;
};

} // namespace ffglex
