/*
 * Registers the engine's framework parameters with the host and finishes setting up an effect.
 * FrameworkParams builds the list as plain data, and addFrameworkParameters turns each entry into
 * an option or range parameter. SetupEffect decides whether the engine owns motion, adds the
 * framework parameters, gives every parameter its display name and assembles the shader programs.
 * Ownership of motion is decided by looking up Motion_Sens before the framework parameters are
 * added. SetupEffect therefore has to run after the effect has registered its own parameters.
 */
#include "FrameworkParams.h"

#include "FXBase.h"

#include <ProgramAssembler.h>

#include <algorithm>

namespace qel::engine {

namespace {

FrameworkParam Range(const char* name, float min, float max, float defaultValue) {
    FrameworkParam p;
    p.name = name;
    p.min = min;
    p.max = max;
    p.defaultValue = defaultValue;
    return p;
}

FrameworkParam Option(const char* name, std::vector<std::string> labels, unsigned defaultIndex) {
    FrameworkParam p;
    p.name = name;
    p.option = true;
    // The highest selectable index is one less than the label count; for example, Render_Scale's
    // four labels give a max of 3.
    p.max = float(labels.size() - 1);
    p.defaultValue = float(defaultIndex);
    p.labels = std::move(labels);
    return p;
}

} // namespace

std::vector<FrameworkParam> FrameworkParams(bool engineMotion, bool make3D, int inputMode) {
    std::vector<FrameworkParam> params;
    if (engineMotion) {
        params.push_back(Option("Motion_Mode", {"No Motion", "Motion"}, 0));
        params.push_back(Range("Motion", 0.0f, 1.0f, 1.0f));
        params.push_back(Range("Motion_Sens", 0.0f, 1.0f, 0.6f));
        params.push_back(Range("Motion_Decay", 0.0f, 0.99f, 0.92f));
    }
    if (make3D)
        params.push_back(Range("Studio_3D", 0.0f, 1.0f, 0.0f));
    params.push_back(Range("Debris", 0.0f, 1.0f, 0.35f));
    params.push_back(Range("Collide", 0.0f, 1.0f, 1.0f));
    params.push_back(Range("Ground", 0.0f, 1.0f, 1.0f));
    params.push_back(Option("Material",
                            {"None", "Auto", "Fragment", "Solid", "Leaf Paper", "Water", "Viscous", "Gas Fire",
                             "Light", "Sparks", "Sand Dust", "Digital"},
                            0));
    params.push_back(Range("Edge_Smooth", 0.0f, 1.0f, 0.8f));
    params.push_back(Range("Inertia", 0.0f, 2.0f, 1.0f));
    // Scope defaults to Full Frame only for input mode 2, and Mask_Source defaults to Luma Key
    // only for mode 1. Every other mode gets Person and Alpha.
    params.push_back(Option("Scope", {"Full Frame", "Person"}, inputMode == 2 ? 0 : 1));
    params.push_back(Option("Mask_Source", {"Alpha (QelAlpha)", "Luma Key"}, inputMode == 1 ? 1 : 0));
    params.push_back(Range("Luma_Key", 0.0f, 1.0f, 0.12f));
    params.push_back(Option("Render_Scale", {"Auto", "Full", "75%", "50%"}, 0));
    return params;
}

std::string DisplayName(const std::string& name) {
    std::string shown = name;
    std::replace(shown.begin(), shown.end(), '_', ' ');
    return shown;
}

} // namespace qel::engine

void FXBase::addFrameworkParameters(bool make3D, int inputMode) {
    for (const qel::engine::FrameworkParam& p : qel::engine::FrameworkParams(engineMotion_, make3D, inputMode)) {
        // For an option, defaultValue holds an index, so it is converted back to unsigned here.
        if (p.option)
            AddParam(ffglqs::ParamOption::Create(p.name, p.labels, unsigned(p.defaultValue)));
        else
            AddParam(ffglqs::ParamRange::Create(p.name, p.defaultValue, {p.min, p.max}));
    }
}

void FXBase::AddOptionalLook(const char* parameter, float offAtOrBelow) {
    std::shared_ptr<ffglqs::Param> p = parameter ? GetParam(parameter) : nullptr;
    // A null name, or one with no matching parameter, clears leanUsable_ instead of adding a look.
    if (!p) {
        leanUsable_ = false;
        return;
    }
    optionalLooks_.push_back({std::move(p), offAtOrBelow});
}

void FXBase::SetupEffect(const char* code, bool make3D, int autoMaterial, int inputMode) {
    // Out-of-range indices are pinned to the ends, so 12 becomes 9 and -1 becomes 0.
    autoMaterial_ = std::clamp(autoMaterial, 0, 9);

    // The engine owns motion unless the effect brought its own sensitivity.
    engineMotion_ = GetParam("Motion_Sens") == nullptr;
    addFrameworkParameters(make3D, inputMode);

    const auto& params = GetParams();
    // This runs after the framework parameters are added, so their names get blanks too:
    // "Motion_Sens" is shown as "Motion Sens".
    for (unsigned i = 0; i < params.size(); ++i)
        SetParamDisplayName(i, qel::engine::DisplayName(params[i]->GetName()));

    qel::AssemblyOptions options;
    options.make3D = make3D;
    options.engineMotion = engineMotion_;
    options.brand = brand_;
    options.preEnabled = preEnabled_;
    options.stateEnabled = stateEnabled_;
    // A null code pointer is passed on as an empty string. The effect program goes to the fragment
    // shader and the other sources are kept for later passes.
    qel::AssembledPrograms programs = qel::AssembleEffectPrograms(code ? code : "", options);
    genericInertia_ = programs.genericInertia;
    SetFragmentShader(std::move(programs.effect));
    leanSource_ = std::move(programs.effectLean);
    preSource_ = std::move(programs.pre);
    preLeanSource_ = std::move(programs.preLean);
    stateSource_ = std::move(programs.state);
}
