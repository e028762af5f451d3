/*
 * Loads an FFGL plugin on a windowless EGL context, feeds it pictures from an input source and
 * shows its output live in a GLFW window, with an ImGui panel and keys to change its parameters.
 * Run drives one session: StartPlugin, OpenSource and OpenWindow, then a loop that polls events,
 * drains the queued keys in HandleKeys, renders one plugin frame in RenderFrame, takes any
 * requested screenshot and presents the frame and the panel in ShowFrame. Plugin calls run with
 * the host's context current and drawing runs with the window's, so the helpers below switch
 * between them before each side's work. GLFW callbacks only queue events into a global list that
 * HandleKeys later consumes. Once Close has torn everything down, GL state violations and GL
 * objects the plugin left behind can turn a clean exit code into an error.
 */
#include "Viewer.h"

#include "CameraInput.h"

#include "FrameOutput.h"
#include "GlStateCheck.h"
#include "HeadlessGlContext.h"
#include "HostTextures.h"
#include "InputSource.h"
#include "OutputFiles.h"
#include "ParameterText.h"
#include "PictureFit.h"
#include "PluginHost.h"
#include "Presets.h"
#include "RenderLoop.h"

#include <GL/glew.h>

#include <EGL/egl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include "imgui.h"
#include "imgui_impl_glfw.h"
#include "imgui_impl_opengl3.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ffglview {

namespace {

using namespace ffglhost;
namespace fs = std::filesystem;

// Holds the text of the last GLFW error, so the failures of glfwInit and glfwCreateWindow can
// quote it; it stays empty until the callback fires, and a null text from GLFW becomes a fixed
// message.
std::string g_glfwError;
void OnGlfwError(int, const char* text) {
    g_glfwError = text ? text : "unknown GLFW error";
}

// Keys and resizes of the window are queued in the order they arrive, so a
// press and release within one frame (a quick tap, or a scripted key) is never
// lost, and a key pressed before a resize acts on a frame of the old size even
// when both arrive while one slow frame is drawn.
constexpr int kResized = -1; // the event's key when the window was resized
// key is a GLFW key code or kResized; width and height carry meaning only for kResized and are
// zero for keys.
struct WindowEvent {
    int key;
    int width, height; // the framebuffer's new size (kResized)
};
// Filled by the callbacks while glfwPollEvents runs and emptied by HandleKeys, which can push the
// events after a screenshot or recording key back to the front of this queue.
std::vector<WindowEvent> g_events;
// Releases are ignored, so holding an arrow key keeps stepping through GLFW_REPEAT; scancode and
// modifiers are dropped.
void OnKey(GLFWwindow*, int key, int, int action, int) {
    if (action == GLFW_PRESS || action == GLFW_REPEAT) g_events.push_back({key, 0, 0});
}
// Records the framebuffer size in pixels, which on a high-DPI screen differs from the window size
// in screen coordinates.
void OnFramebufferSize(GLFWwindow*, int width, int height) {
    g_events.push_back({kResized, width, height});
}

// The plugin's context (EGL, no window) and the window's (GLX) are never
// current together: a thread holds one window-system API's context at a time.
void ReleaseHostContext() {
    // With no EGL context current on this thread the display is EGL_NO_DISPLAY and there is
    // nothing to release.
    const EGLDisplay display = eglGetCurrentDisplay();
    if (display != EGL_NO_DISPLAY) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}
// EGL is released before GLFW binds the GLX context, so the two are never current together.
void UseWindowContext(GLFWwindow* window) {
    ReleaseHostContext();
    glfwMakeContextCurrent(window);
}
// Callers use this before talking to the plugin; a false result, no shared headless context, is
// what RenderFrame reports as a lost context.
bool UseHostContext() {
    glfwMakeContextCurrent(nullptr);
    return HeadlessGlContext::Shared() != nullptr;
}

// Draws with no vertex buffer: the four strip vertices take their corner from the bits of
// gl_VertexID, 0 to (0,0), 1 to (1,0), 2 to (0,1), 3 to (1,1), so uv spans 0..1 and the position
// spans rect.
const char* const kVertex = R"(#version 410 core
uniform vec4 rect; // x0, y0, x1, y1 in clip space
out vec2 uv;
void main() {
    vec2 corner = vec2(gl_VertexID & 1, gl_VertexID >> 1);
    uv = corner;
    gl_Position = vec4(mix(rect.xy, rect.zw, corner), 0.0, 1.0);
}
)";

// The premultiplied frame over the backdrop; in split view the input on
// the left of `split` (in uv), the effect on the right, a white line between.
const char* const kFragment = R"(#version 410 core
uniform sampler2D effect;
uniform sampler2D picture;
uniform int backdrop; // 0 black, 1 checker, 2 solid
uniform vec3 solid;
uniform float split;  // -1: effect only, 2: input only
uniform vec2 pixels;  // size of the drawn rectangle in pixels
in vec2 uv;
out vec4 color;
void main() {
    vec2 t = vec2(uv.x, 1.0 - uv.y); // frames are stored top row first
    vec4 c = uv.x < split ? texture(picture, t) : texture(effect, t);
    vec3 back = vec3(0.0);
    if (backdrop == 1) {
        vec2 cell = floor(uv * pixels / 16.0);
        back = mod(cell.x + cell.y, 2.0) < 1.0 ? vec3(0.8) : vec3(0.55);
    } else if (backdrop == 2) {
        back = solid;
    }
    color = vec4(c.rgb + (1.0 - c.a) * back, 1.0);
    if (split > 0.0 && split < 1.0 && abs(uv.x - split) * pixels.x < 1.0) color = vec4(1.0);
}
)";

// What the window context owns: the program that shows a frame and the two
// textures it reads (the effect and the input picture).
class Screen {
  public:
    // Compiles both shaders and links them; if the vertex shader fails the fragment one is never
    // compiled and fs is 0, and deleting a zero name is ignored by GL.
    bool Create(std::string& error) {
        const GLuint vs = Compile(GL_VERTEX_SHADER, kVertex, error);
        const GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, kFragment, error) : 0;
        if (!fs) {
            glDeleteShader(vs);
            return false;
        }
        program_ = glCreateProgram();
        glAttachShader(program_, vs);
        glAttachShader(program_, fs);
        glLinkProgram(program_);
        // GL only flags attached shaders for deletion; they go when the program is deleted.
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint linked = 0;
        glGetProgramiv(program_, GL_LINK_STATUS, &linked);
        if (!linked) {
            error = "the window's display program did not link";
            return false;
        }
        // textures_[0] holds the effect and textures_[1] the input; linear filtering suits a frame
        // scaled to the window, and edge clamping keeps the opposite border from bleeding in. No
        // storage is allocated yet: Upload does that on first use, because sizes_ start at zero.
        glGenVertexArrays(1, &vao_);
        glGenTextures(2, textures_);
        for (GLuint t : textures_) {
            glBindTexture(GL_TEXTURE_2D, t);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        glBindTexture(GL_TEXTURE_2D, 0);
        return true;
    }
    void Release() {
        glDeleteTextures(2, textures_);
        glDeleteVertexArrays(1, &vao_);
        glDeleteProgram(program_);
        program_ = vao_ = textures_[0] = textures_[1] = 0;
    }
    // An empty image leaves the texture with its last picture; rows are read tightly packed at
    // four bytes a pixel.
    void Upload(int which, const Image& image) {
        if (image.width <= 0 || image.height <= 0) return;
        glBindTexture(GL_TEXTURE_2D, textures_[which]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Storage is reallocated only when the size changes, otherwise the pixels are replaced in
        // place.
        if (sizes_[which][0] != image.width || sizes_[which][1] != image.height) {
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image.width, image.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         image.rgba.data());
            sizes_[which][0] = image.width;
            sizes_[which][1] = image.height;
        } else {
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE,
                            image.rgba.data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    // The frame (w x h) fitted into the window's framebuffer, centred.
    void Draw(int fbWidth, int fbHeight, int w, int h, ViewMode view, const Background& backdrop) {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, fbWidth, fbHeight);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.08f, 0.08f, 0.09f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        // Degenerate sizes leave only the cleared grey background.
        if (w <= 0 || h <= 0 || fbWidth <= 0 || fbHeight <= 0) return;
        // Fits the frame whole and centred. Example: a 1920x1080 frame in a 960x600 framebuffer
        // gives scale min(0.5, 0.556) = 0.5, a 960x540 picture, dw 1 and dh 0.9, so rect runs from
        // -1,-0.9 to 1,0.9 and leaves bars of 30 pixels above and below.
        const double scale = std::min(double(fbWidth) / w, double(fbHeight) / h);
        const double dw = w * scale / fbWidth, dh = h * scale / fbHeight; // fraction of the window
        glUseProgram(program_);
        glUniform4f(glGetUniformLocation(program_, "rect"), float(-dw), float(-dh), float(dw), float(dh));
        glUniform1i(glGetUniformLocation(program_, "effect"), 0);
        glUniform1i(glGetUniformLocation(program_, "picture"), 1);
        // The numbering has to match the shader's backdrop uniform: 0 black, 1 checker, 2 solid.
        const int kind = backdrop.kind == Background::Kind::Checker ? 1
                         : backdrop.kind == Background::Kind::Solid ? 2
                                                                    : 0;
        glUniform1i(glGetUniformLocation(program_, "backdrop"), kind);
        glUniform3f(glGetUniformLocation(program_, "solid"), backdrop.r / 255.0f, backdrop.g / 255.0f,
                    backdrop.b / 255.0f);
        // -1 makes uv.x < split false everywhere, so only the effect shows; 2 makes it true
        // everywhere, so only the input; 0.5 halves the picture, and only a split strictly between
        // 0 and 1 draws the white line.
        const float split = view == ViewMode::Effect ? -1.0f : view == ViewMode::Input ? 2.0f : 0.5f;
        glUniform1f(glGetUniformLocation(program_, "split"), split);
        // The drawn size in pixels sets the checker cells to 16 pixels and the split line to one
        // pixel wide.
        glUniform2f(glGetUniformLocation(program_, "pixels"), float(w * scale), float(h * scale));
        // The effect goes on unit 0 and the picture on unit 1, matching the sampler uniforms set
        // above; unit 0 stays active afterwards.
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, textures_[1]);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, textures_[0]);
        glBindVertexArray(vao_);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        glUseProgram(0);
    }

  private:
    // Returns 0 on failure with the compiler log, cut to 1023 characters, in error.
    static GLuint Compile(GLenum kind, const char* source, std::string& error) {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (ok) return shader;
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        error = std::string("the window's display shader did not compile: ") + log;
        glDeleteShader(shader);
        return 0;
    }

    // Zero while nothing has been created; Release sets them back to zero.
    GLuint program_ = 0, vao_ = 0;
    GLuint textures_[2] = {0, 0};
    // Width and height last allocated for each texture; zero means no storage yet.
    int sizes_[2][2] = {{0, 0}, {0, 0}};
};

// The folder of presets the number keys recall.
std::string PresetFolder(const ViewOptions& o) {
    // An explicit folder wins even when it is missing; ListPresets then finds nothing.
    if (!o.presetDir.empty()) return o.presetDir;
    std::error_code ec;
    // On Linux /proc/self/exe links to the running executable; presets are looked for beside it
    // and one folder up.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& dir :
             {exe.parent_path() / "presets", exe.parent_path().parent_path() / "presets"})
            if (fs::is_directory(dir, ec)) return dir.string();
    }
#ifdef QEL_SOURCE_PRESETS
    // A folder fixed at build time is the last place tried, only when the macro is defined.
    if (fs::is_directory(QEL_SOURCE_PRESETS, ec)) return QEL_SOURCE_PRESETS;
#endif
    // Empty means no presets, so the number keys only say there is none.
    return {};
}

std::vector<std::string> ListPresets(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // Only regular files whose name PresetFormat accepts are kept; an iteration error just ends
    // the list early.
    if (folder.empty() || !fs::is_directory(folder, ec)) return files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file(ec) && !PresetFormat(entry.path().string()).empty())
            files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    // Sorted by full path for a stable order, then cut to nine, one per key 1 to 9.
    if (files.size() > 9) files.resize(9);
    return files;
}

// Each distinct GL state violation once, with how often it happened.
bool ReportViolations(const PluginHost& host) {
    // Counts identical texts in the order each first appeared; the linear search keeps that order.
    std::vector<std::pair<std::string, int>> seen;
    for (const GlViolation& v : host.Violations()) {
        const std::string text = v.ToString();
        auto it = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == text; });
        if (it == seen.end())
            seen.emplace_back(text, 1);
        else
            ++it->second;
    }
    for (const auto& [text, count] : seen)
        std::fprintf(stderr, "ffgl-view: error: %s (%d time%s)\n", text.c_str(), count,
                     count == 1 ? "" : "s");
    // True when any violation was printed; Run turns that into kExitGlStateViolation.
    return !seen.empty();
}

// The plugin's display text becomes the format of a slider, so each '%' is doubled: "50 %" becomes
// "50 %%" and is shown as written.
std::string Escaped(const std::string& text) { // for an ImGui format string
    std::string out;
    for (char c : text) {
        out += c;
        if (c == '%') out += '%';
    }
    return out;
}

bool Settable(const ParameterInfo& p);

// One viewing session: plugin host, input source, window and panel state; o_ is a reference, so
// the options must outlive the viewer, as they do in RunViewer.
class Viewer {
  public:
    explicit Viewer(const ViewOptions& o) : o_(o) {}
    int Run();

  private:
    // Prints the message, records the exit code and returns false, so a step can end with return
    // Fail(...).
    bool Fail(int code, const std::string& message) {
        std::fprintf(stderr, "ffgl-view: %s\n", message.c_str());
        code_ = code;
        return false;
    }
    // Unlike Fail it leaves the exit code alone; the message also stays in the panel's status line
    // until the next one.
    bool Warn(const std::string& message) { // to the user: stderr and the panel; false
        std::fprintf(stderr, "ffgl-view: %s\n", message.c_str());
        status_ = message;
        return false;
    }
    // stdout is flushed after each message so a script reading it sees each line as it happens.
    void Say(const std::string& message) { // to the user: stdout and the panel
        std::printf("ffgl-view: %s\n", message.c_str());
        std::fflush(stdout);
        status_ = message;
    }
    bool StartPlugin();
    bool OpenSource(const std::string& name);
    bool OpenWindow();
    bool RenderFrame();
    void ShowFrame();
    void Panel();
    void HandleKeys();
    void Set(uint32_t index, float value);
    void Step(uint32_t index, int direction);
    void ResetAll();
    bool ApplyPreset(const std::string& path);
    bool SavePreset();     // false when nothing was written (said why)
    bool TakeScreenshot(); // false when no file was written (said why)
    void SaveWindow(int width, int height);
    void ToggleRecording();
    void Tap();
    std::vector<std::string> InputNames() const;
    void Close();
    void RefreshValues();

    // Held by reference, never copied.
    const ViewOptions& o_;
    int code_ = kExitOk;
    // Compared in Run with the count after unloading; counted_ tells whether it was ever taken.
    GlObjectCount baseline_; // live GL objects on the plugin's context before it was loaded
    bool counted_ = false;
    PluginHost host_;
    // Indexed by parameter index: what the plugin reported back after the last read or set, used
    // to restore a new instance and to skip unchanged preset values.
    std::vector<float> values_;
    std::vector<std::string> shown_; // GET_PARAMETER_DISPLAY of each parameter
    std::unique_ptr<FrameSource> source_;
    std::string inputName_;
    std::vector<std::string> inputs_;
    InputTexture texture_;
    // Two GL timestamp queries on the host's context; timing_ is true while their results are
    // still pending.
    GLuint timers_[2] = {0, 0};
    bool timing_ = false;
    double gpuMs_ = 0;
    Image picture_, frameImage_;      // the input and the effect of the last frame
    uint32_t width_ = 0, height_ = 0; // render size
    bool fixedSize_ = false;

    GLFWwindow* window_ = nullptr;
    Screen screen_;
    bool imgui_ = false;
    // Window x, y, width and height saved on entering fullscreen with F and restored on leaving
    // it.
    int windowed_[4] = {0, 0, 0, 0};

    // Also the index of the next frame, which fixed time, --param-at lines and screenshots rely
    // on.
    int frame_ = 0;         // frames rendered
    int inputFrame_ = 0;    // frame of the input source's own count
    double inputStart_ = 0; // host time the input (re)started at
    // t_ is the host time of the current frame, clockStart_ the wall clock when the loop began,
    // lastWall_ the previous frame's wall clock and fps_ the smoothed frame rate.
    double t_ = 0, clockStart_ = 0, lastWall_ = 0, fps_ = 0;
    double rate_ = 30; // frames a second of host time: --fps, else the input's own rate
    // beatOrigin_ is the host time of a bar's start, set by the first tap of a run of taps.
    double bpm_ = 120, beatOrigin_ = 0;
    std::vector<double> taps_;
    ViewMode view_ = ViewMode::Effect;
    Background backdrop_;
    bool panel_ = true;
    int selected_ = 0;
    std::vector<std::string> presets_;
    char presetPath_[512] = "preset.json";
    char inputPath_[512] = "";
    bool replacePreset_ = false;
    // Next number tried for a screenshot; it only grows, so the search starts after the last shot
    // taken.
    int shotNumber_ = 1;
    bool shotRequested_ = false;
    bool windowShotRequested_ = false;
    // The window's framebuffer size as of the last event handled: the render
    // size follows it (unless --size fixed it).
    int framebufferSize_[2] = {0, 0};
    std::unique_ptr<FrameOutput> recording_;
    int recorded_ = 0;
    std::string status_;
};

// Ordered so cheap checks fail first: folders and file names, then the GL context, then the
// plugin.
bool Viewer::StartPlugin() {
    std::string error;
    // Names first: a mistake there costs no plugin load and no window.
    std::error_code ec;
    // The screenshot folder must already exist; it is never created.
    if (!fs::is_directory(o_.shots, ec))
        return Fail(kExitBadInput, "--shots " + o_.shots + ": no such folder");
    OutputPlan plan;
    // Checks only that the --record name is usable; ToggleRecording plans it again when recording
    // starts.
    if (!o_.record.empty() && !PlanOutput(o_.record, plan, error))
        return Fail(kExitBadInput, "--record: " + error);
    std::string contextError;
    if (!HeadlessGlContext::Shared(&contextError)) return Fail(kExitPluginFailure, contextError);
    // Taken before Load, so anything the plugin creates and leaves behind shows up in the count at
    // exit.
    baseline_ = CountGlObjects();
    counted_ = true;
    if (!host_.Load(o_.plugin, error)) return Fail(kExitPluginFailure, error);
    // A width from --size fixes the render size; otherwise it starts at the window size and
    // follows it.
    fixedSize_ = o_.width > 0;
    width_ = fixedSize_ ? o_.width : o_.windowWidth;
    height_ = fixedSize_ ? o_.height : o_.windowHeight;
    if (!host_.Instantiate({0, 0, width_, height_}, error)) return Fail(kExitPluginFailure, error);
    // Presets first, then --param, as in ffgl-render.
    std::vector<std::pair<uint32_t, float>> values;
    // A value the plugin refuses here is fatal, while later in the session a refusal is only
    // reported.
    if (!ResolveStartValues(o_, host_.Description(), values, error)) return Fail(kExitBadInput, error);
    for (const auto& [index, value] : values)
        if (host_.SetParameter(index, value) != FF_SUCCESS)
            return Fail(kExitPluginFailure, "plugin refused the value of parameter " +
                                                host_.Description().parameters[index].displayName);
    RefreshValues();
    // The timer queries live on the host's context because that is where the plugin's frames run.
    glGenQueries(2, timers_);
    return true;
}

void Viewer::RefreshValues() {
    const auto& parameters = host_.Description().parameters;
    values_.assign(parameters.size(), 0.0f);
    shown_.assign(parameters.size(), std::string());
    for (const ParameterInfo& p : parameters) {
        values_[p.index] = host_.GetParameter(p.index);
        // Option parameters keep an empty display text; the panel shows their labels instead.
        if (p.type != FF_TYPE_OPTION) shown_[p.index] = host_.GetParameterDisplay(p.index);
    }
}

// On failure the first input is fatal, while any later one only reports the error and keeps the
// current source.
bool Viewer::OpenSource(const std::string& name) {
    std::string error;
    InputSettings in;
    in.inputName = name;
    // As ffgl-render: the dancer at --size, else at its own size.
    in.width = int(o_.width);
    in.height = int(o_.height);
    in.fps = o_.fpsGiven ? o_.fps : 0.0; // footage keeps its own rate unless --fps
    in.seed = o_.seed;
    in.edgeNoise = float(o_.edgeNoise);
    // A --size of zero leaves the width and height at 0 here, which lets the dancer use its own
    // size.
    in.startNumber = o_.startNumber;
    // Camera pictures are opaque; their size is the render size (640x360 unless --size).
    std::unique_ptr<FrameSource> source =
        IsCameraName(name)
            ? OpenCamera(name, o_.width ? int(o_.width) : 640, o_.height ? int(o_.height) : 360, error)
            : OpenInput(in, error);
    // source_ is still null only while Run opens the first input.
    if (!source) {
        if (!source_) return Fail(kExitBadInput, error);
        Say("cannot open input: " + error); // keep showing the one before
        return false;
    }
    // The old source is closed only after the new one opened, and its close error is ignored.
    if (source_) {
        std::string closeError;
        source_->Close(closeError);
    }
    source_ = std::move(source);
    inputName_ = name;
    inputFrame_ = 0;
    // The new input's own clock starts at zero from the current host time.
    inputStart_ = t_;
    if (std::find(inputs_.begin(), inputs_.end(), name) == inputs_.end()) inputs_.push_back(name);
    return true;
}

// Creates the window, its display program and ImGui, then leaves no context current for the host's
// turn.
bool Viewer::OpenWindow() {
    glfwSetErrorCallback(OnGlfwError);
    // GLFW makes the new window's context current, so the EGL context must be released first.
    ReleaseHostContext(); // GLFW makes the new window's context current
    if (!glfwInit())
        return Fail(kExitPluginFailure,
                    "cannot open a window: " + g_glfwError + " (run it on a desktop, or under xvfb-run)");
    // An OpenGL 4.1 core context, matching the #version 410 of the display shaders and of ImGui's
    // renderer.
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    const std::string title = "ffgl-view - " + host_.Description().name;
    // Fullscreen uses the primary monitor at its current video mode size.
    GLFWmonitor* monitor = o_.fullscreen ? glfwGetPrimaryMonitor() : nullptr;
    int w = int(o_.windowWidth), h = int(o_.windowHeight);
    // With --size and no window size given the window matches the render: --size 1280x720 opens
    // 1280x720.
    if (fixedSize_ && !o_.windowGiven) {
        w = int(width_);
        h = int(height_);
    }
    if (monitor) {
        const GLFWvidmode* mode = glfwGetVideoMode(monitor);
        w = mode->width;
        h = mode->height;
    }
    window_ = glfwCreateWindow(w, h, title.c_str(), monitor, nullptr);
    if (!window_) return Fail(kExitPluginFailure, "cannot open an OpenGL 4.1 core window: " + g_glfwError);
    glfwSetKeyCallback(window_, OnKey);
    glfwSetFramebufferSizeCallback(window_, OnFramebufferSize);
    // No resize event comes for the initial size, so it is read here.
    glfwGetFramebufferSize(window_, &framebufferSize_[0], &framebufferSize_[1]);
    UseWindowContext(window_);
    // Under fixed time the swap does not wait for vertical sync, so frames run as fast as they
    // render; live, one swap per refresh.
    glfwSwapInterval(o_.fixedTime ? 0 : 1);
    std::string error;
    if (!screen_.Create(error)) return Fail(kExitPluginFailure, error);
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr; // nothing written to the working folder
    ImGui::StyleColorsDark();
    // Installs its callbacks and chains to ours.
    ImGui_ImplGlfw_InitForOpenGL(window_, true);
    ImGui_ImplOpenGL3_Init("#version 410 core");
    imgui_ = true;
    // Leaves the window's context released so the host's can be made current next.
    glfwMakeContextCurrent(nullptr);
    return true;
}

// Renders one plugin frame on the host's context and keeps its output in frameImage_.
bool Viewer::RenderFrame() {
    std::string error;
    if (!UseHostContext()) return Fail(kExitPluginFailure, "the host's GL context was lost");
    // The render size follows the window unless --size fixed it.
    if (!fixedSize_) {
        const int fw = framebufferSize_[0], fh = framebufferSize_[1];
        // A size reported by a resize event can be zero even though Run checked the window just
        // before.
        if (fw <= 0 || fh <= 0) return true; // minimised: nothing to draw
        if (uint32_t(fw) != width_ || uint32_t(fh) != height_) {
            const FFGLViewportStruct viewport{0, 0, uint32_t(fw), uint32_t(fh)};
            // A plugin that refuses RESIZE gets a new instance of the right size.
            const bool resized = host_.Resize(viewport, error);
            // Failing RESIZE, a new instance at the new size gets every value from values_ set
            // again.
            if (!resized) {
                if (!host_.Instantiate(viewport, error)) return Fail(kExitPluginFailure, error);
                for (const ParameterInfo& p : host_.Description().parameters)
                    host_.SetParameter(p.index, values_[p.index]);
            }
            width_ = uint32_t(fw);
            height_ = uint32_t(fh);
            // Stopped, because a recording's size is fixed when it starts.
            if (recording_) ToggleRecording(); // a recording keeps one size
            Say("render size " + std::to_string(width_) + "x" + std::to_string(height_) +
                (resized ? " (RESIZE)" : " (new instance)"));
        }
    }
    const double wall = glfwGetTime();
    // Fixed time: with frame / fps + offset, frame 90 at 30 frames a second and no offset is 3.0
    // s; live time is the wall clock since the loop started.
    if (o_.fixedTime)
        t_ = FrameTime(frame_, rate_, o_.timeOffset);
    else
        t_ = o_.timeOffset + (wall - clockStart_);
    // A moving average weighting each new frame by 0.1: at 60 frames a second, a frame taking 1/30
    // s gives 0.9 * 60 + 0.1 * 30 = 57.
    if (lastWall_ > 0 && wall > lastWall_) {
        const double rate = 1.0 / (wall - lastWall_);
        fps_ = fps_ == 0 ? rate : fps_ * 0.9 + rate * 0.1;
    }
    lastWall_ = wall;

    bool ended = false;
    // Live, footage keeps its own pace: frames the effect was too slow for
    // are skipped (a few at a time, so a slow frame never stalls the window).
    const bool footage =
        inputName_.rfind("demo:", 0) != 0 && !IsCameraName(inputName_) && source_->FrameCount() != 0;
    // Footage here is a source with a known frame count that is neither a demo nor a camera.
    // Example: 2.0 s after the input started at 25 frames a second, 50 frames are due; at frame 40
    // the loop reads and drops frames 40 to 47, then frame 48 is read and shown, and the rest is
    // caught up over the following frames.
    if (footage && !o_.fixedTime) {
        const double due = std::floor((t_ - inputStart_) * source_->Fps());
        for (int skipped = 0; inputFrame_ < due && skipped < 8 && !ended; ++skipped, ++inputFrame_)
            if (!source_->Next(inputFrame_, t_ - inputStart_, picture_, ended, error))
                return Fail(kExitBadInput, error);
    }
    if (!ended && !source_->Next(inputFrame_, t_ - inputStart_, picture_, ended, error))
        return Fail(kExitBadInput, error);
    // Reopening restarts inputFrame_ at zero and inputStart_ at t_, so the first frame is read at
    // input time 0.
    if (ended && source_->FrameCount() != 0) {
        // Footage loops: it starts again from its first frame.
        const std::string name = inputName_;
        OpenSource(name);
        if (!source_->Next(inputFrame_, 0.0, picture_, ended, error)) return Fail(kExitBadInput, error);
    }
    // Counts the frame just read, so the next call asks for the one after it.
    ++inputFrame_;
    // Input of another shape than the render is fitted as ffgl-render fits it.
    picture_ = FitPicture(picture_, int(width_), int(height_), o_.fit);
    // The input texture is created again when it does not exist yet or its size changed, otherwise
    // updated in place.
    if (texture_.handle == 0 || texture_.width != uint32_t(picture_.width) ||
        texture_.height != uint32_t(picture_.height)) {
        texture_.Release();
        if (!texture_.Create(picture_, 0, 0, error)) return Fail(kExitPluginFailure, error);
    } else if (!texture_.Update(picture_, error)) {
        return Fail(kExitPluginFailure, error);
    }
    host_.SetTime(t_);
    // The bar phase comes from the tempo and the time since the bar origin set by tapping.
    host_.SetBeatInfo(float(bpm_), BarPhase(t_ - beatOrigin_, bpm_));
    std::vector<const InputTexture*> inputs;
    // A plugin with no inputs gets an empty list; the picture is still read so the input and split
    // views have something to show.
    if (host_.Description().maxInputs > 0) inputs.push_back(&texture_);
    // The plugin's GPU time: GPU timestamps before and after the frame
    // (not an elapsed-time query, which cannot nest with one the plugin may
    // run itself), read a frame later when ready, so nothing waits for them.
    if (timing_) {
        // Results are read only when ready, so nothing stalls; 2,500,000 ns between the timestamps
        // shows as 2.5 ms.
        GLint ready = 0;
        glGetQueryObjectiv(timers_[1], GL_QUERY_RESULT_AVAILABLE, &ready);
        if (ready) {
            GLuint64 start = 0, end = 0;
            glGetQueryObjectui64v(timers_[0], GL_QUERY_RESULT, &start);
            glGetQueryObjectui64v(timers_[1], GL_QUERY_RESULT, &end);
            gpuMs_ = end > start ? double(end - start) / 1.0e6 : 0.0;
            timing_ = false;
        }
    }
    // A new pair is queued only once the last pair was read, so frames in between are not
    // measured.
    const bool measure = !timing_;
    if (measure) glQueryCounter(timers_[0], GL_TIMESTAMP);
    const bool ok = host_.ProcessFrame(inputs, error);
    if (measure) {
        glQueryCounter(timers_[1], GL_TIMESTAMP);
        timing_ = true;
    }
    if (!ok) return Fail(kExitPluginFailure, error + " at frame " + std::to_string(frame_));
    ++frame_;
    // The frame read back as 8-bit RGBA for the window, screenshots and the recording.
    frameImage_ = host_.ReadFrame8();
    // Frames are numbered from zero for each recording; a failed write drops the output.
    if (recording_ && !recording_->Write(recorded_++, frameImage_, error)) {
        Say("recording stopped: " + error);
        recording_.reset(); // removes the unfinished file
    }
    return true;
}

// Draws the frame and the panel in the window and presents them, then releases the window's
// context.
void Viewer::ShowFrame() {
    UseWindowContext(window_);
    int fw = 0, fh = 0;
    glfwGetFramebufferSize(window_, &fw, &fh);
    screen_.Upload(0, frameImage_);
    // The input picture is uploaded only when a view can show it.
    if (view_ != ViewMode::Effect) screen_.Upload(1, picture_);
    screen_.Draw(fw, fh, frameImage_.width, frameImage_.height, view_, backdrop_);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    if (panel_) {
        // The panel's actions can switch to the host's context, so the window's is made current
        // again before ImGui draws.
        Panel();
        // A change made in the panel talks to the plugin on its own context.
        UseWindowContext(window_);
    }
    ImGui::Render();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    // Read before the swap, from the back buffer with the panel already drawn, so the picture
    // includes it.
    if (windowShotRequested_) SaveWindow(fw, fh);
    windowShotRequested_ = false;
    glfwSwapBuffers(window_);
    glfwMakeContextCurrent(nullptr);
}

// The whole window, panel included, as drawn (for documentation).
void Viewer::SaveWindow(int width, int height) {
    std::string error;
    Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(size_t(width) * size_t(height) * 4);
    std::vector<uint8_t> rows(image.rgba.size());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The back buffer holds the finished frame until glfwSwapBuffers presents it.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    const size_t stride = size_t(width) * 4;
    // GL returns the bottom row first while images keep the top row first, so rows are copied in
    // reverse.
    for (int y = 0; y < height; ++y)
        std::copy_n(&rows[size_t(height - 1 - y) * stride], stride, &image.rgba[size_t(y) * stride]);
    std::string name;
    std::error_code ec;
    // The first free number from 1 each time, independent of the screenshot count.
    for (int n = 1;; ++n) {
        char file[32];
        std::snprintf(file, sizeof file, "window_%05d.png", n);
        name = JoinPath(o_.shots, file);
        if (!fs::exists(name, ec)) break;
    }
    // Written under a temporary name and then moved into place, so no partial file ever has the
    // final name.
    const std::string temporary = TemporaryNameFor(name);
    if (!SavePng(temporary, image, error) || !CommitFile(temporary, name, error)) {
        std::remove(temporary.c_str());
        return Say("window picture failed: " + error);
    }
    Say("window " + name);
}

void Viewer::Set(uint32_t index, float value) {
    // Plugin calls need the host's context current.
    UseHostContext();
    const ParameterInfo& p = host_.Description().parameters[index];
    // Under fixed time each change is printed as a --param-at for ffgl-render at the next frame's
    // time, the first to show it: frame_ 45 at 30 frames a second gives 1.5 s.
    if (o_.fixedTime && value != values_[index]) {
        // The change as ffgl-render's --param-at takes it, at the time of
        // the next frame (the first one that shows it).
        std::string text;
        // An option value is printed as its label; any other value as a number with %.9g, enough
        // digits to give the same float back.
        for (size_t e = 0; e < p.optionValues.size() && text.empty(); ++e)
            if (p.optionValues[e] == value) text = p.optionLabels[e];
        if (text.empty()) {
            char number[32];
            std::snprintf(number, sizeof number, "%.9g", double(value));
            text = number;
        }
        std::printf("ffgl-view: --param-at %.17g:%s=%s\n", FrameTime(frame_, rate_, o_.timeOffset),
                    p.name.c_str(), text.c_str());
        std::fflush(stdout);
    }
    if (host_.SetParameter(index, value) != FF_SUCCESS)
        Say("plugin refused the value of parameter " + host_.Description().parameters[index].displayName);
    // values_ keeps what the plugin reports back, not what was asked.
    values_[index] = host_.GetParameter(index);
    if (p.type != FF_TYPE_OPTION) shown_[index] = host_.GetParameterDisplay(index);
}

// Left/Right on a parameter: the next or previous option, a boolean
// toggled, a number by a twentieth of its range.
void Viewer::Step(uint32_t index, int direction) {
    const ParameterInfo& p = host_.Description().parameters[index];
    const float v = values_[index];
    if (p.type == FF_TYPE_OPTION && !p.optionValues.empty()) {
        // The last option whose value equals the current one; 0 when none does.
        int at = 0;
        for (size_t e = 0; e < p.optionValues.size(); ++e)
            if (p.optionValues[e] == v) at = int(e);
        const int n = int(p.optionValues.size());
        // Wraps in both directions: at 0 going left with three options gives ((0 - 1) % 3 + 3) % 3
        // = 2.
        Set(index, p.optionValues[size_t(((at + direction) % n + n) % n)]);
    } else if (p.type == FF_TYPE_BOOLEAN) {
        Set(index, v > 0.5f ? 0.0f : 1.0f);
    } else if (p.type != FF_TYPE_TEXT && p.type != FF_TYPE_FILE && p.type != FF_TYPE_BUFFER &&
               p.type != FF_TYPE_EVENT) {
        // A range of 0 to 1 moves by 0.05 a step, held inside the range; event, text, file and
        // buffer parameters do not step.
        Set(index, std::clamp(v + direction * (p.max - p.min) / 20.0f, p.min, p.max));
    }
}

// Text, file and buffer parameters are never written by a reset or a preset; events are.
bool Settable(const ParameterInfo& p) {
    return p.type != FF_TYPE_TEXT && p.type != FF_TYPE_FILE && p.type != FF_TYPE_BUFFER;
}

void Viewer::ResetAll() {
    for (const ParameterInfo& p : host_.Description().parameters)
        if (Settable(p)) Set(p.index, p.defaultValue);
}

// A preset gives the same look whatever was set before: every parameter
// goes back to its default, then the preset's values apply.
bool Viewer::ApplyPreset(const std::string& path) {
    // A file that fails to load or to match the plugin changes nothing.
    std::string error;
    Preset preset;
    std::vector<std::pair<uint32_t, float>> values;
    if (!LoadPreset(path, preset, error) || !ResolvePreset(preset, host_.Description(), values, error)) {
        return Warn("preset not loaded: " + error);
    }
    // Starts from every default, indexed by parameter index, so values from an earlier preset do
    // not carry over.
    std::vector<float> target;
    for (const ParameterInfo& p : host_.Description().parameters)
        target.push_back(p.defaultValue);
    for (const auto& [index, value] : values)
        target[index] = value;
    // Only parameters whose value changes go to the plugin, and under fixed time each one prints
    // its own --param-at line.
    for (const ParameterInfo& p : host_.Description().parameters)
        if (Settable(p) && target[p.index] != values_[p.index]) Set(p.index, target[p.index]);
    Say("preset " + path);
    return true;
}

bool Viewer::SavePreset() {
    std::string error;
    const std::string path = presetPath_;
    const std::string format = PresetFormat(path);
    // The format comes from the file name; any name it does not recognise is refused before
    // anything is written.
    if (format.empty()) return Warn("preset " + path + ": give a .json or .ini file name");
    // An existing file is kept unless the panel's replace box or --overwrite allows replacing it.
    if (!CheckNewFile(path, replacePreset_ || o_.overwrite, "preset", error)) return Warn(error);
    UseHostContext();
    // The values are read from the plugin itself, on its context, not from values_.
    const std::string text = FormatPreset(CurrentValues(host_), format, PluginIdText(host_.Description()));
    if (!WriteFileAtomically(path, text, error)) return Warn(error);
    Say("saved preset " + path);
    return true;
}

// The effect's output (not the window) as a PNG, under the next free
// number, written as ffgl-render writes a still: never over an existing
// file, complete or not at all.
bool Viewer::TakeScreenshot() {
    std::string error;
    // Before the first frame the image is empty.
    if (frameImage_.width <= 0) return Warn("no frame to save yet");
    std::string name;
    std::error_code ec;
    // Skips past files already in the folder, including ones made outside this session.
    for (;; ++shotNumber_) {
        char file[32];
        std::snprintf(file, sizeof file, "shot_%05d.png", shotNumber_);
        name = JoinPath(o_.shots, file);
        if (!fs::exists(name, ec)) break;
    }
    OutputPlan plan;
    OutputSettings settings;
    settings.width = frameImage_.width;
    settings.height = frameImage_.height;
    settings.fps = rate_;
    settings.background = o_.background;
    settings.backgroundGiven = o_.backgroundGiven;
    settings.frames = 1;
    // Checked as a one-frame output that never replaces a file.
    if (!PlanOutput(name, plan, error) || !CheckOutput(plan, settings, false, error)) return Warn(error);
    std::unique_ptr<FrameOutput> out = OpenOutput(plan, settings, error);
    if (!out || !out->Write(0, frameImage_, error) || !out->Close(error))
        return Warn("screenshot failed: " + error);
    // Advanced only after a successful save, so a failed attempt is retried under the same number.
    ++shotNumber_;
    char when[64];
    // frame_ was already incremented after rendering, so the saved frame is frame_ - 1.
    std::snprintf(when, sizeof when, " (frame %d, time %.4f s)", frame_ - 1, t_);
    Say("screenshot " + name + when);
    return true;
}

void Viewer::ToggleRecording() {
    std::string error;
    if (recording_) {
        // Closed before the description is taken and the output dropped; recorded_ holds the frame
        // count.
        const bool ok = recording_->Close(error);
        const std::string where = recording_->Describe();
        recording_.reset();
        return Say(ok ? "recorded " + std::to_string(recorded_) + " frames to " + where
                      : "recording failed: " + error);
    }
    // Recording needs --record; there is no file name to record to otherwise.
    if (o_.record.empty()) return Say("nothing to record to: start with --record FILE");
    OutputPlan plan;
    OutputSettings settings;
    settings.width = int(width_);
    settings.height = int(height_);
    settings.fps = rate_;
    settings.background = o_.background;
    settings.backgroundGiven = o_.backgroundGiven;
    // -1 for a length not known when the output opens.
    settings.frames = -1;
    // Unlike a screenshot, a recording may replace a file when --overwrite is given.
    if (!PlanOutput(o_.record, plan, error) || !CheckOutput(plan, settings, o_.overwrite, error))
        return Say("not recording: " + error);
    recording_ = OpenOutput(plan, settings, error);
    if (!recording_) return Say("not recording: " + error);
    recorded_ = 0;
    Say("recording to " + o_.record + " from frame " + std::to_string(frame_));
}

// Taps less than two seconds apart set the tempo from their mean spacing;
// the first tap of a run is the start of a bar.
void Viewer::Tap() {
    // The host time of the frame the tap first reaches.
    const double t = o_.fixedTime ? FrameTime(frame_, rate_, o_.timeOffset)
                                  : o_.timeOffset + (glfwGetTime() - clockStart_);
    // Under fixed time taps made before the next frame share its time, so only the first counts.
    if (!taps_.empty() && t <= taps_.back()) return; // a second tap before the next frame
    // A gap of more than two seconds starts a new run, and with it a new bar origin.
    if (!taps_.empty() && t - taps_.back() > 2.0) taps_.clear();
    taps_.push_back(t);
    // Only the last eight taps count, so the tempo follows changes; the bar origin stays at the
    // run's first tap.
    if (taps_.size() > 8) taps_.erase(taps_.begin());
    if (taps_.size() == 1) beatOrigin_ = t;
    if (taps_.size() >= 2)
        bpm_ = std::clamp(60.0 * double(taps_.size() - 1) / (taps_.back() - taps_.front()), 20.0, 999.0);
    char text[160];
    std::snprintf(text, sizeof text, "tap at %.17g s: %.17g BPM, bars from %.17g s", t, bpm_, beatOrigin_);
    Say(text);
}

// The built-in inputs, then every other input opened in this run.
std::vector<std::string> Viewer::InputNames() const {
    // The two demo inputs always come first; inputs_ adds the others once each, in the order
    // opened.
    std::vector<std::string> names = {"demo:dancer", "demo:dancer-luma"};
    for (const std::string& n : inputs_)
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    return names;
}

void Viewer::HandleKeys() {
    // Swapping takes every queued event at once and leaves the global queue empty for the
    // callbacks.
    std::vector<WindowEvent> events;
    events.swap(g_events);
    // While an ImGui text field has focus keys go to it, but resizes are still applied.
    const bool typing = imgui_ && ImGui::GetIO().WantTextInput;
    const int count = int(host_.Description().parameters.size());
    // Events after a screenshot or a recording switch wait for the next
    // frame, which shows everything before them.
    const auto waitForFrame = [&](size_t k) {
        // The events after index k go back to the front of the queue, ahead of anything newer, and
        // are handled after the next frame.
        g_events.insert(g_events.begin(), events.begin() + long(k) + 1, events.end());
    };
    for (size_t k = 0; k < events.size(); ++k) {
        // W only sets a flag that ShowFrame acts on later in the same loop turn, after the panel
        // is drawn.
        const int key = events[k].key; // no key needs a modifier
        if (key == kResized) {
            framebufferSize_[0] = events[k].width;
            framebufferSize_[1] = events[k].height;
        } else if (typing)
            continue;
        else if (key == GLFW_KEY_ESCAPE || key == GLFW_KEY_Q)
            glfwSetWindowShouldClose(window_, GLFW_TRUE);
        else if (key == GLFW_KEY_DOWN && count)
            selected_ = (selected_ + 1) % count;
        else if (key == GLFW_KEY_UP && count)
            selected_ = (selected_ + count - 1) % count;
        else if (key == GLFW_KEY_RIGHT && count)
            Step(uint32_t(selected_), 1);
        else if (key == GLFW_KEY_LEFT && count)
            Step(uint32_t(selected_), -1);
        else if (key == GLFW_KEY_BACKSPACE && count)
            Set(uint32_t(selected_), host_.Description().parameters[size_t(selected_)].defaultValue);
        else if (key == GLFW_KEY_0)
            ResetAll();
        else if (key >= GLFW_KEY_1 && key <= GLFW_KEY_9) {
            // Key 1 recalls the first preset of the sorted list.
            const size_t n = size_t(key - GLFW_KEY_1);
            if (n < presets_.size())
                ApplyPreset(presets_[n]);
            else
                Say("no preset " + std::to_string(n + 1));
        } else if (key == GLFW_KEY_S) {
            // Taken after the next frame, which shows every key before it.
            shotRequested_ = true;
            waitForFrame(k);
            return;
        } else if (key == GLFW_KEY_W)
            windowShotRequested_ = true;
        else if (key == GLFW_KEY_P)
            SavePreset();
        else if (key == GLFW_KEY_R) {
            ToggleRecording();
            waitForFrame(k);
            return;
        } else if (key == GLFW_KEY_T)
            Tap();
        else if (key == GLFW_KEY_H)
            panel_ = !panel_;
        else if (key == GLFW_KEY_V)
            view_ = view_ == ViewMode::Effect  ? ViewMode::Input
                    : view_ == ViewMode::Input ? ViewMode::Split
                                               : ViewMode::Effect;
        else if (key == GLFW_KEY_B) {
            using Kind = Background::Kind;
            // Cycles none, checker, black, none; black is a solid backdrop with colour 0, 0, 0.
            backdrop_ = backdrop_.kind == Kind::None      ? Background{Kind::Checker, 0, 0, 0}
                        : backdrop_.kind == Kind::Checker ? Background{Kind::Solid, 0, 0, 0}
                                                          : Background{};
        } else if (key == GLFW_KEY_I) {
            const std::vector<std::string> names = InputNames();
            const auto at = std::find(names.begin(), names.end(), inputName_);
            // The next input after the current one, wrapping: with three names and the third
            // showing, the first is next.
            const size_t next = (size_t(at - names.begin()) + 1) % names.size();
            UseHostContext();
            OpenSource(names[next]);
        } else if (key == GLFW_KEY_F) {
            // A window on a monitor is fullscreen; leaving it restores the size and place saved
            // when entering.
            GLFWmonitor* monitor = glfwGetWindowMonitor(window_);
            if (monitor) {
                glfwSetWindowMonitor(window_, nullptr, windowed_[0], windowed_[1], windowed_[2], windowed_[3],
                                     0);
            } else if (GLFWmonitor* primary = glfwGetPrimaryMonitor()) {
                glfwGetWindowPos(window_, &windowed_[0], &windowed_[1]);
                glfwGetWindowSize(window_, &windowed_[2], &windowed_[3]);
                const GLFWvidmode* mode = glfwGetVideoMode(primary);
                glfwSetWindowMonitor(window_, primary, 0, 0, mode->width, mode->height, mode->refreshRate);
            }
        }
    }
}

void Viewer::Panel() {
    const PluginDescription& d = host_.Description();
    // Placed and sized only the first time, so the user's moves and resizes are kept.
    ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_FirstUseEver);
    const ImVec2 screen = ImGui::GetIO().DisplaySize;
    ImGui::SetNextWindowSize(ImVec2(std::min(400.0f, screen.x - 16), screen.y - 16), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowBgAlpha(0.85f);
    // A collapsed window returns false but still needs End.
    if (!ImGui::Begin(("ffgl-view - " + d.name).c_str(), nullptr)) {
        ImGui::End();
        return;
    }
    ImGui::Text("%s  %s  %ux%u", d.uniqueId.c_str(), d.name.c_str(), width_, height_);
    ImGui::Text("%.1f frames/s   plugin GPU %.2f ms   time %.2f s", fps_, gpuMs_, t_);
    if (!host_.Violations().empty())
        ImGui::TextColored(ImVec4(1, 0.4f, 0.3f, 1), "GL state changed by the plugin: %zu times",
                           host_.Violations().size());
    if (!status_.empty()) ImGui::TextWrapped("%s", status_.c_str());

    if (ImGui::CollapsingHeader("Input and view")) {
        if (ImGui::BeginCombo("input", inputName_.c_str())) {
            for (const std::string& n : InputNames())
                if (ImGui::Selectable(n.c_str(), n == inputName_)) {
                    UseHostContext();
                    OpenSource(n);
                }
            ImGui::EndCombo();
        }
        ImGui::InputText("file", inputPath_, sizeof inputPath_);
        ImGui::SameLine();
        // An empty file field opens nothing.
        if (ImGui::Button("Open") && inputPath_[0]) {
            UseHostContext();
            OpenSource(inputPath_);
        }
        int view = int(view_);
        ImGui::RadioButton("effect", &view, int(ViewMode::Effect));
        ImGui::SameLine();
        ImGui::RadioButton("input", &view, int(ViewMode::Input));
        ImGui::SameLine();
        ImGui::RadioButton("split", &view, int(ViewMode::Split));
        view_ = ViewMode(view);
        // Only 0, 1 or 2 are passed to the radio buttons, matching the three choices below.
        int back = backdrop_.kind == Background::Kind::Checker ? 1
                   : backdrop_.kind == Background::Kind::Solid ? 2
                                                               : 0;
        ImGui::RadioButton("none", &back, 0);
        ImGui::SameLine();
        ImGui::RadioButton("checker", &back, 1);
        ImGui::SameLine();
        ImGui::RadioButton("black", &back, 2);
        if (back == 0) backdrop_ = Background{};
        if (back == 1) backdrop_ = Background{Background::Kind::Checker, 0, 0, 0};
        // A solid backdrop already set, say from --background, keeps its colour instead of turning
        // black.
        if (back == 2 && backdrop_.kind != Background::Kind::Solid)
            backdrop_ = Background{Background::Kind::Solid, 0, 0, 0};
    }

    // The beat clock: what the plugin receives as SET_BEATINFO.
    float bpm = float(bpm_);
    ImGui::SetNextItemWidth(120);
    // A typed tempo outside 20 to 999 is ignored, the same range Tap keeps.
    if (ImGui::InputFloat("BPM", &bpm, 1.0f, 10.0f, "%.1f") && bpm >= 20.0f && bpm <= 999.0f) bpm_ = bpm;
    ImGui::SameLine();
    if (ImGui::Button("Tap (T)")) Tap();
    // The phase runs 0 to 1 over a bar of four beats: a phase of 0.6 shows beat 3.
    const float phase = BarPhase(t_ - beatOrigin_, bpm_);
    char beat[32];
    std::snprintf(beat, sizeof beat, "beat %d of 4", int(phase * 4.0f) + 1);
    ImGui::ProgressBar(phase, ImVec2(-1, 0), beat);

    if (ImGui::Button("Screenshot (S)")) TakeScreenshot();
    ImGui::SameLine();
    if (ImGui::Button(recording_ ? "Stop recording (R)" : "Record (R)")) ToggleRecording();
    ImGui::SameLine();
    if (ImGui::Button("Reset all (0)")) ResetAll();

    if (ImGui::CollapsingHeader("Presets")) {
        for (size_t i = 0; i < presets_.size(); ++i) {
            // The number in the label is the key that recalls the same preset.
            const std::string label = std::to_string(i + 1) + " " + fs::path(presets_[i]).stem().string();
            // Three buttons a row.
            if (i % 3 != 0) ImGui::SameLine();
            if (ImGui::Button(label.c_str())) ApplyPreset(presets_[i]);
        }
        ImGui::InputText("preset file", presetPath_, sizeof presetPath_);
        if (ImGui::Button("Load")) ApplyPreset(presetPath_);
        ImGui::SameLine();
        if (ImGui::Button("Save")) SavePreset();
        ImGui::SameLine();
        ImGui::Checkbox("replace an existing file", &replacePreset_);
    }

    ImGui::Separator();
    for (const ParameterInfo& p : d.parameters) {
        ImGui::PushID(int(p.index));
        // The row the arrow keys act on is highlighted.
        const bool selected = int(p.index) == selected_;
        if (selected) ImGui::PushStyleColor(ImGuiCol_FrameBg, ImVec4(0.35f, 0.3f, 0.1f, 1));
        if (ImGui::SmallButton("R")) Set(p.index, p.defaultValue);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("reset to %g", double(p.defaultValue));
        ImGui::SameLine();
        float v = values_[p.index];
        const char* label = p.displayName.c_str();
        if (p.type == FF_TYPE_OPTION) {
            // -1 when no option matches the current value, shown as "?".
            int at = -1;
            for (size_t e = 0; e < p.optionValues.size(); ++e)
                if (p.optionValues[e] == v) at = int(e);
            const char* current = at >= 0 ? p.optionLabels[size_t(at)].c_str() : "?";
            if (ImGui::BeginCombo(label, current)) {
                for (size_t e = 0; e < p.optionLabels.size(); ++e)
                    if (ImGui::Selectable(p.optionLabels[e].c_str(), int(e) == at))
                        Set(p.index, p.optionValues[e]);
                ImGui::EndCombo();
            }
        } else if (p.type == FF_TYPE_BOOLEAN) {
            bool on = v > 0.5f;
            if (ImGui::Checkbox(label, &on)) Set(p.index, on ? 1.0f : 0.0f);
        } else if (p.type == FF_TYPE_EVENT) {
            // An event parameter is fired by setting it to 1.
            if (ImGui::Button(label)) Set(p.index, 1.0f);
        } else if (p.type == FF_TYPE_TEXT || p.type == FF_TYPE_FILE || p.type == FF_TYPE_BUFFER) {
            ImGui::TextDisabled("%s (%s, not settable here)", label, ParameterTypeName(p.type));
        } else {
            // The plugin's display text of the current value replaces the number on the slider.
            const std::string format = shown_[p.index].empty() ? "%.3f" : Escaped(shown_[p.index]);
            if (ImGui::SliderFloat(label, &v, p.min, p.max, format.c_str())) Set(p.index, v);
        }
        if (selected) ImGui::PopStyleColor();
        // Clicking a row's last widget selects it for the arrow keys.
        if (ImGui::IsItemClicked()) selected_ = int(p.index);
        ImGui::PopID();
    }
    ImGui::End();
}

void Viewer::Close() {
    // A running recording is closed first so its file is finished.
    if (recording_) ToggleRecording();
    if (window_) {
        // ImGui's renderer and the display program were made on the window's context and must be
        // released on it.
        UseWindowContext(window_);
        if (imgui_) {
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplGlfw_Shutdown();
            ImGui::DestroyContext();
            imgui_ = false;
        }
        screen_.Release();
        glfwMakeContextCurrent(nullptr);
        glfwDestroyWindow(window_);
        window_ = nullptr;
    }
    glfwTerminate();
    // Without the host's context nothing on it can be released.
    if (!HeadlessGlContext::Shared()) return;
    texture_.Release();
    glDeleteQueries(2, timers_);
    timers_[0] = timers_[1] = 0;
    if (host_.IsLoaded()) host_.Unload();
    if (source_) {
        std::string error;
        source_->Close(error);
        source_.reset();
    }
}

int Viewer::Run() {
    // Stops at the first step that fails; Close still cleans up whatever was made.
    bool ok = StartPlugin() && OpenSource(o_.input) && OpenWindow();
    if (ok) {
        bpm_ = o_.bpm;
        if (!o_.savePreset.empty())
            std::snprintf(presetPath_, sizeof presetPath_, "%s", o_.savePreset.c_str());
        // Without --fps host time runs at the input's own rate.
        rate_ = o_.fpsGiven ? o_.fps : source_->Fps();
        backdrop_ = o_.background;
        view_ = o_.view;
        panel_ = !o_.hidePanel;
        presets_ = ListPresets(PresetFolder(o_));
        // Live time starts at the first frame, after all setup time.
        clockStart_ = glfwGetTime();
        // A signal ends the loop through StopRequested, so Close still runs.
        InstallStopHandlers();
        while (!glfwWindowShouldClose(window_) && !StopRequested()) {
            glfwPollEvents();
            int fw = 0, fh = 0;
            glfwGetFramebufferSize(window_, &fw, &fh);
            if (fw <= 0 || fh <= 0) { // minimised: wait instead of spinning
                glfwWaitEventsTimeout(0.1);
                continue;
            }
            HandleKeys();
            if (!RenderFrame()) {
                ok = false;
                break;
            }
            // Requested by S, taken after the frame that shows every key before it.
            if (shotRequested_) TakeScreenshot();
            shotRequested_ = false;
            ShowFrame();
            // With --frames the session ends after that many frames, with a screenshot of the
            // last; a failed screenshot makes the exit code kExitBadInput.
            if (o_.frames > 0 && frame_ >= o_.frames) {
                if (!TakeScreenshot()) code_ = kExitBadInput;
                break;
            }
        }
    }
    Close();
    // 128 plus the signal number, the usual shell convention: an interrupt, signal 2, exits 130.
    if (StopRequested() && code_ == kExitOk) {
        std::fprintf(stderr, "ffgl-view: closed by signal %d\n", StopSignal());
        code_ = 128 + StopSignal();
    }
    if (ReportViolations(host_) && code_ == kExitOk) code_ = kExitGlStateViolation;
    // Everything the plugin made on the host's context is gone again.
    if (counted_ && HeadlessGlContext::Shared()) {
        // Counted after the plugin was unloaded and its objects should be gone.
        const GlObjectCount left = CountGlObjects();
        if (left != baseline_) {
            std::fprintf(stderr,
                         "ffgl-view: error: GL objects left after the plugin was unloaded: %s (before: %s)\n",
                         ToString(left).c_str(), ToString(baseline_).c_str());
            if (code_ == kExitOk) code_ = kExitGlStateViolation;
        }
    }
    return code_;
}

} // namespace

// The viewer lives only for this call, so the options it holds by reference outlive it.
int RunViewer(const ViewOptions& options) {
    Viewer viewer(options);
    return viewer.Run();
}

} // namespace ffglview
