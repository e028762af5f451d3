// The host's GL state and GL error queue around one plugMain call that does
// GL work (instantiate, process, deinstantiate).
//
// Hosts are careless: some call with blending, a scissor box, depth or
// stencil testing, face culling, a partial colour mask, a sampler object or a
// pixel unpack buffer still set, any of which changes what the engine's
// passes compute (or makes target creation fail). On entry the scope records
// that state and the bindings the passes overwrite, then switches it to what
// the passes assume; on exit it puts back exactly what the host had. The
// output draw into the host framebuffer runs under the same clean state, so
// the picture never depends on the host's leftovers.
//
// GL errors: the errors the host had pending are taken off the queue on
// entry; on exit every error raised during the call is drained, and then the
// host's own errors are raised again with calls that change no state, so the
// host finds exactly its own errors and none of ours. GL_OUT_OF_MEMORY and
// codes unknown to GL 4.1 cannot be raised on purpose and are not given back.
#pragma once

#include <GL/glew.h>

#include <array>

namespace qel::engine {

class HostGlState {
public:
    // Texture units whose bindings are kept; the engine's passes use 0-12.
    static constexpr int kUnits = 16;

    void Capture();
    // Blend, depth, stencil, scissor and face culling off, full colour mask,
    // no sampler object on the kept units, no pixel unpack buffer, unit 0.
    void PrepareForPasses() const;
    void Restore() const;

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

// Both for the length of one call: the host's errors are kept, its state is
// recorded and prepared for the passes, and restored before the errors are
// drained. The GL entry points are loaded (the first time) between keeping
// the errors and recording the state: loading can raise errors of its own,
// and recording calls entry points. When they are missing and cannot be
// loaded (no context current) the scope does nothing else and Ready() is
// false: the call must then fail without GL calls.
class HostCallScope {
public:
    HostCallScope();
    ~HostCallScope();
    HostCallScope(const HostCallScope&) = delete;
    HostCallScope& operator=(const HostCallScope&) = delete;

    bool Ready() const { return ready_; }

  private:
    GlErrorKeeper errors_; // constructed first, destroyed last
    bool ready_ = false;
    HostGlState state_;
};

} // namespace qel::engine
