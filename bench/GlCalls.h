// Counting and timing the GL calls a plugin makes, without LD_PRELOAD:
//  - OpenGL 1.1 entry points (draws, texture allocation, state reads) are
//    defined by the benchmark executable itself, which exports them, so the
//    plugin library binds to these definitions; they forward to the next
//    definition (the system GL library).
//  - Every later entry point is a GLEW function pointer shared by the whole
//    process; after the plugin has initialised GLEW, Install() swaps them for
//    counting wrappers.
// While armed, calls are counted by kind; each draw is timed in process CPU
// seconds between two glFinish calls, and the pass-group marks of the
// engine's per-pass timing (its time-elapsed queries, on when FX_PASS_TIMES
// is set at load) split the frame into its pass groups.
#pragma once

#include <map>
#include <string>

namespace bench {

enum class CallKind {
    Allocation, // textures, framebuffers, buffers, arrays, queries, storage
    Release,    // deletes of the same
    Compile,    // shader and program creation, compile, link
    Lookup,     // uniform and attribute locations, active uniform queries
    UniformSet, // glUniform*
    Bind,       // framebuffer, texture, program, unit, vertex array, buffer
    Draw,       // glDrawArrays / glDrawElements
    Clear,      // glClear / glClearBuffer*
    StateRead,  // glGet*, completeness checks
    Count
};
const char* CallKindName(CallKind kind);

constexpr int kGroups = 8;
extern const char* const kGroupNames[kGroups];

struct Tally {
    long calls[int(CallKind::Count)] = {};
    double groupSeconds[kGroups] = {}; // between pass-group marks, finished
    // Draw time by "group/program" label (the program named by its uniforms).
    std::map<std::string, double> drawSeconds;
    std::map<std::string, long> draws;
};

// Swaps the GLEW pointers for the wrappers (again after each GLEW init).
void InstallGlWrappers();
// Forgets what is known about program names (a new instance reuses names).
void ForgetPrograms();
void Arm(bool on);
Tally& CurrentTally();
void ResetTally();

} // namespace bench
