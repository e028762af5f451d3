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

// Reads any PNG (grey, palette, 16-bit, with or without alpha) as RGBA8.
bool LoadPng(const std::string& path, Image& image, std::string& error);
bool SavePng(const std::string& path, const Image& image, std::string& error);

// c' = round(c * a / 255).
void Premultiply(Image& image);
// c' = round(c * 255 / a), clamped to 255; colour 0 where a = 0.
void Unpremultiply(Image& image);

} // namespace ffglhost
