// ffgl-view: an FFGL effect live in a window.
#include "RenderLoop.h"
#include "ViewOptions.h"
#include "Viewer.h"

#include <cstdio>
#include <exception>

// Parses the command line, then prints usage or version or runs the viewer, mapping each outcome
// to an exit status. With no arguments, usage goes to stdout but the bad-input status is returned;
// any std::exception escaping RunViewer becomes the plugin-failure status.
int main(int argc, char** argv) {
    using namespace ffglview;
    if (argc <= 1) {
        std::fputs(ViewUsage().c_str(), stdout);
        return ffglhost::kExitBadInput;
    }
    ViewOptions options;
    std::string error;
    if (!ParseViewOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "ffgl-view: %s\n", error.c_str());
        return ffglhost::kExitBadInput;
    }
    // Help is checked before version, so when both are given only the usage text prints.
    if (options.help) {
        std::fputs(ViewUsage().c_str(), stdout);
        return ffglhost::kExitOk;
    }
    if (options.version) {
        std::printf("%s\n", ViewVersion().c_str());
        return ffglhost::kExitOk;
    }
    try {
        return RunViewer(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ffgl-view: %s\n", e.what());
        return ffglhost::kExitPluginFailure;
    }
}
