/*
 * Implements the quickstart plugin layer: typed parameters that clamp host values, a fragment
 * header generated from those parameters, and a Plugin that answers the host's metadata and value
 * calls from its parameter list. InitGL compiles the vertex program and the header plus the
 * subclass's fragment code, makes the screen quad, then calls Init. Each ProcessOpenGL advances
 * the frame count and clock, runs Update, binds the program, sends the default and parameter
 * uniforms, and calls Render. DeInitGL calls Clean only after a successful setup, and it always
 * releases the program and quad. Host index, uniform name and display name all follow AddParam
 * order.
 */
#include "FFGLQuickstart.h"

#include "Platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace ffglqs {

// ---- parameters -----------------------------------------------------------

Param::Param(std::string name, unsigned type, float defaultValue)
    : name_(std::move(name)), type_(type), default_(defaultValue), value_(defaultValue) {}

float Param::Clamp(float value) const { return std::min(std::max(value, GetMin()), GetMax()); }

bool Param::SetValue(float value) {
    // NaN and infinities are refused and the previous value stays. A finite value out of range is
    // clamped rather than refused, so the call still succeeds.
    if (!std::isfinite(value)) return false;
    value_ = Clamp(value);
    return true;
}

std::string Param::GetDisplayText() const {
    char text[16];
    // Text longer than 15 characters is cut by snprintf: a value of 1e12 or more prints 16 or more
    // characters and loses its tail.
    std::snprintf(text, sizeof text, "%.3f", double(value_));
    return text;
}

std::shared_ptr<ParamRange> ParamRange::Create(const std::string& name, float defaultValue, Range range) {
    return std::make_shared<ParamRange>(name, defaultValue, range);
}

ParamRange::ParamRange(std::string name, float defaultValue, Range range)
    : Param(std::move(name), FF_TYPE_STANDARD, defaultValue), range_(range) {}

std::shared_ptr<ParamOption> ParamOption::Create(const std::string& name, std::vector<std::string> labels,
                                                 unsigned defaultIndex) {
    return std::make_shared<ParamOption>(name, std::move(labels), defaultIndex);
}

ParamOption::ParamOption(std::string name, std::vector<std::string> labels, unsigned defaultIndex)
    : Param(std::move(name), FF_TYPE_OPTION, float(defaultIndex)), labels_(std::move(labels)) {}

// Clamped, then rounded: 1.6 gives 2 and 1.4 gives 1. std::round takes halves away from zero, so
// 0.5 gives 1.
float ParamOption::Clamp(float value) const { return std::round(Param::Clamp(value)); }

std::string ParamOption::GetDisplayText() const {
    unsigned i = GetSelectedIndex();
    // A selected index with no label shows empty text.
    return i < labels_.size() ? labels_[i] : std::string();
}

std::shared_ptr<ParamBool> ParamBool::Create(const std::string& name, bool defaultValue) {
    return std::make_shared<ParamBool>(name, defaultValue);
}

ParamBool::ParamBool(std::string name, bool defaultValue)
    : Param(std::move(name), FF_TYPE_BOOLEAN, defaultValue ? 1.0f : 0.0f) {}

// Ignores the range. Only values above 0.5 are on, so 0.5 itself is off.
float ParamBool::Clamp(float value) const { return value > 0.5f ? 1.0f : 0.0f; }

std::string ParamBool::GetDisplayText() const { return GetValue() > 0.5f ? "On" : "Off"; }

// ---- program texts ----------------------------------------------------------

std::string BuildFragmentHeader(const std::vector<std::shared_ptr<Param>>& params) {
    // Declares the uniforms SendDefaultUniforms sets and the i_uv the vertex program writes. One
    // the fragment code never uses may be dropped at link time, and setting it is then ignored.
    std::string text = "#version 410 core\n"
                       "out vec4 fragColor;\n"
                       "uniform vec2 resolution;\n"
                       "uniform float time;\n"
                       "uniform float deltaTime;\n"
                       "uniform int frame;\n"
                       "uniform float bpm;\n"
                       "uniform float phase;\n"
                       "in vec2 i_uv;\n"
                       "uniform sampler2D inputTexture;\n";
    for (const auto& p : params) {
        // Booleans become bool uniforms and every other type, options included, becomes a float.
        // The name is used verbatim as the GLSL identifier, so a name that is not a valid
        // identifier, or that repeats one above, makes compilation fail.
        text += p->GetType() == FF_TYPE_BOOLEAN ? "uniform bool " : "uniform float ";
        text += p->GetName();
        text += ";\n";
    }
    return text;
}

const char* Plugin::VertexShaderCode() {
    // Attribute locations 0 and 1 match ScreenQuad's position and uv. i_uv is uv scaled by maxUV,
    // which SendDefaultUniforms does not set.
    return "#version 410 core\n"
           "layout( location = 0 ) in vec4 vPosition;\n"
           "layout( location = 1 ) in vec2 vUV;\n"
           "uniform vec2 maxUV;\n"
           "out vec2 i_uv;\n"
           "void main()\n"
           "{\n"
           "\tgl_Position = vPosition;\n"
           "\ti_uv = vUV * maxUV;\n"
           "}\n";
}

std::string Plugin::BuildFragmentProgram(const std::string& code) const {
    return BuildFragmentHeader(params_) + code;
}

// ---- plugin -------------------------------------------------------------------

Plugin::Plugin(bool supportTopLeftTextureOrientation) : CFFGLPlugin(supportTopLeftTextureOrientation) {
    std::string clock;
    // Read once per instance. Only the exact value host selects host time; any other value, or no
    // variable, keeps the wall clock.
    hostClock_ = platform::GetEnv("FX_CLOCK", clock) && clock == "host";
    // Zero point of the wall clock, so each instance's time starts near 0.
    constructedNs_ = platform::MonotonicNanoseconds();
}

Plugin::~Plugin() = default; // GL objects were released by DeInitGL

void Plugin::AddParam(std::shared_ptr<Param> param) {
    if (!param) return;
    // Display names start as the parameter names at the same index; SetParamDisplayName later
    // changes only this copy, never the uniform name.
    displayNames_.push_back(param->GetName());
    params_.push_back(std::move(param));
}

bool Plugin::SetParamDisplayName(unsigned index, const std::string& displayName) {
    if (index >= displayNames_.size()) return false;
    displayNames_[index] = displayName;
    return true;
}

std::shared_ptr<Param> Plugin::GetParam(const std::string& name) const {
    // Linear search: with duplicate names, the first one added wins.
    for (const auto& p : params_)
        if (p->GetName() == name) return p;
    return nullptr;
}

const char* Plugin::GetParamName(unsigned index) const {
    return index < params_.size() ? params_[index]->GetName().c_str() : nullptr;
}

bool Plugin::GetParamType(unsigned index, unsigned& type) const {
    if (index >= params_.size()) return false;
    type = params_[index]->GetType();
    return true;
}

bool Plugin::GetParamDefault(unsigned index, float& value) const {
    if (index >= params_.size()) return false;
    value = params_[index]->GetDefault();
    return true;
}

bool Plugin::GetParamRange(unsigned index, float& min, float& max) const {
    if (index >= params_.size()) return false;
    min = params_[index]->GetMin();
    max = params_[index]->GetMax();
    return true;
}

bool Plugin::GetNumParamElements(unsigned index, unsigned& count) const {
    if (index >= params_.size()) return false;
    // Only option parameters have elements; any other type reports 0.
    auto* option = dynamic_cast<const ParamOption*>(params_[index].get());
    count = option ? unsigned(option->GetLabels().size()) : 0u;
    return true;
}

const char* Plugin::GetParamElementName(unsigned index, unsigned element) const {
    if (index >= params_.size()) return nullptr;
    auto* option = dynamic_cast<const ParamOption*>(params_[index].get());
    if (!option || element >= option->GetLabels().size()) return nullptr;
    return option->GetLabels()[element].c_str();
}

bool Plugin::GetParamElementValue(unsigned index, unsigned element, float& value) const {
    // Index and element are checked through GetParamElementName. An element's value is its index,
    // so the third label has value 2, the same number ParamOption stores when it is selected.
    if (!GetParamElementName(index, element)) return false;
    value = float(element);
    return true;
}

const char* Plugin::GetParamDisplayName(unsigned index) const {
    return index < displayNames_.size() ? displayNames_[index].c_str() : nullptr;
}

FFResult Plugin::SetFloatParameter(unsigned index, float value) {
    if (index >= params_.size()) return FF_FAIL;
    return params_[index]->SetValue(value) ? FF_SUCCESS : FF_FAIL;
}

bool Plugin::GetFloatParameter(unsigned index, float& value) const {
    if (index >= params_.size()) return false;
    value = params_[index]->GetValue();
    return true;
}

const char* Plugin::GetParameterDisplay(unsigned index) {
    if (index >= params_.size()) return nullptr;
    std::string text = params_[index]->GetDisplayText();
    // Zeroed first so the copy is always terminated; longer text is cut one byte short of the
    // buffer. The pointer stays valid until the next call on this instance overwrites it.
    std::memset(displayBuffer_, 0, sizeof displayBuffer_);
    std::memcpy(displayBuffer_, text.data(), std::min(text.size(), sizeof displayBuffer_ - 1));
    return displayBuffer_;
}

FFResult Plugin::SetTime(double hostTime) {
    hostTime_ = hostTime;
    return FF_SUCCESS;
}

FFResult Plugin::SetBeatInfo(float bpm, float barPhase) {
    bpm_ = bpm;
    phase_ = barPhase;
    return FF_SUCCESS;
}

FFResult Plugin::Resize(const FFGLViewportStruct* viewport) {
    if (!viewport) return FF_FAIL;
    // Only the stored viewport changes; resolution follows on the next frame.
    viewport_ = *viewport;
    return FF_SUCCESS;
}

FFResult Plugin::InitGL(const FFGLViewportStruct* viewport) {
    if (!viewport) return FF_FAIL;
    viewport_ = *viewport;
    // A repeated InitGL on an instance that is already set up only updates the viewport.
    if (glReady_) return FF_SUCCESS;
    if (!ffglex::InitGlew()) return FF_FAIL;
    try {
        if (!shader_.Compile(VertexShaderCode(), BuildFragmentProgram(fragmentCode_)) || !quad_.Initialise()) {
            // Frees whichever of the program and quad was made. Clean is skipped because glReady_
            // is still false.
            ReleaseGL();
            return FF_FAIL;
        }
        // Set before Init so that the DeInitGL below, after a failed or throwing Init, runs Clean.
        glReady_ = true;
        if (Init() == FF_SUCCESS) return FF_SUCCESS;
    } catch (...) {
        // A throwing hook (or an allocation failure) must not leave GL
        // objects behind: the instance is deleted right after this failure.
    }
    // Reached when Init fails or anything threw.
    DeInitGL();
    return FF_FAIL;
}

FFResult Plugin::DeInitGL() {
    FFResult result = FF_SUCCESS;
    if (glReady_) {
        try {
            Clean();
        } catch (...) {
            result = FF_FAIL; // the layer's own objects are released all the same
        }
    }
    ReleaseGL();
    return result;
}

void Plugin::ReleaseGL() {
    shader_.Release();
    quad_.Release();
    glReady_ = false;
}

// Wraps seconds into [0, kProgramTimeWrap) and gives 0 for non-finite input: with a 3600 s period,
// 3725 gives 125 and -10 gives 3590.
float ProgramTime(double seconds) {
    if (!std::isfinite(seconds))
        return 0.0f;
    // fmod is exact; a negative clock counts back from the end of the hour.
    double wrapped = std::fmod(seconds, kProgramTimeWrap);
    if (wrapped < 0.0)
        wrapped += kProgramTimeWrap;
    // Rounding of the sum can give the period itself.
    return wrapped < kProgramTimeWrap ? float(wrapped) : 0.0f;
}

FFResult Plugin::ProcessOpenGL(ProcessOpenGLStruct* frame) {
    if (!glReady_ || !frame) return FF_FAIL;
    // Incremented before the hooks and uniforms, so all of them see this frame's number.
    frame_ += 1;
    // The clock counts from 0 at construction (wall clock), or is the host
    // time itself with FX_CLOCK=host, which is 0 until the first SET_TIME.
    // `time` is that clock wrapped into one hour (ProgramTime); `deltaTime` is
    // the clock's change since the previous frame, which starts at that 0.
    const double now = hostClock_ ? hostTime_ : double(platform::MonotonicNanoseconds() - constructedNs_) * 1e-9;
    // Kept within a float's range whatever time a host sends.
    deltaTime_ = float(std::clamp(now - clockNow_, -1e30, 1e30));
    clockNow_ = now;
    timeNow_ = ProgramTime(now);

    try {
        Update();
        // Bound after Update and before the uniforms, which need the program in use. It is unbound
        // when the try block ends, including on a throw.
        ffglex::ScopedShaderBinding bind(shader_.GetGLID());
        SendDefaultUniforms(shader_);
        SendParams(shader_);
        return Render(frame);
    } catch (...) {
        // A hook threw mid-frame: put back what a pass may have left bound
        // (the program is unbound by the scoped binding) and refuse the frame.
        glBindVertexArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glActiveTexture(GL_TEXTURE0);
        // Returns drawing to the host's framebuffer from the frame struct, whatever a pass left
        // bound.
        glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
        return FF_FAIL;
    }
}

void Plugin::SendDefaultUniforms(const ffglex::Shader& program) const {
    // Set by name on every frame; names the fragment program lacks are ignored.
    ffglex::SetUniform(program, "resolution", float(viewport_.width), float(viewport_.height));
    ffglex::SetUniform(program, "time", timeNow_);
    ffglex::SetUniform(program, "deltaTime", deltaTime_);
    ffglex::SetUniformInt(program, "frame", frame_);
    ffglex::SetUniform(program, "bpm", bpm_);
    ffglex::SetUniform(program, "phase", phase_);
}

void Plugin::SendParams(const ffglex::Shader& program) const {
    for (const auto& p : params_) {
        // Booleans go as integers 0 or 1 to match their bool declaration in the header; all other
        // types go as floats.
        if (p->GetType() == FF_TYPE_BOOLEAN)
            ffglex::SetUniformInt(program, p->GetName().c_str(), p->GetValue() > 0.5f ? 1 : 0);
        else
            ffglex::SetUniform(program, p->GetName().c_str(), p->GetValue());
    }
}

Effect::Effect(bool supportTopLeftTextureOrientation) : Plugin(supportTopLeftTextureOrientation) {
    // An effect takes exactly one input, so GET_INPUT_STATUS accepts index 0 only.
    SetMinInputs(1);
    SetMaxInputs(1);
}

} // namespace ffglqs
