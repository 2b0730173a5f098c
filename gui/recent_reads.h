// Text read from crops seen a moment ago. The message box and the name plates show the same pixels
// for seconds at a time, and the tracker reads them every half second or second; reading an
// identical crop again gives the same text, so the text is taken from here instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "error.h"
#include "image.h"
#include "paddle.h"

class RecentReads {
 public:
  explicit RecentReads(std::size_t capacity) : capacity_(capacity) {}

  // The text remembered for a crop equal to `crop` pixel for pixel, when there is one.
  const std::string* find(const RgbBitmap& crop) const;
  // Remembers a read; the oldest read is forgotten when the store is full.
  void remember(const RgbBitmap& crop, std::string text);
  std::size_t size() const { return reads_.size(); }

 private:
  struct Read {
    std::uint64_t hash;
    RgbBitmap crop;
    std::string text;
  };
  std::size_t capacity_;
  std::deque<Read> reads_;
};

// A recogniser that asks `inner` only about crops `reads` does not hold. Errors are passed on and not
// remembered.
class RememberingRecognizer final : public TextRecognizer {
 public:
  RememberingRecognizer(const TextRecognizer& inner, RecentReads& reads) : inner_(inner), reads_(reads) {}

  Result<std::string> recognize(const RgbBitmap& crop) const override;
  std::string name() const override { return inner_.name(); }

 private:
  const TextRecognizer& inner_;
  RecentReads& reads_;
};
