/*
 * Builds a contact sheet from a rendered sequence. The constructor picks evenly spread frame
 * indices and a thumbnail size, and Wants says whether a frame is one of them. Add scales,
 * composites and labels a wanted frame into its slot. Compose lays the slots out in a grid, which
 * Save writes as a PNG, and slots never filled show the sheet's grey.
 */
#include "ContactSheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ffglhost {

std::vector<int> SpreadFrames(int total, int count) {
    std::vector<int> frames;
    if (total <= 0 || count <= 0) return frames;
    if (total <= count) {
        for (int i = 0; i < total; ++i)
            frames.push_back(i);
        return frames;
    }
    for (int i = 0; i < count; ++i) {
        // For example, total 10 and count 4 give i*9/3 rounded: frames 0, 3, 6 and 9. A count of 1
        // gives only frame 0.
        const int f = count == 1 ? 0 : int(std::lround(double(i) * (total - 1) / (count - 1)));
        // The list stays sorted without repeats, which the binary searches in Wants and Add rely
        // on.
        if (frames.empty() || frames.back() != f) frames.push_back(f);
    }
    return frames;
}

Image ScaleDown(const Image& src, int width, int height) {
    Image out;
    out.width = width;
    out.height = height;
    out.rgba.assign(size_t(width) * height * 4, 0);
    // Box filter: each output pixel averages the source pixels its footprint covers, weighted by
    // the overlapped area. For example, 1920 to 480 gives sx 4, so pixel x covers source pixels 4x
    // to 4x+3.
    const double sx = double(src.width) / width, sy = double(src.height) / height;
    for (int y = 0; y < height; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (int x = 0; x < width; ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            double sum[4] = {0, 0, 0, 0}, total = 0;
            for (int j = int(y0); j < std::min(src.height, int(std::ceil(y1))); ++j) {
                // wy is the vertical overlap of source row j with [y0, y1), so rows at the
                // footprint's edges count in part.
                const double wy = std::min(y1, j + 1.0) - std::max(y0, double(j));
                for (int i = int(x0); i < std::min(src.width, int(std::ceil(x1))); ++i) {
                    const double w = wy * (std::min(x1, i + 1.0) - std::max(x0, double(i)));
                    if (w <= 0) continue;
                    const uint8_t* p = &src.rgba[(size_t(j) * src.width + i) * 4];
                    for (int c = 0; c < 4; ++c)
                        sum[c] += p[c] * w;
                    total += w;
                }
            }
            uint8_t* q = &out.rgba[(size_t(y) * width + x) * 4];
            for (int c = 0; c < 4; ++c)
                q[c] = total > 0 ? uint8_t(std::lround(sum[c] / total)) : 0;
        }
    }
    return out;
}

namespace {

// 3x5 pixel glyphs for time labels, one row per 3 bits (top row first).
const char* Glyph(char c) {
    switch (c) {
    case '0': return "111101101101111";
    case '1': return "010110010010111";
    case '2': return "111001111100111";
    case '3': return "111001111001111";
    case '4': return "101101111001001";
    case '5': return "111100111001111";
    case '6': return "111100111101111";
    case '7': return "111001010010010";
    case '8': return "111101111101111";
    case '9': return "111101111001111";
    case '.': return "000000000000010";
    case 's': return "011100010001110";
    case '-': return "000000111000000";
    // Characters without a glyph, such as letters other than s, draw as blank cells.
    default: return "000000000000000";
    }
}

void DrawLabel(Image& im, int x, int y, const std::string& text, int scale) {
    // The box is 4*scale per character (3 wide plus a gap) plus a margin of scale, and 7*scale
    // tall (5 rows plus a margin above and below). The pixels under it are darkened to a quarter
    // so that the light glyphs read on any picture.
    const int w = int(text.size()) * 4 * scale + scale, h = 7 * scale;
    for (int j = y; j < std::min(im.height, y + h); ++j)
        for (int i = x; i < std::min(im.width, x + w); ++i) {
            uint8_t* p = &im.rgba[(size_t(j) * im.width + i) * 4];
            for (int c = 0; c < 3; ++c)
                p[c] = uint8_t(p[c] / 4);
        }
    for (size_t k = 0; k < text.size(); ++k) {
        const char* g = Glyph(text[k]);
        for (int gy = 0; gy < 5; ++gy)
            for (int gx = 0; gx < 3; ++gx) {
                if (g[gy * 3 + gx] != '1') continue;
                for (int dy = 0; dy < scale; ++dy)
                    for (int dx = 0; dx < scale; ++dx) {
                        const int px = x + scale + (int(k) * 4 + gx) * scale + dx, py = y + scale + gy * scale + dy;
                        // Glyph pixels past the right or bottom edge are skipped, matching the box
                        // loop's bounds.
                        if (px >= im.width || py >= im.height) continue;
                        uint8_t* p = &im.rgba[(size_t(py) * im.width + px) * 4];
                        p[0] = p[1] = p[2] = 235;
                    }
            }
    }
}

} // namespace

ContactSheet::ContactSheet(const ContactSheetLayout& layout, int totalFrames, int frameWidth, int frameHeight,
                           const Background& background)
    : layout_(layout), background_(background) {
    // At least one column, so Compose never divides by zero.
    layout_.columns = std::max(1, layout_.columns);
    frames_ = SpreadFrames(totalFrames, std::max(1, layout_.cells));
    thumbs_.resize(frames_.size());
    // The width is clamped to 8 up to the frame width (at least 8), and the height keeps the
    // frame's aspect. For example, cellWidth 320 for a 1920x1080 frame gives 320x180.
    thumbW_ = std::clamp(layout_.cellWidth, 8, std::max(8, frameWidth));
    thumbH_ = std::max(1, int(std::lround(double(thumbW_) * frameHeight / std::max(1, frameWidth))));
    // A sheet is opaque, so None becomes solid black.
    if (background_.kind == Background::Kind::None) background_.kind = Background::Kind::Solid; // black
}

bool ContactSheet::Wants(int frame) const {
    return std::binary_search(frames_.begin(), frames_.end(), frame);
}

void ContactSheet::Add(int frame, double seconds, const Image& premultiplied) {
    const auto it = std::lower_bound(frames_.begin(), frames_.end(), frame);
    // Frames that were not chosen are ignored, and a second Add of the same frame replaces its
    // thumbnail.
    if (it == frames_.end() || *it != frame) return;
    // Scale the premultiplied picture, then composite: no dark fringes.
    Image thumb = CompositeOver(ScaleDown(premultiplied, thumbW_, thumbH_), background_);
    char label[32];
    std::snprintf(label, sizeof label, "%.2fs", seconds);
    // Labels read like "2.50s", and the glyphs double in size once thumbnails are 200 pixels wide.
    DrawLabel(thumb, 2, 2, label, thumbW_ >= 200 ? 2 : 1);
    thumbs_[size_t(it - frames_.begin())] = std::move(thumb);
}

Image ContactSheet::Compose() const {
    const int gap = 2;
    const int count = std::max<int>(1, int(frames_.size()));
    const int cols = std::min(layout_.columns, count);
    const int rows = (count + cols - 1) / cols;
    Image sheet;
    // A 2-pixel gap surrounds every cell. For example, 4 columns of 320 give 4*320+5*2 = 1290
    // pixels.
    sheet.width = cols * thumbW_ + (cols + 1) * gap;
    sheet.height = rows * thumbH_ + (rows + 1) * gap;
    sheet.rgba.assign(size_t(sheet.width) * sheet.height * 4, 0);
    for (size_t i = 3; i < sheet.rgba.size(); i += 4) {
        sheet.rgba[i - 3] = sheet.rgba[i - 2] = sheet.rgba[i - 1] = 24;
        sheet.rgba[i] = 255;
    }
    for (size_t k = 0; k < thumbs_.size(); ++k) {
        const Image& t = thumbs_[k];
        if (t.rgba.empty()) continue;
        // Cells fill row by row: slot k goes to column k % cols and row k / cols.
        const int ox = gap + int(k % size_t(cols)) * (thumbW_ + gap);
        const int oy = gap + int(k / size_t(cols)) * (thumbH_ + gap);
        // Whole rows are copied, so each thumbnail must be thumbW_ by thumbH_, which Add's
        // ScaleDown gives.
        for (int y = 0; y < t.height; ++y)
            std::copy_n(&t.rgba[size_t(y) * t.width * 4], size_t(t.width) * 4,
                        &sheet.rgba[(size_t(oy + y) * sheet.width + ox) * 4]);
    }
    return sheet;
}

bool ContactSheet::Save(const std::string& path, std::string& error) const {
    return SavePng(path, Compose(), error);
}

} // namespace ffglhost
