/*
 * Loads an FFGL 2.x plugin library, reads its metadata, creates one GL instance and drives it
 * frame by frame into an offscreen framebuffer. Every plugin call goes through Call. Call first
 * touches the shared headless context and, when GL-state checking is on, snapshots GL state around
 * the call and records each difference as a violation. The required order is Load (GET_INFO,
 * INITIALISE_V2, metadata), then Instantiate (framebuffer, INSTANTIATE_GL, display names), then
 * SetTime, SetParameter, ProcessFrame and ReadFrame*. Deinstantiate and Unload undo these steps in
 * reverse, and Unload resets everything so the same object can load again.
 */
#include "PluginHost.h"

#include <cstdlib>

#include "LibraryFileCheck.h"

#include "HeadlessGlContext.h"
#include "HostOs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

namespace ffglhost {

namespace {

// Pointer-returning FFGL calls signal failure either as null or as FF_FAIL stored in the same
// union, and both count as failure here.
bool IsFailPointer(FFMixed r) {
    return r.PointerValue == nullptr || reinterpret_cast<uintptr_t>(r.PointerValue) == uintptr_t(FF_FAIL);
}

// Nulls the pointer member first, so that on 64-bit builds the bytes beyond the 32-bit UIntValue
// are zero rather than left over when a plugin reads the union as a pointer.
FFMixed UInt(uint32_t value) {
    FFMixed m;
    m.PointerValue = nullptr;
    m.UIntValue = value;
    return m;
}

FFMixed Pointer(void* p) {
    FFMixed m;
    m.PointerValue = p;
    return m;
}

// The plugin's log lines go to standard error.
void PrintPluginLog(char* text) {
    if (text) std::fprintf(stderr, "plugin log: %s\n", text);
}

} // namespace

// Gives violation reports a readable call name. Codes not listed give "UNKNOWN".
const char* FunctionName(uint32_t code) {
    switch (code) {
    case FF_GET_INFO:
        return "GET_INFO";
    case FF_INITIALISE_V1_RETIRED:
        return "INITIALISE (retired)";
    case FF_DEINITIALISE:
        return "DEINITIALISE";
    case FF_PROCESS_FRAME_RETIRED:
        return "PROCESS_FRAME (retired)";
    case FF_GET_NUM_PARAMETERS:
        return "GET_NUM_PARAMETERS";
    case FF_GET_PARAMETER_NAME:
        return "GET_PARAMETER_NAME";
    case FF_GET_PARAMETER_DEFAULT:
        return "GET_PARAMETER_DEFAULT";
    case FF_GET_PARAMETER_DISPLAY:
        return "GET_PARAMETER_DISPLAY";
    case FF_SET_PARAMETER:
        return "SET_PARAMETER";
    case FF_GET_PARAMETER:
        return "GET_PARAMETER";
    case FF_GET_PLUGIN_CAPS:
        return "GET_PLUGIN_CAPS";
    case FF_INSTANTIATE_RETIRED:
        return "INSTANTIATE (retired)";
    case FF_DEINSTANTIATE_RETIRED:
        return "DEINSTANTIATE (retired)";
    case FF_GET_EXTENDED_INFO:
        return "GET_EXTENDED_INFO";
    case FF_PROCESS_FRAME_COPY_RETIRED:
        return "PROCESS_FRAME_COPY (retired)";
    case FF_GET_PARAMETER_TYPE:
        return "GET_PARAMETER_TYPE";
    case FF_GET_INPUT_STATUS:
        return "GET_INPUT_STATUS";
    case FF_PROCESS_OPENGL:
        return "PROCESS_OPENGL";
    case FF_INSTANTIATE_GL:
        return "INSTANTIATE_GL";
    case FF_DEINSTANTIATE_GL:
        return "DEINSTANTIATE_GL";
    case FF_SET_TIME:
        return "SET_TIME";
    case FF_CONNECT:
        return "CONNECT";
    case FF_DISCONNECT:
        return "DISCONNECT";
    case FF_RESIZE:
        return "RESIZE";
    case FF_GET_NUM_PARAMETER_ELEMENTS:
        return "GET_NUM_PARAMETER_ELEMENTS";
    case FF_GET_PARAMETER_USAGE:
        return "GET_PARAMETER_USAGE";
    case FF_GET_PLUGIN_SHORT_NAME:
        return "GET_PLUGIN_SHORT_NAME";
    case FF_INITIALISE_V2:
        return "INITIALISE_V2";
    case FF_GET_PARAMETER_ELEMENT_NAME:
        return "GET_PARAMETER_ELEMENT_NAME";
    case FF_GET_PARAMETER_ELEMENT_VALUE:
        return "GET_PARAMETER_ELEMENT_VALUE";
    case FF_SET_PARAMETER_ELEMENT_VALUE:
        return "SET_PARAMETER_ELEMENT_VALUE";
    case FF_SET_BEATINFO:
        return "SET_BEATINFO";
    case FF_SET_HOSTINFO:
        return "SET_HOSTINFO";
    case FF_SET_SAMPLERATE:
        return "SET_SAMPLERATE";
    case FF_GET_RANGE:
        return "GET_RANGE";
    case FF_GET_THUMBNAIL:
        return "GET_THUMBNAIL";
    case FF_GET_PARAMETER_VISIBILITY:
        return "GET_PARAMETER_VISIBILITY";
    case FF_GET_PARAMETER_EVENTS:
        return "GET_PARAMETER_EVENTS";
    case FF_GET_NUM_ELEMENT_SEPARATORS:
        return "GET_NUM_ELEMENT_SEPARATORS";
    case FF_GET_SEPARATOR_ELEMENT_INDEX:
        return "GET_SEPARATOR_ELEMENT_INDEX";
    case FF_ENABLE_PLUGIN_CAP:
        return "ENABLE_PLUGIN_CAP";
    case FF_GET_PARAM_GROUP:
        return "GET_PARAM_GROUP";
    case FF_GET_PARAM_DISPLAY_NAME:
        return "GET_PARAM_DISPLAY_NAME";
    default:
        return "UNKNOWN";
    }
}

// Used for parameter listings and error messages. Unlisted types give "unknown".
const char* ParameterTypeName(uint32_t type) {
    switch (type) {
    case FF_TYPE_BOOLEAN:
        return "boolean";
    case FF_TYPE_EVENT:
        return "event";
    case FF_TYPE_RED:
        return "red";
    case FF_TYPE_GREEN:
        return "green";
    case FF_TYPE_BLUE:
        return "blue";
    case FF_TYPE_XPOS:
        return "x position";
    case FF_TYPE_YPOS:
        return "y position";
    case FF_TYPE_STANDARD:
        return "standard";
    case FF_TYPE_OPTION:
        return "option";
    case FF_TYPE_BUFFER:
        return "buffer";
    case FF_TYPE_INTEGER:
        return "integer";
    case FF_TYPE_FILE:
        return "file";
    case FF_TYPE_TEXT:
        return "text";
    case FF_TYPE_HUE:
        return "hue";
    case FF_TYPE_SATURATION:
        return "saturation";
    case FF_TYPE_BRIGHTNESS:
        return "brightness";
    case FF_TYPE_ALPHA:
        return "alpha";
    default:
        return "unknown";
    }
}

PluginHost::PluginHost() : PluginHost(Options()) {}
PluginHost::PluginHost(const Options& options) : options_(options) {}
// Unloading here sends DEINSTANTIATE_GL and DEINITIALISE and closes the library, whatever stage
// was reached.
PluginHost::~PluginHost() {
    Unload();
}

// Returns FF_FAIL without calling anything when no library is loaded. The call count rises only
// for calls that reach the plugin.
FFMixed PluginHost::Call(uint32_t code, FFMixed input, void* instance) {
    if (!plugMain_) return UInt(FF_FAIL);
    ++callCount_;
    HeadlessGlContext::Shared(); // plugins may do GL work in any call
    if (!options_.checkGlState) return plugMain_(code, input, instance);

    // Drained before the first snapshot so that errors left by the host's own GL work are not
    // recorded against the plugin.
    DrainGlErrors(); // errors of the host's own work are not the plugin's
    const GlStateSnapshot before = CaptureGlState();
    const FFMixed result = plugMain_(code, input, instance);
    const GlStateSnapshot after = CaptureGlState();
    // Hosts process with the default state and get the default back; a host
    // that did not call with it gets the default, not its own leftovers. A
    // call that touched nothing (refused before any GL work) is fine too.
    const auto* process =
        code == FF_PROCESS_OPENGL ? static_cast<const ProcessOpenGLStruct*>(input.PointerValue) : nullptr;
    std::vector<std::string> differences = CompareGlState(before, after);
    // When exact mode is off and a PROCESS_OPENGL call changed state, the check is redone against
    // the default state with the host's framebuffer bound. This way a plugin that returns default
    // state is not blamed for leftovers from the host. With FX_EXACT_HOST_STATE set, the state
    // before the call stays the reference.
    if (process && !exactHostState_ && !differences.empty()) {
        // The framebuffer the host bound comes back bound for draw and read.
        const GlStateSnapshot expected = HostDefaultState(before, GLuint(before.drawFramebuffer));
        differences = CompareGlState(expected, after);
    }
    // GL errors raised during the call are added as violations of their own.
    for (const std::string& error : DrainGlErrors())
        differences.push_back(error + " raised");
    // Violations are recorded, not returned. The plugin's result still goes back unchanged, and
    // the state before the call is restored so that later calls and the host's reads do not
    // inherit the plugin's changes.
    if (!differences.empty()) {
        const std::string call = std::string(FunctionName(code)) + " (" + std::to_string(code) + ")";
        for (std::string& d : differences)
            violations_.push_back({code, call, std::move(d)});
        RestoreGlState(before);
    }
    return result;
}

FFMixed PluginHost::Call(uint32_t code, uint32_t input, void* instance) {
    return Call(code, UInt(input), instance);
}

FFMixed PluginHost::CallPointer(uint32_t code, void* input, void* instance) {
    return Call(code, Pointer(input), instance);
}

// Unload comes first, so a second Load starts from a clean object. The GL context is made before
// the library is opened because a plugin may do GL work in any call, including GET_INFO.
bool PluginHost::Load(const std::string& path, std::string& error) {
    Unload();
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "plugin not found: " + path;
        return false;
    }
    std::string contextError;
    if (!HeadlessGlContext::Shared(&contextError)) {
        error = "no GL 4.1 core context: " + contextError;
        return false;
    }
#if !defined(_WIN32)
    // A truncated or damaged file would be mapped past its end and crash the
    // process on first use; check its headers against its size first.
    if (!CheckLibraryFile(path, error)) return false;
#endif
    // Set before the library is opened, so it is in place from the plugin's first code onward.
    if (options_.hostClock) SetEnvironment("FX_CLOCK", "host");
    // Read again on every Load. Only the variable's presence counts, so any value turns exact mode
    // on, even an empty one.
    exactHostState_ = std::getenv("FX_EXACT_HOST_STATE") != nullptr;
    // An absolute path: dlopen would search the library path for a bare file name.
    library_ = OpenLibrary(std::filesystem::absolute(path, ec).string(), error);
    if (!library_) return false;
    plugMain_ = reinterpret_cast<FF_Main_FuncPtr>(FindSymbol(library_, "plugMain"));
    if (!plugMain_) {
        error = "not an FFGL plugin (no plugMain): " + path;
        Unload();
        return false;
    }
    if (auto setLog = reinterpret_cast<void (*)(FFLogCallback)>(FindSymbol(library_, "SetLogCallback")))
        setLog(&PrintPluginLog);

    // GET_INFO is asked before INITIALISE_V2; a refusal or a null answer aborts the Load.
    const FFMixed info = CallPointer(FF_GET_INFO, nullptr);
    if (IsFailPointer(info)) {
        error = "plugin refused GET_INFO: " + path;
        Unload();
        return false;
    }
    // Keeps a copy of the plugin's struct, so later reads of the info do not depend on memory that
    // the plugin owns.
    std::memcpy(&description_.info, info.PointerValue, sizeof(PluginInfoStruct));
    const PluginInfoStruct& pi = description_.info;
    // Each failure from here on calls Unload, which closes the library and clears the copied info.
    if (pi.APIMajorVersion < 2) {
        error = "plugin speaks FFGL " + std::to_string(pi.APIMajorVersion) + "." +
                std::to_string(pi.APIMinorVersion) + "; 2.x is needed: " + path;
        Unload();
        return false;
    }
    if (pi.PluginType != FF_EFFECT && pi.PluginType != FF_SOURCE) {
        error = "plugin is not an effect or source (type " + std::to_string(pi.PluginType) + "): " + path;
        Unload();
        return false;
    }
    if (Call(FF_INITIALISE_V2, 0u).UIntValue != FF_SUCCESS) {
        error = "plugin refused INITIALISE_V2: " + path;
        Unload();
        return false;
    }
    // Set only after INITIALISE_V2 succeeded, so Unload sends DEINITIALISE only to a plugin that
    // accepted initialisation.
    initialised_ = true;
    if (!ReadMetadata(error)) {
        Unload();
        return false;
    }
    return true;
}

bool PluginHost::ReadMetadata(std::string& error) {
    PluginDescription& d = description_;
    // These are fixed-size char arrays that need not end in NUL. strnlen caps them at 4 and 16
    // characters.
    d.uniqueId.assign(d.info.PluginUniqueID, strnlen(d.info.PluginUniqueID, 4));
    d.name.assign(d.info.PluginName, strnlen(d.info.PluginName, 16));

    // Extended info is optional: on failure the version, description and about fields keep their
    // defaults.
    const FFMixed ext = CallPointer(FF_GET_EXTENDED_INFO, nullptr);
    if (!IsFailPointer(ext)) {
        const auto* e = static_cast<const PluginExtendedInfoStruct*>(ext.PointerValue);
        d.pluginMajor = e->PluginMajorVersion;
        d.pluginMinor = e->PluginMinorVersion;
        d.description = e->Description ? e->Description : "";
        d.about = e->About ? e->About : "";
    }
    d.supportsSetTime = Call(FF_GET_PLUGIN_CAPS, uint32_t(FF_CAP_SET_TIME)).UIntValue == FF_TRUE;
    // The input counts are stored as the plugin answers, without a check for FF_FAIL.
    d.minInputs = Call(FF_GET_PLUGIN_CAPS, uint32_t(FF_CAP_MINIMUM_INPUT_FRAMES)).UIntValue;
    d.maxInputs = Call(FF_GET_PLUGIN_CAPS, uint32_t(FF_CAP_MAXIMUM_INPUT_FRAMES)).UIntValue;
    d.topLeftTextureOrientation =
        Call(FF_GET_PLUGIN_CAPS, uint32_t(FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION)).UIntValue == FF_TRUE;

    const uint32_t count = Call(FF_GET_NUM_PARAMETERS, 0u).UIntValue;
    // FF_FAIL means the count was refused. Anything above 4096 is treated as a bad answer, not as
    // a huge loop.
    if (count == FF_FAIL || count > 4096) {
        error = "plugin reports no parameter count";
        return false;
    }
    d.parameters.clear();
    for (uint32_t i = 0; i < count; ++i) {
        ParameterInfo p;
        p.index = i;
        const FFMixed name = Call(FF_GET_PARAMETER_NAME, i);
        if (IsFailPointer(name)) {
            error = "plugin reports no name for parameter " + std::to_string(i);
            return false;
        }
        // The name is copied into std::string at once, since the pointer belongs to the plugin.
        p.name = static_cast<const char*>(name.PointerValue);
        // Stays equal to the name until ReadDisplayNames runs after INSTANTIATE_GL, because
        // display names are asked of an instance.
        p.displayName = p.name;
        p.type = Call(FF_GET_PARAMETER_TYPE, i).UIntValue;
        p.defaultValue = ffBitsFloat(Call(FF_GET_PARAMETER_DEFAULT, i).UIntValue);
        // The struct starts at 0..1, so a plugin that refuses GET_RANGE gets that range.
        GetRangeStruct range{i, {0.0f, 1.0f}};
        if (CallPointer(FF_GET_RANGE, &range).UIntValue == FF_SUCCESS) {
            p.min = range.range.min;
            p.max = range.range.max;
        }
        if (p.type == FF_TYPE_OPTION) {
            const uint32_t n = Call(FF_GET_NUM_PARAMETER_ELEMENTS, i).UIntValue;
            // Labels and values are pushed in pairs, a refused label as an empty string, so
            // position e means the same element in both vectors. ResolveParameterValue and
            // FormatParameterLine rely on that. The loop stops at 4096 elements.
            for (uint32_t e = 0; n != FF_FAIL && e < n && e < 4096; ++e) {
                GetParameterElementNameStruct element{i, e};
                const FFMixed label = CallPointer(FF_GET_PARAMETER_ELEMENT_NAME, &element);
                p.optionLabels.push_back(IsFailPointer(label) ? std::string()
                                                              : static_cast<const char*>(label.PointerValue));
                p.optionValues.push_back(
                    ffBitsFloat(CallPointer(FF_GET_PARAMETER_ELEMENT_VALUE, &element).UIntValue));
            }
        }
        d.parameters.push_back(std::move(p));
    }
    return true;
}

// An empty answer, including a refused call, keeps the previous display name.
void PluginHost::ReadDisplayNames() {
    for (ParameterInfo& p : description_.parameters) {
        std::string name = GetParameterDisplayName(p.index);
        if (!name.empty()) p.displayName = name;
    }
}

bool PluginHost::Instantiate(const FFGLViewportStruct& viewport, std::string& error) {
    if (!plugMain_) {
        error = "no plugin loaded";
        return false;
    }
    // Only one instance exists at a time; a new Instantiate first drops the old one.
    Deinstantiate();
    if (viewport.width == 0 || viewport.height == 0) {
        error = "viewport size is zero";
        return false;
    }
    // The framebuffer covers the viewport's offset plus its size: x = 10 with width 100 gives a
    // width of 110, so the viewport lies inside it.
    if (!framebuffer_.Create(viewport.x + viewport.width, viewport.y + viewport.height,
                             options_.framebufferFormat, error))
        return false;
    FFGLViewportStruct vp = viewport;
    const FFMixed result = CallPointer(FF_INSTANTIATE_GL, &vp);
    if (IsFailPointer(result)) {
        error = "plugin refused INSTANTIATE_GL";
        return false;
    }
    // Stored only after the plugin accepted, so a refused INSTANTIATE_GL leaves no instance.
    instance_ = result.PointerValue;
    viewport_ = viewport;
    ReadDisplayNames();
    return true;
}

bool PluginHost::Resize(const FFGLViewportStruct& viewport, std::string& error) {
    if (!instance_) {
        error = "no instance";
        return false;
    }
    if (viewport.width == 0 || viewport.height == 0) {
        error = "viewport size is zero";
        return false;
    }
    const uint32_t w = viewport.x + viewport.width, h = viewport.y + viewport.height;
    // The framebuffer is rebuilt only when the covered size changes, before the plugin is told to
    // resize.
    if (w != framebuffer_.width || h != framebuffer_.height) {
        if (!framebuffer_.Create(w, h, options_.framebufferFormat, error)) return false;
    }
    FFGLViewportStruct vp = viewport;
    if (CallPointer(FF_RESIZE, &vp, instance_).UIntValue != FF_SUCCESS) {
        error = "plugin refused RESIZE";
        return false;
    }
    viewport_ = viewport;
    return true;
}

FFResult PluginHost::SetTime(double seconds) {
    // A local copy, because SET_TIME takes a pointer to a double.
    double t = seconds;
    return CallPointer(FF_SET_TIME, &t, instance_).UIntValue;
}

FFResult PluginHost::SetBeatInfo(float bpm, float barPhase) {
    SetBeatinfoStruct beat{bpm, barPhase};
    return CallPointer(FF_SET_BEATINFO, &beat, instance_).UIntValue;
}

FFResult PluginHost::SetParameter(uint32_t index, float value) {
    SetParameterStruct s;
    s.ParameterNumber = index;
    // The float's bits travel in the 32-bit member of the union, and the plugin reads them back as
    // a float.
    s.NewParameterValue = UInt(ffFloatBits(value));
    return CallPointer(FF_SET_PARAMETER, &s, instance_).UIntValue;
}

float PluginHost::GetParameter(uint32_t index) {
    const FFMixed r = Call(FF_GET_PARAMETER, index, instance_);
    // A refused call reads as NaN, so callers can tell it apart from any ordinary value.
    return r.UIntValue == FF_FAIL ? std::numeric_limits<float>::quiet_NaN() : ffBitsFloat(r.UIntValue);
}

std::string PluginHost::GetParameterDisplay(uint32_t index) {
    const FFMixed r = Call(FF_GET_PARAMETER_DISPLAY, index, instance_);
    if (IsFailPointer(r)) return std::string();
    // Parameter display text is capped at 16 characters, and this does not rely on the plugin
    // ending it with a NUL.
    return std::string(static_cast<const char*>(r.PointerValue),
                       strnlen(static_cast<const char*>(r.PointerValue), 16));
}

std::string PluginHost::GetParameterDisplayName(uint32_t index) {
    // 257 zeroed bytes with a limit of 256 leave the last byte NUL, even when the plugin fills all
    // 256.
    char buffer[257] = {};
    GetStringStruct s{index, buffer, 256};
    if (CallPointer(FF_GET_PARAM_DISPLAY_NAME, &s, instance_).UIntValue != FF_SUCCESS) return std::string();
    return std::string(buffer);
}

bool PluginHost::ProcessFrame(const std::vector<const InputTexture*>& inputs, std::string& error) {
    if (!instance_) {
        error = "no instance";
        return false;
    }
    std::vector<FFGLTextureStruct> textures;
    textures.reserve(inputs.size());
    // Any null input, or one with no texture handle, stops the frame before any GL work happens.
    for (const InputTexture* in : inputs) {
        if (!in || !in->handle) {
            error = "missing input texture";
            return false;
        }
        textures.push_back({in->width, in->height, in->hardwareWidth, in->hardwareHeight, in->handle});
    }
    // Pointers are taken only after `textures` is complete, so no later push_back can move the
    // structs they point to.
    std::vector<FFGLTextureStruct*> pointers;
    for (FFGLTextureStruct& t : textures)
        pointers.push_back(&t);

    HeadlessGlContext::Shared();
    // The host's state for the frame: its framebuffer for draw and read, its
    // viewport, everything else unbound.
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_.fbo);
    // The whole framebuffer is cleared to the clear colour, not only the viewport, so no earlier
    // frame shows outside it. Then the viewport is set for the plugin.
    glViewport(0, 0, GLsizei(framebuffer_.width), GLsizei(framebuffer_.height));
    glClearColor(options_.clearColor[0], options_.clearColor[1], options_.clearColor[2],
                 options_.clearColor[3]);
    glClear(GL_COLOR_BUFFER_BIT);
    glViewport(GLint(viewport_.x), GLint(viewport_.y), GLsizei(viewport_.width), GLsizei(viewport_.height));

    ProcessOpenGLStruct frame;
    frame.numInputTextures = uint32_t(pointers.size());
    frame.inputTextures = pointers.empty() ? nullptr : pointers.data();
    frame.HostFBO = framebuffer_.fbo;
    const FFResult result = CallPointer(FF_PROCESS_OPENGL, &frame, instance_).UIntValue;
    // The host's framebuffer is unbound after every call, successful or not, so later GL work
    // starts from the default binding.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (result != FF_SUCCESS) {
        error = "plugin failed PROCESS_OPENGL";
        return false;
    }
    return true;
}

Image PluginHost::ReadFrame8() const {
    HeadlessGlContext::Shared();
    // Only the viewport's rectangle is read, not the whole framebuffer.
    return framebuffer_.Read8(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
}

ImageF PluginHost::ReadFrameFloat() const {
    HeadlessGlContext::Shared();
    return framebuffer_.ReadFloat(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
}

void PluginHost::Deinstantiate() {
    // Sends DEINSTANTIATE_GL only for a live instance of a loaded plugin. The pointer is cleared
    // in every case.
    if (instance_ && plugMain_) Call(FF_DEINSTANTIATE_GL, 0u, instance_);
    instance_ = nullptr;
}

// Order matters: the instance goes first, then DEINITIALISE, then the framebuffer while the
// context still exists. The library is closed last, because plugMain's code lives in it.
void PluginHost::Unload() {
    Deinstantiate();
    if (initialised_ && plugMain_) Call(FF_DEINITIALISE, 0u);
    initialised_ = false;
    if (framebuffer_.fbo && HeadlessGlContext::Shared()) framebuffer_.Release();
    plugMain_ = nullptr;
    CloseLibrary(library_);
    library_ = nullptr;
    // The description is reset so that nothing from the old plugin remains after an Unload or a
    // failed Load.
    description_ = PluginDescription();
}

} // namespace ffglhost
