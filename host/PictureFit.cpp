#include "PictureFit.h"

#include <algorithm>
#include <cmath>

namespace ffglhost {

Image FitPicture(const Image& picture, int width, int height, RenderOptions::Fit fit) {
    if (fit == RenderOptions::Fit::Stretch || picture.width <= 0 || picture.height <= 0 || width <= 0 ||
        height <= 0)
        return picture;
    const double out = double(width) / double(height);
    const double in = double(picture.width) / double(picture.height);
    // The frame in picture pixels: wider than the picture (bars left and
    // right, or a cut top and bottom) or taller.
    const bool wider = out > in;
    const bool contain = fit == RenderOptions::Fit::Contain;
    int w = picture.width, h = picture.height;
    if (wider == contain)
        w = std::max(1, int(std::lround(picture.height * out)));
    else
        h = std::max(1, int(std::lround(picture.width / out)));
    if (w == picture.width && h == picture.height) return picture;
    Image fitted;
    fitted.width = w;
    fitted.height = h;
    fitted.rgba.assign(size_t(w) * size_t(h) * 4, 0); // transparent black
    // Offsets of the picture in the frame (negative: the picture is cut).
    const int dx = (w - picture.width) / 2, dy = (h - picture.height) / 2;
    for (int y = 0; y < h; ++y) {
        const int sy = y - dy;
        if (sy < 0 || sy >= picture.height) continue;
        const int x0 = std::max(0, dx), x1 = std::min(w, dx + picture.width);
        std::copy_n(&picture.rgba[(size_t(sy) * picture.width + size_t(x0 - dx)) * 4], size_t(x1 - x0) * 4,
                    &fitted.rgba[(size_t(y) * w + size_t(x0)) * 4]);
    }
    return fitted;
}

} // namespace ffglhost
