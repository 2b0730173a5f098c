// A GL texture with one owner, filled from RGB or RGBA pictures or from a coverage mask.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <span>

#include "image.h"

class Texture {
 public:
  enum class Filter { Plain, Mipmapped };
  // A texture of that size, its content given (RGBA when `rgba`, else RGB).
  Texture(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> pixels, bool rgba, Filter filter);
  // A white texture of one 8-bit channel read as alpha (a font atlas): a quarter of its RGBA size.
  static Texture coverage(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> alpha);
  ~Texture();
  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;

  // Replaces the content in place; a picture of another size reallocates.
  void replace(const RgbBitmap& picture);
  ImTextureID id() const;
  std::uint32_t width() const { return width_; }
  std::uint32_t height() const { return height_; }

 private:
  Texture() = default;
  unsigned int name_ = 0;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  Filter filter_ = Filter::Plain;
};
