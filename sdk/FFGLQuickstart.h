// The quick-start plugin layer: parameter objects, a plugin that owns one
// fragment program, the standard uniforms and the screen quad, and the effect
// flavour of it (exactly one input).
#pragma once

#include "FFGLEx.h"
#include "FFGLPlugin.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ffglqs {

class Param {
public:
    virtual ~Param() = default;
    const std::string& GetName() const { return name_; }
    unsigned GetType() const { return type_; }
    float GetValue() const { return value_; }
    float GetDefault() const { return default_; }
    // Stores the value clamped into the range; NaN and infinities are refused.
    bool SetValue(float value);
    virtual float GetMin() const { return 0.0f; }
    virtual float GetMax() const { return 1.0f; }
    // Text a host shows for the current value (at most 15 characters).
    virtual std::string GetDisplayText() const;

protected:
    Param(std::string name, unsigned type, float defaultValue);
    virtual float Clamp(float value) const;

private:
    std::string name_;
    unsigned type_;
    float default_;
    float value_;
};

// A float in [min, max], exchanged with the host in those units.
class ParamRange : public Param {
public:
    struct Range {
        float min, max;
    };
    static std::shared_ptr<ParamRange> Create(const std::string& name, float defaultValue, Range range);
    float GetMin() const override { return range_.min; }
    float GetMax() const override { return range_.max; }

    ParamRange(std::string name, float defaultValue, Range range);

private:
    Range range_;
};

// A choice among labels; its value is the selected index as a float.
class ParamOption : public Param {
public:
    static std::shared_ptr<ParamOption> Create(const std::string& name, std::vector<std::string> labels,
                                               unsigned defaultIndex = 0);
    const std::vector<std::string>& GetLabels() const { return labels_; }
    unsigned GetSelectedIndex() const { return static_cast<unsigned>(GetValue()); }
    float GetMax() const override { return labels_.empty() ? 0.0f : float(labels_.size() - 1); }
    std::string GetDisplayText() const override;

    ParamOption(std::string name, std::vector<std::string> labels, unsigned defaultIndex);

protected:
    float Clamp(float value) const override; // rounds to the nearest index

private:
    std::vector<std::string> labels_;
};

// On or off; the programs see it as "uniform bool".
class ParamBool : public Param {
public:
    static std::shared_ptr<ParamBool> Create(const std::string& name, bool defaultValue);
    std::string GetDisplayText() const override;

    ParamBool(std::string name, bool defaultValue);

protected:
    float Clamp(float value) const override;
};

// The fragment header every plugin program starts with: version, fragColor,
// the standard uniforms, i_uv, inputTexture, then one uniform per parameter.
std::string BuildFragmentHeader(const std::vector<std::shared_ptr<Param>>& params);

// The `time` programs receive: seconds of the plugin's clock wrapped into
// [0, kProgramTimeWrap). A float counted up for a whole session loses its
// fraction (at 9 hours a step is 4 ms, and everything animated by it moves in
// steps); within one hour it resolves 1/4096 s. An hour is a whole number of
// every period of 1, 2, 3, 4, 5, 6, 8, 10 ... seconds, so anything that
// repeats with such a period runs on across the wrap unchanged.
constexpr double kProgramTimeWrap = 3600.0;
float ProgramTime(double seconds);

class Plugin : public CFFGLPlugin {
public:
    ~Plugin() override;

    // CFFGLPluginManager
    unsigned GetNumParams() const override { return unsigned(params_.size()); }
    const char* GetParamName(unsigned index) const override;
    bool GetParamType(unsigned index, unsigned& type) const override;
    bool GetParamDefault(unsigned index, float& value) const override;
    bool GetParamRange(unsigned index, float& min, float& max) const override;
    bool GetNumParamElements(unsigned index, unsigned& count) const override;
    const char* GetParamElementName(unsigned index, unsigned element) const override;
    bool GetParamElementValue(unsigned index, unsigned element, float& value) const override;
    const char* GetParamDisplayName(unsigned index) const override;

    // CFFGLPlugin
    FFResult InitGL(const FFGLViewportStruct* viewport) override;
    FFResult DeInitGL() override;
    FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override;
    FFResult SetFloatParameter(unsigned index, float value) override;
    bool GetFloatParameter(unsigned index, float& value) const override;
    const char* GetParameterDisplay(unsigned index) override;
    FFResult SetTime(double hostTime) override;
    FFResult SetBeatInfo(float bpm, float barPhase) override;
    FFResult Resize(const FFGLViewportStruct* viewport) override;

    // Lookup by name; null when there is no such parameter.
    std::shared_ptr<Param> GetParam(const std::string& name) const;
    const std::vector<std::shared_ptr<Param>>& GetParams() const { return params_; }
    const std::string& GetFragmentShader() const { return fragmentCode_; }

    // Program builder: the header (version, fragColor, standard uniforms,
    // i_uv, inputTexture), one uniform per parameter, then the code.
    std::string BuildFragmentProgram(const std::string& code) const;
    // The vertex stage every plugin program uses: i_uv = vUV * maxUV.
    static const char* VertexShaderCode();

    // Sends the standard uniforms and one uniform per parameter to a program
    // that is in use (by the locations it recorded when it was linked).
    void SendDefaultUniforms(const ffglex::Shader& program) const;
    void SendParams(const ffglex::Shader& program) const;

    // Frame values kept for the engine.
    double GetHostTime() const { return hostTime_; }
    float GetTimeNow() const { return timeNow_; }
    // Seconds of the clock `time` is taken from, unwrapped.
    double GetClockSeconds() const { return clockNow_; }
    float GetDeltaTime() const { return deltaTime_; }
    int GetFrame() const { return frame_; }
    float GetBpm() const { return bpm_; }
    float GetPhase() const { return phase_; }
    const FFGLViewportStruct& GetViewport() const { return viewport_; }

protected:
    explicit Plugin(bool supportTopLeftTextureOrientation = false);

    // Hooks, in slot order. Init runs after the plugin program and the quad
    // exist; a failure makes InitGL tear the GL side down again.
    virtual FFResult Init() { return FF_SUCCESS; }
    virtual void Update() {}
    virtual FFResult Render(ProcessOpenGLStruct* frame) = 0;
    virtual void Clean() {}

    void AddParam(std::shared_ptr<Param> param);
    bool SetParamDisplayName(unsigned index, const std::string& displayName);
    void SetFragmentShader(std::string code) { fragmentCode_ = std::move(code); }

    const ffglex::Shader& GetShader() const { return shader_; }
    const ffglex::ScreenQuad& GetQuad() const { return quad_; }

private:
    void ReleaseGL();

    std::vector<std::shared_ptr<Param>> params_;
    std::vector<std::string> displayNames_;
    std::string fragmentCode_;
    ffglex::Shader shader_;
    ffglex::ScreenQuad quad_;
    bool glReady_ = false;

    FFGLViewportStruct viewport_{0, 0, 0, 0};
    char displayBuffer_[16] = {};
    double hostTime_ = 0.0;
    bool hostClock_ = false; // FX_CLOCK=host: `time` follows the host time
    int64_t constructedNs_ = 0;
    double clockNow_ = 0.0; // seconds of the clock `time` is taken from, unwrapped
    float timeNow_ = 0.0f;
    float deltaTime_ = 0.0f;
    int frame_ = 0;
    float bpm_ = 120.0f;
    float phase_ = 0.0f;
};

// An effect: exactly one input texture.
class Effect : public Plugin {
protected:
    explicit Effect(bool supportTopLeftTextureOrientation = false);
};

} // namespace ffglqs
