// FXBase: the effect engine every effect derives from. It owns the engine
// programs, the render targets, the clocks and the frame loop that turns the
// host input into analysis fields, runs the effect's pre, state and main
// programs at the chosen render scale and brings the result to the host.
#pragma once

#include "BodyPhysicsPass.h"
#include "Clocks.h"
#include "DebrisPass.h"
#include "EffectPasses.h"
#include "EngineView.h"
#include "FrameRecord.h"
#include "HistoryPass.h"
#include "InertiaPass.h"
#include "MaskFieldPass.h"
#include "MotionHistoryPass.h"
#include "OutlineDistancePass.h"
#include "PerformanceLog.h"
#include "ProgramBindings.h"
#include "ScaledOutputPass.h"
#include "SizeRules.h"
#include "StabilisationPass.h"

#include <FFGLQuickstart.h>

#include <memory>
#include <string>
#include <vector>

namespace qel::engine {
class HostCallScope;
}

class FXBase : public ffglqs::Effect {
  public:
    FXBase();
    ~FXBase() override;

    // The calls that do GL work run under a host call scope (HostGlState.h):
    // the passes' state set, and the host's state handed back; a frame whose
    // host framebuffer or input texture cannot be used is refused before any
    // GL work.
    FFResult InitGL(const FFGLViewportStruct* viewport) override;
    FFResult DeInitGL() override;
    FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override;

    // Pass groups of the frame, in frame order; the loop marks the start of each.
    enum class PassGroup { Stab, Fields, Hist, Pre, State, Main, Blit, Debris };

  protected:
    // ---- Configuration, called from the effect's constructor ----------------
    // Before SetupEffect: which optional passes the effect uses.
    void EnablePre(float scale = 0.5f, double pixelBudget = 1036800.0, int fixedWidth = 0,
                   int fixedHeight = 0);
    // An fxPre that fills only x and y: the pre target keeps those two
    // channels, half the bytes to write and to sample (z and w read 0 and 1).
    void PreUsesTwoChannels() { preTwoChannels_ = true; }
    // perSizeOctave adds one iteration per doubling of the state pair's larger
    // side (ceil(log2(side))): what a jump flood needs to cross the whole pair.
    void EnableState(float scale = 1.0f, int iterations = 1, bool perSizeOctave = false);
    // The distance to the person outline at `scale` of the host viewport,
    // sampled by the effect program as `outlineDistance` (outlineDistAt).
    void EnableOutlineDistance(float scale = 0.5f);
    // count 1 ... 4 (clamped); 0 or less switches history off.
    void EnableHistory(int count, float scale = 0.5f, float interval = 0.1f);
    // Last: adds the framework parameters and assembles the effect, pre and
    // state program texts from the effect code.
    void SetupEffect(const char* code, bool make3D, int autoMaterial, int inputMode);
    // After the parameter exists: the effect code guards the work this
    // parameter switches on with `#ifndef FX_LEAN`, and that work leaves the
    // picture unchanged while the value is at or below `offAtOrBelow`. The
    // main pass draws with the lean program (FX_LEAN defined) on frames where
    // every such parameter and the engine's own optional looks are off. A
    // name with no parameter keeps the full program on every frame.
    void AddOptionalLook(const char* parameter, float offAtOrBelow);

    // ---- SDK hooks ------------------------------------------------------------
    FFResult Init() override;
    FFResult Render(ProcessOpenGLStruct* frame) override;
    void Clean() override;

    // ---- Extension hooks for effects (empty here) -------------------------------
    virtual void BeforeMainPass() {}
    virtual void AfterMainPass() {}
    virtual void AfterAnalysis() {}
    // The brand kit binds its textures on units 2 and 7 (kBrandUnits): the
    // engine's own textures of the effect program take units 0, 1, 3 to 6 and
    // 8 to 14 (the table in ProgramBindings.h).
    virtual void SetBrandUniforms(GLuint effectProgram) { (void)effectProgram; }
    virtual void EndBrand() {}

    // ---- Read-only view of the engine state (diagnostics and tests) -----------
    // Every target by name and the counters, as they stand now.
    qel::engine::EngineView Inspect() const;
    int AutoMaterial() const { return autoMaterial_; }
    bool EngineMotion() const { return engineMotion_; }
    bool GenericInertia() const { return genericInertia_; }
    bool BrandOverlay() const { return brand_; }
    const std::string& PreSource() const { return preSource_; }
    const std::string& StateSource() const { return stateSource_; }
    // State iterations per frame for a state pair of the given size.
    int StateIterationsFor(qel::engine::Size size) const;
    GLuint PreProgram() const { return pre_.program.GetGLID(); }
    GLuint StateProgram() const { return state_.program.GetGLID(); }
    GLuint LeanProgram() const { return leanProgram_.GetGLID(); }
    // The program the last main pass drew with (0 before the first).
    GLuint LastMainProgram() const { return lastMainProgram_; }

    // The instance's performance log (its clock can be replaced in tests).
    qel::diag::PerformanceLog& PerfLog() { return perfLog_; }

  private:
    bool hostFrameUsable(const ProcessOpenGLStruct* frame, qel::engine::HostCallScope& scope);
    static bool inputAndFramebufferUsable(GLuint input);
    // The input and host framebuffer of the last frame that passed the
    // checks (default mode only; `checked` false when none did).
    struct UsableFrame {
        bool checked = false;
        GLuint input = 0;
        uint32_t width = 0, height = 0, hardwareWidth = 0, hardwareHeight = 0;
        GLuint framebuffer = 0;
        bool operator==(const UsableFrame& o) const {
            return checked == o.checked && input == o.input && width == o.width && height == o.height &&
                   hardwareWidth == o.hardwareWidth && hardwareHeight == o.hardwareHeight &&
                   framebuffer == o.framebuffer;
        }
    };
    UsableFrame usableFrame_;
    GLuint usableFramebuffer_ = 0; // the framebuffer the host had bound for it
    // The host's viewport as the call scope read it on entry (default mode).
    qel::engine::Viewport hostViewport_;

    // ---- Frame loop steps (Render calls them top to bottom) --------------------
    bool takeInput(const ProcessOpenGLStruct* frame);
    bool ensureAnalysisFields();
    void readHostViewport();
    void markPass(PassGroup group);
    void stabiliseInput();
    void drawAnalysisFields();
    void simulateBody();
    void finishAnalysis();
    void captureHistory();
    void drawPrePass(float beatClock);
    void drawStatePasses(float beatClock);
    void drawOutlineDistance();
    void decideDebrisFrame();
    enum class MainTarget { Host, Scaled, EffectResult };
    MainTarget drawMainPass(float beatClock);
    bool leanFrame() const;
    bool leanTimeAndLooks() const;
    void runDebris();
    void finishFrame();

    // ---- Helpers ------------------------------------------------------------------
    bool compileEffectPass(ffglex::Shader& program, const std::string& source);
    void addFrameworkParameters(bool make3D, int inputMode);
    // The analysis textures and shared uniforms every effect program draw gets.
    qel::engine::ProgramInputs analysisInputs(float beatClock) const;
    void releaseGl();

    // ---- Configuration ----------------------------------------------------------------
    int autoMaterial_ = 0;
    bool brand_ = false;
    bool engineMotion_ = false;
    bool genericInertia_ = false; // the effect program rides the body (main wrapper)
    bool stateEnabled_ = false;
    float stateScale_ = 1.0f;
    int stateIterations_ = 1;
    bool stateIterationsPerOctave_ = false;
    bool outlineEnabled_ = false;
    float outlineScale_ = 0.5f;
    bool preEnabled_ = false;
    bool preTwoChannels_ = false;
    float preScale_ = 0.5f;
    double preBudget_ = 1036800.0;
    qel::engine::Size preFixed_;
    int historyCount_ = 0;
    float historyScale_ = 0.5f;
    float historyInterval_ = 0.1f;
    std::string preSource_;
    std::string stateSource_;
    // The main and pre programs without the optional looks, and what turns
    // them on.
    std::string leanSource_;
    std::string preLeanSource_;
    ffglex::Shader leanProgram_;
    GLuint lastMainProgram_ = 0;
    bool fullProgramDrawn_ = false; // since the programs were compiled
    bool leanUsable_ = true;        // false when an optional look names no parameter
    struct OptionalLook {
        std::shared_ptr<ffglqs::Param> parameter;
        float offAtOrBelow;
    };
    std::vector<OptionalLook> optionalLooks_;

    // ---- GL limits, read when the GL side is initialised ----------------------------
    int maxTextureSize_ = qel::engine::kMinGuaranteedSide; // largest input texture accepted
    int maxTargetSide_ = qel::engine::kMinGuaranteedSide;  // largest side of any engine target

    // ---- Clocks ------------------------------------------------------------------------
    qel::engine::FrameClock frameClock_;
    qel::engine::BarClock barClock_;

    // ---- Diagnostics ---------------------------------------------------------------------
    qel::diag::PerformanceLog perfLog_;

    // ---- The passes, in frame order; each owns its programs and targets ------------------
    qel::engine::TargetFactory factory_;
    qel::engine::StabilisationPass stabilisation_;
    // The mask, motion, physics and inertia fields are made together at the
    // field size: when one is missing or the size changes, all are made again.
    qel::engine::Size fieldsStored_;
    qel::engine::MaskFieldPass maskField_;
    qel::engine::MotionHistoryPass motionHistory_;
    qel::engine::BodyPhysicsPass bodyPhysics_;
    qel::engine::InertiaPass inertia_;
    qel::engine::HistoryPass history_;
    qel::engine::PrePass pre_;
    qel::engine::StatePass state_;
    qel::engine::OutlineDistancePass outline_;
    qel::engine::ScaledOutputPass scaled_;
    qel::engine::DebrisPass debris_;
    // Every pass, in frame order: what Clean releases and Inspect describes
    // (`self` is the engine, const or not).
    template <class Self, class F> static void forEachPass(Self& self, F&& f) {
        f(self.stabilisation_);
        f(self.maskField_);
        f(self.motionHistory_);
        f(self.bodyPhysics_);
        f(self.inertia_);
        f(self.history_);
        f(self.pre_);
        f(self.state_);
        f(self.outline_);
        f(self.scaled_);
        f(self.debris_);
    }

    // ---- Values of the frame in progress --------------------------------------------------------
    qel::engine::FrameRecord frame_;
};
