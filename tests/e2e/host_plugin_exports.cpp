// A plugin module exports exactly plugMain and SetLogCallback (checked with
// nm on the built test plugins, which link the whole sdk).
#include "ProcessRun.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& path) {
    const testrun::Result r = testrun::Run({"nm", "-D", "--defined-only", path});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::set<std::string> symbols;
    for (const std::string& line : testrun::Lines(r.out)) {
        // "<address> <type> <name>"; versioned names carry "@..." suffixes.
        std::istringstream in(line);
        std::string address, type, name;
        if (in >> address >> type >> name) symbols.insert(name.substr(0, name.find('@')));
    }
    return symbols;
}

TEST(HostPluginExports, PluginModulesExportOnlyTheTwoEntryPoints) {
    for (const char* module : {"PassThrough.so", "LeakyPlugin.so"}) {
        SCOPED_TRACE(module);
        const std::set<std::string> symbols =
            DefinedDynamicSymbols(std::string(testpaths::kTestPluginsDir) + "/" + module);
        EXPECT_EQ(symbols, (std::set<std::string>{"plugMain", "SetLogCallback"}));
    }
}

} // namespace
