/*
 * Loads and saves RGBA8 PNG files through libpng's simplified png_image interface, and converts
 * between straight and premultiplied alpha in place. The declared size is checked against the
 * global limit before the pixel buffer is sized. File closes its stdio stream when it leaves
 * scope, which covers every return path of LoadPng.
 */
#include "ImageIO.h"

#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace ffglhost {

namespace {
struct File {
    std::FILE* f = nullptr;
    ~File() {
        if (f) std::fclose(f);
    }
};
} // namespace

bool ImageSizeAllowed(long long width, long long height) {
    // Both sides are checked first, so width*height is at most 16384² and cannot overflow a long
    // long. 16384x4096 = 67108864 passes; 16384x4097 fails.
    return width >= 1 && height >= 1 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

std::string ImageSizeLimitText() {
    return "each side 1.." + std::to_string(kMaxImageSide) + " pixels, at most " + std::to_string(kMaxImagePixels) +
           " pixels (8192x8192) in all";
}

bool LoadPng(const std::string& path, Image& image, std::string& error) {
    File file;
    file.f = std::fopen(path.c_str(), "rb");
    if (!file.f) {
        error = "cannot open image " + path + ": " + std::strerror(errno);
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_stdio(&png, file.f)) {
        error = "not a readable PNG: " + path + " (" + png.message + ")";
        return false;
    }
    // Setting the format after the header is read makes finish_read convert grey, palette or
    // 16-bit data to 8-bit RGBA. PNG_IMAGE_SIZE depends on that format, so it must come first.
    png.format = PNG_FORMAT_RGBA;
    if (!ImageSizeAllowed(png.width, png.height)) {
        // finish_read is never reached here, so png_image_free releases what begin_read allocated.
        png_image_free(&png);
        error = "image " + path + " declares " + std::to_string(png.width) + "x" + std::to_string(png.height) +
                " pixels, beyond the size limit (" + ImageSizeLimitText() + ", as for --size)";
        return false;
    }
    Image out;
    out.width = int(png.width);
    out.height = int(png.height);
    out.rgba.resize(PNG_IMAGE_SIZE(png));
    // A row stride of 0 means tightly packed rows, top row first, matching Image.
    if (!png_image_finish_read(&png, nullptr, out.rgba.data(), 0, nullptr)) {
        error = "not a readable PNG: " + path + " (" + png.message + ")";
        png_image_free(&png);
        return false;
    }
    // The output is moved in only on success, so on failure the caller's image is left as it was.
    image = std::move(out);
    return true;
}

bool SavePng(const std::string& path, const Image& image, std::string& error) {
    if (image.width <= 0 || image.height <= 0 ||
        image.rgba.size() != size_t(image.width) * size_t(image.height) * 4) {
        error = "image to save has no pixels: " + path;
        return false;
    }
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = png_uint_32(image.width);
    png.height = png_uint_32(image.height);
    png.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&png, path.c_str(), 0, image.rgba.data(), 0, nullptr)) {
        error = "cannot write " + path + " (" + png.message + ")";
        return false;
    }
    return true;
}

// The +127 rounds to nearest: c=200, a=128 gives (25600+127)/255 = 100.
void Premultiply(Image& image) {
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        const unsigned a = image.rgba[i + 3];
        for (int c = 0; c < 3; ++c)
            image.rgba[i + c] = uint8_t((image.rgba[i + c] * a + 127) / 255);
    }
}

void Unpremultiply(Image& image) {
    for (size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        const unsigned a = image.rgba[i + 3];
        for (int c = 0; c < 3; ++c) {
            const unsigned v = image.rgba[i + c];
            // The +a/2 rounds: v=100, a=128 gives (25500+64)/128 = 199. Colour above alpha is
            // clamped: v=200, a=100 gives 510, stored as 255.
            image.rgba[i + c] = a == 0 ? 0 : uint8_t(std::min(255u, (v * 255 + a / 2) / a));
        }
    }
}

} // namespace ffglhost
