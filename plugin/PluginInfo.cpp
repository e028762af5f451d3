// Registration of the plugin with the SDK at library load, and the factory
// the SDK calls for every instance. Nothing here touches GL.
#include "VYRA_Halostrands.h"

#include <FFGLPluginInfo.h>

namespace {

// If the constructor throws, new-expression releases the allocation and the
// exception passes on to plugMain, which turns it into a failure code.
FFResult CreateHalostrands(CFFGLPlugin** outInstance) {
    if (!outInstance) return FF_FAIL;
    *outInstance = new VYRA_Halostrands();
    return FF_SUCCESS;
}

CFFGLPluginInfo g_pluginInfo(CreateHalostrands, // factory
                             "QH07",            // unique ID (4 characters, no terminator)
                             "Qel Halostrands", // name (15 characters + terminator = 16 bytes)
                             2, 1,              // FFGL API 2.1
                             QEL_VERSION_MAJOR, // plugin version, from the file VERSION
                             QEL_VERSION_MINOR,
                             FF_EFFECT,         // type
                             "",                // description
                             "",                // about
                             0, nullptr);       // no extended data

} // namespace
