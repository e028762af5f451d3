// FXBase: the effect engine every effect derives from. It owns the engine
// programs, the render targets, the clocks and the frame loop that turns the
// host input into analysis fields, runs the effect's pre, state and main
// programs at the chosen render scale and brings the result to the host.
#pragma once

#include "Clocks.h"
#include "DrawPass.h"
#include "PerformanceLog.h"
#include "RenderTargets.h"
#include "SizeRules.h"

#include <FFGLQuickstart.h>

#include <string>

class FXBase : public ffglqs::Effect {
public:
    FXBase();
    ~FXBase() override;

    // The calls that do GL work run with the host's state and pending GL
    // errors kept for it (HostGlState.h); a frame whose host framebuffer or
    // input texture cannot be used is refused before any GL work.
    FFResult InitGL(const FFGLViewportStruct* viewport) override;
    FFResult DeInitGL() override;
    FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override;

    // Pass groups of the frame, in frame order; the loop marks the start of each.
    enum class PassGroup { Stab, Fields, Hist, Pre, State, Main, Blit, Debris };

protected:
    // ---- Configuration, called from the effect's constructor ----------------
    // Before SetupEffect: which optional passes the effect uses.
    void EnablePre(float scale = 0.5f, double pixelBudget = 1036800.0, int fixedWidth = 0, int fixedHeight = 0);
    // perSizeOctave adds one iteration per doubling of the state pair's larger
    // side (ceil(log2(side))): what a jump flood needs to cross the whole pair.
    void EnableState(float scale = 1.0f, int iterations = 1, bool perSizeOctave = false);
    // count 1 ... 4 (clamped); 0 or less switches history off.
    void EnableHistory(int count, float scale = 0.5f, float interval = 0.1f);
    // Last: adds the framework parameters and assembles the effect, pre and
    // state program texts from the effect code.
    void SetupEffect(const char* code, bool make3D, int autoMaterial, int inputMode);

    // ---- SDK hooks ------------------------------------------------------------
    FFResult Init() override;
    FFResult Render(ProcessOpenGLStruct* frame) override;
    void Clean() override;

    // ---- Extension hooks for effects (empty here) -------------------------------
    virtual void BeforeMainPass() {}
    virtual void AfterMainPass() {}
    virtual void AfterAnalysis() {}
    virtual void SetBrandUniforms(GLuint effectProgram) { (void)effectProgram; }
    virtual void EndBrand() {}

    // ---- Read-only view of the engine state (diagnostics and tests) -----------
    int AutoMaterial() const { return autoMaterial_; }
    bool EngineMotion() const { return engineMotion_; }
    bool GenericInertia() const { return genericInertia_; }
    bool BrandOverlay() const { return brand_; }
    const std::string& PreSource() const { return preSource_; }
    const std::string& StateSource() const { return stateSource_; }
    float FrameTimeStep() const { return frameClock_.step; }
    double PreviousHostTime() const { return frameClock_.previousHostTime; }
    float BarCounter() const { return barClock_.bars; }
    int TargetCreations() const { return factory_.Creations(); }
    qel::engine::Size FieldSize() const { return maskGroup_.stored; }
    qel::engine::Size ScaledTargetSize() const { return scaled_.stored; }
    qel::engine::Size PreTargetSize() const { return pre_.stored; }
    qel::engine::Size StateTargetSize() const { return state_.stored; }
    qel::engine::Size HistorySize() const { return history_.stored; }
    int HistoryWriteIndex() const { return history_.writeIndex; }
    double LastHistoryCapture() const { return history_.lastCapture; }
    double LastStateTime() const { return state_.lastTime; }
    float StateTimeStep() const { return state_.step; }
    // State iterations per frame for a state pair of the given size.
    int StateIterationsFor(qel::engine::Size size) const;
    float RenderScaleOfFrame() const { return frame_.scale; }
    int MaskSmoothingWarmUp() const { return maskGroup_.maskWarm; }
    int PhysicsWarmUp() const { return maskGroup_.physWarm; }
    int MotionWarmUp() const { return maskGroup_.motionWarm; }
    int StabilisationWarmUp() const { return stab_.inputWarm; }
    int RevealWarmUp() const { return stab_.revealWarm; }
    bool RevealOn() const { return frame_.reveal; }
    // Size of the stabilised input and reveal field (0 x 0 when absent).
    qel::engine::Size StabilisedInputSize() const { return stab_.stored; }
    // What the passes after input stabilisation sampled as inputTexture.
    GLuint FrameInputTexture() const { return frame_.frameInput; }
    GLuint RevealFieldTexture() const { return stab_.reveal.Read().GetTexture(); }
    GLuint SpringFieldTexture() const { return maskGroup_.spring[maskGroup_.physRead].GetTexture(); }
    // The mask field of the last frame, and the work and physics textures.
    GLuint MaskFieldTexture() const { return frame_.maskField; }
    GLuint PhysicsFieldTexture() const;
    // The smoothed spring displacement the main wrapper reads (0 without
    // generic inertia).
    GLuint InertiaFieldTexture() const { return maskGroup_.inertia.GetTexture(); }
    qel::engine::Size InertiaFieldSize() const;
    GLuint MotionFieldTexture() const;
    GLuint PreTexture() const { return pre_.target.GetTexture(); }
    GLuint StateTexture() const { return state_.pair.Read().GetTexture(); }
    GLuint ScaledTexture() const { return scaled_.target.GetTexture(); }
    GLuint HistoryTexture(int slot) const { return history_.ring[slot].GetTexture(); }
    GLuint PreProgram() const { return preProgram_.GetGLID(); }
    GLuint StateProgram() const { return stateProgram_.GetGLID(); }
    // Debris: whether the last frame was a debris frame, its material row,
    // the effect result target, the piece state and atlas last written, and
    // the debris frame counter and clock.
    bool DebrisFrameRan() const { return frame_.debris; }
    int DebrisMaterialOfFrame() const { return frame_.debrisRow; }
    qel::engine::Size EffectResultSize() const { return effectResult_.stored; }
    GLuint EffectResultTexture() const { return effectResult_.target.GetTexture(); }
    bool DebrisStateExists() const { return debris_.Exists(); }
    GLuint DebrisStateTexture(int k) const { return debris_.state[k][debris_.read].GetTexture(); }
    GLuint DebrisAtlasTexture() const { return debris_.atlas[debris_.read].GetTexture(); }
    int64_t DebrisFrameCount() const { return debris_.frames; }
    float DebrisClock() const { return float(debris_.ptime); }

    // The instance's performance log (its clock can be replaced in tests).
    qel::diag::PerformanceLog& PerfLog() { return perfLog_; }

private:
    static bool hostFrameUsable(const ProcessOpenGLStruct* frame);

    // ---- Frame loop steps (Render calls them top to bottom) --------------------
    bool takeInput(const ProcessOpenGLStruct* frame);
    bool ensureMaskFieldGroup();
    void readMaskSettings();
    void readHostViewport();
    void markPass(PassGroup group);
    void stabiliseInput();
    bool ensureStabilisationGroup(qel::engine::Size size);
    void drawInputStabilisation();
    void drawMotionReveal();
    float motionDecay() const;
    void drawMaskField();
    void smoothMask();
    void drawMotionHistory();
    void updateFrameTimeStep();
    void simulateBodyPhysics();
    void smoothInertia();
    void finishAnalysis();
    void captureHistory();
    void drawPrePass();
    void drawStatePasses();
    enum class MainTarget { Host, Scaled, EffectResult };
    MainTarget drawMainPass();
    void drawFinalBlit();
    // Debris (Debris.cpp): the decision of step 15 (ensures the targets) and
    // the simulation, atlas and drawing passes of step 17.
    bool decideDebrisFrame();
    bool ensureEffectResultTarget();
    bool ensureDebrisStateGroup();
    void runDebris();
    void simulateDebris();
    void drawDebrisAtlas();
    void drawDebris();
    void finishFrame();

    // ---- Helpers ------------------------------------------------------------------
    bool compileEngineProgram(ffglex::Shader& program, const char* fragmentSource);
    bool compileEffectPass(ffglex::Shader& program, const std::string& source);
    void addFrameworkParameters(bool make3D, int inputMode);
    float paramValue(const char* name, float fallback) const;
    bool ensureScaledTarget();
    bool ensureStatePair(qel::engine::Size size);
    // Frame input, mask field, physics (and motion) bindings shared by the
    // effect, pre and state programs.
    void addAnalysisTextures(std::vector<qel::engine::PassTexture>& textures) const;
    // The reveal field for the main pass, when the engine owns motion and it exists.
    void addRevealTexture(std::vector<qel::engine::PassTexture>& textures) const;
    void setAnalysisUniforms(const ffglex::Shader& program, float beatClock) const;
    void addPreTexture(std::vector<qel::engine::PassTexture>& textures) const;
    void setPreUniforms(const ffglex::Shader& program) const;
    void addStateTexture(std::vector<qel::engine::PassTexture>& textures) const;
    void setStateUniforms(const ffglex::Shader& program) const;
    void addHistoryTextures(std::vector<qel::engine::PassTexture>& textures) const;
    void setHistoryUniforms(const ffglex::Shader& program) const;
    void releaseTargets();

    // ---- Configuration ----------------------------------------------------------------
    int autoMaterial_ = 0;
    bool brand_ = false;
    bool engineMotion_ = false;
    bool genericInertia_ = false; // the effect program rides the body (main wrapper)
    bool stateEnabled_ = false;
    float stateScale_ = 1.0f;
    int stateIterations_ = 1;
    bool stateIterationsPerOctave_ = false;
    bool preEnabled_ = false;
    float preScale_ = 0.5f;
    double preBudget_ = 1036800.0;
    qel::engine::Size preFixed_;
    int historyCount_ = 0;
    float historyScale_ = 0.5f;
    float historyInterval_ = 0.1f;
    std::string preSource_;
    std::string stateSource_;

    // ---- GL limits, read when the GL side is initialised ----------------------------
    int maxTextureSize_ = qel::engine::kMinGuaranteedSide; // largest input texture accepted
    int maxTargetSide_ = qel::engine::kMinGuaranteedSide;  // largest side of any engine target

    // ---- Clocks ------------------------------------------------------------------------
    qel::engine::FrameClock frameClock_;
    qel::engine::BarClock barClock_;

    // ---- Diagnostics ---------------------------------------------------------------------
    qel::diag::PerformanceLog perfLog_;

    // ---- Engine programs ------------------------------------------------------------------
    ffglex::Shader maskProgram_;
    ffglex::Shader blurProgram_;
    ffglex::Shader stateProgram_;
    ffglex::Shader preProgram_;
    ffglex::Shader historyProgram_;
    ffglex::Shader motionProgram_;
    ffglex::Shader physicsProgram_;
    ffglex::Shader inertiaProgram_;
    ffglex::Shader debrisSimProgram_;
    ffglex::Shader debrisDrawProgram_;
    ffglex::Shader debrisAtlasProgram_;
    ffglex::Shader stabiliseProgram_;
    ffglex::Shader maskSmoothProgram_;
    ffglex::Shader revealProgram_;
    ffglex::Shader blitProgram_;

    // ---- Render targets ----------------------------------------------------------------------
    qel::engine::TargetFactory factory_;

    struct MaskFieldGroup {
        qel::engine::Size stored;
        ffglex::RenderTarget workA, workB;
        qel::engine::PingPong mask;
        int maskWarm = qel::engine::kWarmUpFrames;
        qel::engine::PingPong motion;
        int motionWarm = qel::engine::kWarmUpFrames;
        // The physics and spring pairs share one read index and one counter;
        // each spring target's framebuffer also writes the physics target of
        // the same index (its second output). The signal target holds the
        // flow signal of the frame (physics pass, stage 0), with a margin of
        // kSignalPad texels around the field for the window's reach.
        ffglex::RenderTarget phys[2], spring[2];
        ffglex::RenderTarget signal;
        static constexpr int kSignalPad = 4;
        qel::engine::Size signalPad; // the margin made, per axis
        int physRead = 0;
        int physWarm = qel::engine::kWarmUpFrames;
        // The smoothed spring displacement and its half-done blur, at a
        // quarter of the field size; only with generic inertia.
        ffglex::RenderTarget inertiaWork, inertia;
        void Release();
        bool Exists(bool withMotion, bool withInertia) const;
    } maskGroup_;

    // Stabilised input pair and (engine motion, once the reveal is on)
    // reveal field pair, at the input's allocated size capped at the scaled
    // size.
    struct StabilisationGroup {
        qel::engine::Size stored;
        qel::engine::PingPong input;
        int inputWarm = qel::engine::kWarmUpFrames;
        qel::engine::PingPong reveal;
        int revealWarm = qel::engine::kWarmUpFrames;
        bool ran = false;       // the stage ran on the previous frame
        bool revealRan = false; // the reveal pass ran on the previous frame
        void Release();
    } stab_;

    struct HistoryRing {
        static constexpr int kSlots = 4;
        ffglex::RenderTarget ring[kSlots];
        qel::engine::Size stored;
        int writeIndex = 0;
        double lastCapture = -1.0;
        double slotTime[kSlots] = {0.0, 0.0, 0.0, 0.0};
    } history_;

    struct PreTarget {
        ffglex::RenderTarget target;
        qel::engine::Size stored;
    } pre_;

    struct StatePair {
        qel::engine::PingPong pair;
        qel::engine::Size stored;
        double lastTime = -1.0;
        float step = qel::engine::kDefaultStep;
    } state_;

    struct ScaledTarget {
        ffglex::RenderTarget target;
        qel::engine::Size stored;
    } scaled_;

    // Receives the main pass on debris frames, at the scaled size.
    struct EffectResultTarget {
        ffglex::RenderTarget target;
        qel::engine::Size stored;
    } effectResult_;

    // Piece state S0 ... S3 and the atlas: five ping-pong pairs with one
    // shared read index. Created once (cleared) and kept until clean-up,
    // whatever the output size; the frame counter and clock advance only on
    // debris frames.
    struct DebrisStateGroup {
        ffglex::RenderTarget state[4][2];
        ffglex::RenderTarget atlas[2];
        qel::engine::Size stored; // 96 x 1 while the group exists
        int read = 0;
        int64_t frames = 0;
        double ptime = 0.0; // seconds, wrapped (kDebrisClockWrap)
        void Release();
        bool Exists() const;
    } debris_;

    // ---- Values of the frame in progress --------------------------------------------------------
    struct FrameContext {
        GLuint hostInput = 0;
        qel::engine::Size inputAlloc; // allocated size of the host input texture
        GLuint frameInput = 0;
        float maxUV[2] = {1.0f, 1.0f};
        qel::engine::Size field{qel::engine::kFieldWidth, 16}; // size of the analysis fields
        float maskMode = 0.0f;
        float lumaKey = 0.12f;
        qel::engine::Viewport host;
        float scale = 1.0f;
        qel::engine::Size scaledSize;
        int rawScaledHeight = 0;
        GLuint maskField = 0;
        float inputAmount = 1.0f; // amin of the input stabilisation
        float maskAmount = 1.0f;  // amin of the mask smoothing
        bool reveal = false;      // the motion reveal is on this frame
        float earlyBeatClock = 0.0f; // bar clock as the pre and state passes see it
        bool debris = false;         // this is a debris frame
        int debrisRow = 0;           // its material row
    } frame_;
};
