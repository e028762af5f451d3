// A GL 4.1 core context without a window, for the headless host and tests.
// On Linux it is an EGL context on Mesa's surfaceless platform (no X server);
// it is made current with no surface, so all drawing goes to framebuffers the
// caller creates. On Windows it is a WGL core context on a hidden window
// (HeadlessGlContextWgl.cpp), used the same way.
#pragma once

#include <string>

namespace ffglhost {

class HeadlessGlContext {
  public:
    HeadlessGlContext() = default;
    ~HeadlessGlContext(); // destroys the context (EGL/WGL calls only, no GL)
    HeadlessGlContext(const HeadlessGlContext&) = delete;
    HeadlessGlContext& operator=(const HeadlessGlContext&) = delete;

    // Creates the context, makes it current on this thread and loads the GL
    // entry points. On failure returns false and leaves a one-line reason.
    bool Create(std::string& error);
    bool MakeCurrent();
    bool IsCreated() const { return context_ != nullptr; }
    void Destroy();

    // The process-wide context shared by the host and the GL tests: created at
    // the first call, made current on every call. Null (with the reason) when
    // no context can be made; a failure is remembered and not retried.
    static HeadlessGlContext* Shared(std::string* error = nullptr);

  private:
    void* display_ = nullptr; // EGL: the display; WGL: the hidden window
    void* context_ = nullptr;
};

// Loads the GL entry points through GLEW for the current context. Debian's
// GLEW reports "no GLX display" (4) under EGL although every entry point is
// loaded; that counts as success when glGenFramebuffers is present.
bool LoadGlEntryPoints(std::string& error);

} // namespace ffglhost
