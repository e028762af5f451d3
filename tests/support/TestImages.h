// Small deterministic test pictures for host and plugin tests.
#pragma once

#include "ImageIO.h"

#include <cstdint>
#include <string>

namespace testimages {

// Pseudo-random RGBA8 pixels from `seed`, valid premultiplied colour (each of
// r, g, b <= a). `opaque` makes every alpha 255 (then straight == premultiplied).
ffglhost::Image RandomPremultiplied(int width, int height, uint32_t seed, bool opaque = false);

// Index of the first differing byte and a description ("pixel (x, y) channel c: 12 vs 13"),
// or an empty string when equal (sizes included).
std::string FirstDifference(const ffglhost::Image& expected, const ffglhost::Image& actual);

} // namespace testimages
