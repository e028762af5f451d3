// The values of the frame in progress. FXBase fills the record step by step
// in its frame loop; the passes take what they need from it as const.
#pragma once

#include "Clocks.h"
#include "DrawPass.h"
#include "SizeRules.h"

#include <FFGLQuickstart.h>

namespace qel::engine {

// Every parameter the frame loop reads, read by name once at the start of the
// frame. A parameter the effect does not have reads as its default here.
struct FrameParams {
    float edgeSmooth = 0.8f;
    float motionMode = 0.0f;
    float motion = 1.0f;
    float motionSens = 0.6f;
    float motionDecay = 0.92f;
    float scope = 1.0f;
    float maskSource = 0.0f;
    float lumaKey = 0.12f;
    float renderScale = 0.0f;
    float inertia = 1.0f;
    float material = 0.0f;
    float debris = 0.35f;
    float collide = 1.0f;
    float ground = 1.0f;
    float studio3D = 0.0f; // 0 for an effect without the 3D look
    // The history interval of an effect that has a "Delay" parameter.
    bool hasDelay = false;
    float delay = 0.0f;
};

FrameParams ReadFrameParams(const ffglqs::Plugin& plugin);

struct FrameRecord {
    FrameParams params;
    GLuint hostInput = 0;
    Size inputAlloc; // allocated size of the host input texture
    // The texture the passes after input stabilisation sample as inputTexture.
    GLuint frameInput = 0;
    float maxUV[2] = {1.0f, 1.0f};
    Size field{kFieldWidth, 16}; // size of the analysis fields
    Viewport host;
    float scale = 1.0f;
    Size scaledSize;
    int rawScaledHeight = 0;
    // The previous frame's time step: stabilisation, the mask and the motion
    // trail run before this frame's step is taken.
    float previousStep = kDefaultStep;
    float motionDecay = 1.0f; // the trail's persistence for that step
    float inputAmount = 1.0f; // amin of the input stabilisation
    float maskAmount = 1.0f;  // amin of the mask smoothing
    bool reveal = false;      // the motion reveal is on this frame
    // Written by the analysis passes.
    GLuint maskField = 0;
    GLuint motionField = 0;    // 0 without engine motion
    GLuint physicsField = 0;   // the physics field member written this frame
    GLuint revealField = 0;    // 0 while no reveal field exists
    GLuint inertiaField = 0;   // 0 without generic inertia
    float step = kDefaultStep; // this frame's time step (after the fields)
    bool debris = false;       // this is a debris frame
    int debrisRow = 0;         // its material row
};

} // namespace qel::engine
