// WGL implementation of HeadlessGlContext: a GL 4.1 core context on a hidden
// window. WGL needs a window with a pixel format to create any context; the
// window is never shown and its default framebuffer is never drawn to: the
// host draws into framebuffers it creates, as with the EGL context.
#include "HeadlessGlContext.h"

#include <GL/glew.h>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <cstdio>

namespace ffglhost {

namespace {

// WGL_ARB_create_context and WGL_ARB_create_context_profile.
constexpr int kWglContextMajorVersion = 0x2091;
constexpr int kWglContextMinorVersion = 0x2092;
constexpr int kWglContextProfileMask = 0x9126;
constexpr int kWglContextCoreProfileBit = 0x0001;
using CreateContextAttribsFn = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

const wchar_t kWindowClass[] = L"QelHeadlessGlWindow";

std::string WindowsErrorText(const char* what) {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "%s failed (Windows error %lu)", what, GetLastError());
    return buffer;
}

bool RegisterWindowClass() {
    static bool registered = false;
    if (registered) return true;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    // CS_OWNDC: the window keeps one device context, so GetDC returns the
    // same one the pixel format and the context were made for.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    registered = RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    return registered;
}

} // namespace

HeadlessGlContext::~HeadlessGlContext() {
    Destroy();
}

bool HeadlessGlContext::Create(std::string& error) {
    Destroy();
    if (!RegisterWindowClass()) {
        error = WindowsErrorText("RegisterClassExW");
        return false;
    }
    HWND window = CreateWindowExW(0, kWindowClass, L"Qel headless GL", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!window) {
        error = WindowsErrorText("CreateWindowExW");
        return false;
    }
    display_ = window;
    HDC dc = GetDC(window);
    PIXELFORMATDESCRIPTOR format = {};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.iLayerType = PFD_MAIN_PLANE;
    const int index = dc ? ChoosePixelFormat(dc, &format) : 0;
    if (index == 0 || !SetPixelFormat(dc, index, &format)) {
        error = WindowsErrorText("choosing an OpenGL pixel format");
        Destroy();
        return false;
    }
    // wglCreateContextAttribsARB is only reachable through a current context:
    // a legacy one serves for the look-up and is deleted again.
    HGLRC legacy = wglCreateContext(dc);
    if (!legacy || !wglMakeCurrent(dc, legacy)) {
        error = WindowsErrorText("wglCreateContext");
        if (legacy) wglDeleteContext(legacy);
        Destroy();
        return false;
    }
    // Through void*: PROC and the real signature differ, which is how WGL hands out entry points.
    auto createContextAttribs = reinterpret_cast<CreateContextAttribsFn>(
        reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
    HGLRC context = nullptr;
    if (createContextAttribs) {
        const int attribs[] = {kWglContextMajorVersion,
                               4,
                               kWglContextMinorVersion,
                               1,
                               kWglContextProfileMask,
                               kWglContextCoreProfileBit,
                               0};
        context = createContextAttribs(dc, nullptr, attribs);
    }
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    if (!createContextAttribs) {
        error = "wglCreateContextAttribsARB is missing (WGL_ARB_create_context)";
        Destroy();
        return false;
    }
    if (!context) {
        error = WindowsErrorText("wglCreateContextAttribsARB(OpenGL 4.1 core)");
        Destroy();
        return false;
    }
    context_ = context;
    if (!MakeCurrent()) {
        error = WindowsErrorText("wglMakeCurrent");
        Destroy();
        return false;
    }
    if (!LoadGlEntryPoints(error)) {
        Destroy();
        return false;
    }
    return true;
}

bool HeadlessGlContext::MakeCurrent() {
    if (!context_) return false;
    HGLRC context = static_cast<HGLRC>(context_);
    if (wglGetCurrentContext() == context) return true;
    return wglMakeCurrent(GetDC(static_cast<HWND>(display_)), context) == TRUE;
}

void HeadlessGlContext::Destroy() {
    if (context_) {
        HGLRC context = static_cast<HGLRC>(context_);
        if (wglGetCurrentContext() == context) wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context);
        context_ = nullptr;
    }
    if (display_) {
        HWND window = static_cast<HWND>(display_);
        ReleaseDC(window, GetDC(window));
        DestroyWindow(window);
        display_ = nullptr;
    }
}

HeadlessGlContext* HeadlessGlContext::Shared(std::string* error) {
    static HeadlessGlContext* shared = nullptr;
    static bool attempted = false;
    static std::string failure;
    if (!attempted) {
        attempted = true;
        // Kept to the end of the process, like the EGL one.
        auto* context = new HeadlessGlContext();
        if (context->Create(failure))
            shared = context;
        else
            delete context;
    }
    if (shared && !shared->MakeCurrent()) {
        if (error) *error = WindowsErrorText("wglMakeCurrent");
        return nullptr;
    }
    if (!shared && error) *error = failure;
    return shared;
}

} // namespace ffglhost
