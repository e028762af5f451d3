// The host's GL state and GL error queue around one plugMain call that does
// GL work (instantiate, process, deinstantiate).
//
// Hosts are careless: some call with blending, a scissor box, depth or
// stencil testing, face culling, a logic op, rasterizer discard, line
// polygon mode, a partial colour mask, a sampler object or a pixel unpack
// buffer still set, any of which changes what the engine's passes compute
// (or makes target creation fail). The scope switches that state to what the
// passes assume before they run, so the picture never depends on the host's
// leftovers.
//
// What the host gets back depends on the mode, chosen once at library load:
//  - By default a frame reads nothing back from GL. Reading state makes a
//    driver that runs GL on a worker thread finish all queued work before it
//    can answer, which stalls the host's GL thread every frame. The one read
//    left is the host's viewport: the frame must land where the host draws,
//    and the instance viewport a host reports (FF_RESIZE) can be stale or
//    absurd. The passes' state is set with plain set calls, and the call
//    hands back the state a host calls with and expects back: its
//    framebuffer (the one bound when called) for draw and read, its viewport,
//    program 0, unit 0, no 2D
//    textures, no VAO or array buffer, no sampler or unpack buffer, and the
//    tests, blending, logic op and discard off. The GL error queue is not
//    touched: a frame raises no errors of its own.
//  - With FX_EXACT_HOST_STATE set at load (for hosts that do not keep to
//    that), and always for instantiation and release, the scope records the
//    host's state and puts back exactly what the host had, and keeps the
//    host's pending GL errors: they are taken off the queue on entry, the
//    call's own errors are drained on exit and the host's raised again with
//    calls that change no state. GL_OUT_OF_MEMORY and codes unknown to GL 4.1
//    cannot be raised on purpose and are not given back.
#pragma once

#include <GL/glew.h>

#include <array>
#include <optional>

namespace qel::engine {

// True when FX_EXACT_HOST_STATE was set when the library loaded.
bool ExactHostStateMode();

// The framebuffer and viewport a process call draws into and hands back.
struct HostFrameTarget {
    GLuint framebuffer = 0;
    std::array<GLint, 4> viewport{};
};

class HostGlState {
  public:
    // Texture units whose bindings are kept; the engine's passes use 0-12.
    static constexpr int kUnits = 16;

    void Capture();
    // Everything the passes assume, changing only what differs from it.
    void PrepareForPasses() const;
    void Restore() const;

    // The same state set without reading anything first.
    static void SetForPasses();
    // The state a host calls with, handed back after a frame; the
    // framebuffer only when `bindFramebuffer`.
    static void SetHostDefault(const HostFrameTarget& target, bool bindFramebuffer);

  private:
    GLint drawFramebuffer_ = 0, readFramebuffer_ = 0;
    std::array<GLint, 4> viewport_{};
    GLint program_ = 0;
    GLint activeTexture_ = GL_TEXTURE0;
    std::array<GLint, kUnits> textures2D_{};
    std::array<GLint, kUnits> samplers_{};
    GLint vertexArray_ = 0, arrayBuffer_ = 0, unpackBuffer_ = 0;
    GLboolean blend_ = GL_FALSE, depthTest_ = GL_FALSE, stencilTest_ = GL_FALSE;
    GLboolean scissorTest_ = GL_FALSE, cullFace_ = GL_FALSE;
    GLboolean logicOp_ = GL_FALSE, rasterizerDiscard_ = GL_FALSE;
    std::array<GLint, 2> polygonMode_{GL_FILL, GL_FILL};
    std::array<GLboolean, 4> colorMask_{};
};

class GlErrorKeeper {
  public:
    // Takes the host's pending errors off the queue.
    GlErrorKeeper();
    // Drains the call's own errors, then raises the host's again.
    ~GlErrorKeeper();
    GlErrorKeeper(const GlErrorKeeper&) = delete;
    GlErrorKeeper& operator=(const GlErrorKeeper&) = delete;

    // Raises `error` with a call that changes no GL state; false for codes
    // that cannot be raised that way.
    static bool Raise(GLenum error);

  private:
    std::array<GLenum, 8> hostErrors_{};
    int hostErrorCount_ = 0;
};

// For the length of one call. The GL entry points are loaded (the first
// time) before any other GL call; when they are missing and cannot be loaded
// (no context current) the scope does nothing else and Ready() is false: the
// call must then fail without GL calls.
class HostCallScope {
  public:
    // Instantiation and release: the host's state and errors are kept
    // exactly. The errors are kept before the entry points are loaded, since
    // loading can raise errors of its own.
    HostCallScope();
    // A process call: in the default mode the passes' state is set and the
    // host default handed back, in the exact mode as above.
    struct ProcessCall {};
    explicit HostCallScope(ProcessCall);
    ~HostCallScope();
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;

    bool Ready() const { return ready_; }
    bool Exact() const { return exact_; }
    // The host's viewport, read on entry by a process call.
    const std::array<GLint, 4>& HostViewport() const { return target_.viewport; }
    // Default mode: binds `framebuffer`, the host's (checked, and read
    // once when the frame's input or framebuffer changed), for the passes and
    // hands it back bound at the end. Until then the framebuffer binding is
    // left as the host had it.
    void UseHostFramebuffer(GLuint framebuffer);

  private:
    std::optional<GlErrorKeeper> errors_; // constructed first, destroyed last
    bool ready_ = false;
    bool exact_ = true;
    bool processCall_ = false;
    bool framebufferInUse_ = false;
    HostFrameTarget target_;
    HostGlState state_;
};

} // namespace qel::engine
