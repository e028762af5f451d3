/*
 * Computes engine target sizes from the viewport, render scale and GL limits as plain arithmetic
 * on doubles, turned back into ints through saturating rounding helpers. RenderScale feeds
 * ScaledSize, and ScaledSize and RawScaledHeight feed PreSize. MemorySize sizes the picture copies
 * and FieldSize the analysis fields. Every size except the field size ends in FitWithin.
 */
#include "SizeRules.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace qel::engine {

namespace {

// Converts a whole-valued double to int; converting a value outside the int
// range is undefined, so those saturate (NaN gives 0).
int SaturateToInt(double whole) {
    // NaN is checked first because every comparison with it is false, so it would reach the cast.
    if (std::isnan(whole))
        return 0;
    if (whole >= double(INT_MAX))
        return INT_MAX;
    if (whole <= double(INT_MIN))
        return INT_MIN;
    return static_cast<int>(whole);
}

} // namespace

int RoundHalfAway(double value) { return SaturateToInt(std::round(value)); }

int FloorToInt(double value) { return SaturateToInt(std::floor(value)); }

int TargetSideLimit(int maxTextureSize, int maxViewportWidth, int maxViewportHeight) {
    int limit = INT_MAX;
    // For example, limits 16384, 32768 and 0 give 16384; if all three are non-positive, limit
    // stays INT_MAX and the guaranteed minimum is used.
    for (int v : {maxTextureSize, maxViewportWidth, maxViewportHeight})
        if (v > 0)
            limit = std::min(limit, v);
    return limit == INT_MAX ? kMinGuaranteedSide : limit;
}

int FieldHeight(double viewportWidth, double viewportHeight) {
    // NaN compares false, so it counts as the minimum of 1 too.
    const double w = viewportWidth >= 1.0 ? viewportWidth : 1.0;
    const double h = viewportHeight >= 1.0 ? viewportHeight : 1.0;
    // For example, a 1920 x 1080 viewport gives 1080 × 480 / 1920 = 270 lines.
    return std::max(16, RoundHalfAway(h * kFieldWidth / w));
}

Size FieldSize(double viewportWidth, double viewportHeight, int maxSide) {
    double w = kFieldWidth;
    double h = FieldHeight(viewportWidth, viewportHeight);
    // For example, a 1080 x 3840 viewport gives 480 x 1707 = 819360 texels, above the 409920
    // budget. Then f ≈ 0.7073, which gives 339 x 1207, and the cap floor(409920 / 339) = 1209
    // leaves 1207.
    if (w * h > kFieldPixelBudget) {
        const double f = 1.0 / std::sqrt(w * h / kFieldPixelBudget);
        w = std::max(16.0, std::floor(w * f));
        h = std::max(16.0, std::floor(h * f));
        // Still above the budget only when the width stopped at its floor.
        h = std::min(h, std::max(16.0, std::floor(kFieldPixelBudget / w)));
    }
    // A maxSide below 16 counts as 16 here.
    const double side = std::max(16, maxSide);
    return {int(std::min(w, side)), int(std::min(h, side))};
}

InputLayout TakeInputLayout(unsigned usedWidth, unsigned usedHeight, unsigned allocatedWidth,
                            unsigned allocatedHeight, int maxTextureSize) {
    InputLayout layout;
    const unsigned limit = unsigned(std::max(1, maxTextureSize));
    // Allocated sides are raised to the used ones before the limit check. For example, used 1920 x
    // 1080 in a 2048 x 2048 texture gives maxU 0.9375 and maxV about 0.527.
    const unsigned allocW = std::max(allocatedWidth, usedWidth);
    const unsigned allocH = std::max(allocatedHeight, usedHeight);
    if (usedWidth == 0 || usedHeight == 0 || allocW > limit || allocH > limit)
        return layout;
    layout.valid = true;
    layout.used = {int(usedWidth), int(usedHeight)};
    layout.allocated = {int(allocW), int(allocH)};
    layout.maxU = float(usedWidth) / float(allocW);
    layout.maxV = float(usedHeight) / float(allocH);
    return layout;
}

Size FitWithin(Size size, int maxSide) {
    const int side = std::max(1, maxSide);
    if (size.width <= side && size.height <= side)
        return size;
    // For example, 20000 x 10000 within 16384 gives f = 0.8192 and 16384 x 8192; the clamp keeps
    // each truncated side between 1 and the limit.
    const double f = double(side) / double(std::max(size.width, size.height));
    return {std::clamp(FloorToInt(size.width * f), 1, side), std::clamp(FloorToInt(size.height * f), 1, side)};
}

float AutoRenderScale(int width, int height) {
    const double pixels = double(width) * double(height);
    if (pixels <= 1.0)
        return 1.0f;
    // For example, 7680 x 4320 gives c = sqrt(8294400 / 33177600) = 0.5. Outputs up to about 1.18
    // times the reference pixel count give c ≥ 0.92 and keep 1.
    const double c = std::sqrt(kAutoScalePixels / pixels);
    return c < 0.92 ? float(c) : 1.0f;
}

float RenderScale(float renderScaleValue, int width, int height) {
    // The option value is rounded first, so 1.4 counts as 1, and 0 or 4 pick the automatic scale.
    switch (RoundHalfAway(renderScaleValue)) {
    case 1:
        return 1.0f;
    case 2:
        return 0.75f;
    case 3:
        return 0.5f;
    default:
        return AutoRenderScale(width, height);
    }
}

int RawScaledHeight(int height, float scale) { return RoundHalfAway(double(height) * scale); }

Size ScaledSize(int width, int height, float scale, int maxSide) {
    // For example, 1920 x 1080 at scale 0.5 gives 960 x 540.
    return FitWithin({std::max(16, RoundHalfAway(double(width) * scale)), std::max(16, RawScaledHeight(height, scale))},
                     maxSide);
}

namespace {

// Shrinks w x h to at most `budget` pixels keeping the aspect; sides are
// truncated and kept at 8 or more.
Size ShrinkToBudget(Size size, double budget) {
    const double pixels = double(size.width) * double(size.height);
    if (pixels <= budget)
        return size;
    const double f = 1.0 / std::sqrt(pixels / budget);
    // For example, a 3840 x 2160 memory size gives f = 0.5 and 1920 x 1080 against the 2073600
    // cap.
    return {std::max(8, FloorToInt(size.width * f)), std::max(8, FloorToInt(size.height * f))};
}

} // namespace

Size MemorySize(int viewportWidth, int viewportHeight, float scale, int maxSide) {
    const Size size{std::max(8, RoundHalfAway(double(viewportWidth) * scale)),
                    std::max(8, RoundHalfAway(double(viewportHeight) * scale))};
    return FitWithin(ShrinkToBudget(size, kMemoryPixelCap), maxSide);
}

Size PreSize(Size scaled, int rawScaledHeight, float preScale, double pixelBudget, Size fixedSize, int maxSide) {
    if (fixedSize.width > 0 && fixedSize.height > 0)
        return FitWithin(fixedSize, maxSide);
    double k = preScale;
    double h = scaled.height * k;
    // When the raw scaled height is above 720, the pre height is raised to at least 720 lines;
    // otherwise a scale below 1 is undone and the full scaled height is kept. For example, 1920 x
    // 1080 with preScale 0.5 gives k = 0.667 and 1280 x 720.
    if (rawScaledHeight > 720) {
        if (h < 720.0) {
            k = 720.0 / scaled.height;
            h = scaled.height * k;
        }
    } else if (h < scaled.height) {
        k = 1.0;
        h = scaled.height;
    }
    const Size size{std::max(8, RoundHalfAway(k * scaled.width)), std::max(8, RoundHalfAway(h))};
    // The pixel budget is never taken below 4096.
    return FitWithin(ShrinkToBudget(size, std::max(4096.0, pixelBudget)), maxSide);
}

} // namespace qel::engine
