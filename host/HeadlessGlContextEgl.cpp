// EGL implementation of HeadlessGlContext: Mesa's surfaceless platform.
#include "HeadlessGlContext.h"

#include <GL/glew.h>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

namespace ffglhost {

namespace {

// Reads eglGetError, so it must be called straight after the EGL call that failed, before any
// other EGL call replaces the error code.
std::string EglErrorText(const char* what) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "%s failed (EGL error 0x%04X)", what, unsigned(eglGetError()));
    return buffer;
}

// Tries EGL 1.5's eglGetPlatformDisplay first when the headers declare it, then the EXT entry
// point looked up at run time. Returns EGL_NO_DISPLAY when neither gives a display.
EGLDisplay SurfacelessDisplay() {
#if defined(EGL_VERSION_1_5)
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display != EGL_NO_DISPLAY) return display;
#endif
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
}

} // namespace

HeadlessGlContext::~HeadlessGlContext() {
    Destroy();
}

bool HeadlessGlContext::Create(std::string& error) {
    // Releasing any earlier context first means calling Create a second time replaces the old
    // context instead of leaking it.
    Destroy();
    EGLDisplay display = SurfacelessDisplay();
    if (display == EGL_NO_DISPLAY) {
        error = "no EGL surfaceless display (EGL_MESA_platform_surfaceless missing)";
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        error = EglErrorText("eglInitialize");
        return false;
    }
    // Without this the thread's API stays OpenGL ES, and eglCreateContext would not make a desktop
    // GL context.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = EglErrorText("eglBindAPI(EGL_OPENGL_API)");
        eglTerminate(display);
        return false;
    }
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT,
                                    EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_ALPHA_SIZE,
                                    8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // Only the first matching config is taken; a count below 1 means no config matched.
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
        error = "no EGL config with OpenGL support";
        eglTerminate(display);
        return false;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     1,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT) {
        error = EglErrorText("eglCreateContext(OpenGL 4.1 core)");
        // Before the members are set, failures terminate the display here. After that, cleanup
        // goes through Destroy, which leaves the display alone.
        eglTerminate(display);
        return false;
    }
    // Stored before MakeCurrent because MakeCurrent reads them, and so that Destroy can release
    // the context if a later step fails.
    display_ = display;
    context_ = context;
    if (!MakeCurrent()) {
        error = EglErrorText("eglMakeCurrent without surface");
        Destroy();
        return false;
    }
    if (!LoadGlEntryPoints(error)) {
        Destroy();
        return false;
    }
    return true;
}

// Skips eglMakeCurrent when this context is already current on the thread, so Shared can call it
// on every use without a rebind.
bool HeadlessGlContext::MakeCurrent() {
    if (!context_) return false;
    if (eglGetCurrentContext() == static_cast<EGLContext>(context_)) return true;
    return eglMakeCurrent(static_cast<EGLDisplay>(display_), EGL_NO_SURFACE, EGL_NO_SURFACE,
                          static_cast<EGLContext>(context_)) == EGL_TRUE;
}

// Does nothing until a display is stored. After that it unbinds the context if this thread holds
// it, destroys it and clears both members, so a second call does nothing.
void HeadlessGlContext::Destroy() {
    if (!display_) return;
    EGLDisplay display = static_cast<EGLDisplay>(display_);
    if (context_) {
        if (eglGetCurrentContext() == static_cast<EGLContext>(context_))
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display, static_cast<EGLContext>(context_));
    }
    // The display is shared by every context of the process: it is not terminated here.
    display_ = nullptr;
    context_ = nullptr;
}

// Only the first call attempts creation. A failed attempt keeps its reason in `failure`, and that
// reason is copied to `error` on every later call.
HeadlessGlContext* HeadlessGlContext::Shared(std::string* error) {
    static HeadlessGlContext* shared = nullptr;
    static bool attempted = false;
    static std::string failure;
    if (!attempted) {
        attempted = true;
        // Intentionally never destroyed: tearing EGL down at exit races with
        // Mesa's own exit handlers.
        auto* context = new HeadlessGlContext();
        if (context->Create(failure))
            shared = context;
        else
            delete context;
    }
    // The context is made current on each call, since another context may be current on the
    // calling thread. A failure here returns null but keeps `shared`, so a later call tries again.
    if (shared && !shared->MakeCurrent()) {
        if (error) *error = EglErrorText("eglMakeCurrent");
        return nullptr;
    }
    if (!shared && error) *error = failure;
    return shared;
}

} // namespace ffglhost
