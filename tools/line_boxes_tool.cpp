// Prints the text-line boxes that the recogniser finds in PNG crops, one crop per output line:
//   line_boxes_tool CROP.png...  ->  "CROP.png<TAB>x0 y0 x1 y1<TAB>x0 y0 x1 y1..."
// tools/ocr/linecut_check.py compares them with the line cutter used for training.
#include <cstdio>
#include <span>
#include <string>

#include "file_io.h"
#include "image.h"
#include "paddle.h"

int main(int argc, char** argv) {
  int failures = 0;
  for (const char* path : std::span(argv + 1, static_cast<std::size_t>(argc > 1 ? argc - 1 : 0))) {
    auto bytes = file_io::read_file(path);
    auto rgb = bytes ? image::decode_png_rgb(std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()))
                     : Result<RgbBitmap>(std::move(bytes).error());
    if (!rgb) {
      std::fprintf(stderr, "%s: %s\n", path, rgb.error().whole_chain().c_str());
      ++failures;
      continue;
    }
    std::string line = path;
    for (const paddle::LineBox& box : paddle::line_boxes(image::to_gray(*rgb)))
      line += "\t" + std::to_string(box.x0) + " " + std::to_string(box.y0) + " " + std::to_string(box.x1) + " " +
              std::to_string(box.y1);
    std::printf("%s\n", line.c_str());
  }
  return failures == 0 ? 0 : 1;
}
