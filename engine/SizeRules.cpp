#include "SizeRules.h"

#include <algorithm>
#include <cmath>

namespace qel::engine {

int RoundHalfAway(double value) { return static_cast<int>(std::round(value)); }

int FieldHeight(int viewportWidth, int viewportHeight) {
    const double w = std::max(viewportWidth, 1);
    const double h = std::max(viewportHeight, 1);
    return std::max(16, RoundHalfAway(h * kFieldWidth / w));
}

float AutoRenderScale(int width, int height) {
    const double pixels = double(width) * double(height);
    if (pixels <= 1.0)
        return 1.0f;
    const double c = std::sqrt(kAutoScalePixels / pixels);
    return c < 0.92 ? float(c) : 1.0f;
}

float RenderScale(float renderScaleValue, int width, int height) {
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

Size ScaledSize(int width, int height, float scale) {
    return {std::max(16, RoundHalfAway(double(width) * scale)), std::max(16, RawScaledHeight(height, scale))};
}

namespace {

// Shrinks w x h to at most `budget` pixels keeping the aspect; sides are
// truncated and kept at 8 or more.
Size ShrinkToBudget(Size size, double budget) {
    const double pixels = double(size.width) * double(size.height);
    if (pixels <= budget)
        return size;
    const double f = 1.0 / std::sqrt(pixels / budget);
    return {std::max(8, int(std::floor(size.width * f))), std::max(8, int(std::floor(size.height * f)))};
}

} // namespace

Size MemorySize(int viewportWidth, int viewportHeight, float scale) {
    const Size size{std::max(8, RoundHalfAway(double(viewportWidth) * scale)),
                    std::max(8, RoundHalfAway(double(viewportHeight) * scale))};
    return ShrinkToBudget(size, kMemoryPixelCap);
}

Size PreSize(Size scaled, int rawScaledHeight, float preScale, double pixelBudget, Size fixedSize) {
    if (fixedSize.width > 0 && fixedSize.height > 0)
        return fixedSize;
    double k = preScale;
    double h = scaled.height * k;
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
    return ShrinkToBudget(size, std::max(4096.0, pixelBudget));
}

} // namespace qel::engine
