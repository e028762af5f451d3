#include "FXBase.h"
#include "HostGlState.h"

#include "InertiaSmoothing.h"
#include "PassTiming.h"
#include "qel_engine_texts.h"

#include <algorithm>
#include <cmath>

using qel::engine::Size;
using OutlineStep = qel::engine::OutlineDistancePass::Step;
constexpr auto OutlineStepText = qel::engine::OutlineDistancePass::StepProgramText;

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

void FXBase::EnableOutlineDistance(float scale) {
    outlineEnabled_ = true;
    outlineScale_ = scale;
}

void FXBase::EnableHistory(int count, float scale, float interval) {
    historyCount_ = std::clamp(count, 0, qel::engine::HistoryPass::kSlots);
    historyScale_ = scale;
    historyInterval_ = interval;
}

// ---- Lifecycle ---------------------------------------------------------------------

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

    // Compiled in this order; the first failure fails the initialisation. An
    // engine program has a fragment text, an effect program its source.
    struct ProgramEntry {
        ffglex::Shader* program;
        bool wanted;
        const char* engineText;
        const std::string* effectSource;
    };
    const ProgramEntry programs[] = {
        {&maskField_.maskProgram, true, qel::text::mask_field_frag_glsl, nullptr},
        {&maskField_.blurProgram, true, qel::text::mask_blur_frag_glsl, nullptr},
        {&motionHistory_.program, engineMotion_, qel::text::motion_history_frag_glsl, nullptr},
        {&state_.program, stateEnabled_, nullptr, &stateSource_},
        {&pre_.program, preEnabled_, nullptr, &preSource_},
        {&history_.program, historyCount_ > 0, qel::text::history_copy_frag_glsl, nullptr},
        {&bodyPhysics_.program, true, qel::engine::BodyPhysicsPass::StageProgramText(1), nullptr},
        {&bodyPhysics_.signalProgram, true, qel::engine::BodyPhysicsPass::StageProgramText(0), nullptr},
        {&inertia_.program, genericInertia_, qel::engine::InertiaProgramText(0), nullptr},
        {&inertia_.verticalProgram, genericInertia_, qel::engine::InertiaProgramText(1), nullptr},
        {&debris_.simProgram, true, qel::text::debris_simulation_frag_glsl, nullptr},
        {&debris_.drawProgram, true, qel::text::debris_draw_frag_glsl, nullptr},
        {&debris_.atlasProgram, true, qel::text::debris_atlas_frag_glsl, nullptr},
        {&stabilisation_.stabiliseProgram, true, qel::text::input_stabilisation_frag_glsl, nullptr},
        {&maskField_.smoothProgram, true, qel::text::mask_smoothing_frag_glsl, nullptr},
        {&stabilisation_.revealProgram, true, qel::text::motion_reveal_frag_glsl, nullptr},
        {&scaled_.blitProgram, true, qel::text::final_blit_frag_glsl, nullptr},
        {&outline_.seedProgram, outlineEnabled_, qel::text::outline_seed_frag_glsl, nullptr},
        {&outline_.packProgram, outlineEnabled_, qel::text::outline_pack_frag_glsl, nullptr},
        {&outline_.floodProgram, outlineEnabled_, OutlineStepText(OutlineStep::Even), nullptr},
        {&outline_.neighbourProgram, outlineEnabled_, OutlineStepText(OutlineStep::Neighbours), nullptr},
        {&outline_.distanceProgram, outlineEnabled_, OutlineStepText(OutlineStep::Distance), nullptr},
        {&outline_.resolveProgram, outlineEnabled_, qel::text::outline_resolve_frag_glsl, nullptr},
        {&leanProgram_, leanUsable_ && !leanSource_.empty(), nullptr, &leanSource_},
        {&pre_.leanProgram, preEnabled_ && leanUsable_ && !preLeanSource_.empty(), nullptr, &preLeanSource_},
    };
    for (const ProgramEntry& entry : programs) {
        if (!entry.wanted) continue;
        const bool ok = entry.effectSource
                            ? compileEffectPass(*entry.program, *entry.effectSource)
                            : qel::engine::CompileEngineProgram(*entry.program, entry.engineText);
        if (!ok) return FF_FAIL;
    }
    return FF_SUCCESS;
}

// Each pass releases its programs and targets and forgets its stored sizes,
// so the next frame creates every target again. What carries the picture on
// across a clean-up stays: the clocks (frame time step, previous host time,
// bar counter), the debris frame counter and clock, read indices and warm-up
// counters. The per-pass timing queries are process-wide and stay too.
void FXBase::Clean() {
    releaseGl();
    perfLog_.ReleaseQueries();
}

void FXBase::releaseGl() {
    forEachPass(*this, [](auto& pass) { pass.Release(); });
    leanProgram_.Release();
    lastMainProgram_ = 0;
    fullProgramDrawn_ = false;
    fieldsStored_ = {};
}

// ---- The frame -----------------------------------------------------------------------

FFResult FXBase::Render(ProcessOpenGLStruct* frame) {
    if (!takeInput(frame)) // 1
        return FF_FAIL;
    if (!ensureAnalysisFields()) // 2
        return FF_FAIL;
    frame_.params = qel::engine::ReadFrameParams(*this); // 3
    readHostViewport();                                  // 4

    // Stabilisation, the mask and the motion trail still run with the
    // previous frame's time step: this frame's is taken after them.
    frame_.previousStep = frameClock_.step;
    markPass(PassGroup::Stab);
    stabiliseInput(); // 5, 6: frame input, reveal field

    markPass(PassGroup::Fields);
    drawAnalysisFields();              // 7, 8: mask field, motion field
    frameClock_.Update(GetHostTime()); // 9
    frame_.step = frameClock_.step;
    simulateBody();   // 10: physics field, inertia field
    finishAnalysis(); // 11

    markPass(PassGroup::Hist);
    captureHistory(); // 12

    // The pre and state passes see the bar counter as it stands before the
    // main pass advances it.
    const float peekedBeat = barClock_.Peek(GetPhase());
    markPass(PassGroup::Pre);
    drawPrePass(peekedBeat); // 13

    markPass(PassGroup::State);
    drawOutlineDistance();
    drawStatePasses(peekedBeat); // 14

    markPass(PassGroup::Main);
    const float beatClock = barClock_.Advance(GetPhase());
    decideDebrisFrame(); // 15: after the advance; creates the debris targets
    const MainTarget mainTarget = drawMainPass(beatClock);

    markPass(PassGroup::Blit);
    if (mainTarget == MainTarget::Scaled) scaled_.Blit(GetQuad(), frame_.host); // 16

    markPass(PassGroup::Debris);
    runDebris(); // 17

    finishFrame(); // 18
    return FF_SUCCESS;
}

bool FXBase::takeInput(const ProcessOpenGLStruct* frame) {
    if (!frame || frame->numInputTextures == 0 || !frame->inputTextures || !frame->inputTextures[0])
        return false;
    const FFGLTextureStruct& input = *frame->inputTextures[0];
    if (input.Handle == 0) return false;
    // The host's sizes are checked before anything is sized from them: sizes
    // no texture can have refuse the frame, an allocation left at 0 or 1 (or
    // below the used size) counts as the used size.
    const qel::engine::InputLayout layout = qel::engine::TakeInputLayout(
        input.Width, input.Height, input.HardwareWidth, input.HardwareHeight, maxTextureSize_);
    if (!layout.valid) return false;
    frame_.hostInput = input.Handle;
    frame_.frameInput = input.Handle;
    frame_.inputAlloc = layout.allocated;
    frame_.maxUV[0] = layout.maxU;
    frame_.maxUV[1] = layout.maxV;
    return true;
}

bool FXBase::ensureAnalysisFields() {
    // The field follows the aspect of the instance's viewport as the host set
    // it, not the GL viewport; the host's values are unchecked, so the size
    // rule keeps the field within its pixel budget and the GL limits.
    const FFGLViewportStruct& viewport = GetViewport();
    const Size size = qel::engine::FieldSize(double(viewport.width), double(viewport.height), maxTargetSide_);
    frame_.field = size;
    const bool exist = maskField_.Exists() && (!engineMotion_ || motionHistory_.Exists()) &&
                       bodyPhysics_.Exists() && (!genericInertia_ || inertia_.Exists());
    if (fieldsStored_ == size && exist) return true;

    auto releaseAll = [&] {
        maskField_.ReleaseTargets();
        motionHistory_.ReleaseTargets();
        bodyPhysics_.ReleaseTargets();
        inertia_.ReleaseTargets();
    };
    releaseAll();
    fieldsStored_ = {};
    const bool ok = maskField_.Ensure(factory_, size) &&
                    (!engineMotion_ || motionHistory_.Ensure(factory_, size)) &&
                    bodyPhysics_.Ensure(factory_, size, maxTargetSide_) &&
                    (!genericInertia_ || inertia_.Ensure(factory_, size));
    if (!ok) {
        releaseAll();
        return false;
    }
    fieldsStored_ = size;
    frameClock_.Restart();
    return true;
}

void FXBase::readHostViewport() {
    // The default mode read the host's viewport once on entry; the exact
    // mode reads it here, like the rest of the host's state.
    frame_.host = qel::engine::ExactHostStateMode() ? qel::engine::ReadViewport() : hostViewport_;
    perfLog_.BeginFrame();
    frame_.scale = qel::engine::RenderScale(frame_.params.renderScale, frame_.host.width, frame_.host.height);
    frame_.scaledSize =
        qel::engine::ScaledSize(frame_.host.width, frame_.host.height, frame_.scale, maxTargetSide_);
    frame_.rawScaledHeight = qel::engine::RawScaledHeight(frame_.host.height, frame_.scale);
}

static_assert(int(FXBase::PassGroup::Debris) == qel::diag::kPassGroups - 1,
              "one timing slot per pass group, in frame order");

void FXBase::markPass(PassGroup group) {
    qel::diag::ProcessPassTiming().Mark(int(group));
}

void FXBase::stabiliseInput() {
    const qel::engine::FrameParams& p = frame_.params;
    frame_.frameInput = frame_.hostInput;

    // Smoothing factor per 1/60 s, raised to the frame step.
    const float base = 0.9f * p.edgeSmooth;
    const float exponent = 60.0f * frame_.previousStep;
    const double q = std::pow(double(base), double(exponent));
    const bool smooth = p.edgeSmooth > 0.001f;
    frame_.inputAmount = float(1.0 - q);
    frame_.maskAmount = smooth ? float(1.0 - q) : 1.0f;
    frame_.reveal = engineMotion_ && p.motionMode > 0.5f && p.motion > 0.001f;
    // Persistence of the motion trails per 1/60 s, raised to the frame step
    // so they fade at the same speed in seconds at any frame rate.
    const float decay = std::clamp(p.motionDecay, 0.0f, 0.999f);
    frame_.motionDecay = float(std::pow(double(decay), double(60.0f * frame_.previousStep)));

    // The stage runs for a person with edge smoothing, and always while the
    // reveal is on.
    const bool person = p.scope >= 0.5f;
    if (!stabilisation_.Begin(person && smooth, frame_.reveal)) return;
    // The input's allocated size (checked in takeInput), capped at the scaled
    // output below full scale and at the GL limits.
    Size size{std::max(1, frame_.inputAlloc.width), std::max(1, frame_.inputAlloc.height)};
    if (frame_.scale < 0.999f) {
        size.width = std::min(size.width, frame_.scaledSize.width);
        size.height = std::min(size.height, frame_.scaledSize.height);
    }
    size = qel::engine::FitWithin(size, maxTargetSide_);
    if (!stabilisation_.Ensure(factory_, size, frame_.reveal))
        return; // host input this frame, no reveal; tried again next frame

    qel::engine::StabilisationInput in;
    in.hostInput = frame_.hostInput;
    in.amount = frame_.inputAmount;
    in.reveal = frame_.reveal;
    in.revealThreshold = 0.14f - 0.11f * p.motionSens;
    in.decay = frame_.motionDecay;
    frame_.frameInput = stabilisation_.Draw(GetQuad(), in);
}

// How the mask is taken from the input: 0 alpha, 1 luma key, 2 the whole
// frame ("Full Frame": the whole picture is the person).
static float maskMode(const qel::engine::FrameParams& p) {
    if (p.scope < 0.5f) return 2.0f;
    return qel::engine::RoundHalfAway(p.maskSource) == 1 ? 1.0f : 0.0f;
}

void FXBase::drawAnalysisFields() {
    const qel::engine::FrameParams& p = frame_.params;
    qel::engine::MaskFieldInput mask;
    mask.frameInput = frame_.frameInput;
    mask.maxUV[0] = frame_.maxUV[0];
    mask.maxUV[1] = frame_.maxUV[1];
    mask.field = frame_.field;
    mask.maskMode = maskMode(p);
    mask.lumaKey = p.lumaKey;
    mask.amount = frame_.maskAmount;
    frame_.maskField = maskField_.Draw(GetQuad(), mask);

    frame_.motionField = 0;
    if (engineMotion_) {
        qel::engine::MotionHistoryInput motion;
        motion.frameInput = frame_.frameInput;
        motion.maxUV[0] = frame_.maxUV[0];
        motion.maxUV[1] = frame_.maxUV[1];
        motion.field = frame_.field;
        motion.sens = p.motionSens;
        motion.decay = frame_.motionDecay;
        frame_.motionField = motionHistory_.Draw(GetQuad(), motion);
    }
}

void FXBase::simulateBody() {
    qel::engine::BodyPhysicsInput physics;
    physics.maskField = frame_.maskField;
    physics.field = frame_.field;
    physics.step = frame_.step;
    physics.inertia = frame_.params.inertia;
    frame_.physicsField = bodyPhysics_.Draw(GetQuad(), physics);
    qel::engine::ApplyViewport(frame_.host);

    // The displacement the main wrapper applies, low-passed over the body.
    frame_.inertiaField = 0;
    if (genericInertia_) {
        frame_.inertiaField = inertia_.Draw(GetQuad(), frame_.physicsField, fieldsStored_,
                                            qel::engine::InertiaWidening(frame_.params.inertia));
        qel::engine::ApplyViewport(frame_.host);
    }
}

void FXBase::finishAnalysis() {
    frame_.revealField = engineMotion_ ? stabilisation_.RevealField() : 0;
    qel::engine::ApplyViewport(frame_.host);
    AfterAnalysis();
}

void FXBase::captureHistory() {
    if (historyCount_ <= 0) return;
    const Size size =
        qel::engine::MemorySize(frame_.host.width, frame_.host.height, historyScale_, maxTargetSide_);
    const bool refill = history_.Ensure(factory_, size, historyCount_);
    qel::engine::HistoryInput in;
    in.size = size;
    in.count = historyCount_;
    in.now = GetHostTime();
    in.interval =
        frame_.params.hasDelay ? std::max(0.02, double(frame_.params.delay)) : double(historyInterval_);
    in.frameInput = frame_.frameInput;
    in.maxUV[0] = frame_.maxUV[0];
    in.maxUV[1] = frame_.maxUV[1];
    if (history_.Capture(GetQuad(), in, refill)) qel::engine::ApplyViewport(frame_.host);
}

qel::engine::ProgramInputs FXBase::analysisInputs(float beatClock) const {
    using qel::engine::ProgramTexture;
    qel::engine::ProgramInputs in;
    in.Bind(ProgramTexture::Input, frame_.frameInput);
    in.Bind(ProgramTexture::MaskField, frame_.maskField);
    if (engineMotion_) in.Bind(ProgramTexture::MotionField, frame_.motionField);
    in.Bind(ProgramTexture::PhysField, frame_.physicsField);
    in.maxUV[0] = frame_.maxUV[0];
    in.maxUV[1] = frame_.maxUV[1];
    in.field = frame_.field;
    in.beatClock = beatClock;
    in.timeHours = float(std::floor(GetClockSeconds() / ffglqs::kProgramTimeWrap));
    return in;
}

void FXBase::drawPrePass(float beatClock) {
    if (!preEnabled_) return;
    const Size size = qel::engine::PreSize(frame_.scaledSize, frame_.rawScaledHeight, preScale_, preBudget_,
                                           preFixed_, maxTargetSide_);
    if (!pre_.Ensure(factory_, size, preFixed_.width > 0, preTwoChannels_)) return;
    pre_.Draw(
        GetQuad(), analysisInputs(beatClock), frame_.scaledSize,
        [this](const ffglex::Shader& p) {
            SendDefaultUniforms(p);
            SendParams(p);
        },
        leanTimeAndLooks());
    qel::engine::ApplyViewport(frame_.host);
}

int FXBase::StateIterationsFor(Size size) const {
    int iterations = stateIterations_;
    if (stateIterationsPerOctave_) {
        const int side = std::max(size.width, size.height);
        for (int reach = 1; reach < side; reach *= 2)
            ++iterations;
    }
    return iterations;
}

void FXBase::drawStatePasses(float beatClock) {
    if (!stateEnabled_) return;
    const Size size =
        qel::engine::MemorySize(frame_.host.width, frame_.host.height, stateScale_, maxTargetSide_);
    state_.Ensure(factory_, size, GetHostTime());
    if (!state_.Exists()) return;
    qel::engine::ProgramInputs inputs = analysisInputs(beatClock);
    if (preEnabled_ && pre_.Exists()) pre_.Bind(inputs);
    state_.Draw(GetQuad(), inputs, StateIterationsFor(state_.Stored()),
                {frame_.host.width, frame_.host.height}, [this](const ffglex::Shader& p) {
                    SendDefaultUniforms(p);
                    SendParams(p);
                });
    qel::engine::ApplyViewport(frame_.host);
}

void FXBase::drawOutlineDistance() {
    if (!outlineEnabled_) return;
    const Size size =
        qel::engine::MemorySize(frame_.host.width, frame_.host.height, outlineScale_, maxTargetSide_);
    if (!outline_.Ensure(factory_, size)) return; // no field this frame; tried again next frame
    qel::engine::OutlineDistanceInput in;
    in.frameInput = frame_.frameInput;
    in.maxUV[0] = frame_.maxUV[0];
    in.maxUV[1] = frame_.maxUV[1];
    in.maskMode = maskMode(frame_.params);
    in.lumaKey = frame_.params.lumaKey;
    in.resolution = {frame_.host.width, frame_.host.height};
    outline_.Draw(GetQuad(), in);
    qel::engine::ApplyViewport(frame_.host);
}

void FXBase::decideDebrisFrame() {
    const qel::engine::FrameParams& p = frame_.params;
    frame_.debris = false;
    if (!qel::engine::DebrisWanted(p.material, p.debris)) return;
    frame_.debrisRow = qel::engine::DebrisMaterialIndex(p.material, autoMaterial_);
    // A target that cannot be created makes this an ordinary frame; they are
    // tried again on the next one.
    frame_.debris = debris_.Ensure(factory_, frame_.scaledSize);
}

void FXBase::runDebris() {
    if (!frame_.debris) return;
    const qel::engine::FrameParams& p = frame_.params;
    qel::engine::DebrisInput in;
    in.row = frame_.debrisRow;
    in.step = frame_.step;
    in.amount = p.debris;
    in.inertia = p.inertia;
    in.collide = p.collide;
    in.ground = p.ground;
    in.physicsField = frame_.physicsField;
    in.maskField = frame_.maskField;
    in.motionField = frame_.motionField;
    in.host = frame_.host;
    debris_.Draw(GetQuad(), in);
}

void FXBase::finishFrame() {
    glActiveTexture(GL_TEXTURE0);
    qel::diag::ProcessPassTiming().Report();
    perfLog_.EndFrame(frame_.host.width, frame_.host.height, frame_.scale);
}

qel::engine::EngineView FXBase::Inspect() const {
    qel::engine::EngineView v;
    forEachPass(*this, [&](const auto& pass) { pass.Describe(v.targets); });

    v.targetCreations = factory_.Creations();
    v.barCounter = barClock_.bars;
    v.frameTimeStep = frameClock_.step;
    v.previousHostTime = frameClock_.previousHostTime;
    v.maskWarmUp = maskField_.WarmUp();
    v.motionWarmUp = motionHistory_.WarmUp();
    v.physicsWarmUp = bodyPhysics_.WarmUp();
    v.stabilisationWarmUp = stabilisation_.InputWarmUp();
    v.revealWarmUp = stabilisation_.RevealWarmUp();
    v.physicsRead = bodyPhysics_.ReadIndex();
    v.historyWriteIndex = history_.WriteIndex();
    v.lastHistoryCapture = history_.LastCapture();
    v.lastStateTime = state_.LastTime();
    v.stateTimeStep = state_.Step();
    v.debrisFrames = debris_.Frames();
    v.debrisClock = float(debris_.Clock());
    v.debrisRead = debris_.ReadIndex();
    v.debrisStateExists = debris_.StateExists();

    v.fieldSize = fieldsStored_;
    v.renderScale = frame_.scale;
    v.revealOn = frame_.reveal;
    v.frameInput = frame_.frameInput;
    v.debrisFrame = frame_.debris;
    v.debrisRow = frame_.debrisRow;
    return v;
}
