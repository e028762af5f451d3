// plugMain: the FFGL dispatcher. Global queries are answered from one
// parameter-description instance made without GL; instance calls are checked
// against the set of live instances. Nothing throws across the C boundary.
#include "FFGL.h"
#include "FFGLEx.h"
#include "FFGLPlugin.h"
#include "FFGLPluginInfo.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>

namespace {

FFLogCallback g_logCallback = nullptr; // stored for the host; never called
// Made by Description() on the first global query and deleted by FF_DEINITIALISE. It is never put
// in g_instances, so an instance code sent with its address fails.
CFFGLPlugin* g_description = nullptr;  // parameter-description instance
// Handles returned by FF_INSTANTIATE_GL and not yet deinstantiated. LiveInstance accepts only
// these, so a stale or unknown handle fails before it is dereferenced.
std::set<CFFGLPlugin*> g_instances;

// Zeroes the pointer member first, so that any bytes UIntValue does not cover are zero when the
// host reads the result as a pointer-sized value.
FFMixed Result(uint32_t value) {
    FFMixed r;
    r.PointerValue = nullptr;
    r.UIntValue = value;
    return r;
}

FFMixed Pointer(const void* p) {
    FFMixed r;
    r.PointerValue = const_cast<void*>(p);
    return r;
}

FFMixed Fail() { return Result(FF_FAIL); }
// Floats go back to the host through UIntValue via ffFloatBits, the counterpart of the ffBitsFloat
// used on FF_SET_PARAMETER input.
FFMixed FloatResult(float f) { return Result(ffFloatBits(f)); }

// Null when no info is registered, when it has no factory, or when the factory reports anything
// but FF_SUCCESS. The factory writes the new instance through the out pointer.
CFFGLPlugin* CreateInstance() {
    CFFGLPluginInfo* info = ffglRegisteredPluginInfo();
    if (!info || !info->GetFactoryMethod()) return nullptr;
    CFFGLPlugin* instance = nullptr;
    if (info->GetFactoryMethod()(&instance) != FF_SUCCESS) return nullptr;
    return instance;
}

// Any query code, not only FF_INITIALISE_V2, creates it. A failed creation leaves the pointer
// null, so the next call tries again.
CFFGLPlugin* Description() {
    if (!g_description) g_description = CreateInstance();
    return g_description;
}

// Null handles and handles not in g_instances both give null, so the description instance and
// deleted instances are refused.
CFFGLPlugin* LiveInstance(void* handle) {
    auto* p = static_cast<CFFGLPlugin*>(handle);
    return (p && g_instances.count(p)) ? p : nullptr;
}

// Copies text without terminator into a host buffer, as codes 50 and 51 ask.
FFMixed CopyString(const char* text, GetStringStruct* s) {
    // Fails on a null text, struct or address, or on a zero-size buffer. Otherwise it copies
    // min(length, maxToWrite) bytes: a 20-character name into an 8-byte buffer writes its first 8
    // bytes and no terminator, and an empty text writes nothing and succeeds.
    if (!text || !s || !s->address || s->maxToWrite == 0) return Fail();
    size_t n = std::min<size_t>(std::strlen(text), s->maxToWrite);
    std::memcpy(s->address, text, n);
    return Result(FF_SUCCESS);
}

FFMixed Dispatch(uint32_t code, FFMixed input, void* instanceId) {
    // The same input read as a number; codes whose input is a struct read input.PointerValue
    // instead.
    const uint32_t index = input.UIntValue;
    switch (code) {
    case FF_GET_INFO: {
        CFFGLPluginInfo* info = ffglRegisteredPluginInfo();
        return info ? Pointer(info->GetPluginInfo()) : Fail();
    }
    case FF_GET_EXTENDED_INFO: {
        CFFGLPluginInfo* info = ffglRegisteredPluginInfo();
        return info ? Pointer(info->GetPluginExtendedInfo()) : Fail();
    }
    case FF_INITIALISE_V2:
        // Hosts often initialise with no context current (a folder scan at
        // start-up, a worker thread); GLEW then only reports that and changes
        // nothing, and INSTANTIATE_GL loads the entry points.
        ffglex::InitGlew();
        // Only the creation of the description instance decides the result; InitGlew's result is
        // ignored here.
        return Result(Description() ? FF_SUCCESS : FF_FAIL);
    case FF_DEINITIALISE:
        // Live instances are left alone; only the description goes, and the next query makes a new
        // one.
        delete g_description;
        g_description = nullptr;
        return Result(FF_SUCCESS);
    case FF_GET_NUM_PARAMETERS: {
        // Parameter metadata comes from the description instance whatever instanceId the host
        // passes.
        CFFGLPlugin* d = Description();
        return d ? Result(d->GetNumParams()) : Fail();
    }
    case FF_GET_PARAMETER_NAME: {
        CFFGLPlugin* d = Description();
        const char* name = d ? d->GetParamName(index) : nullptr;
        return name ? Pointer(name) : Fail();
    }
    case FF_GET_PARAMETER_DEFAULT: {
        CFFGLPlugin* d = Description();
        float v;
        return (d && d->GetParamDefault(index, v)) ? FloatResult(v) : Fail();
    }
    case FF_GET_PARAMETER_TYPE: {
        CFFGLPlugin* d = Description();
        unsigned type;
        return (d && d->GetParamType(index, type)) ? Result(type) : Fail();
    }
    case FF_GET_PARAMETER_USAGE:
    case FF_GET_NUM_ELEMENT_SEPARATORS: {
        CFFGLPlugin* d = Description();
        // Neither usage nor separators are described: every valid index answers 0, and an index
        // past the last parameter fails.
        return (d && index < d->GetNumParams()) ? Result(0) : Fail();
    }
    case FF_GET_PARAMETER_VISIBILITY: {
        CFFGLPlugin* d = Description();
        return (d && index < d->GetNumParams()) ? Result(FF_TRUE) : Fail();
    }
    case FF_GET_NUM_PARAMETER_ELEMENTS: {
        CFFGLPlugin* d = Description();
        unsigned n;
        return (d && d->GetNumParamElements(index, n)) ? Result(n) : Fail();
    }
    case FF_GET_PARAMETER_ELEMENT_NAME: {
        auto* s = static_cast<GetParameterElementNameStruct*>(input.PointerValue);
        CFFGLPlugin* d = Description();
        const char* name = (s && d) ? d->GetParamElementName(s->ParameterNumber, s->ElementNumber) : nullptr;
        return name ? Pointer(name) : Fail();
    }
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
        auto* s = static_cast<GetParameterElementValueStruct*>(input.PointerValue);
        CFFGLPlugin* d = Description();
        float v;
        return (s && d && d->GetParamElementValue(s->ParameterNumber, s->ElementNumber, v)) ? FloatResult(v)
                                                                                          : Fail();
    }
    case FF_GET_RANGE: {
        auto* s = static_cast<GetRangeStruct*>(input.PointerValue);
        CFFGLPlugin* d = Description();
        float lo, hi;
        // The range goes into the host's struct rather than the return value.
        if (!s || !d || !d->GetParamRange(s->parameterNumber, lo, hi)) return Fail();
        s->range.min = lo;
        s->range.max = hi;
        return Result(FF_SUCCESS);
    }
    case FF_GET_PARAM_GROUP: {
        auto* s = static_cast<GetStringStruct*>(input.PointerValue);
        CFFGLPlugin* d = Description();
        if (!s || !d || s->parameterNumber >= d->GetNumParams()) return Fail();
        // With a non-zero buffer this copies zero bytes and succeeds, leaving the host's buffer as
        // it was.
        return CopyString("", s); // no groups
    }
    case FF_GET_PARAM_DISPLAY_NAME: {
        auto* s = static_cast<GetStringStruct*>(input.PointerValue);
        // With a handle, the name comes from that instance, whose display names may have been
        // changed; without one, it comes from the description. A handle that is not live fails
        // even though a description exists.
        CFFGLPlugin* p = instanceId ? LiveInstance(instanceId) : Description();
        if (!s || !p) return Fail();
        return CopyString(p->GetParamDisplayName(s->parameterNumber), s);
    }
    case FF_GET_PLUGIN_CAPS: {
        CFFGLPlugin* d = Description();
        if (!d) return Fail();
        // The index is the capability code; an unknown capability answers FF_FALSE rather than
        // failing.
        switch (index) {
        case FF_CAP_SET_TIME: return Result(FF_TRUE);
        case FF_CAP_MINIMUM_INPUT_FRAMES: return Result(d->GetMinInputs());
        case FF_CAP_MAXIMUM_INPUT_FRAMES: return Result(d->GetMaxInputs());
        case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
            return Result(d->IsTopLeftTextureOrientationSupported() ? FF_TRUE : FF_FALSE);
        default: return Result(FF_FALSE);
        }
    }
    case FF_GET_PLUGIN_SHORT_NAME: return Pointer(nullptr); // no short name: null, not a pointer to read
    case FF_GET_THUMBNAIL: return Fail();
    // Any non-null input gets all bits set, reporting no separator index.
    case FF_GET_SEPARATOR_ELEMENT_INDEX: return input.PointerValue ? Result(0xFFFFFFFFu) : Fail();

    case FF_INSTANTIATE_GL: {
        auto* vp = static_cast<const FFGLViewportStruct*>(input.PointerValue);
        if (!vp) return Fail();
        // Hosts scan with no context current, and some instantiate that way
        // too: refused before the instance makes a GL call, since an entry
        // point loaded for an earlier context must not be called without one.
        // The instance loads the entry points for this context itself.
        if (!ffglex::GlContextCurrent()) return Fail();
        // The unique_ptr owns the instance until registration, so every failed step below deletes
        // it.
        std::unique_ptr<CFFGLPlugin> instance(CreateInstance());
        if (!instance || instance->InitGL(vp) != FF_SUCCESS) return Fail();
        try {
            // set::insert can throw on allocation; the catch undoes InitGL so no GL objects
            // outlive the deleted instance.
            g_instances.insert(instance.get());
        } catch (...) {
            instance->DeInitGL(); // GL objects go with the refused instance
            return Fail();
        }
        // Ownership passes to the host as the handle and comes back at FF_DEINSTANTIATE_GL.
        return Pointer(instance.release());
    }
    default: break;
    }

    // Everything below needs a live instance.
    CFFGLPlugin* p = LiveInstance(instanceId);
    if (!p) return Fail();
    switch (code) {
    case FF_DEINSTANTIATE_GL: {
        // The handle is removed before DeInitGL, so it is dead even if DeInitGL throws; on that
        // path the unique_ptr still deletes the instance and plugMain returns FF_FAIL.
        g_instances.erase(p);
        std::unique_ptr<CFFGLPlugin> owned(p);
        return Result(owned->DeInitGL());
    }
    case FF_PROCESS_OPENGL: {
        auto* frame = static_cast<ProcessOpenGLStruct*>(input.PointerValue);
        return frame ? Result(p->ProcessOpenGL(frame)) : Fail();
    }
    case FF_SET_TIME: {
        auto* t = static_cast<const double*>(input.PointerValue);
        // A null pointer or a non-finite time is refused before the instance sees it.
        return (t && std::isfinite(*t)) ? Result(p->SetTime(*t)) : Fail();
    }
    case FF_SET_BEATINFO: {
        auto* b = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
        if (!b || !std::isfinite(b->bpm) || !std::isfinite(b->barPhase)) return Fail();
        return Result(p->SetBeatInfo(b->bpm, b->barPhase));
    }
    case FF_RESIZE: {
        auto* vp = static_cast<const FFGLViewportStruct*>(input.PointerValue);
        return vp ? Result(p->Resize(vp)) : Fail();
    }
    case FF_SET_PARAMETER: {
        auto* s = static_cast<const SetParameterStruct*>(input.PointerValue);
        if (!s) return Fail();
        // The value arrives as float bits in UIntValue; clamping and refusing NaN are left to
        // SetFloatParameter.
        return Result(p->SetFloatParameter(s->ParameterNumber, ffBitsFloat(s->NewParameterValue.UIntValue)));
    }
    case FF_GET_PARAMETER: {
        float v;
        return p->GetFloatParameter(index, v) ? FloatResult(v) : Fail();
    }
    case FF_GET_PARAMETER_DISPLAY: {
        const char* text = p->GetParameterDisplay(index);
        return text ? Pointer(text) : Fail();
    }
    case FF_GET_INPUT_STATUS:
        // An input at or past GetMaxInputs fails; a valid one answers 1 or 0.
        return index < p->GetMaxInputs() ? Result(p->GetInputStatus(index) ? 1u : 0u) : Fail();
    // Host info is checked for null but not stored.
    case FF_SET_HOSTINFO: return input.PointerValue ? Result(FF_SUCCESS) : Fail();
    case FF_SET_SAMPLERATE:
    case FF_CONNECT:
    // Accepted and ignored.
    case FF_DISCONNECT: return Result(FF_SUCCESS);
    case FF_ENABLE_PLUGIN_CAP:
        // Only FF_CAP_SET_TIME is accepted; enabling any other capability fails.
        return index == FF_CAP_SET_TIME ? Result(FF_SUCCESS) : Fail();
    case FF_GET_PARAMETER_EVENTS: {
        auto* s = static_cast<GetParamEventsStruct*>(input.PointerValue);
        if (!s) return Fail();
        // No parameter events are ever produced, so the count is set to zero for the host.
        s->numEvents = 0;
        return Result(FF_SUCCESS);
    }
    default:
        // Unknown codes, element value changes and the retired 1.x codes
        // (1, 3, 11, 12, 14), which must fail so 1.x hosts refuse the plugin.
        return Fail();
    }
}

} // namespace

// Every exception, whether from allocation or from a plugin hook, becomes FF_FAIL here and does
// not cross the C boundary.
FF_EXPORT FFMixed FF_CALL plugMain(uint32_t functionCode, FFMixed inputValue, void* instanceID) {
    try {
        return Dispatch(functionCode, inputValue, instanceID);
    } catch (...) {
        return Fail();
    }
}

FF_EXPORT void SetLogCallback(FFLogCallback log) {
    // A null callback keeps any earlier one.
    if (log) g_logCallback = log;
}
