/*
 * Builds seeded pseudo-random premultiplied RGBA8 images and reports the first byte at which two
 * images differ.
 */
#include "TestImages.h"

namespace testimages {

ffglhost::Image RandomPremultiplied(int width, int height, uint32_t seed, bool opaque) {
    ffglhost::Image image;
    image.width = width;
    image.height = height;
    image.rgba.resize(size_t(width) * size_t(height) * 4);
    // The state is advanced by xorshift. The +1 makes seed 0 start from state 1, and equal seeds
    // give equal images.
    uint32_t state = seed * 2654435761u + 1u;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        const uint32_t a = opaque ? 255u : next() % 256u;
        image.rgba[i + 3] = uint8_t(a);
        for (int c = 0; c < 3; ++c)
            image.rgba[i + size_t(c)] = uint8_t(next() % (a + 1));
    }
    return image;
}

std::string FirstDifference(const ffglhost::Image& e, const ffglhost::Image& a) {
    if (e.width != a.width || e.height != a.height || e.rgba.size() != a.rgba.size())
        return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " vs expected " +
               std::to_string(e.width) + "x" + std::to_string(e.height);
    for (size_t i = 0; i < e.rgba.size(); ++i) {
        if (e.rgba[i] != a.rgba[i]) {
            // With width 4, byte 21 is pixel 5, which is reported as (1, 1) channel 1.
            const size_t p = i / 4;
            return "pixel (" + std::to_string(p % size_t(e.width)) + ", " +
                   std::to_string(p / size_t(e.width)) + ") channel " + std::to_string(i % 4) + ": " +
                   std::to_string(a.rgba[i]) + " vs expected " + std::to_string(e.rgba[i]);
        }
    }
    return std::string();
}

} // namespace testimages
