// Turns an effect's GLSL text into the texts of its effect, pre and state
// programs. Pure text work: no GL, no SDK. The returned texts still lack the
// SDK's fragment header and parameter uniforms, which the SDK's program
// builder puts in front of them.
#pragma once

#include <string>

namespace qel {

struct AssemblyOptions {
    bool make3D = false;       // FX_MAKE_3D: the studio 3D look in the main wrapper
    bool engineMotion = false; // FX_MOTION_REVEAL: the engine added and runs its motion passes
    bool brand = false;        // FX_BRAND: the brand overlay in the main wrapper
    bool preEnabled = false;   // build the pre program
    bool stateEnabled = false; // build the state program
};

struct AssembledPrograms {
    std::string effect;          // always built
    // The effect text with FX_LEAN defined in front: the optional looks
    // (the studio 3D look, the motion reveal, the hourly cross-fade of the
    // drifting noise and what the effect code guards with FX_LEAN) left out.
    std::string effectLean;
    std::string pre;             // empty unless preEnabled
    std::string preLean;         // the pre text with FX_LEAN defined in front, when built
    std::string state;           // empty unless stateEnabled
    bool genericInertia = false; // FX_GENERIC_INERTIA: the code does not use body motion itself
};

// True when the code mentions "bodyVel" or "inertia" anywhere (also inside
// longer words and comments); such an effect handles body motion itself.
bool UsesBodyMotion(const std::string& effectCode);

// Replaces the first occurrence of `from` (if any).
std::string ReplaceFirst(const std::string& text, const std::string& from, const std::string& to);
// Replaces every occurrence of `from`, resuming the search after each
// replacement. `from` must not be empty.
std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to);

// One pass of the safe-call rewrite: every call of `name` (the name not
// preceded by a letter, digit, '.' or '_', and followed by blanks or tabs
// and then '(') becomes a call of `replacement`.
std::string RewriteCalls(const std::string& text, const std::string& name, const std::string& replacement);
// The eight passes in order: smoothstep, normalize, inversesqrt (kept),
// sqrt, pow, atan, log2, log -> their guarded fx versions.
std::string RewriteSafeCalls(const std::string& body);

// The fixed texts the programs are joined from.
const char* SafeMathBlock();
const char* CommonLibrary();
const char* MainWrapper();
const char* PreWrapper();
const char* StateWrapper();
const char* SharedDeclarations();
const char* PreHead();
const char* StateHead();

// The four define lines and the shared declarations of the effect program.
std::string EffectPrologue(bool genericInertia, const AssemblyOptions& options);

AssembledPrograms AssembleEffectPrograms(const std::string& effectCode, const AssemblyOptions& options);

} // namespace qel
