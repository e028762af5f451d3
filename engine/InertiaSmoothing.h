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

// How many times wider than kInertiaSigma the low-pass is at `inertia`.
// Above 1 the displacement grows with the square of Inertia (the spring is
// driven harder and the wrapper scales it again), so the width grows with it
// too and the slope of the displacement across the body stays that of
// Inertia 1: a fast limb does not fold the picture over itself. At 1 and
// below the width is kInertiaSigma.
float InertiaWidening(float inertia);

// Draws the two blur passes of `physics` (a field of size `field`, its
// displacement in ba): along x into `work`, then along y into `out`; both of
// InertiaFieldSize(field). The Gaussian's sigma is kInertiaSigma x `widening`
// (at least 1). Restores the framebuffer bindings; leaves the viewport at
// the targets' size.
// `horizontal` and `vertical` draw the two passes: the program of
// inertia_smoothing.frag.glsl as it is, or InertiaProgramText(pass) of it.
void SmoothInertia(const ffglex::Shader& horizontal, const ffglex::Shader& vertical,
                   const ffglex::ScreenQuad& quad, GLuint physics, Size field,
                   const ffglex::RenderTarget& work, const ffglex::RenderTarget& out, float widening);
// The program text specialised for pass 0 (horizontal, two taps across) or
// pass 1 (vertical, one tap): the same values, without the unused taps.
const char* InertiaProgramText(int pass);

} // namespace qel::engine
