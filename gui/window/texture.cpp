/*
 * Creates, refills and frees the GL textures that ImGui draws, with one Texture owning one GL
 * name. A name of 0 means nothing is owned: a move leaves it in the source and the destructor
 * skips it. Pictures enter through the public constructor and are updated by replace, while
 * coverage builds a one-channel texture by its own path. All of this needs the GL context to be
 * current on the calling thread, the destructor included.
 */
#include "texture.h"

// Must stand before the GL headers, since glext.h declares functions such as glGenerateMipmap only
// when it is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>
#include <utility>

namespace {

GLint as_gl_int(std::uint32_t value) { return static_cast<GLint>(value); }

}  // namespace

// GL receives just the pointer, so pixels must hold width * height * 3 bytes, or * 4 with rgba: 30
// or 40 bytes for a 5 by 2 picture.
Texture::Texture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels, bool rgba, Filter filter)
    : width_(width), height_(height), filter_(filter) {
  glGenTextures(1, &name_);
  glBindTexture(GL_TEXTURE_2D, name_);
  // The mipmapped filter needs the levels generated after the upload. Plain must be set too,
  // because GL's default minifying filter expects mipmaps and the texture would be incomplete
  // without them.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter == Filter::Mipmapped ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // RGB rows of a width whose byte count is no multiple of 4 would shear with the default alignment.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const GLenum format = rgba ? GL_RGBA : GL_RGB;
  glTexImage2D(GL_TEXTURE_2D, 0, rgba ? GL_RGBA8 : GL_RGB8, as_gl_int(width), as_gl_int(height), 0, format,
               GL_UNSIGNED_BYTE, pixels.data());
  if (filter == Filter::Mipmapped) glGenerateMipmap(GL_TEXTURE_2D);
}

Texture Texture::coverage(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> alpha) {
  // The private constructor leaves filter_ at Plain, which matches the single level uploaded here.
  Texture texture;
  texture.width_ = width;
  texture.height_ = height;
  glGenTextures(1, &texture.name_);
  glBindTexture(GL_TEXTURE_2D, texture.name_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  // Sampled as (1, 1, 1, coverage), as the RGBA atlas would be.
  const GLint swizzle[] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
  glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
  // A row 10 pixels wide is 10 bytes here; the default alignment of 4 would step 12 bytes per row.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, as_gl_int(width), as_gl_int(height), 0, GL_RED, GL_UNSIGNED_BYTE, alpha.data());
  return texture;
}

Texture::~Texture() {
  if (name_ != 0) glDeleteTextures(1, &name_);
}

Texture::Texture(Texture&& other) noexcept
    : name_(std::exchange(other.name_, 0)), width_(other.width_), height_(other.height_), filter_(other.filter_) {}

Texture& Texture::operator=(Texture&& other) noexcept {
  // Without this test a self-move would delete the texture and then keep its dead name.
  if (this != &other) {
    if (name_ != 0) glDeleteTextures(1, &name_);
    name_ = std::exchange(other.name_, 0);
    width_ = other.width_;
    height_ = other.height_;
    filter_ = other.filter_;
  }
  return *this;
}

void Texture::replace(const RgbBitmap& picture) {
  // A new size moves a fresh texture in and deletes the old name, so id() must be read again after
  // replace. At an unchanged size the name stays.
  if (picture.width != width_ || picture.height != height_) {
    *this = Texture(picture.width, picture.height, picture.pixels, false, filter_);
    return;
  }
  glBindTexture(GL_TEXTURE_2D, name_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, as_gl_int(width_), as_gl_int(height_), GL_RGB, GL_UNSIGNED_BYTE,
                  picture.pixels.data());
  // Without new mipmaps the shrunk picture would keep showing the first frame.
  if (filter_ == Filter::Mipmapped) glGenerateMipmap(GL_TEXTURE_2D);
}

ImTextureID Texture::id() const { return reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(name_)); }
