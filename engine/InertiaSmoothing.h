// Low-pass of the spring displacement for the effect's generic inertia: a
// separable Gaussian over the physics field's displacement, at a quarter of
// the field's resolution, that the main wrapper samples once per pixel.
#pragma once

#include "SizeRules.h"

#include <FFGLEx.h>

namespace qel::engine {

// Sigma of the Gaussian in picture heights, the same on screen in x and y.
constexpr float kInertiaSigma = 0.035f;
// The smoothed field is this many times smaller than the field per axis.
constexpr int kInertiaReduction = 4;

// Size of the smoothed field for a field of `field` texels (at least 1 x 1).
Size InertiaFieldSize(Size field);

// Draws the two blur passes of `physics` (a field of size `field`, its
// displacement in ba): along x into `work`, then along y into `out`; both of
// InertiaFieldSize(field). Restores the framebuffer bindings; leaves the
// viewport at the targets' size.
void SmoothInertia(const ffglex::Shader& program, const ffglex::ScreenQuad& quad, GLuint physics, Size field,
                   const ffglex::RenderTarget& work, const ffglex::RenderTarget& out);

} // namespace qel::engine
