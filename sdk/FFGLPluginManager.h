// Parameter metadata and input counts of one plugin instance, as the host
// queries them. Indices are host indices (the order parameters were added).
#pragma once

#include "FFGL.h"

#include <string>

class CFFGLPluginManager {
public:
    virtual ~CFFGLPluginManager() = default;

    unsigned GetMinInputs() const { return minInputs_; }
    unsigned GetMaxInputs() const { return maxInputs_; }
    bool IsTopLeftTextureOrientationSupported() const { return topLeftOrientation_; }

    // Metadata; every accessor returns false / nullptr for a bad index.
    virtual unsigned GetNumParams() const = 0;
    virtual const char* GetParamName(unsigned index) const = 0;
    virtual bool GetParamType(unsigned index, unsigned& type) const = 0;
    virtual bool GetParamDefault(unsigned index, float& value) const = 0;
    virtual bool GetParamRange(unsigned index, float& min, float& max) const = 0;
    virtual bool GetNumParamElements(unsigned index, unsigned& count) const = 0;
    virtual const char* GetParamElementName(unsigned index, unsigned element) const = 0;
    virtual bool GetParamElementValue(unsigned index, unsigned element, float& value) const = 0;
    virtual const char* GetParamDisplayName(unsigned index) const = 0;

protected:
    explicit CFFGLPluginManager(bool supportTopLeftTextureOrientation = false)
        : topLeftOrientation_(supportTopLeftTextureOrientation) {}
    void SetMinInputs(unsigned n) { minInputs_ = n; }
    void SetMaxInputs(unsigned n) { maxInputs_ = n; }

private:
    unsigned minInputs_ = 0;
    unsigned maxInputs_ = 0;
    bool topLeftOrientation_;
};
