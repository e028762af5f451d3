// Counting and timing the GL calls a plugin makes, without LD_PRELOAD:
//  - OpenGL 1.1 entry points (draws, texture allocation, state reads) are
//    defined by the benchmark executable itself, which exports them, so the
//    plugin library binds to these definitions; they forward to the next
//    definition (the system GL library).
//  - Every later entry point is a GLEW function pointer shared by the whole
//    process; after the plugin has initialised GLEW, Install() swaps them for
//    counting wrappers.
// While armed, calls are counted by kind, and the calls that return data by
// name as well (a driver must finish queued work before answering them); each draw is timed in process CPU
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
    StateRead,  // every call that returns data: glGet*, glIs*, completeness, query results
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
    // The calls that return data (StateRead), by entry point name.
    std::map<std::string, long> queries;
    // Memory traffic by pass group (kGroupNames, or "outside"), estimated per
    // draw: written = the viewport's texels x the bytes per texel of every
    // colour attachment of the draw framebuffer; read = for every texture a
    // program samples, its level-0 size x bytes per texel, once per draw.
    std::map<std::string, double> bytesWritten, bytesRead;
};

// Bytes of the textures the plugin draws into, by texture name (the host's
// framebuffer excluded), gathered from the armed draws: the GPU memory its
// render targets hold.
const std::map<unsigned, double>& TargetBytes();
// The host's framebuffer, left out of TargetBytes.
void SetHostFramebuffer(unsigned fbo);

// Swaps the GLEW pointers for the wrappers (again after each GLEW init).
void InstallGlWrappers();
// Forgets what is known about program names (a new instance reuses names).
void ForgetPrograms();
void Arm(bool on);
Tally& CurrentTally();
void ResetTally();

} // namespace bench
