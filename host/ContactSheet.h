// A contact sheet: a grid of evenly spaced frames of a render, each scaled
// down (area average) and labelled with its host time, saved as one PNG.
#pragma once

#include "Background.h"
#include "ImageIO.h"

#include <string>
#include <vector>

namespace ffglhost {

struct ContactSheetLayout {
    int cells = 12;      // frames on the sheet (fewer when the render has fewer)
    int columns = 4;
    int cellWidth = 320; // thumbnail width in pixels (at most the frame width)
};

// `count` frame indices spread evenly over 0 .. total-1, first and last
// included (all frames when total <= count).
std::vector<int> SpreadFrames(int total, int count);

// Area-average downscale of an RGBA8 image.
Image ScaleDown(const Image& image, int width, int height);

class ContactSheet {
  public:
    ContactSheet(const ContactSheetLayout& layout, int totalFrames, int frameWidth, int frameHeight,
                 const Background& background);
    bool Wants(int frame) const;
    // Adds a frame the sheet wants (premultiplied), labelled with `seconds`.
    void Add(int frame, double seconds, const Image& premultiplied);
    // The sheet as an opaque image (cells never added stay dark).
    Image Compose() const;
    bool Save(const std::string& path, std::string& error) const;

  private:
    ContactSheetLayout layout_;
    std::vector<int> frames_;
    std::vector<Image> thumbs_;
    int thumbW_ = 0, thumbH_ = 0;
    Background background_;
};

} // namespace ffglhost
