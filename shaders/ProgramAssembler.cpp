#include "ProgramAssembler.h"

#include "qel_shaders_texts.h"

namespace qel {

namespace {

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

} // namespace

bool UsesBodyMotion(const std::string& effectCode) {
    return effectCode.find("bodyVel") != std::string::npos || effectCode.find("inertia") != std::string::npos;
}

std::string ReplaceFirst(const std::string& text, const std::string& from, const std::string& to) {
    std::string out = text;
    if (from.empty())
        return out;
    const std::size_t pos = out.find(from);
    if (pos != std::string::npos)
        out.replace(pos, from.size(), to);
    return out;
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
    if (from.empty())
        return text;
    std::string out;
    out.reserve(text.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = text.find(from, start);
        if (pos == std::string::npos)
            break;
        out.append(text, start, pos - start);
        out += to;
        start = pos + from.size();
    }
    out.append(text, start, std::string::npos);
    return out;
}

std::string RewriteCalls(const std::string& text, const std::string& name, const std::string& replacement) {
    if (name.empty())
        return text;
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    std::size_t copied = 0; // text before this index is already in `out`
    std::size_t search = 0;
    for (;;) {
        const std::size_t p = text.find(name, search);
        if (p == std::string::npos)
            break;
        const bool boundary = p == 0 || !(IsNameChar(text[p - 1]) || text[p - 1] == '.');
        std::size_t q = p + name.size();
        while (q < text.size() && (text[q] == ' ' || text[q] == '\t'))
            ++q;
        if (boundary && q < text.size() && text[q] == '(') {
            out.append(text, copied, p - copied);
            out += replacement;
            copied = p + name.size();
            search = copied;
        } else {
            search = p + 1;
        }
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::string RewriteSafeCalls(const std::string& body) {
    static const char* const kPasses[][2] = {
        {"smoothstep", "fxSmoothstep"}, {"normalize", "fxNormalize"}, {"inversesqrt", "inversesqrt"},
        {"sqrt", "fxSqrt"},             {"pow", "fxPow"},             {"atan", "fxAtan"},
        {"log2", "fxLog2"},             {"log", "fxLog"},
    };
    std::string text = body;
    for (const auto& pass : kPasses)
        text = RewriteCalls(text, pass[0], pass[1]);
    return text;
}

const char* SafeMathBlock() { return text::fx_safe_math_glsl; }
// The library is the general section followed by the brand overlay section,
// joined once into one text.
const char* CommonLibrary() {
    static const std::string library = std::string(text::fx_common_glsl) + text::fx_brand_glsl;
    return library.c_str();
}
const char* MainWrapper() { return text::fx_main_wrapper_glsl; }
const char* PreWrapper() { return text::fx_pre_wrapper_glsl; }
const char* StateWrapper() { return text::fx_state_wrapper_glsl; }
const char* SharedDeclarations() { return text::fx_shared_declarations_glsl; }
const char* PreHead() { return text::fx_pre_head_glsl; }
const char* StateHead() { return text::fx_state_head_glsl; }

std::string EffectPrologue(bool genericInertia, const AssemblyOptions& options) {
    std::string text;
    text += "#define FX_GENERIC_INERTIA ";
    text += genericInertia ? "1" : "0";
    text += "\n#define FX_MAKE_3D ";
    text += options.make3D ? "1" : "0";
    text += "\n#define FX_MOTION_REVEAL ";
    text += options.engineMotion ? "1" : "0";
    text += "\n#define FX_BRAND ";
    text += options.brand ? "1" : "0";
    text += SharedDeclarations();
    return text;
}

namespace {

// Head, safe math block, then library + effect code + wrapper with the
// safe-call rewrite applied (the safe math block itself must call the real
// built-ins, so it stays outside the rewrite).
std::string JoinProgram(const std::string& head, const std::string& code, const char* wrapper) {
    std::string body = CommonLibrary();
    body += code;
    body += wrapper;
    return head + SafeMathBlock() + RewriteSafeCalls(body);
}

} // namespace

AssembledPrograms AssembleEffectPrograms(const std::string& effectCode, const AssemblyOptions& options) {
    AssembledPrograms out;
    out.genericInertia = !UsesBodyMotion(effectCode);

    // The effect's main() becomes fxMainQel(), called by the main wrapper,
    // and its i_uv reads the coordinate the wrapper may displace.
    std::string effectCopy = ReplaceFirst(effectCode, "void main()", "void fxMainQel()");
    effectCopy = ReplaceAll(effectCopy, "i_uv", "fxUV");
    out.effect = JoinProgram(EffectPrologue(out.genericInertia, options), effectCopy, MainWrapper());
    out.effectLean = "#define FX_LEAN\n" + out.effect;

    // The pre and state programs keep the real i_uv; the effect's main() is
    // renamed so the one-line wrapper can be the program's main().
    if (options.preEnabled || options.stateEnabled) {
        const std::string unusedMain = ReplaceFirst(effectCode, "void main()", "void fxUnusedMainQel()");
        if (options.preEnabled) {
            out.pre = JoinProgram(PreHead(), unusedMain, PreWrapper());
            out.preLean = "#define FX_LEAN\n" + out.pre;
        }
        if (options.stateEnabled)
            out.state = JoinProgram(StateHead(), unusedMain, StateWrapper());
    }
    return out;
}

} // namespace qel
