// The built-in demo input: a procedural person who dances, steps across the
// frame, raises and swings the arms, freezes for a second and starts again.
// Generated on the CPU as a pure function of (seed, time, size), so renders
// repeat exactly.
//
// The figure is a union of soft capsules (head, neck, torso, hips, upper and
// lower arms, hands, thighs, shins, feet) with a one-pixel antialiased edge.
// With alpha it is a keyed person (transparent around); the luma variant puts
// the same figure, opaque, on a dark backdrop for a luma keyer.
//
// Choreography (repeats every kDancerCycle seconds):
//   0-2 s  dances in place (bounce, swinging arms, side steps)
//   2-4 s  walks to the right
//   4-5 s  raises both arms and swings them overhead
//   5-6 s  stands perfectly still, arms up
//   6-8 s  lowers the arms and walks back to the left, dancing
#pragma once

#include "ImageIO.h"

#include <cstdint>
#include <vector>

namespace ffglhost {

constexpr double kDancerCycle = 8.0;
// Within each cycle the pose is exactly constant on this interval.
constexpr double kDancerStillFrom = 5.0;
constexpr double kDancerStillTo = 6.0;

struct DancerSettings {
    int width = 640;
    int height = 360;
    uint32_t seed = 1;
    // 0..1: keyer-like alpha flicker along the outline (changes every 1/60 s).
    float edgeNoise = 0.0f;
    // Opaque figure on a dark backdrop instead of a transparent surround.
    bool lumaBackdrop = false;
};

// One body part: a segment a-b with a radius, in frame-height units (x from
// the frame centre to the right, y up from the bottom edge).
struct DancerCapsule {
    float ax = 0, ay = 0, bx = 0, by = 0, radius = 0;
    int material = 0; // 0 skin, 1 shirt, 2 trousers, 3 shoes, 4 hair
};

// The parts back to front at `seconds`, for a frame of the given aspect
// (width / height; the walk stays inside the frame).
std::vector<DancerCapsule> DancerPose(double seconds, uint32_t seed, double aspect);

// The frame at `seconds`: premultiplied RGBA8, top row first.
Image RenderDancer(const DancerSettings& settings, double seconds);

} // namespace ffglhost
