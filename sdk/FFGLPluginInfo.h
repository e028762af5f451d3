// The library-wide plugin information: the fixed and extended information
// records a host reads before it creates an instance, and the factory that
// creates instances. A plugin module defines exactly one static instance; its
// constructor registers it so that plugMain can answer from it.
#pragma once

#include "FFGL.h"

#include <string>

class CFFGLPlugin;

// Creates one plugin instance; stores it in *outInstance and returns FF_SUCCESS.
typedef FFResult (*FPCREATEINSTANCEGL)(CFFGLPlugin** outInstance);

class CFFGLPluginInfo {
public:
    CFFGLPluginInfo(FPCREATEINSTANCEGL createInstance, const char* uniqueId, const char* name,
                    uint32_t apiMajor, uint32_t apiMinor, uint32_t pluginMajor, uint32_t pluginMinor,
                    uint32_t pluginType, const char* description, const char* about,
                    uint32_t extendedDataSize = 0, void* extendedDataBlock = nullptr);
    ~CFFGLPluginInfo();
    CFFGLPluginInfo(const CFFGLPluginInfo&) = delete;
    CFFGLPluginInfo& operator=(const CFFGLPluginInfo&) = delete;

    const PluginInfoStruct* GetPluginInfo() const { return &records_.info; }
    const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &records_.extended; }
    FPCREATEINSTANCEGL GetFactoryMethod() const { return factory_; }

private:
    // The extended record directly follows the fixed one in the same object.
    struct Records {
        PluginInfoStruct info;
        PluginExtendedInfoStruct extended;
    } records_;
    FPCREATEINSTANCEGL factory_;
    std::string description_;
    std::string about_;
};

// The registered information of this library, or null before registration.
CFFGLPluginInfo* ffglRegisteredPluginInfo();
