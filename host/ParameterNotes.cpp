/*
 * Answers a parameter's one-line description from a fixed table kept in the host.
 * ParameterDescription accepts a single plugin ID and then walks the table in order, comparing the
 * parameter name exactly and case-sensitively. It returns the text of the first row that matches.
 * Any other plugin ID, or a name not in the table, yields an empty string, which callers take as
 * "no description".
 */
#include "ParameterNotes.h"

namespace ffglhost {

namespace {

// One row of the table: the parameter's name as the plugin reports it (with underscores, not the
// spaced display name) and the text printed for it. Both are string literals, so the table owns
// nothing and needs no cleanup.
struct Note {
    const char* name;
    const char* text;
};

// Qel Halostrands (QH07): the effect's fifteen, then the engine's fifteen.
const Note kHalostrands[] = {
    {"Lines", "how many contour lines surround the person (more: tighter spacing)"},
    {"Width", "thickness of each line in pixels"},
    {"Wobble", "how far the contours wander from the outline, more so further out"},
    {"Flow", "speed at which the lines travel outward (negative: inward, 0: still)"},
    {"Reach", "how far from the body the lines go before fading out"},
    {"Gaps", "breaks along each line: 0 unbroken, 1 mostly broken"},
    {"Density", "share of the contours that are lit; the rest leave dark gaps between bundles"},
    {"Rim", "brightness of the light hugging the person's outline"},
    {"Glow", "soft halo around the lines"},
    {"Flash", "chance that the person flashes into false colour on a beat"},
    {"Palette", "colours of the lines"},
    {"Background", "what lies behind the lines: transparent, black, or the dimmed source"},
    {"Bg_Dim", "how dark the source is drawn with Background at Source Dim"},
    {"Volume_3D", "strength of the 3D relief shading of the final colour"},
    {"Mix", "blend between the untouched source (0) and the full effect (1)"},
    {"Motion_Mode", "Motion: reveal the effect only where the person moves"},
    {"Motion", "how strongly movement reveals the effect with Motion Mode at Motion"},
    {"Motion_Sens", "how small a movement counts as motion"},
    {"Motion_Decay", "how long the motion trail lingers (per 1/60 s)"},
    {"Studio_3D", "studio look of relief, edge light and shadow over the whole result (0: off)"},
    {"Debris", "amount of picture fragments torn from the moving person (with a Material other than None)"},
    {"Collide", "strength of debris contact with the body, the floor and the walls (0: none)"},
    {"Ground", "a floor for debris: above 0.5 on, else pieces fall out of the picture"},
    {"Material", "what the debris is made of (None: no debris; Auto: Sparks)"},
    {"Edge_Smooth", "steadies the keyed edge and the input against flicker"},
    {"Inertia", "how much lines and debris lag behind and swing with the body's motion"},
    {"Scope", "Person: the effect follows the keyed person; Full Frame: the whole picture"},
    {"Mask_Source", "where the person comes from: the input's alpha, or a luma key of a dark backdrop"},
    {"Luma_Key", "brightness threshold of the luma key: darker pixels are backdrop"},
    {"Render_Scale", "resolution the effect is drawn at; lower is faster (Auto: full up to 3840x2160, less above)"},
};

} // namespace

// The match is exact, so a display name such as "Mask Source", or "mix" in lower case, finds
// nothing. Another plugin that shares a parameter name, say "Mix", gets no text because only the
// one ID reaches the table.
std::string ParameterDescription(const std::string& pluginId, const std::string& name) {
    if (pluginId != "QH07") return {};
    for (const Note& n : kHalostrands)
        if (name == n.name) return n.text;
    return {};
}

} // namespace ffglhost
