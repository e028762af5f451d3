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
// one 32-bit integer (4 bytes a texel). They run on blocks of 2 x 2 texels,
// one 4 x 32-bit texel each: a packing draw gathers the seeding's texels into
// blocks, every step fetches nine blocks for the four texels of its block,
// and a last draw takes each texel's distance out of the last step's blocks
// into the one 32-bit float texture the effect program samples filtered. The
// field is rebuilt from the current frame's mask every frame and keeps
// nothing from earlier frames.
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
    ffglex::Shader seedProgram, packProgram, floodProgram, neighbourProgram, distanceProgram, resolveProgram;

    // Texts of the step programs: a step of an even jump, a step of 1, and
    // the last step (of 1) writing the distances.
    enum class Step { Even, Neighbours, Distance };
    static const char* StepProgramText(Step step);
    // Size of the block target of a field of `size` texels.
    static Size Blocks(Size size) { return {(size.width + 1) / 2, (size.height + 1) / 2}; }
    // Jump lengths of the steps after the seeding for a target of `size`.
    static std::vector<int> Jumps(Size size);

    // False when the targets cannot be created (no field this frame).
    bool Ensure(TargetFactory& factory, Size size);
    bool Exists() const {
        return stored_.width > 0 && seeds_.Exists() && blocks_.Exists() && distance_.Exists();
    }
    // Returns the distance texture of this frame.
    GLuint Draw(const ffglex::ScreenQuad& quad, const OutlineDistanceInput& in);
    GLuint Distance() const { return distance_.GetTexture(); }
    // The distance texture for the effect program.
    void Bind(ProgramInputs& inputs) const { inputs.Bind(ProgramTexture::OutlineDistance, Distance()); }
    void ReleaseTargets();
    void Release();
    void Describe(TargetViews& views) const {
        AddTarget(views, "outline seeds", seeds_);
        // After a frame the newest blocks hold the distances as float bits;
        // the other member holds the seeds the last step read.
        AddTarget(views, "outline seed blocks", blocks_.Write());
        AddTarget(views, "outline distance", distance_);
    }

    Size Stored() const { return stored_; }

  private:
    ffglex::RenderTarget seeds_; // one texel a field texel, from the seeding
    PingPong blocks_;            // 2 x 2 texels each, stepped back and forth
    ffglex::RenderTarget distance_;
    Size stored_;
    std::vector<int> jumps_;
};

} // namespace qel::engine
