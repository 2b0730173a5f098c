#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "embedded.h"
#include "image.h"
#include "ort_session.h"
#include "paddle.h"

namespace {

// A light line of text on a dark plate, as the recogniser cuts it out.
RgbBitmap line_with_marks() {
  RgbBitmap line(200, 44);
  for (std::uint32_t y = 0; y < line.height; ++y) {
    for (std::uint32_t x = 0; x < line.width; ++x) {
      const bool ink = y > 8 && y < 36 && (x / 6) % 3 == 0;
      auto* p = line.at(x, y);
      p[0] = p[1] = p[2] = ink ? 245 : 30;
    }
  }
  return line;
}

// The decoder takes the scores as probabilities when a step sums to about 1, and the built-in
// dictionary must account for every class but the blank and the space.
TEST(OcrModel, GivesEveryProgramClassAProbabilityPerStep) {
  auto model = embedded::ocr_model();
  ASSERT_TRUE(model.ok()) << model.error().whole_chain();
  auto session = ort::Session::create(*model);
  ASSERT_TRUE(session.ok()) << session.error().whole_chain();
  auto dictionary = embedded::ocr_dictionary();
  ASSERT_TRUE(dictionary.ok());
  const auto classes = paddle::dictionary_entries(*dictionary).size() + 2;

  const std::vector<std::int64_t> shape = {1, 3, 48, 320};
  for (const auto& input : {std::vector<float>(3 * 48 * 320, 0.0f), paddle::line_tensor(line_with_marks())}) {
    auto outputs = session->run("x", input, shape);
    ASSERT_TRUE(outputs.ok()) << outputs.error().whole_chain();
    auto scores = outputs->float_tensor(0);
    ASSERT_TRUE(scores.ok()) << scores.error().whole_chain();
    ASSERT_EQ(scores->shape.size(), 3u);
    ASSERT_EQ(scores->shape[0], 1);
    ASSERT_EQ(scores->shape[2], static_cast<std::int64_t>(classes));
    const auto steps = static_cast<std::size_t>(scores->shape[1]);
    ASSERT_GE(steps, 40u);  // enough steps for the longest message line
    for (std::size_t step = 0; step < steps; ++step) {
      double sum = 0;
      for (std::size_t k = 0; k < classes; ++k) {
        const float p = scores->values[step * classes + k];
        ASSERT_GE(p, 0.0f);
        sum += static_cast<double>(p);
      }
      EXPECT_NEAR(sum, 1.0, 1e-3) << "step " << step;
    }
  }
}

}  // namespace

namespace {

RgbBitmap fixture(const std::string& name) {
  std::ifstream file(std::string(VELLUMARK_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  auto crop = image::decode_png_rgb(bytes);
  EXPECT_TRUE(crop.ok()) << name;
  return crop.ok() ? *crop : RgbBitmap{};
}

// Region crops drawn by the screen renderer (tools/ocr/gen.py fixtures) on backgrounds that training
// never used, read by the program's recogniser with the built-in dictionary and each form of the
// built-in model.
TEST(OcrModel, ReadsRenderedRegionsThroughTheRecogniser) {
  for (const TextModelForm form : {TextModelForm::Int8, TextModelForm::Float}) {
    SCOPED_TRACE(form == TextModelForm::Int8 ? "8-bit model" : "float model");
    auto recognizer = load_text_recognizer("ocr_tool/korean_rec.onnx", "ocr_tool/korean_dict.txt", form);
    ASSERT_TRUE(recognizer.ok()) << recognizer.error().whole_chain();
    struct Case {
      const char* file;
      bool name_plate;  // read three times enlarged, as the hit-point reader reads names
      const char* text;
    };
    const Case cases[] = {
        {"ocr_message.png", false, "상대 한카리아스는 기합의띠로 버텼다!"},
        {"ocr_message_two_lines.png", false, "상대 킬라플로르의 킬라플로르나이트와 트레이너의\n모두링이 반응했다!"},
        {"ocr_banner.png", false, "갸라도스의\n위협"},
        {"ocr_name.png", true, "리자몽"},
    };
    for (const auto& c : cases) {
      RgbBitmap crop = fixture(c.file);
      if (c.name_plate) crop = image::resize_lanczos3(crop, crop.width * 3, crop.height * 3);
      auto text = recognizer->recognize(crop);
      ASSERT_TRUE(text.ok()) << c.file << ": " << text.error().whole_chain();
      EXPECT_EQ(*text, c.text) << c.file;
    }
  }
}

// The float model must be the export of the same weights as the 8-bit one (tools/ocr/export.py
// --int8 --float-out), which records the 8-bit file's CRC-32 beside the float file.
TEST(OcrModel, FloatFormBelongsToTheBuiltInEightBitModel) {
  const std::string data = std::string(VELLUMARK_SOURCE_DIR) + "/core/data/";
  std::ifstream int8_file(data + "korean_rec.onnx", std::ios::binary);
  const std::vector<std::uint8_t> int8_bytes{std::istreambuf_iterator<char>(int8_file),
                                             std::istreambuf_iterator<char>()};
  ASSERT_FALSE(int8_bytes.empty());
  std::ifstream pairing_file(data + "korean_rec_float.txt");
  std::string recorded;
  pairing_file >> recorded;
  char actual[9];
  std::snprintf(actual, sizeof actual, "%08lx",
                crc32(0L, int8_bytes.data(), static_cast<uInt>(int8_bytes.size())));
  EXPECT_EQ(recorded, actual) << "korean_rec.onnx changed without its float form: export both with "
                                 "tools/ocr/export.py --int8 --float-out core/data/korean_rec_float.onnx";
}

}  // namespace
