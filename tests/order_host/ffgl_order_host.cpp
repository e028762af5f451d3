// ffgl-order-host: a small FFGL 2 host written against the binary interface
// alone. It loads no GL loader library of its own (on Linux a plugin that
// shares one with its host finds its entry points untouched) and drives an
// effect library through one call order given as a list of steps, the way
// real hosts differ: scanning the library with no context current or on
// another thread, giving it a different context later, skipping the
// initialise call, or calling with no context at all.
//
//   ffgl-order-host PLUGIN INPUT.pam OUTPUT.pam STEP...
//
// Steps (run in order on the main thread; steps between "[" and "]" run on a
// new thread, which is joined at "]"):
//   context        create a GL 4.1 core context and make it current
//   current        make the newest context current again
//   release        make no context current on this thread
//   destroy        destroy the newest context (released first)
//   info           GET_INFO
//   scan           GET_INFO, INITIALISE_V2, extended info, capabilities and
//                  every parameter's name, type, default, range and options
//   instantiate    INSTANTIATE_GL with the input's size as viewport
//   frames         three frames of the newest instance into a host
//                  framebuffer; the last one is written to OUTPUT.pam
//   process        one PROCESS_OPENGL of the newest instance (input texture
//                  name 1, framebuffer 0) with no GL work of the host's own
//   deinstantiate  DEINSTANTIATE_GL of the newest instance
//   deinitialise   DEINITIALISE
//   raise-error    leave GL_INVALID_VALUE pending, as a careless host does
//   pending-errors take the pending GL errors off the queue and print them
//                  ("0x0501 ..." or "none")
// Each step prints "step=result" on standard output; "done" follows the
// last. INPUT.pam is premultiplied RGBA8, top row first; so is OUTPUT.pam.
// The exit status is 0 unless the host itself failed (bad arguments, no
// library, no context), which is 2; on Windows a crash prints "crash CODE"
// and ends the process with status 3.
#include "FFGL.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <thread>
#endif

#include <GL/gl.h>
#include <GL/glext.h>

namespace {

using PlugMainFn = FFMixed(FF_CALL*)(uint32_t, FFMixed, void*);

[[noreturn]] void HostFailure(const std::string& what) {
    std::printf("host-error %s\n", what.c_str());
    std::fflush(stdout);
    std::exit(2);
}

void Report(const std::string& step, const std::string& result) {
    std::printf("%s=%s\n", step.c_str(), result.c_str());
    std::fflush(stdout);
}

std::string CodeText(uint32_t code) {
    if (code == FF_SUCCESS) return "FF_SUCCESS";
    if (code == FF_FAIL) return "FF_FAIL";
    return std::to_string(code);
}

// ---- platform: library, GL context, entry points, threads ------------------

#if defined(_WIN32)
PlugMainFn LoadPlugMain(const std::string& path) {
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) return nullptr;
    return reinterpret_cast<PlugMainFn>(reinterpret_cast<void*>(GetProcAddress(module, "plugMain")));
}

void* GlProc(const char* name) {
    return reinterpret_cast<void*>(wglGetProcAddress(name));
}

class Context {
  public:
    ~Context() { Destroy(); }
    bool Create() {
        static const wchar_t kClass[] = L"QelOrderHostWindow";
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.style = CS_OWNDC;
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = kClass;
        if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
        window_ = CreateWindowExW(0, kClass, L"order host", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        if (!window_) return false;
        dc_ = GetDC(window_);
        PIXELFORMATDESCRIPTOR pfd = {};
        pfd.nSize = sizeof pfd;
        pfd.nVersion = 1;
        pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        pfd.iPixelType = PFD_TYPE_RGBA;
        pfd.cColorBits = 32;
        pfd.cAlphaBits = 8;
        pfd.iLayerType = PFD_MAIN_PLANE;
        const int format = ChoosePixelFormat(dc_, &pfd);
        if (format == 0 || !SetPixelFormat(dc_, format, &pfd)) return false;
        // The core context is made through an entry point that only a
        // current (legacy) context hands out.
        HGLRC previous = wglGetCurrentContext();
        HDC previousDc = wglGetCurrentDC();
        HGLRC legacy = wglCreateContext(dc_);
        if (!legacy || !wglMakeCurrent(dc_, legacy)) return false;
        using CreateAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);
        auto create = reinterpret_cast<CreateAttribs>(GlProc("wglCreateContextAttribsARB"));
        const int attribs[] = {0x2091, 4, 0x2092, 1, 0x9126, 0x0001, 0}; // 4.1 core
        context_ = create ? create(dc_, nullptr, attribs) : nullptr;
        wglMakeCurrent(previousDc, previous);
        wglDeleteContext(legacy);
        return context_ != nullptr;
    }
    bool MakeCurrent() { return wglMakeCurrent(dc_, context_) == TRUE; }
    static void Release() { wglMakeCurrent(nullptr, nullptr); }
    void Destroy() {
        if (context_) {
            if (wglGetCurrentContext() == context_) Release();
            wglDeleteContext(context_);
            context_ = nullptr;
        }
        if (window_) {
            DestroyWindow(window_);
            window_ = nullptr;
        }
    }

  private:
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
};

void RunOnNewThread(const std::function<void()>& work) {
    auto trampoline = [](LPVOID p) -> DWORD {
        (*static_cast<const std::function<void()>*>(p))();
        return 0;
    };
    HANDLE thread =
        CreateThread(nullptr, 0, trampoline, const_cast<std::function<void()>*>(&work), 0, nullptr);
    if (!thread) HostFailure("CreateThread");
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
}
#else
PlugMainFn LoadPlugMain(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return nullptr;
    return reinterpret_cast<PlugMainFn>(dlsym(module, "plugMain"));
}

void* GlProc(const char* name) {
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

class Context {
  public:
    ~Context() { Destroy(); }
    bool Create() {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        display_ = getPlatformDisplay
                       ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                       : EGL_NO_DISPLAY;
        if (display_ == EGL_NO_DISPLAY || !eglInitialize(display_, nullptr, nullptr) ||
            !eglBindAPI(EGL_OPENGL_API))
            return false;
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
        if (!eglChooseConfig(display_, configAttribs, &config, 1, &count) || count < 1) return false;
        const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                         4,
                                         EGL_CONTEXT_MINOR_VERSION,
                                         1,
                                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                         EGL_NONE};
        context_ = eglCreateContext(display_, config, EGL_NO_CONTEXT, contextAttribs);
        return context_ != EGL_NO_CONTEXT;
    }
    bool MakeCurrent() {
        return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_) == EGL_TRUE;
    }
    static void Release() {
        EGLDisplay display = eglGetCurrentDisplay();
        if (display != EGL_NO_DISPLAY)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    void Destroy() {
        if (context_ == EGL_NO_CONTEXT) return;
        if (eglGetCurrentContext() == context_) Release();
        eglDestroyContext(display_, context_);
        context_ = EGL_NO_CONTEXT;
    }

  private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

void RunOnNewThread(const std::function<void()>& work) {
    std::thread(work).join();
}
#endif

// The entry points beyond OpenGL 1.1 the host itself uses, looked up for the
// context current when a frames step runs.
struct GlFunctions {
    PFNGLGENFRAMEBUFFERSPROC GenFramebuffers = nullptr;
    PFNGLDELETEFRAMEBUFFERSPROC DeleteFramebuffers = nullptr;
    PFNGLBINDFRAMEBUFFERPROC BindFramebuffer = nullptr;
    PFNGLFRAMEBUFFERTEXTURE2DPROC FramebufferTexture2D = nullptr;
    PFNGLCHECKFRAMEBUFFERSTATUSPROC CheckFramebufferStatus = nullptr;

    bool Load() {
        GenFramebuffers = reinterpret_cast<PFNGLGENFRAMEBUFFERSPROC>(GlProc("glGenFramebuffers"));
        DeleteFramebuffers = reinterpret_cast<PFNGLDELETEFRAMEBUFFERSPROC>(GlProc("glDeleteFramebuffers"));
        BindFramebuffer = reinterpret_cast<PFNGLBINDFRAMEBUFFERPROC>(GlProc("glBindFramebuffer"));
        FramebufferTexture2D =
            reinterpret_cast<PFNGLFRAMEBUFFERTEXTURE2DPROC>(GlProc("glFramebufferTexture2D"));
        CheckFramebufferStatus =
            reinterpret_cast<PFNGLCHECKFRAMEBUFFERSTATUSPROC>(GlProc("glCheckFramebufferStatus"));
        return GenFramebuffers && DeleteFramebuffers && BindFramebuffer && FramebufferTexture2D &&
               CheckFramebufferStatus;
    }
};

// ---- pictures ----------------------------------------------------------------

struct Picture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgba; // top row first
};

Picture ReadPam(const std::string& path) {
    Picture p;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) HostFailure("cannot open " + path);
    int depth = 0, maxval = 0;
    if (std::fscanf(f, "P7 WIDTH %d HEIGHT %d DEPTH %d MAXVAL %d TUPLTYPE RGB_ALPHA ENDHDR", &p.width,
                    &p.height, &depth, &maxval) != 4 ||
        std::fgetc(f) != '\n' || depth != 4 || maxval != 255 || p.width < 1 || p.height < 1 ||
        p.width > 4096 || p.height > 4096)
        HostFailure("not an RGBA8 PAM: " + path);
    p.rgba.resize(size_t(p.width) * p.height * 4);
    const bool ok = std::fread(p.rgba.data(), 1, p.rgba.size(), f) == p.rgba.size();
    std::fclose(f);
    if (!ok) HostFailure("short PAM: " + path);
    return p;
}

void WritePam(const std::string& path, const Picture& p) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) HostFailure("cannot write " + path);
    std::fprintf(f, "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", p.width,
                 p.height);
    const bool ok = std::fwrite(p.rgba.data(), 1, p.rgba.size(), f) == p.rgba.size();
    if (std::fclose(f) != 0 || !ok) HostFailure("cannot write " + path);
}

// GL rows run bottom up.
std::vector<unsigned char> FlipRows(const Picture& p) {
    std::vector<unsigned char> out(p.rgba.size());
    const size_t row = size_t(p.width) * 4;
    for (int y = 0; y < p.height; ++y)
        std::copy_n(&p.rgba[size_t(y) * row], row, &out[size_t(p.height - 1 - y) * row]);
    return out;
}

// ---- the host ------------------------------------------------------------------

class OrderHost {
  public:
    OrderHost(PlugMainFn plugMain, Picture input, std::string outputPath)
        : plugMain_(plugMain), input_(std::move(input)), outputPath_(std::move(outputPath)) {}

    void Run(const std::string& step) {
        if (step == "context") {
            auto context = std::make_unique<Context>();
            if (!context->Create() || !context->MakeCurrent())
                HostFailure("cannot make a GL 4.1 core context");
            contexts_.push_back(std::move(context));
            Report(step, "ok");
        } else if (step == "current") {
            if (contexts_.empty() || !contexts_.back()->MakeCurrent())
                HostFailure("cannot make the context current");
            Report(step, "ok");
        } else if (step == "release") {
            Context::Release();
            Report(step, "ok");
        } else if (step == "destroy") {
            if (contexts_.empty()) HostFailure("no context to destroy");
            contexts_.back()->Destroy();
            contexts_.pop_back();
            Report(step, "ok");
        } else if (step == "info") {
            Report(step, Info() ? "ok" : "bad");
        } else if (step == "scan") {
            Scan(step);
        } else if (step == "instantiate") {
            FFGLViewportStruct viewport{0, 0, GLuint(input_.width), GLuint(input_.height)};
            FFMixed r = Call(FF_INSTANTIATE_GL, Pointer(&viewport), nullptr);
            const bool ok = r.PointerValue && uintptr_t(r.PointerValue) != uintptr_t(FF_FAIL);
            if (ok) instances_.push_back(r.PointerValue);
            Report(step, ok ? "ok" : "FF_FAIL");
        } else if (step == "frames") {
            Frames(step);
        } else if (step == "process") {
            FFGLTextureStruct texture{uint32_t(input_.width), uint32_t(input_.height), uint32_t(input_.width),
                                      uint32_t(input_.height), 1};
            FFGLTextureStruct* textures[] = {&texture};
            ProcessOpenGLStruct frame{1, textures, 0};
            Report(step, CodeText(Call(FF_PROCESS_OPENGL, Pointer(&frame), Newest()).UIntValue));
        } else if (step == "deinstantiate") {
            void* instance = Newest();
            instances_.pop_back();
            Report(step, CodeText(Call(FF_DEINSTANTIATE_GL, Value(0), instance).UIntValue));
        } else if (step == "deinitialise") {
            Report(step, CodeText(Call(FF_DEINITIALISE, Value(0), nullptr).UIntValue));
        } else if (step == "raise-error") {
            glViewport(0, 0, -1, -1); // a negative size is refused
            Report(step, "ok");
        } else if (step == "pending-errors") {
            std::string errors;
            for (GLenum e = glGetError(); e != GL_NO_ERROR && errors.size() < 64; e = glGetError()) {
                char code[16];
                std::snprintf(code, sizeof code, "%s0x%04X", errors.empty() ? "" : " ", unsigned(e));
                errors += code;
            }
            Report(step, errors.empty() ? "none" : errors);
        } else {
            HostFailure("unknown step " + step);
        }
    }

  private:
    static FFMixed Value(uint32_t v) {
        FFMixed m;
        m.PointerValue = nullptr;
        m.UIntValue = v;
        return m;
    }
    static FFMixed Pointer(void* p) {
        FFMixed m;
        m.PointerValue = p;
        return m;
    }
    FFMixed Call(uint32_t code, FFMixed input, void* instance) { return plugMain_(code, input, instance); }

    void* Newest() const {
        if (instances_.empty()) HostFailure("no instance");
        return instances_.back();
    }

    bool Info() {
        auto* info = static_cast<const PluginInfoStruct*>(Call(FF_GET_INFO, Value(0), nullptr).PointerValue);
        return info && uintptr_t(info) != uintptr_t(FF_FAIL) && info->APIMajorVersion == 2 &&
               info->PluginType == FF_EFFECT;
    }

    // What a host reads while it scans a plugin folder. Metadata calls are
    // made for their effect on the plugin; their answers are checked only
    // as far as a host relies on them.
    void Scan(const std::string& step) {
        if (!Info()) HostFailure("GET_INFO");
        const uint32_t initialise = Call(FF_INITIALISE_V2, Value(0), nullptr).UIntValue;
        Call(FF_GET_EXTENDED_INFO, Value(0), nullptr);
        for (FFCapability cap : {FF_CAP_SET_TIME, FF_CAP_MINIMUM_INPUT_FRAMES, FF_CAP_MAXIMUM_INPUT_FRAMES,
                                 FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION})
            Call(FF_GET_PLUGIN_CAPS, Value(cap), nullptr);
        const uint32_t count = Call(FF_GET_NUM_PARAMETERS, Value(0), nullptr).UIntValue;
        if (count == FF_FAIL || count > 1000) HostFailure("GET_NUM_PARAMETERS");
        for (uint32_t i = 0; i < count; ++i) {
            Call(FF_GET_PARAMETER_NAME, Value(i), nullptr);
            Call(FF_GET_PARAMETER_TYPE, Value(i), nullptr);
            Call(FF_GET_PARAMETER_DEFAULT, Value(i), nullptr);
            GetRangeStruct range{i, {0.0f, 1.0f}};
            Call(FF_GET_RANGE, Pointer(&range), nullptr);
            const uint32_t elements = Call(FF_GET_NUM_PARAMETER_ELEMENTS, Value(i), nullptr).UIntValue;
            for (uint32_t e = 0; e < elements && e < 64; ++e) {
                GetParameterElementNameStruct name{i, e};
                Call(FF_GET_PARAMETER_ELEMENT_NAME, Pointer(&name), nullptr);
            }
        }
        Report(step, CodeText(initialise));
    }

    // Three frames at 30 fps from t = 1 s with the host's framebuffer bound
    // and the viewport set; the last is read back.
    void Frames(const std::string& step) {
        void* instance = Newest();
        GlFunctions gl;
        if (!gl.Load()) HostFailure("framebuffer entry points missing");
        const GLsizei w = input_.width, h = input_.height;
        const std::vector<unsigned char> rows = FlipRows(input_);
        GLuint textures[2] = {0, 0};
        glGenTextures(2, textures);
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, textures[i]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         i == 0 ? rows.data() : nullptr);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        GLuint fbo = 0;
        gl.GenFramebuffers(1, &fbo);
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[1], 0);
        if (gl.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            HostFailure("host framebuffer");

        FFGLTextureStruct input{uint32_t(w), uint32_t(h), uint32_t(w), uint32_t(h), textures[0]};
        FFGLTextureStruct* inputs[] = {&input};
        std::string results;
        for (int i = 0; i < 3; ++i) {
            double t = 1.0 + i / 30.0;
            Call(FF_SET_TIME, Pointer(&t), instance);
            SetBeatinfoStruct beat{120.0f, float(std::fmod(t / 2.0, 1.0))};
            Call(FF_SET_BEATINFO, Pointer(&beat), instance);
            gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
            glViewport(0, 0, w, h);
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            ProcessOpenGLStruct frame{1, inputs, fbo};
            results +=
                (i ? " " : "") + CodeText(Call(FF_PROCESS_OPENGL, Pointer(&frame), instance).UIntValue);
        }
        Picture out;
        out.width = w;
        out.height = h;
        out.rgba.resize(size_t(w) * h * 4);
        gl.BindFramebuffer(GL_FRAMEBUFFER, fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out.rgba.data());
        out.rgba = FlipRows(out);
        gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl.DeleteFramebuffers(1, &fbo);
        glDeleteTextures(2, textures);
        WritePam(outputPath_, out);
        Report(step, results);
    }

    PlugMainFn plugMain_;
    Picture input_;
    std::string outputPath_;
    std::vector<std::unique_ptr<Context>> contexts_;
    std::vector<void*> instances_;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: ffgl-order-host PLUGIN INPUT.pam OUTPUT.pam STEP...\n");
        return 2;
    }
    // The plugin's clock follows SET_TIME, so frames repeat exactly.
#if defined(_WIN32)
    // A crash in the plugin ends the process at once with a report and status
    // 3, instead of waiting for a debugger or an error box.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    SetUnhandledExceptionFilter([](EXCEPTION_POINTERS* e) -> LONG {
        std::printf("crash 0x%08lx\n", e && e->ExceptionRecord ? e->ExceptionRecord->ExceptionCode : 0ul);
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
        return EXCEPTION_EXECUTE_HANDLER;
    });
    _setmode(_fileno(stdout), _O_BINARY); // "\n" line ends, as on Linux
    _putenv_s("FX_CLOCK", "host");
#else
    setenv("FX_CLOCK", "host", 1);
#endif
    PlugMainFn plugMain = LoadPlugMain(argv[1]);
    if (!plugMain) HostFailure(std::string("cannot load plugMain from ") + argv[1]);
    OrderHost host(plugMain, ReadPam(argv[2]), argv[3]);
    std::vector<std::string> group;
    bool inGroup = false;
    for (int i = 4; i < argc; ++i) {
        const std::string step = argv[i];
        if (step == "[") {
            inGroup = true;
        } else if (step == "]") {
            RunOnNewThread([&] {
                for (const std::string& s : group)
                    host.Run(s);
            });
            group.clear();
            inGroup = false;
        } else if (inGroup) {
            group.push_back(step);
        } else {
            host.Run(step);
        }
    }
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
