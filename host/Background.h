// What shows through transparent parts of a frame when it becomes a video,
// a contact sheet or (on request) an opaque PNG: a checkerboard, black or
// any colour. The plugin's premultiplied output is composited over it.
#pragma once

#include "ImageIO.h"

#include <string>

namespace ffglhost {

struct Background {
    enum class Kind { None, Checker, Solid };
    Kind kind = Kind::None;
    uint8_t r = 0, g = 0, b = 0;
};

// "none" (keep alpha), "checker", "black", "white", "grey"/"gray", "#RRGGBB" or "RRGGBB". False
// with one line in `error` otherwise.
bool ParseBackground(const std::string& text, Background& background, std::string& error);

// out = premultiplied + (1 - a) * background; alpha 255. With Kind::None
// the background is black.
Image CompositeOver(const Image& premultiplied, const Background& background);

} // namespace ffglhost
