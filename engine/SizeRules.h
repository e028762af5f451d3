// Size rules of the engine's targets and the render scale. Pure functions:
// no GL, so they can be checked on their own.
#pragma once

namespace qel::engine {

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size& o) const { return !(*this == o); }
};

// Width of every analysis field, whatever the output size.
constexpr int kFieldWidth = 480;
// Picture copies (history ring, state pair) are capped at 1920 x 1080 pixels.
constexpr double kMemoryPixelCap = 2073600.0;
// Above this many pixels (3840 x 2160) the automatic render scale shrinks the output.
constexpr double kAutoScalePixels = 8294400.0;

// Analysis fields hold at most this many texels: the field of a 9:16
// portrait output (480 x 853) still fits, so every output from the widest
// bar up to 9:16 keeps its full 480-wide field, while a thinner strip gets a
// field of the same cost instead of one that grows with its aspect.
constexpr double kFieldPixelBudget = 480.0 * 854.0;
// Side limit assumed when the GL limits cannot be read: the least any
// OpenGL 4.1 implementation supports for textures and viewports.
constexpr int kMinGuaranteedSide = 16384;

// Rounds to the nearest integer, halves away from zero. Values beyond the int
// range saturate at its ends; NaN gives 0.
int RoundHalfAway(double value);
// Rounds towards minus infinity, saturating like RoundHalfAway.
int FloorToInt(double value);

// Largest side any engine target may have: the smaller of the largest texture
// and both largest viewport dimensions, as the GL context reports them. Zero
// or negative values (a failed query) count as the guaranteed minimum.
int TargetSideLimit(int maxTextureSize, int maxViewportWidth, int maxViewportHeight);

// Field height for the instance's viewport W x H: 480 wide at the viewport's
// aspect, never below 16 lines (before the budget; saturates at the int range).
int FieldHeight(double viewportWidth, double viewportHeight);
// Size of the analysis fields: 480 x FieldHeight, shrunk to the field pixel
// budget keeping the aspect (sides truncated, at least 16), and no side above
// `maxSide`.
Size FieldSize(double viewportWidth, double viewportHeight, int maxSide);

// The host's input texture as the frame uses it: the used size, the allocated
// size (never below the used size) and maxUV = used / allocated.
struct InputLayout {
    bool valid = false; // false: no texture can have these sizes; refuse the frame
    Size used;
    Size allocated;
    float maxU = 1.0f, maxV = 1.0f;
};
// Hosts that leave the allocated size at 0 or 1 (or below the used size) get
// the used size; a used size of 0 or any side above `maxTextureSize` is
// invalid.
InputLayout TakeInputLayout(unsigned usedWidth, unsigned usedHeight, unsigned allocatedWidth,
                            unsigned allocatedHeight, int maxTextureSize);

// Shrinks `size` so that neither side exceeds `maxSide`, keeping the aspect
// (sides truncated, at least 1).
Size FitWithin(Size size, int maxSide);

// Render scale for the `Render_Scale` option value: 1 "Full", 2 "75%",
// 3 "50%", anything else "Auto".
float RenderScale(float renderScaleValue, int width, int height);
// The automatic scale: 1 up to about 1.18 x the pixels of 3840 x 2160, else the
// factor that brings the output back to that many pixels.
float AutoRenderScale(int width, int height);

// Scaled size: each side round(side x scale), at least 16, then fitted
// within `maxSide` keeping the aspect.
Size ScaledSize(int width, int height, float scale, int maxSide = kMinGuaranteedSide);
// round(height x scale) before the minimum of 16.
int RawScaledHeight(int height, float scale);

// Size of the history ring and the state pair: the viewport times `scale`,
// at least 8 per side, shrunk to at most 1920 x 1080 pixels, no side above
// `maxSide`.
Size MemorySize(int viewportWidth, int viewportHeight, float scale, int maxSide = kMinGuaranteedSide);

// Size of the pre target for the scaled size, following the line floor
// (720 lines, or the whole scaled height when that is smaller), the pixel
// budget (at least 4096) and the fixed size when one is set (non-zero); no
// side above `maxSide`.
Size PreSize(Size scaled, int rawScaledHeight, float preScale, double pixelBudget, Size fixedSize,
             int maxSide = kMinGuaranteedSide);

} // namespace qel::engine
