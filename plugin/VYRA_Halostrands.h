// The Halostrands effect: contour lines of equal distance to the person's
// outline, drawn around the body. The class only configures the engine; all
// per-frame work is FXBase running the effect code in halostrands.glsl.
#pragma once

#include <FXBase.h>

class VYRA_Halostrands : public FXBase {
public:
    VYRA_Halostrands();
    ~VYRA_Halostrands() override = default;
};
