// RGBA images on the CPU and PNG files. Rows are stored top row first (file
// order); the host flips them when it uploads to or reads from GL.
//
// Alpha conventions: PNG files are straight alpha; the plugin exchanges
// premultiplied colour. LoadPng/SavePng do no conversion: call Premultiply
// after loading and Unpremultiply before saving.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ffglhost {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba; // width * height * 4, top row first
};

struct ImageF {
    int width = 0;
    int height = 0;
    std::vector<float> rgba; // width * height * 4, top row first
};

// The largest picture ffgl-render reads or renders: each side at most
// 16384 pixels, as GL textures allow, and at most 8192 x 8192 pixels in all
// (256 MiB in RGBA8), so a file that merely declares a huge size cannot make
// the host allocate gigabytes. The same limit holds for --size, input images
// and video streams.
constexpr long long kMaxImageSide = 16384;
constexpr long long kMaxImagePixels = 8192LL * 8192LL;
bool ImageSizeAllowed(long long width, long long height);
// "each side 1..16384 pixels, at most 67108864 pixels (8192x8192) in all"
std::string ImageSizeLimitText();

// Reads any PNG (grey, palette, 16-bit, with or without alpha) as RGBA8.
// The size is checked against the limit above from the header, before any
// pixel memory is allocated.
bool LoadPng(const std::string& path, Image& image, std::string& error);
bool SavePng(const std::string& path, const Image& image, std::string& error);

// c' = round(c * a / 255).
void Premultiply(Image& image);
// c' = round(c * 255 / a), clamped to 255; colour 0 where a = 0.
void Unpremultiply(Image& image);

} // namespace ffglhost
