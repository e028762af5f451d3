#include "VYRA_Halostrands.h"

#include "qel_halostrands_texts.h"

using ffglqs::ParamOption;
using ffglqs::ParamRange;

VYRA_Halostrands::VYRA_Halostrands() {
    // The distance to the person outline at half size, which the contour
    // lines are drawn from.
    EnableOutlineDistance(0.5f);
    // The two wiggle noises, once per frame, in two channels.
    EnablePre(0.5f, 1036800.0);
    PreUsesTwoChannels();

    AddParam(ParamRange::Create("Lines", 22.0f, {6.0f, 80.0f}));
    AddParam(ParamRange::Create("Width", 1.8f, {0.5f, 6.0f}));
    AddParam(ParamRange::Create("Wobble", 1.3f, {0.0f, 2.5f}));
    AddParam(ParamRange::Create("Flow", 0.15f, {-2.0f, 2.0f}));
    AddParam(ParamRange::Create("Reach", 1.0f, {0.1f, 1.5f}));
    AddParam(ParamRange::Create("Gaps", 0.15f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Density", 0.6f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Rim", 0.8f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Glow", 0.5f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Flash", 0.1f, {0.0f, 1.0f}));
    AddParam(ParamOption::Create("Palette", {"Club", "Neon", "Fire", "Ice", "Mono"}, 0));
    AddParam(ParamOption::Create("Background", {"Transparent", "Black", "Source Dim"}, 0));
    AddParam(ParamRange::Create("Bg_Dim", 0.35f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Volume_3D", 0.0f, {0.0f, 1.0f}));
    AddParam(ParamRange::Create("Mix", 1.0f, {0.0f, 1.0f}));

    // 3D look on, debris "Auto" means sparks, input is a keyed person.
    SetupEffect(qel::text::halostrands_glsl, true, 7, 0);
    // The relief of finish() is left out of the lean program.
    AddOptionalLook("Volume_3D", 0.001f);
}
