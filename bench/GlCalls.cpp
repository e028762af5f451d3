/*
 * Counts and times a plugin's GL calls in two ways: GLEW function pointers are swapped for
 * wrappers that bump a per-kind counter and forward to the saved pointer, and OpenGL 1.1 entry
 * points are exported here so the plugin binds to them and reaches the system versions through
 * dlsym. All of them share one Tally and the armed flag, so nothing is counted before Arm(true).
 * Beginning one of the engine's eight time-elapsed queries closes the running group's CPU time and
 * opens the next. Each armed draw is finished on both sides, timed, labelled and charged estimated
 * bytes.
 */
#include "GlCalls.h"

#include "BenchClip.h"

#include <GL/glew.h>

#include <dlfcn.h>

#include <cstdio>
#include <functional>

#include <vector>

namespace bench {

// Group k takes entry k, where k is the position of the query id within the eight-id block caught
// in wrapGenQueries.
const char* const kGroupNames[kGroups] = {"stab", "fields", "hist", "pre", "state", "main", "blit", "debris"};

const char* CallKindName(CallKind kind) {
    static const char* const names[] = {"allocations", "releases", "compiles", "lookups",    "uniform sets",
                                        "binds",       "draws",    "clears",   "state reads"};
    // Indexed by the CallKind value, so this array follows the enum's order; CallKind::Count has
    // no name.
    return names[int(kind)];
}

namespace {

// Every counter checks this first; while it is false the wrappers only forward.
bool g_armed = false;
Tally g_tally;
int g_group = -1;                  // pass group running, -1 outside the marks
double g_groupStart = 0.0;         // CPU clock at its mark
GLuint g_program = 0;              // program in use
std::vector<GLuint> g_markQueries; // the engine's eight timing queries, by group
// Label per program name, filled lazily by LabelOf.
std::map<GLuint, std::string> g_labels;
// Bytes of each texture drawn into, keyed by texture name; a later armed draw into the same
// texture overwrites its entry.
std::map<unsigned, double> g_targetBytes;
// Draws into this framebuffer still add to bytesWritten but are left out of g_targetBytes.
unsigned g_hostFramebuffer = 0;
std::map<GLuint, std::vector<GLint>> g_samplerLocations; // by program

void Count(CallKind kind) {
    if (g_armed) ++g_tally.calls[int(kind)];
}

// StateRead is bumped only here, together with the named entry, so after ResetTally the values in
// queries sum to the StateRead count.
void CountQuery(const char* name) {
    if (!g_armed) return;
    ++g_tally.calls[int(CallKind::StateRead)];
    ++g_tally.queries[name];
}

// RTLD_NEXT yields the next definition after this object in lookup order, which skips the
// executable's own exported GL functions.
template <typename F> F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// Saved GLEW pointers, called by the wrappers.
PFNGLUSEPROGRAMPROC realUseProgram;
extern PFNGLGETUNIFORMLOCATIONPROC realGetUniformLocation;
PFNGLBEGINQUERYPROC realBeginQuery;
PFNGLENDQUERYPROC realEndQuery;
PFNGLGENQUERIESPROC realGenQueries;

// Resolved once and never counted. It drains queued GL work so that the CPU clock read next
// includes it.
void RealFinish() {
    static auto finish = Next<void (*)()>("glFinish");
    finish();
}

// Names a program by the first probe uniform it has and caches the answer per program name, so the
// probing runs once; a program with none is "effect". The probes use the saved pointer, so they
// add nothing to the Lookup count, and they need InstallGlWrappers to have filled it.
std::string LabelOf(GLuint program) {
    auto it = g_labels.find(program);
    if (it != g_labels.end()) return it->second;
    struct Probe {
        const char* uniform;
        const char* label;
    };
    // A uniform only that program has names it.
    static const Probe probes[] = {
        {"seedSize", "outline seed"},
        {"texelSeeds", "outline pack"},
        {"distanceBlocks", "outline resolve"},
        {"jump", "outline flood"},
        {"fieldSize", "outline flood"},
        {"physVTex", "body physics"},
        {"lumaKey", "mask"},
        {"passIndex", "mask blur"},
        {"histTex", "motion reveal"},
        {"sens", "motion history"},
        {"curTex", "mask smoothing"},
        {"amin", "stabilisation"},
        {"stateIter", "state"},
        {"mShape", "debris draw"},
        {"mSpin", "debris sim"},
        {"fromPhysics", "inertia smoothing"},
    };
    std::string label = "effect";
    // Order matters: the first uniform found wins, so a program holding two probe uniforms takes
    // the earlier label.
    for (const Probe& p : probes)
        if (realGetUniformLocation(program, p.uniform) >= 0) {
            label = p.label;
            break;
        }
    g_labels[program] = label;
    return label;
}

// Does nothing outside a group. Otherwise it finishes the GL queue before reading the clock, so
// the group's rendering lands in its CPU time.
void CloseGroup() {
    if (g_group < 0) return;
    RealFinish();
    g_tally.groupSeconds[g_group] += ProcessCpuSeconds() - g_groupStart;
    g_group = -1;
}

// ---- GLEW wrappers -------------------------------------------------------------
#define QEL_WRAP(Name, Kind, Params, Args)                                                                   \
    decltype(__glew##Name) real##Name;                                                                       \
    auto GLAPIENTRY wrap##Name Params {                                                                      \
        Count(CallKind::Kind);                                                                               \
        return real##Name Args;                                                                              \
    }

// Each entry declares real<Name> with the GLEW pointer's type, plus a wrapper that counts one call
// of the given kind and forwards. real<Name> stays null until InstallGlWrappers fills it.
QEL_WRAP(GenFramebuffers, Allocation, (GLsizei n, GLuint* p), (n, p))
QEL_WRAP(GenRenderbuffers, Allocation, (GLsizei n, GLuint* p), (n, p))
QEL_WRAP(RenderbufferStorage, Allocation, (GLenum t, GLenum f, GLsizei w, GLsizei h), (t, f, w, h))
QEL_WRAP(GenBuffers, Allocation, (GLsizei n, GLuint* p), (n, p))
QEL_WRAP(BufferData, Allocation, (GLenum t, GLsizeiptr s, const void* d, GLenum u), (t, s, d, u))
QEL_WRAP(GenVertexArrays, Allocation, (GLsizei n, GLuint* p), (n, p))
QEL_WRAP(GenSamplers, Allocation, (GLsizei n, GLuint* p), (n, p))
QEL_WRAP(TexStorage2D, Allocation, (GLenum t, GLsizei l, GLenum f, GLsizei w, GLsizei h), (t, l, f, w, h))
QEL_WRAP(FramebufferTexture2D, Allocation, (GLenum a, GLenum b, GLenum c, GLuint d, GLint e), (a, b, c, d, e))
QEL_WRAP(DeleteFramebuffers, Release, (GLsizei n, const GLuint* p), (n, p))
QEL_WRAP(DeleteRenderbuffers, Release, (GLsizei n, const GLuint* p), (n, p))
QEL_WRAP(DeleteBuffers, Release, (GLsizei n, const GLuint* p), (n, p))
QEL_WRAP(DeleteVertexArrays, Release, (GLsizei n, const GLuint* p), (n, p))
QEL_WRAP(DeleteQueries, Release, (GLsizei n, const GLuint* p), (n, p))
QEL_WRAP(DeleteProgram, Release, (GLuint p), (p))
QEL_WRAP(DeleteShader, Release, (GLuint s), (s))
QEL_WRAP(CreateShader, Compile, (GLenum t), (t))
QEL_WRAP(ShaderSource, Compile, (GLuint s, GLsizei n, const GLchar* const* t, const GLint* l), (s, n, t, l))
QEL_WRAP(CompileShader, Compile, (GLuint s), (s))
QEL_WRAP(CreateProgram, Compile, (), ())
QEL_WRAP(LinkProgram, Compile, (GLuint p), (p))
QEL_WRAP(GetUniformLocation, Lookup, (GLuint p, const GLchar* n), (p, n))
QEL_WRAP(GetAttribLocation, Lookup, (GLuint p, const GLchar* n), (p, n))
QEL_WRAP(GetUniformBlockIndex, Lookup, (GLuint p, const GLchar* n), (p, n))
QEL_WRAP(GetActiveUniform, Lookup,
         (GLuint p, GLuint i, GLsizei b, GLsizei* l, GLint* s, GLenum* t, GLchar* n), (p, i, b, l, s, t, n))
QEL_WRAP(Uniform1f, UniformSet, (GLint l, GLfloat x), (l, x))
QEL_WRAP(Uniform2f, UniformSet, (GLint l, GLfloat x, GLfloat y), (l, x, y))
QEL_WRAP(Uniform3f, UniformSet, (GLint l, GLfloat x, GLfloat y, GLfloat z), (l, x, y, z))
QEL_WRAP(Uniform4f, UniformSet, (GLint l, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (l, x, y, z, w))
QEL_WRAP(Uniform1i, UniformSet, (GLint l, GLint x), (l, x))
QEL_WRAP(Uniform1fv, UniformSet, (GLint l, GLsizei n, const GLfloat* v), (l, n, v))
QEL_WRAP(Uniform2fv, UniformSet, (GLint l, GLsizei n, const GLfloat* v), (l, n, v))
QEL_WRAP(Uniform4fv, UniformSet, (GLint l, GLsizei n, const GLfloat* v), (l, n, v))
QEL_WRAP(BindFramebuffer, Bind, (GLenum t, GLuint f), (t, f))
QEL_WRAP(BindVertexArray, Bind, (GLuint a), (a))
QEL_WRAP(BindBuffer, Bind, (GLenum t, GLuint b), (t, b))
QEL_WRAP(ActiveTexture, Bind, (GLenum u), (u))
QEL_WRAP(ClearBufferfv, Clear, (GLenum b, GLint d, const GLfloat* v), (b, d, v))
#undef QEL_WRAP

#define QEL_QUERY(Name, Params, Args)                                                                        \
    decltype(__glew##Name) real##Name;                                                                       \
    auto GLAPIENTRY wrap##Name Params {                                                                      \
        CountQuery("gl" #Name);                                                                              \
        return real##Name Args;                                                                              \
    }

QEL_QUERY(CheckFramebufferStatus, (GLenum t), (t))
QEL_QUERY(GetProgramiv, (GLuint p, GLenum n, GLint* v), (p, n, v))
QEL_QUERY(GetShaderiv, (GLuint s, GLenum n, GLint* v), (s, n, v))
QEL_QUERY(GetQueryObjectui64v, (GLuint q, GLenum n, GLuint64* v), (q, n, v))
QEL_QUERY(GetQueryObjecti64v, (GLuint q, GLenum n, GLint64* v), (q, n, v))
QEL_QUERY(GetQueryObjectiv, (GLuint q, GLenum n, GLint* v), (q, n, v))
QEL_QUERY(GetQueryObjectuiv, (GLuint q, GLenum n, GLuint* v), (q, n, v))
QEL_QUERY(GetIntegeri_v, (GLenum t, GLuint i, GLint* v), (t, i, v))
QEL_QUERY(GetInteger64v, (GLenum t, GLint64* v), (t, v))
QEL_QUERY(GetBufferParameteriv, (GLenum t, GLenum n, GLint* v), (t, n, v))
QEL_QUERY(GetFramebufferAttachmentParameteriv, (GLenum t, GLenum a, GLenum n, GLint* v), (t, a, n, v))
QEL_QUERY(GetSamplerParameteriv, (GLuint s, GLenum n, GLint* v), (s, n, v))
QEL_QUERY(GetStringi, (GLenum n, GLuint i), (n, i))
QEL_QUERY(IsFramebuffer, (GLuint n), (n))
QEL_QUERY(IsRenderbuffer, (GLuint n), (n))
QEL_QUERY(IsProgram, (GLuint n), (n))
QEL_QUERY(IsShader, (GLuint n), (n))
QEL_QUERY(IsBuffer, (GLuint n), (n))
QEL_QUERY(IsVertexArray, (GLuint n), (n))
QEL_QUERY(IsSampler, (GLuint n), (n))
QEL_QUERY(IsQuery, (GLuint n), (n))
#undef QEL_QUERY

void GLAPIENTRY wrapUseProgram(GLuint program) {
    // Remembers the program in use so that draws can be labelled and its samplers found; counted
    // as a Bind.
    Count(CallKind::Bind);
    g_program = program;
    realUseProgram(program);
}

// Any call allocating exactly kGroups ids is taken as the mark block, and a later such call
// replaces the earlier ids.
void GLAPIENTRY wrapGenQueries(GLsizei n, GLuint* ids) {
    Count(CallKind::Allocation);
    realGenQueries(n, ids);
    if (n == kGroups) // the engine's per-pass timing creates its eight at once
        g_markQueries.assign(ids, ids + n);
}

// A linear search over at most eight ids; -1 means the query is not a mark.
int GroupOfQuery(GLuint id) {
    for (size_t k = 0; k < g_markQueries.size(); ++k)
        if (g_markQueries[k] == id) return int(k);
    return -1;
}

void GLAPIENTRY wrapBeginQuery(GLenum target, GLuint id) {
    // Only a time-elapsed query from the mark block starts a group; every other query just
    // forwards.
    const int group = target == GL_TIME_ELAPSED ? GroupOfQuery(id) : -1;
    if (g_armed && group >= 0) {
        // The previous group is closed first, so group times never overlap. The second finish
        // covers the case with no group open, so the new clock always starts on an empty queue.
        CloseGroup();
        RealFinish();
        g_group = group;
        g_groupStart = ProcessCpuSeconds();
    }
    realBeginQuery(target, id);
}

void GLAPIENTRY wrapEndQuery(GLenum target) {
    // Any time-elapsed end closes the running group, so time between one mark's end and the next
    // mark's begin belongs to no group.
    if (g_armed && target == GL_TIME_ELAPSED) CloseGroup();
    realEndQuery(target);
}

} // namespace

// The inequality keeps a second call without a fresh GLEW init from saving the wrapper as the real
// pointer, which would then call itself.
#define QEL_SWAP(Name)                                                                                       \
    if (__glew##Name != wrap##Name) {                                                                        \
        real##Name = __glew##Name;                                                                           \
        __glew##Name = wrap##Name;                                                                           \
    }

// Saves whatever the GLEW pointers hold at call time, so it must follow the plugin's GLEW
// initialisation.
void InstallGlWrappers() {
    QEL_SWAP(GenFramebuffers)
    QEL_SWAP(GenRenderbuffers)
    QEL_SWAP(RenderbufferStorage)
    QEL_SWAP(GenBuffers)
    QEL_SWAP(BufferData)
    QEL_SWAP(GenVertexArrays)
    QEL_SWAP(GenSamplers)
    QEL_SWAP(TexStorage2D)
    QEL_SWAP(FramebufferTexture2D)
    QEL_SWAP(DeleteFramebuffers)
    QEL_SWAP(DeleteRenderbuffers)
    QEL_SWAP(DeleteBuffers)
    QEL_SWAP(DeleteVertexArrays)
    QEL_SWAP(DeleteQueries)
    QEL_SWAP(DeleteProgram)
    QEL_SWAP(DeleteShader)
    QEL_SWAP(CreateShader)
    QEL_SWAP(ShaderSource)
    QEL_SWAP(CompileShader)
    QEL_SWAP(CreateProgram)
    QEL_SWAP(LinkProgram)
    QEL_SWAP(GetUniformLocation)
    QEL_SWAP(GetAttribLocation)
    QEL_SWAP(GetUniformBlockIndex)
    QEL_SWAP(GetActiveUniform)
    QEL_SWAP(Uniform1f)
    QEL_SWAP(Uniform2f)
    QEL_SWAP(Uniform3f)
    QEL_SWAP(Uniform4f)
    QEL_SWAP(Uniform1i)
    QEL_SWAP(Uniform1fv)
    QEL_SWAP(Uniform2fv)
    QEL_SWAP(Uniform4fv)
    QEL_SWAP(BindFramebuffer)
    QEL_SWAP(BindVertexArray)
    QEL_SWAP(BindBuffer)
    QEL_SWAP(ActiveTexture)
    QEL_SWAP(ClearBufferfv)
    QEL_SWAP(CheckFramebufferStatus)
    QEL_SWAP(GetProgramiv)
    QEL_SWAP(GetShaderiv)
    QEL_SWAP(GetQueryObjectui64v)
    QEL_SWAP(GetQueryObjecti64v)
    QEL_SWAP(GetQueryObjectiv)
    QEL_SWAP(GetQueryObjectuiv)
    QEL_SWAP(GetIntegeri_v)
    QEL_SWAP(GetInteger64v)
    QEL_SWAP(GetBufferParameteriv)
    QEL_SWAP(GetFramebufferAttachmentParameteriv)
    QEL_SWAP(GetSamplerParameteriv)
    QEL_SWAP(GetStringi)
    QEL_SWAP(IsFramebuffer)
    QEL_SWAP(IsRenderbuffer)
    QEL_SWAP(IsProgram)
    QEL_SWAP(IsShader)
    QEL_SWAP(IsBuffer)
    QEL_SWAP(IsVertexArray)
    QEL_SWAP(IsSampler)
    QEL_SWAP(IsQuery)
    QEL_SWAP(UseProgram)
    QEL_SWAP(GenQueries)
    QEL_SWAP(BeginQuery)
    QEL_SWAP(EndQuery)
}
#undef QEL_SWAP

// Clears every cache keyed by GL object names, since a new instance may reuse them; the tally
// survives until ResetTally.
void ForgetPrograms() {
    g_labels.clear();
    g_samplerLocations.clear();
    g_targetBytes.clear();
    g_markQueries.clear();
    g_program = 0;
    g_group = -1;
}

void Arm(bool on) {
    // Disarming closes the open group first so its time is kept. Arming opens no group; one starts
    // only at the next mark.
    if (!on) CloseGroup();
    g_armed = on;
}

Tally& CurrentTally() {
    return g_tally;
}
void ResetTally() {
    g_tally = Tally();
}

// ---- Bytes per draw ----------------------------------------------------------------
namespace {

// Bytes per texel by sized internal format, for the read estimate: a 1920x1080 GL_RGBA16F texture
// counts 1920*1080*8 = 16,588,800 bytes for each draw that samples it.
int BytesPerTexel(GLint internalFormat) {
    switch (internalFormat) {
    case GL_R8:
        return 1;
    case GL_RG8:
    case GL_R16F:
    case GL_R16UI:
    case GL_R16I:
    case GL_R16:
        return 2;
    case GL_RGBA16F:
    case GL_RGBA16UI:
    case GL_RGBA16I:
    case GL_RGBA16:
    case GL_RG32F:
    case GL_RG32UI:
        return 8;
    case GL_RGB16F:
        return 6;
    case GL_RGB32F:
        return 12;
    case GL_RGBA32F:
    case GL_RGBA32UI:
    case GL_RGBA32I:
        return 16;
    default:
        return 4; // RGBA8, RG16F, R32F, RG16UI, packed 32-bit formats
    }
}

// The real entry points, called uncounted.
void RealGetIntegerv(GLenum name, GLint* value) {
    static auto real = Next<void(GLAPIENTRY*)(GLenum, GLint*)>("glGetIntegerv");
    real(name, value);
}
// Reads level 0 of the texture bound to GL_TEXTURE_2D on the active unit.
void RealGetTexLevelParameteriv(GLenum name, GLint* value) {
    static auto real = Next<void(GLAPIENTRY*)(GLenum, GLint, GLenum, GLint*)>("glGetTexLevelParameteriv");
    real(GL_TEXTURE_2D, 0, name, value);
}

// Lists the locations of every float, int or unsigned 2D sampler uniform, once per program name.
// Arrays are expanded: an active "tex[0]" of size 3 becomes "tex", then "tex[0]", "tex[1]" and
// "tex[2]", each looked up for its own location. Only saved real pointers are used, so none of
// this is counted.
const std::vector<GLint>& SamplerLocations(GLuint program) {
    auto it = g_samplerLocations.find(program);
    if (it != g_samplerLocations.end()) return it->second;
    std::vector<GLint> locations;
    GLint count = 0;
    realGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        char name[256];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        realGetActiveUniform(program, GLuint(i), sizeof name, &length, &size, &type, name);
        if (type != GL_SAMPLER_2D && type != GL_INT_SAMPLER_2D && type != GL_UNSIGNED_INT_SAMPLER_2D)
            continue;
        std::string base(name, size_t(length));
        if (base.size() > 3 && base.compare(base.size() - 3, 3, "[0]") == 0) base.resize(base.size() - 3);
        for (GLint k = 0; k < size; ++k) {
            const std::string element = size > 1 ? base + "[" + std::to_string(k) + "]" : base;
            const GLint location = realGetUniformLocation(program, element.c_str());
            if (location >= 0) locations.push_back(location);
        }
    }
    // Even an empty list is cached, so a program without samplers is not scanned again.
    return g_samplerLocations[program] = locations;
}

// Charges one draw's estimated traffic to the given group; it runs before the draw, using
// uncounted reads only.
void CountBytes(const std::string& group) {
    GLint fbo = 0, viewport[4] = {0, 0, 0, 0};
    RealGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
    RealGetIntegerv(GL_VIEWPORT, viewport);
    // Written bytes are the viewport area times each colour attachment's summed channel bits: a
    // 1280x720 viewport over one RGBA8 attachment gives 921,600 texels * 32 / 8 = 3,686,400 bytes.
    const double texels = double(viewport[2]) * viewport[3];
    // Draws into the default framebuffer add no written bytes.
    if (fbo != 0) {
        // Only the first three colour attachments are examined, and empty ones are skipped.
        for (GLenum attachment : {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2}) {
            GLint type = GL_NONE, object = 0, bits = 0, texelBits = 0;
            realGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment,
                                                    GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
            if (type == GL_NONE) continue;
            for (GLenum component :
                 {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE,
                  GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE}) {
                realGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment, component, &bits);
                texelBits += bits;
            }
            const double bytes = texels * texelBits / 8.0;
            g_tally.bytesWritten[group] += bytes;
            realGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, attachment,
                                                    GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &object);
            // Only texture attachments of framebuffers other than the host's are recorded.
            if (unsigned(fbo) != g_hostFramebuffer && type == GL_TEXTURE)
                g_targetBytes[unsigned(object)] = bytes;
        }
    }
    // With no program in use, nothing is counted as read.
    if (g_program == 0) return;
    GLint active = GL_TEXTURE0;
    RealGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (GLint location : SamplerLocations(g_program)) {
        GLint unit = 0, texture = 0, width = 0, height = 0, format = 0;
        // A sampler's value is its texture unit. Switching to that unit exposes its 2D binding and
        // level-0 size, and the original active unit is restored afterwards so the plugin's state
        // is unchanged.
        glGetUniformiv(g_program, location, &unit);
        realActiveTexture(GLenum(GL_TEXTURE0 + unit));
        RealGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        // Units with no 2D texture bound add nothing.
        if (texture == 0) continue;
        RealGetTexLevelParameteriv(GL_TEXTURE_WIDTH, &width);
        RealGetTexLevelParameteriv(GL_TEXTURE_HEIGHT, &height);
        RealGetTexLevelParameteriv(GL_TEXTURE_INTERNAL_FORMAT, &format);
        g_tally.bytesRead[group] += double(width) * height * BytesPerTexel(format);
    }
    realActiveTexture(GLenum(active));
}
} // namespace

const std::map<unsigned, double>& TargetBytes() {
    return g_targetBytes;
}
void SetHostFramebuffer(unsigned fbo) {
    g_hostFramebuffer = fbo;
}

// ---- OpenGL 1.1 entry points, defined here so that the plugin binds to them ----
namespace {
// Unarmed draws just run. Armed ones are charged bytes first, then run between two finishes so the
// timed span holds only this draw's work. The time goes to a "group/program" label, such as
// "main/mask blur", or "outside/effect" before any mark.
void DrawTimed(const std::function<void()>& draw) {
    if (!g_armed) {
        draw();
        return;
    }
    CountBytes(g_group >= 0 ? kGroupNames[g_group] : "outside");
    ++g_tally.calls[int(CallKind::Draw)];
    RealFinish();
    const double t0 = ProcessCpuSeconds();
    draw();
    RealFinish();
    const double t1 = ProcessCpuSeconds();
    const std::string label =
        std::string(g_group >= 0 ? kGroupNames[g_group] : "outside") + "/" + LabelOf(g_program);
    g_tally.drawSeconds[label] += t1 - t0;
    g_tally.draws[label] += 1;
}
} // namespace

} // namespace bench

using bench::CallKind;

// The project builds with hidden visibility; these must be seen by the plugin.
#define QEL_EXPORT __attribute__((visibility("default")))

extern "C" {

// Exported with C linkage so the plugin's calls resolve here; the system version is looked up
// once, on the first call.
QEL_EXPORT void GLAPIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    static auto real = bench::Next<void(GLAPIENTRY*)(GLenum, GLint, GLsizei)>("glDrawArrays");
    bench::DrawTimed([&] { real(mode, first, count); });
}

QEL_EXPORT void GLAPIENTRY glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    static auto real = bench::Next<void(GLAPIENTRY*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements");
    bench::DrawTimed([&] { real(mode, count, type, indices); });
}

// The 1.1 texture and clear calls are counted as allocations, releases, binds and clears, like
// their GLEW counterparts.
QEL_EXPORT void GLAPIENTRY glGenTextures(GLsizei n, GLuint* textures) {
    static auto real = bench::Next<void(GLAPIENTRY*)(GLsizei, GLuint*)>("glGenTextures");
    bench::Count(CallKind::Allocation);
    real(n, textures);
}

QEL_EXPORT void GLAPIENTRY glDeleteTextures(GLsizei n, const GLuint* textures) {
    static auto real = bench::Next<void(GLAPIENTRY*)(GLsizei, const GLuint*)>("glDeleteTextures");
    bench::Count(CallKind::Release);
    real(n, textures);
}

QEL_EXPORT void GLAPIENTRY glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                                        GLsizei height, GLint border, GLenum format, GLenum type,
                                        const void* pixels) {
    static auto real = bench::Next<void(GLAPIENTRY*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum,
                                                     GLenum, const void*)>("glTexImage2D");
    bench::Count(CallKind::Allocation);
    real(target, level, internalFormat, width, height, border, format, type, pixels);
}

QEL_EXPORT void GLAPIENTRY glBindTexture(GLenum target, GLuint texture) {
    static auto real = bench::Next<void(GLAPIENTRY*)(GLenum, GLuint)>("glBindTexture");
    bench::Count(CallKind::Bind);
    real(target, texture);
}

QEL_EXPORT void GLAPIENTRY glClear(GLbitfield mask) {
    static auto real = bench::Next<void(GLAPIENTRY*)(GLbitfield)>("glClear");
    bench::Count(CallKind::Clear);
    real(mask);
}

// The OpenGL 1.1 calls that return data, each counted by name.
#define QEL_QUERY_1_1(Return, Name, Params, Types, Args)                                                     \
    QEL_EXPORT Return GLAPIENTRY Name Params {                                                               \
        static auto real = bench::Next<Return(GLAPIENTRY*) Types>(#Name);                                    \
        bench::CountQuery(#Name);                                                                            \
        return real Args;                                                                                    \
    }

// glGetIntegerv by what it reads: the one read a frame may make is named.
QEL_EXPORT void GLAPIENTRY glGetIntegerv(GLenum name, GLint* value) {
    static auto real = bench::Next<void(GLAPIENTRY*)(GLenum, GLint*)>("glGetIntegerv");
    // GL_VIEWPORT gets a fixed name, and any other enum gets a name built from its hex value, so
    // each distinct enum has its own queries entry.
    if (name == GL_VIEWPORT) {
        bench::CountQuery("glGetIntegerv(GL_VIEWPORT)");
    } else {
        char label[40];
        std::snprintf(label, sizeof label, "glGetIntegerv(0x%04X)", unsigned(name));
        bench::CountQuery(label);
    }
    real(name, value);
}
// Each line defines an exported entry point that counts one StateRead under its own name and
// forwards to the next definition.
QEL_QUERY_1_1(void, glGetBooleanv, (GLenum n, GLboolean* v), (GLenum, GLboolean*), (n, v))
QEL_QUERY_1_1(void, glGetFloatv, (GLenum n, GLfloat* v), (GLenum, GLfloat*), (n, v))
QEL_QUERY_1_1(void, glGetDoublev, (GLenum n, GLdouble* v), (GLenum, GLdouble*), (n, v))
QEL_QUERY_1_1(GLenum, glGetError, (), (), ())
QEL_QUERY_1_1(GLboolean, glIsEnabled, (GLenum c), (GLenum), (c))
QEL_QUERY_1_1(GLboolean, glIsTexture, (GLuint t), (GLuint), (t))
QEL_QUERY_1_1(const GLubyte*, glGetString, (GLenum n), (GLenum), (n))
QEL_QUERY_1_1(void, glGetTexLevelParameteriv, (GLenum t, GLint l, GLenum n, GLint* v),
              (GLenum, GLint, GLenum, GLint*), (t, l, n, v))
QEL_QUERY_1_1(void, glGetTexParameteriv, (GLenum t, GLenum n, GLint* v), (GLenum, GLenum, GLint*), (t, n, v))
QEL_QUERY_1_1(void, glGetTexImage, (GLenum t, GLint l, GLenum f, GLenum y, void* p),
              (GLenum, GLint, GLenum, GLenum, void*), (t, l, f, y, p))
QEL_QUERY_1_1(void, glReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* p),
              (GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*), (x, y, w, h, f, t, p))
#undef QEL_QUERY_1_1

} // extern "C"
