// ffgl-render: renders frames of an FFGL effect library headlessly.
#include "RenderLoop.h"
#include "RenderOptions.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    using namespace ffglhost;
    // Run without arguments: what the program does and how to call it.
    if (argc <= 1) {
        std::fputs(RenderUsage().c_str(), stdout);
        return kExitBadInput;
    }
    RenderOptions options;
    std::string error;
    if (!ParseRenderOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "ffgl-render: %s\n", error.c_str());
        return kExitBadInput;
    }
    if (options.help) {
        std::fputs(RenderUsage().c_str(), stdout);
        return kExitOk;
    }
    if (options.version) {
        std::printf("%s\n", RenderVersion().c_str());
        return kExitOk;
    }
    try {
        return RunRender(options, stdout, stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ffgl-render: %s\n", e.what());
        return kExitPluginFailure;
    }
}
