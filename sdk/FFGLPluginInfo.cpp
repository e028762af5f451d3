/*
 * Builds the fixed and extended information records once, in the constructor, and registers the
 * object as the library's single information source, which plugMain reads through
 * ffglRegisteredPluginInfo. The extended record points into the object's own description and about
 * strings, so those pointers stay valid only while the object lives. The destructor unregisters
 * only if this object is still the registered one.
 */
#include "FFGLPluginInfo.h"

#include <cstring>

namespace {
CFFGLPluginInfo* g_registered = nullptr;
}

CFFGLPluginInfo* ffglRegisteredPluginInfo() { return g_registered; }

CFFGLPluginInfo::CFFGLPluginInfo(FPCREATEINSTANCEGL createInstance, const char* uniqueId, const char* name,
                                 uint32_t apiMajor, uint32_t apiMinor, uint32_t pluginMajor,
                                 uint32_t pluginMinor, uint32_t pluginType, const char* description,
                                 const char* about, uint32_t extendedDataSize, void* extendedDataBlock)
    : records_{}, factory_(createInstance), description_(description ? description : ""),
      about_(about ? about : "") {
    // records_{} zero-fills both records, so ID bytes past a short ID and name bytes past the
    // terminator stay zero.
    PluginInfoStruct& info = records_.info;
    info.APIMajorVersion = apiMajor;
    info.APIMinorVersion = apiMinor;
    // The ID has no terminator: at most four characters, copied one by one.
    for (int i = 0; i < 4 && uniqueId && uniqueId[i]; ++i) info.PluginUniqueID[i] = uniqueId[i];
    // The name: at most 16 bytes, stopping after the first zero byte.
    for (int i = 0; i < 16 && name; ++i) {
        // A name of 16 or more characters fills the field with no terminator; a shorter one is
        // copied with its zero byte.
        info.PluginName[i] = name[i];
        if (name[i] == '\0') break;
    }
    info.PluginType = pluginType;

    PluginExtendedInfoStruct& ext = records_.extended;
    ext.PluginMajorVersion = pluginMajor;
    ext.PluginMinorVersion = pluginMinor;
    ext.Description = description_.c_str();
    ext.About = about_.c_str();
    ext.FreeFrameExtendedDataSize = extendedDataSize;
    ext.FreeFrameExtendedDataBlock = extendedDataBlock;

    // A later construction replaces an earlier registration.
    g_registered = this;
}

CFFGLPluginInfo::~CFFGLPluginInfo() {
    if (g_registered == this) g_registered = nullptr;
}
