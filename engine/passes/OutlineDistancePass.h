// Outline distance.
//
// Reads the frame input. Writes, at a fraction of the host viewport, the
// distance from every texel centre to the nearest person texel centre in
// picture heights (0 inside the person, 9 where no person texel is within
// reach), by jump flooding: a seeding draw marks the person texels, then one
// step per doubling of the target's larger side, halving the jump from half
// that power of two down to 1, and a last step of 1 that writes the distance.
// Each step keeps, per texel, the nearest seed of nine candidates.
//
// The steps carry seeds as exact 16-bit texel coordinates, x and y packed in
// one 32-bit integer (4 bytes a texel, one fetch a candidate), and only the
// last step writes a 32-bit float distance, the one texture the effect
// program samples filtered. The field is rebuilt from the current
// frame's mask every frame and keeps nothing from earlier frames.
#pragma once

#include "PassTargets.h"
#include "ProgramBindings.h"

#include <vector>

namespace qel::engine {

struct OutlineDistanceInput {
    GLuint frameInput = 0;
    float maxUV[2] = {1.0f, 1.0f};
    float maskMode = 0.0f; // 0 alpha, 1 luma key, 2 the whole frame
    float lumaKey = 0.12f;
    // The host viewport: its aspect ratio scales x of the distances.
    Size resolution{1, 1};
};

class OutlineDistancePass {
  public:
    ffglex::Shader seedProgram, floodProgram, distanceProgram;

    // The last step's program text: the flood program writing the distance.
    static const char* DistanceProgramText();
    // Jump lengths of the steps after the seeding for a target of `size`.
    static std::vector<int> Jumps(Size size);

    // False when the targets cannot be created (no field this frame).
    bool Ensure(TargetFactory& factory, Size size);
    bool Exists() const { return stored_.width > 0 && seeds_.Exists() && distance_.Exists(); }
    // Returns the distance texture of this frame.
    GLuint Draw(const ffglex::ScreenQuad& quad, const OutlineDistanceInput& in);
    GLuint Distance() const { return distance_.GetTexture(); }
    // The distance texture for the effect program.
    void Bind(ProgramInputs& inputs) const { inputs.Bind(ProgramTexture::OutlineDistance, Distance()); }
    void ReleaseTargets();
    void Release();
    void Describe(TargetViews& views) const {
        AddTarget(views, "outline seeds", seeds_.Read());
        AddTarget(views, "outline distance", distance_);
    }

    Size Stored() const { return stored_; }

  private:
    PingPong seeds_;
    ffglex::RenderTarget distance_;
    Size stored_;
    std::vector<int> jumps_;
};

} // namespace qel::engine
