/*
 * Creates, fills, reads back and frees the GL textures and framebuffer the host owns, with the
 * host context current. Each routine saves the current texture or framebuffer binding, binds its
 * own object, and rebinds the saved one before returning. Images are kept top row first while GL
 * rows run bottom-up, so every transfer flips rows: CreateTexture copies them in reverse order,
 * while Update and ReadPixels use FlipRows. On failure, the partly built object is released and
 * its fields go back to their defaults.
 */
#include "HostTextures.h"

#include <cstring>

namespace ffglhost {

namespace {

// Uploads the image rows bottom-up into the lower-left corner of a texture of
// the allocated size whose remaining area holds opaque magenta.
template <typename T>
bool CreateTexture(InputTexture& t, int width, int height, const std::vector<T>& rgba, GLenum format,
                   GLenum type, T one, uint32_t allocatedWidth, uint32_t allocatedHeight,
                   std::string& error) {
    // The data must hold exactly four values per pixel; a 2x3 image needs 24.
    if (width <= 0 || height <= 0 || rgba.size() != size_t(width) * size_t(height) * 4) {
        error = "input image has no pixels";
        return false;
    }
    const uint32_t hw = allocatedWidth ? allocatedWidth : uint32_t(width);
    const uint32_t hh = allocatedHeight ? allocatedHeight : uint32_t(height);
    if (hw < uint32_t(width) || hh < uint32_t(height)) {
        error = "allocated texture size is smaller than the image";
        return false;
    }
    // Fills the whole allocated area with (one, 0, one, one), which is 255,0,255,255 for bytes and
    // 1,0,1,1 for floats. The image then overwrites only its part.
    std::vector<T> padded(size_t(hw) * hh * 4);
    for (size_t i = 0; i < padded.size(); i += 4) {
        padded[i] = one;
        padded[i + 1] = T(0);
        padded[i + 2] = one;
        padded[i + 3] = one;
    }
    // Texture row y takes image row height-1-y; with height 3, row 0 gets image row 2. Rows are hw
    // wide, so each image row starts at column 0, and the area to the right of it and rows
    // height..hh-1 keep the padding.
    for (int y = 0; y < height; ++y) {
        const T* src = &rgba[size_t(height - 1 - y) * size_t(width) * 4];
        std::memcpy(&padded[size_t(y) * hw * 4], src, size_t(width) * 4 * sizeof(T));
    }
    // Release first, so a reused InputTexture does not lose its old handle and all fields start
    // from their defaults.
    t.Release();
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &t.handle);
    glBindTexture(GL_TEXTURE_2D, t.handle);
    // The padded rows are tightly packed, with no per-row alignment gap.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The source is always GL_RGBA of the given type; GL converts it to the requested internal
    // format.
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(hw), GLsizei(hh), 0, GL_RGBA, type, padded.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    if (glGetError() != GL_NO_ERROR) {
        t.Release();
        error = "cannot create the input texture";
        return false;
    }
    // The size and format fields are only set after a successful upload, so a failed Create leaves
    // them at their defaults.
    t.width = uint32_t(width);
    t.height = uint32_t(height);
    t.hardwareWidth = hw;
    t.hardwareHeight = hh;
    t.internalFormat = format;
    return true;
}

// Swaps row y with row height-1-y for each y below height/2. With height 5, it swaps 0↔4 and 1↔3,
// and row 2 stays put.
template <typename T> void FlipRows(std::vector<T>& rgba, uint32_t width, uint32_t height) {
    const size_t row = size_t(width) * 4;
    for (uint32_t y = 0; y < height / 2; ++y)
        std::swap_ranges(rgba.begin() + long(y * row), rgba.begin() + long((y + 1) * row),
                         rgba.begin() + long((height - 1 - y) * row));
}

template <typename T>
std::vector<T> ReadPixels(GLuint fbo, uint32_t x, uint32_t y, uint32_t width, uint32_t height, GLenum type) {
    // The rectangle uses GL coordinates with the origin at the lower left, and rows arrive bottom
    // row first. FlipRows turns them top row first.
    std::vector<T> rgba(size_t(width) * height * 4);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(GLint(x), GLint(y), GLsizei(width), GLsizei(height), GL_RGBA, type, rgba.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    FlipRows(rgba, width, height);
    return rgba;
}

} // namespace

bool InputTexture::Update(const Image& image, std::string& error) {
    // Only RGBA8 textures whose used size equals the image can be updated, because the sub-image
    // write assumes that layout.
    if (handle == 0 || internalFormat != GL_RGBA8 || image.width != int(width) || image.height != int(height) ||
        image.rgba.size() != size_t(width) * height * 4) {
        error = "input picture does not match its texture";
        return false;
    }
    // A copy is flipped, so the caller's image keeps its top-first order.
    std::vector<uint8_t> rows = image.rgba;
    FlipRows(rows, width, height);
    GLint previous = 0, alignment = 4;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    glBindTexture(GL_TEXTURE_2D, handle);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Writes at offset 0,0, which is the lower-left used area; the padded area keeps its magenta.
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // The saved unpack alignment is put back, so later uploads by others see the previous value.
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
    if (glGetError() != GL_NO_ERROR) {
        error = "cannot update the input texture";
        return false;
    }
    return true;
}

bool InputTexture::Create(const Image& image, uint32_t allocatedWidth, uint32_t allocatedHeight,
                          std::string& error) {
    // 255 is the padding value for an opaque magenta byte texture.
    return CreateTexture<uint8_t>(*this, image.width, image.height, image.rgba, GL_RGBA8, GL_UNSIGNED_BYTE,
                                  255, allocatedWidth, allocatedHeight, error);
}

bool InputTexture::CreateFloat(const ImageF& image, GLenum format, uint32_t allocatedWidth,
                               uint32_t allocatedHeight, std::string& error) {
    return CreateTexture<float>(*this, image.width, image.height, image.rgba, format, GL_FLOAT, 1.0f,
                                allocatedWidth, allocatedHeight, error);
}

void InputTexture::Release() {
    // Resetting to a default object makes handle 0 mean empty, so a second Release makes no GL
    // call.
    if (handle) glDeleteTextures(1, &handle);
    *this = InputTexture();
}

bool HostFramebuffer::Create(uint32_t w, uint32_t h, GLenum format, std::string& error) {
    Release();
    if (w == 0 || h == 0) {
        error = "host framebuffer size is zero";
        return false;
    }
    GLint previousTexture = 0, previousDraw = 0, previousRead = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A null data pointer allocates storage without contents; GL_FLOAT only describes that absent
    // source.
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(format), GLsizei(w), GLsizei(h), 0, GL_RGBA, GL_FLOAT, nullptr);
    // Nearest filtering, with no mipmaps, so the texture is complete as a render target and reads
    // back without blending.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Status is read while the new framebuffer is still bound, before the previous bindings
    // return.
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    // Binding GL_FRAMEBUFFER set both the draw and read targets, so each one is restored
    // separately.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Release();
        error = "host framebuffer incomplete";
        return false;
    }
    width = w;
    height = h;
    internalFormat = format;
    return true;
}

void HostFramebuffer::Release() {
    if (fbo) glDeleteFramebuffers(1, &fbo);
    if (texture) glDeleteTextures(1, &texture);
    *this = HostFramebuffer();
}

Image HostFramebuffer::Read8(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
    Image image;
    // The size comes from the arguments; GL converts the texture's format to the requested byte or
    // float type during the read.
    image.width = int(w);
    image.height = int(h);
    image.rgba = ReadPixels<uint8_t>(fbo, x, y, w, h, GL_UNSIGNED_BYTE);
    return image;
}

ImageF HostFramebuffer::ReadFloat(uint32_t x, uint32_t y, uint32_t w, uint32_t h) const {
    ImageF image;
    image.width = int(w);
    image.height = int(h);
    image.rgba = ReadPixels<float>(fbo, x, y, w, h, GL_FLOAT);
    return image;
}

} // namespace ffglhost
