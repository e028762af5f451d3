// GL objects the host owns: input textures handed to the plugin and the host
// framebuffer the plugin draws into. Create/Release need the host context
// current; destructors make no GL calls.
#pragma once

#include "ImageIO.h"

#include <GL/glew.h>

#include <cstdint>
#include <string>

namespace ffglhost {

// An input texture: GL_TEXTURE_2D, bottom-left origin, linear filtering,
// clamp to edge. The used size (Width x Height) may be smaller than the
// allocated (hardware) size, as many hosts pad to their own sizes; the unused
// area is filled with opaque magenta so a plugin that samples past maxUV
// shows it.
struct InputTexture {
    GLuint handle = 0;
    uint32_t width = 0, height = 0;                 // used size
    uint32_t hardwareWidth = 0, hardwareHeight = 0; // allocated size
    GLenum internalFormat = 0;

    // `premultiplied` is an RGBA8 image (top row first). allocated sizes of
    // 0 mean "same as the image"; smaller than the image is an error.
    bool Create(const Image& premultiplied, uint32_t allocatedWidth, uint32_t allocatedHeight,
                std::string& error);
    // Float variant (internalFormat GL_RGBA16F or GL_RGBA32F).
    bool CreateFloat(const ImageF& premultiplied, GLenum format, uint32_t allocatedWidth,
                     uint32_t allocatedHeight, std::string& error);
    // Replaces the used area with a new picture of the same size (RGBA8
    // textures), as a host does with each new video frame.
    bool Update(const Image& premultiplied, std::string& error);
    void Release();
};

// The host's framebuffer: one colour texture of the given size and format
// (GL_RGBA8, GL_RGBA16F or GL_RGBA32F).
struct HostFramebuffer {
    GLuint fbo = 0;
    GLuint texture = 0;
    uint32_t width = 0, height = 0;
    GLenum internalFormat = 0;

    bool Create(uint32_t width, uint32_t height, GLenum format, std::string& error);
    void Release();
    // Reads a rectangle back, top row first (the GL rows are flipped).
    Image Read8(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
    ImageF ReadFloat(uint32_t x, uint32_t y, uint32_t width, uint32_t height) const;
};

} // namespace ffglhost
