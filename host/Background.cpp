/*
 * Parses a background name or hex colour. It composites a premultiplied RGBA image over that solid
 * colour or checkerboard, which gives an opaque image.
 */
#include "Background.h"

#include <algorithm>
#include <cctype>

namespace ffglhost {

namespace {
// Returns 0 to 15 for a hex digit in either case and -1 for anything else.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = char(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}
} // namespace

bool ParseBackground(const std::string& text, Background& bg, std::string& error) {
    std::string t = text;
    // The text is lower-cased first, so "Checker" and "#FFAA00" are accepted. bg then starts from
    // defaults: Kind::None and black.
    for (char& c : t)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    bg = Background();
    if (t == "none" || t == "transparent") return true; // keep alpha where the output can
    if (t == "checker") {
        bg.kind = Background::Kind::Checker;
        return true;
    }
    // Every remaining form is solid. On failure bg is reset below, so the caller never gets a
    // half-filled value.
    bg.kind = Background::Kind::Solid;
    if (t == "black") return true;
    if (t == "white") return bg.r = bg.g = bg.b = 255, true;
    if (t == "grey" || t == "gray") return bg.r = bg.g = bg.b = 128, true;
    // The leading '#' is optional. For example, "#ff8000" gives r 255, g 128, b 0.
    std::string hex = t.size() == 7 && t[0] == '#' ? t.substr(1) : t;
    if (hex.size() == 6 && std::all_of(hex.begin(), hex.end(), [](char c) { return HexDigit(c) >= 0; })) {
        bg.r = uint8_t(HexDigit(hex[0]) * 16 + HexDigit(hex[1]));
        bg.g = uint8_t(HexDigit(hex[2]) * 16 + HexDigit(hex[3]));
        bg.b = uint8_t(HexDigit(hex[4]) * 16 + HexDigit(hex[5]));
        return true;
    }
    bg = Background();
    error = "bad --background '" + text + "': expected none, checker, black, white, grey or a colour #RRGGBB";
    return false;
}

Image CompositeOver(const Image& src, const Background& bg) {
    Image out = src;
    // Squares of about 1/18 of the height, at least 4 pixels.
    const int square = std::max(4, src.height / 18);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            uint8_t* p = &out.rgba[(size_t(y) * src.width + x) * 4];
            uint8_t under[3] = {bg.r, bg.g, bg.b};
            if (bg.kind == Background::Kind::Checker) {
                const uint8_t v = ((x / square + y / square) & 1) ? 0x99 : 0x66;
                under[0] = under[1] = under[2] = v;
            }
            // Each channel adds the background weighted by 1 - alpha, rounded with +127. For
            // example, alpha 128 over white adds (255*127+127)/255 = 127, and min keeps the sum
            // within 255.
            const unsigned inv = 255u - p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(std::min(255u, p[c] + (under[c] * inv + 127) / 255));
            p[3] = 255;
        }
    return out;
}

} // namespace ffglhost
