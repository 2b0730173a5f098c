// Text read from crops seen a moment ago. The message box and the name plates show the same text
// for seconds at a time, and the tracker reads them every half second or second; a crop that shows
// what a remembered one showed gives the same text, so the text is taken from here instead.
//
// Captured video never repeats a crop pixel for pixel: codec noise, a slow drift of brightness and
// a shift by a pixel change every frame. Crops are therefore compared as sketches (a gray copy with
// the range of values around each pixel) that forgive those changes but not a changed stroke of a
// character. A crop read enlarged is compared at its own size, before it is enlarged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include <optional>

#include "error.h"
#include "image.h"
#include "paddle.h"
#include "region.h"

namespace recent_reads {

// A crop as reads are compared: its size, how it is read (`way`: the scale of a text read, or a
// number read's own code), its gray copy, the darkest and brightest values within one pixel of each
// pixel of that copy, and its mean level.
struct Sketch {
  std::uint32_t crop_width = 0;
  std::uint32_t crop_height = 0;
  std::uint32_t way = 1;
  GrayBitmap gray;
  GrayBitmap low;
  GrayBitmap high;
  int mean = 0;
};

Sketch sketch(const RgbBitmap& crop, std::uint32_t way = 1);

// Pixels of the two sketches that differ by more than noise, at the shift of up to one pixel that
// fits best, with the difference of the mean levels taken out. Sketches of crops of different sizes
// or read in different ways differ everywhere.
std::size_t changed_pixels(const Sketch& a, const Sketch& b);

// Whether the crops show the same thing.
bool nearly_same(const Sketch& a, const Sketch& b);

}  // namespace recent_reads

class RecentReads {
 public:
  explicit RecentReads(std::size_t capacity) : capacity_(capacity) {}

  // The text remembered for a crop nearly the same as the one sketched, when there is one; that
  // read counts as used last.
  const std::string* find(const recent_reads::Sketch& crop);
  // Remembers a read; the read used longest ago is forgotten when the store is full.
  void remember(recent_reads::Sketch crop, std::string text);
  std::size_t size() const { return reads_.size(); }

 private:
  struct Read {
    recent_reads::Sketch crop;
    std::string text;
  };
  std::size_t capacity_;
  std::deque<Read> reads_;  // used longest ago first
};

// A recogniser that asks `inner` only about crops `reads` does not hold. Errors are passed on and not
// remembered.
class RememberingRecognizer final : public TextRecognizer {
 public:
  RememberingRecognizer(const TextRecognizer& inner, RecentReads& reads) : inner_(inner), reads_(reads) {}

  Result<std::string> recognize(const RgbBitmap& crop) const override;
  Result<std::string> recognize_scaled(const RgbBitmap& crop, std::uint32_t scale) const override;
  std::string name() const override { return inner_.name(); }

 private:
  template <typename Read>
  Result<std::string> read(const RgbBitmap& crop, std::uint32_t scale, Read read_anew) const;

  const TextRecognizer& inner_;
  RecentReads& reads_;
};

// A digit reader that asks the digit reader only about crops `reads` does not hold. A crop without
// a number is remembered too.
class RememberingNumberReader final : public region::NumberReader {
 public:
  explicit RememberingNumberReader(RecentReads& reads) : reads_(reads) {}

  std::optional<std::uint32_t> number_before(const RgbBitmap& crop, char separator) const override;
  std::optional<std::uint32_t> leading_number(const RgbBitmap& crop) const override;

 private:
  template <typename Read>
  std::optional<std::uint32_t> read(const RgbBitmap& crop, std::uint32_t way, Read read_anew) const;

  RecentReads& reads_;
};
