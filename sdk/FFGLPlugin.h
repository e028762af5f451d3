// One plugin instance as plugMain drives it: the GL lifecycle, the per-frame
// call and the values the host sends.
#pragma once

#include "FFGLPluginManager.h"

class CFFGLPlugin : public CFFGLPluginManager {
public:
    ~CFFGLPlugin() override = default;

    // GL lifecycle; the host's context is current for all three.
    virtual FFResult InitGL(const FFGLViewportStruct* viewport) = 0;
    virtual FFResult DeInitGL() = 0;
    virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) = 0;

    // Host values. SetFloatParameter clamps into the parameter's range and
    // refuses NaN and infinities (the old value is kept).
    virtual FFResult SetFloatParameter(unsigned index, float value) = 0;
    virtual bool GetFloatParameter(unsigned index, float& value) const = 0;
    // Text of the current value, at most 15 characters; null for a bad index.
    virtual const char* GetParameterDisplay(unsigned index) = 0;
    virtual FFResult SetTime(double hostTime) = 0;
    virtual FFResult SetBeatInfo(float bpm, float barPhase) = 0;
    virtual FFResult Resize(const FFGLViewportStruct* viewport) = 0;
    virtual bool GetInputStatus(unsigned input) const { return input < GetMaxInputs(); }

protected:
    using CFFGLPluginManager::CFFGLPluginManager;
};
