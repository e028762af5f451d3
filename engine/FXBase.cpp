#include "FXBase.h"

#include "PassTiming.h"
#include "qel_engine_texts.h"

#include <algorithm>
#include <cmath>

using qel::engine::Pass;
using qel::engine::PassTexture;
using qel::engine::Size;

FXBase::FXBase() {
    SetMinInputs(1);
    SetMaxInputs(1);
}

// Only CPU memory is freed here: the SDK has released the GL side through
// Clean() while the context was current.
FXBase::~FXBase() = default;

// ---- Configuration --------------------------------------------------------------

void FXBase::EnablePre(float scale, double pixelBudget, int fixedWidth, int fixedHeight) {
    preEnabled_ = true;
    preScale_ = scale;
    preBudget_ = pixelBudget;
    preFixed_ = (fixedWidth > 0 && fixedHeight > 0) ? Size{fixedWidth, fixedHeight} : Size{};
}

void FXBase::EnableState(float scale, int iterations, bool perSizeOctave) {
    stateEnabled_ = true;
    stateScale_ = scale;
    stateIterations_ = std::max(1, iterations);
    stateIterationsPerOctave_ = perSizeOctave;
}

void FXBase::EnableHistory(int count, float scale, float interval) {
    historyCount_ = std::clamp(count, 0, HistoryRing::kSlots);
    historyScale_ = scale;
    historyInterval_ = interval;
}

// ---- Lifecycle ---------------------------------------------------------------------

bool FXBase::compileEngineProgram(ffglex::Shader& program, const char* fragmentSource) {
    return program.Compile(qel::text::engine_quad_vert_glsl, fragmentSource);
}

bool FXBase::compileEffectPass(ffglex::Shader& program, const std::string& source) {
    return program.Compile(VertexShaderCode(), BuildFragmentProgram(source));
}

FFResult FXBase::Init() {
    // Every target is sized within these limits; a texture or viewport beyond
    // them fails with GL_INVALID_VALUE (or worse, inside the driver).
    GLint maxTexture = 0;
    GLint maxViewport[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport);
    maxTextureSize_ = qel::engine::TargetSideLimit(maxTexture, maxTexture, maxTexture);
    maxTargetSide_ = qel::engine::TargetSideLimit(maxTexture, maxViewport[0], maxViewport[1]);
    // Compiled in a fixed order; the first failure fails the initialisation.
    if (!compileEngineProgram(maskProgram_, qel::text::mask_field_frag_glsl))
        return FF_FAIL;
    if (!compileEngineProgram(blurProgram_, qel::text::mask_blur_frag_glsl))
        return FF_FAIL;
    if (engineMotion_ && !compileEngineProgram(motionProgram_, qel::text::motion_history_frag_glsl))
        return FF_FAIL;
    if (stateEnabled_ && !compileEffectPass(stateProgram_, stateSource_))
        return FF_FAIL;
    if (preEnabled_ && !compileEffectPass(preProgram_, preSource_))
        return FF_FAIL;
    if (historyCount_ > 0 && !compileEngineProgram(historyProgram_, qel::text::history_copy_frag_glsl))
        return FF_FAIL;
    if (!compileEngineProgram(physicsProgram_, qel::text::body_physics_frag_glsl))
        return FF_FAIL;
    if (genericInertia_ && !compileEngineProgram(inertiaProgram_, qel::text::inertia_smoothing_frag_glsl))
        return FF_FAIL;
    if (!compileEngineProgram(debrisSimProgram_, qel::text::debris_simulation_frag_glsl))
        return FF_FAIL;
    if (!compileEngineProgram(debrisDrawProgram_, qel::text::debris_draw_frag_glsl))
        return FF_FAIL;
    if (!compileEngineProgram(debrisAtlasProgram_, qel::text::debris_atlas_frag_glsl))
        return FF_FAIL;
    if (!compileEngineProgram(stabiliseProgram_, qel::text::input_stabilisation_frag_glsl))
        return FF_FAIL;
    if (!compileEngineProgram(maskSmoothProgram_, qel::text::mask_smoothing_frag_glsl))
        return FF_FAIL;
    if (!compileEngineProgram(revealProgram_, qel::text::motion_reveal_frag_glsl))
        return FF_FAIL;
    if (!compileEngineProgram(blitProgram_, qel::text::final_blit_frag_glsl))
        return FF_FAIL;
    return FF_SUCCESS;
}

void FXBase::Clean() {
    maskProgram_.Release();
    blurProgram_.Release();
    stateProgram_.Release();
    preProgram_.Release();
    historyProgram_.Release();
    motionProgram_.Release();
    physicsProgram_.Release();
    inertiaProgram_.Release();
    debrisSimProgram_.Release();
    debrisDrawProgram_.Release();
    debrisAtlasProgram_.Release();
    stabiliseProgram_.Release();
    maskSmoothProgram_.Release();
    revealProgram_.Release();
    blitProgram_.Release();
    releaseTargets();
    // The per-pass timing queries are process-wide and stay.
    perfLog_.ReleaseQueries();

    // Stored sizes go back to none so that the next frame creates every target
    // again; read indices, warm-up counters, the frame time step, the previous
    // host time and the bar counter stay as they are.
    maskGroup_.stored = {};
    scaled_.stored = {};
    history_.stored = {};
    history_.writeIndex = 0;
    history_.lastCapture = -1.0;
    state_.stored = {};
    state_.lastTime = -1.0;
    pre_.stored = {};
    stab_.stored = {};
    effectResult_.stored = {};
    debris_.stored = {};
    stab_.ran = false;
    stab_.revealRan = false;
}

void FXBase::releaseTargets() {
    maskGroup_.Release();
    stab_.Release();
    for (ffglex::RenderTarget& slot : history_.ring)
        slot.Release();
    pre_.target.Release();
    state_.pair.Release();
    scaled_.target.Release();
    effectResult_.target.Release();
    debris_.Release();
}

// ---- The frame -----------------------------------------------------------------------

FFResult FXBase::Render(ProcessOpenGLStruct* frame) {
    if (!takeInput(frame)) // 1
        return FF_FAIL;
    if (!ensureMaskFieldGroup()) // 2
        return FF_FAIL;
    readMaskSettings(); // 3
    readHostViewport(); // 4

    markPass(PassGroup::Stab);
    stabiliseInput(); // 5, 6

    markPass(PassGroup::Fields);
    drawMaskField(); // 7
    smoothMask();
    drawMotionHistory();   // 8
    updateFrameTimeStep(); // 9
    simulateBodyPhysics(); // 10
    smoothInertia();
    finishAnalysis();      // 11

    markPass(PassGroup::Hist);
    captureHistory(); // 12

    markPass(PassGroup::Pre);
    drawPrePass(); // 13

    markPass(PassGroup::State);
    drawStatePasses(); // 14

    markPass(PassGroup::Main);
    const MainTarget mainTarget = drawMainPass(); // 15

    markPass(PassGroup::Blit);
    if (mainTarget == MainTarget::Scaled)
        drawFinalBlit(); // 16

    markPass(PassGroup::Debris);
    runDebris(); // 17

    finishFrame(); // 18
    return FF_SUCCESS;
}

bool FXBase::takeInput(const ProcessOpenGLStruct* frame) {
    if (!frame || frame->numInputTextures == 0 || !frame->inputTextures || !frame->inputTextures[0])
        return false;
    const FFGLTextureStruct& input = *frame->inputTextures[0];
    if (input.Handle == 0)
        return false;
    // The host's sizes are checked before anything is sized from them: sizes
    // no texture can have refuse the frame, an allocation left at 0 or 1 (or
    // below the used size) counts as the used size.
    const qel::engine::InputLayout layout = qel::engine::TakeInputLayout(
        input.Width, input.Height, input.HardwareWidth, input.HardwareHeight, maxTextureSize_);
    if (!layout.valid)
        return false;
    frame_.hostInput = input.Handle;
    frame_.frameInput = input.Handle;
    frame_.inputAlloc = layout.allocated;
    frame_.maxUV[0] = layout.maxU;
    frame_.maxUV[1] = layout.maxV;
    return true;
}

static_assert(int(FXBase::PassGroup::Debris) == qel::diag::kPassGroups - 1,
              "one timing slot per pass group, in frame order");

void FXBase::markPass(PassGroup group) { qel::diag::ProcessPassTiming().Mark(int(group)); }

void FXBase::updateFrameTimeStep() { frameClock_.Update(GetHostTime()); }

void FXBase::finishAnalysis() {
    qel::engine::ApplyViewport(frame_.host);
    AfterAnalysis();
}

void FXBase::finishFrame() {
    glActiveTexture(GL_TEXTURE0);
    qel::diag::ProcessPassTiming().Report();
    perfLog_.EndFrame(frame_.host.width, frame_.host.height, frame_.scale);
}

float FXBase::paramValue(const char* name, float fallback) const {
    const std::shared_ptr<ffglqs::Param> param = GetParam(name);
    return param ? param->GetValue() : fallback;
}

// ---- Bindings shared by the effect, pre and state programs ---------------------------

GLuint FXBase::PhysicsFieldTexture() const { return maskGroup_.phys[maskGroup_.physRead].GetTexture(); }

GLuint FXBase::MotionFieldTexture() const { return maskGroup_.motion.Read().GetTexture(); }

void FXBase::addAnalysisTextures(std::vector<PassTexture>& textures) const {
    textures.push_back({0, "inputTexture", frame_.frameInput});
    textures.push_back({1, "maskField", frame_.maskField});
    if (engineMotion_)
        textures.push_back({3, "motionField", MotionFieldTexture()});
    textures.push_back({5, "physField", PhysicsFieldTexture()});
}

void FXBase::setAnalysisUniforms(const ffglex::Shader& program, float beatClock) const {
    ffglex::SetUniform(program, "maxUV", frame_.maxUV[0], frame_.maxUV[1]);
    ffglex::SetUniform(program, "fieldTexel", 1.0f / float(frame_.field.width), 1.0f / float(frame_.field.height));
    ffglex::SetUniform(program, "beatClock", beatClock);
    ffglex::SetUniform(program, "fxTimeHours", float(std::floor(GetClockSeconds() / ffglqs::kProgramTimeWrap)));
}
