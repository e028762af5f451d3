/*
 * Declares, without defining, the folders the tests use to find build output, sources, fixtures,
 * test plugins, the plugin and the host tools.
 */
#pragma once

namespace testpaths {
extern const char* const kBuildDir;
extern const char* const kSourceDir;
extern const char* const kFixturesDir;
extern const char* const kTestPluginsDir; // PassThrough.so, LeakyPlugin.so
extern const char* const kPluginDir;      // Qel_Halostrands.so
extern const char* const kHostToolsDir;   // ffgl-render
} // namespace testpaths
