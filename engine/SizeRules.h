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

// Rounds to the nearest integer, halves away from zero.
int RoundHalfAway(double value);

// Field height for the instance's viewport W x H: 480 wide at the viewport's
// aspect, never below 16 lines.
int FieldHeight(int viewportWidth, int viewportHeight);

// Render scale for the `Render_Scale` option value: 1 "Full", 2 "75%",
// 3 "50%", anything else "Auto".
float RenderScale(float renderScaleValue, int width, int height);
// The automatic scale: 1 up to about 1.18 x the pixels of 3840 x 2160, else the
// factor that brings the output back to that many pixels.
float AutoRenderScale(int width, int height);

// Scaled size: each side round(side x scale), at least 16.
Size ScaledSize(int width, int height, float scale);
// round(height x scale) before the minimum of 16.
int RawScaledHeight(int height, float scale);

// Size of the history ring and the state pair: the viewport times `scale`,
// at least 8 per side, shrunk to at most 1920 x 1080 pixels.
Size MemorySize(int viewportWidth, int viewportHeight, float scale);

// Size of the pre target for the scaled size, following the line floor
// (720 lines, or the whole scaled height when that is smaller), the pixel
// budget (at least 4096) and the fixed size when one is set (non-zero).
Size PreSize(Size scaled, int rawScaledHeight, float preScale, double pixelBudget, Size fixedSize);

} // namespace qel::engine
