// PluginHost: a headless FFGL 2.x host for one plugin library.
//
//   ffglhost::PluginHost host;                  // GL state check on
//   if (!host.Load(path, error)) ...            // GET_INFO, INITIALISE_V2, metadata
//   host.Instantiate({0, 0, 320, 180}, error);  // INSTANTIATE_GL + host framebuffer
//   host.SetTime(t); host.SetBeatInfo(120, phase); host.SetParameter(0, 1.5f);
//   host.ProcessFrame({&input}, error);         // PROCESS_OPENGL into the host framebuffer
//   ffglhost::Image frame = host.ReadFrame8();  // premultiplied RGBA8, top row first
//   host.Unload();                              // DEINSTANTIATE_GL, DEINITIALISE, unload
//
// Every plugMain call made through the host (Call() included) runs with the
// shared headless context current and, with the check on, compares the GL
// state before and after the call; each difference or GL error becomes a
// GlViolation naming the call, and the host's state is put back.
#pragma once

#include "FFGL.h"
#include "GlStateCheck.h"
#include "HostTextures.h"

#include <string>
#include <vector>

namespace ffglhost {

struct ParameterInfo {
    uint32_t index = 0;
    std::string name;                      // GET_PARAMETER_NAME
    std::string displayName;               // GET_PARAM_DISPLAY_NAME (after instantiation), else the name
    uint32_t type = 0;                     // GET_PARAMETER_TYPE
    float defaultValue = 0;                // GET_PARAMETER_DEFAULT
    float min = 0, max = 1;                // GET_RANGE (0..1 when the plugin reports none)
    std::vector<std::string> optionLabels; // GET_PARAMETER_ELEMENT_NAME per element
    std::vector<float> optionValues;       // GET_PARAMETER_ELEMENT_VALUE per element
};

struct PluginDescription {
    PluginInfoStruct info{};
    std::string uniqueId; // the four ID characters
    std::string name;     // up to 16 characters
    uint32_t pluginMajor = 0, pluginMinor = 0;
    std::string description, about;
    bool supportsSetTime = false;
    uint32_t minInputs = 0, maxInputs = 0;
    bool topLeftTextureOrientation = false;
    std::vector<ParameterInfo> parameters;
};

struct GlViolation {
    uint32_t functionCode = 0;
    std::string call;   // e.g. "PROCESS_OPENGL (17)"
    std::string detail; // e.g. "draw framebuffer 7 (expected 3)"
    std::string ToString() const { return "GL state changed by " + call + ": " + detail; }
};

// Name of an FFGL function code ("PROCESS_OPENGL"), "UNKNOWN" otherwise.
const char* FunctionName(uint32_t functionCode);
// Name of a parameter type ("standard", "option", ...).
const char* ParameterTypeName(uint32_t type);

class PluginHost {
  public:
    struct Options {
        bool checkGlState = true;
        // Set FX_CLOCK=host before loading, so plugins built on our sdk take
        // `time` from SET_TIME (deterministic renders). The variable belongs
        // to the process: it stays set for every later load.
        bool hostClock = true;
        GLenum framebufferFormat = GL_RGBA8;
        // Colour the host framebuffer is cleared to before each frame.
        float clearColor[4] = {0, 0, 0, 0};
    };

    PluginHost();
    explicit PluginHost(const Options& options);
    ~PluginHost(); // Unload()
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    // Makes the headless context current, loads the library, resolves
    // plugMain and SetLogCallback, checks GET_INFO (API 2.x, effect or
    // source), calls INITIALISE_V2 and reads all metadata.
    bool Load(const std::string& path, std::string& error);
    bool IsLoaded() const { return plugMain_ != nullptr; }
    const PluginDescription& Description() const { return description_; }

    // INSTANTIATE_GL with the viewport; the host framebuffer covers
    // (0, 0) .. (x + width, y + height). Reads the display names (51).
    bool Instantiate(const FFGLViewportStruct& viewport, std::string& error);
    bool IsInstantiated() const { return instance_ != nullptr; }
    void* Instance() const { return instance_; }
    const FFGLViewportStruct& Viewport() const { return viewport_; }
    // RESIZE; re-creates the host framebuffer when it no longer fits.
    bool Resize(const FFGLViewportStruct& viewport, std::string& error);

    FFResult SetTime(double seconds);
    FFResult SetBeatInfo(float bpm, float barPhase);
    FFResult SetParameter(uint32_t index, float value);
    // GET_PARAMETER; NaN on failure.
    float GetParameter(uint32_t index);
    // GET_PARAMETER_DISPLAY; empty on failure.
    std::string GetParameterDisplay(uint32_t index);
    // GET_PARAM_DISPLAY_NAME for the instance; empty on failure.
    std::string GetParameterDisplayName(uint32_t index);

    // Binds the host framebuffer (draw and read), sets the viewport, clears
    // the framebuffer and calls PROCESS_OPENGL with the given inputs.
    bool ProcessFrame(const std::vector<const InputTexture*>& inputs, std::string& error);
    // The viewport area of the host framebuffer, premultiplied, top row first.
    Image ReadFrame8() const;
    ImageF ReadFrameFloat() const;
    const HostFramebuffer& Framebuffer() const { return framebuffer_; }

    // DEINSTANTIATE_GL (no-op without an instance).
    void Deinstantiate();
    // Deinstantiate, DEINITIALISE, unload the library.
    void Unload();

    // Raw plugMain through the state check; the library must be loaded.
    FFMixed Call(uint32_t functionCode, FFMixed input, void* instance);
    FFMixed Call(uint32_t functionCode, uint32_t input, void* instance = nullptr);
    FFMixed CallPointer(uint32_t functionCode, void* input, void* instance = nullptr);
    FF_Main_FuncPtr PlugMain() const { return plugMain_; }
    // The library handle (for looking up other symbols in tests).
    void* Library() const { return library_; }

    const std::vector<GlViolation>& Violations() const { return violations_; }
    void ClearViolations() { violations_.clear(); }
    // Number of plugMain calls made through the host (all checked when on).
    size_t CallCount() const { return callCount_; }

  private:
    bool ReadMetadata(std::string& error);
    void ReadDisplayNames();

    Options options_;
    void* library_ = nullptr;
    FF_Main_FuncPtr plugMain_ = nullptr;
    bool initialised_ = false;
    PluginDescription description_;
    void* instance_ = nullptr;
    FFGLViewportStruct viewport_{0, 0, 0, 0};
    HostFramebuffer framebuffer_;
    std::vector<GlViolation> violations_;
    size_t callCount_ = 0;
    // FX_EXACT_HOST_STATE at load: the plugin then gives back exactly the
    // state it was called with, otherwise a process call gives back the
    // default state (GlStateCheck.h) and is checked against that.
    bool exactHostState_ = false;
};

} // namespace ffglhost
