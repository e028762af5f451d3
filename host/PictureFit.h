// Input of another shape than the output: the picture is fitted before the
// plugin sees it, at the input's own resolution (the plugin samples it by
// uv over the whole output, as hosts do).
//   contain  all of the picture, centred, with transparent bars
//   cover    the picture fills the output; the overhang is cut, centred
//   stretch  the picture as it is: distorted to the output's shape
#pragma once

#include "ImageIO.h"
#include "RenderOptions.h"

namespace ffglhost {

// `picture` fitted to the aspect of width x height. Unchanged when the
// shapes agree to the pixel, and always for stretch.
Image FitPicture(const Image& picture, int width, int height, RenderOptions::Fit fit);

} // namespace ffglhost
