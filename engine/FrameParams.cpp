/*
 * Builds a FrameParams by looking each parameter up on the plugin; a name the plugin does not have
 * leaves the struct's default in place.
 */
#include "FrameRecord.h"

namespace qel::engine {

// The one place where the frame loop looks its parameters up by name.
FrameParams ReadFrameParams(const ffglqs::Plugin& plugin) {
    FrameParams p;
    auto read = [&](const char* name, float& value) {
        if (const std::shared_ptr<ffglqs::Param> param = plugin.GetParam(name)) value = param->GetValue();
    };
    read("Edge_Smooth", p.edgeSmooth);
    read("Motion_Mode", p.motionMode);
    read("Motion", p.motion);
    read("Motion_Sens", p.motionSens);
    read("Motion_Decay", p.motionDecay);
    read("Scope", p.scope);
    read("Mask_Source", p.maskSource);
    read("Luma_Key", p.lumaKey);
    read("Render_Scale", p.renderScale);
    read("Inertia", p.inertia);
    read("Material", p.material);
    read("Debris", p.debris);
    read("Collide", p.collide);
    read("Ground", p.ground);
    read("Studio_3D", p.studio3D);
    // Delay has no fallback value. hasDelay records whether the effect has the parameter at all,
    // so a missing Delay can be told apart from one set to 0.
    if (const std::shared_ptr<ffglqs::Param> delay = plugin.GetParam("Delay")) {
        p.hasDelay = true;
        p.delay = delay->GetValue();
    }
    return p;
}

} // namespace qel::engine
