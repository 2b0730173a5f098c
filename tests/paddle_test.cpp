#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ort_session.h"

namespace {

std::vector<std::uint8_t> test_model(const std::string& name) {
  std::ifstream file(std::string(VELLUMARK_TEST_DATA) + "/" + name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const std::vector<std::int64_t> kInputShape = {1, 3, 48, 320};

bool starts_with_runtime_prefix(const Error& error) {
  return error.whole_chain().starts_with(ort::kErrorPrefix) && error.whole_chain().size() > ort::kErrorPrefix.size();
}

TEST(OrtSession, RunsOneFloatTensorAndReadsTheOutputWithItsShape) {
  auto session = ort::Session::create(test_model("ocr_fixed_scores.onnx"));
  ASSERT_TRUE(session.ok()) << session.error().whole_chain();
  const std::vector<float> input(1 * 3 * 48 * 320, 0.5f);
  auto outputs = session->run("x", input, kInputShape);
  ASSERT_TRUE(outputs.ok()) << outputs.error().whole_chain();
  ASSERT_EQ(outputs->size(), 1u);
  auto scores = outputs->float_tensor(0);
  ASSERT_TRUE(scores.ok()) << scores.error().whole_chain();
  EXPECT_EQ(scores->shape, (std::vector<std::int64_t>{1, 7, 5}));
  ASSERT_EQ(scores->values.size(), 35u);
  // Step 4 is class 2, step 5 class 4.
  EXPECT_EQ(scores->values[4 * 5 + 2], 1.0f);
  EXPECT_EQ(scores->values[5 * 5 + 4], 1.0f);
  EXPECT_EQ(scores->values[5 * 5 + 3], 0.0f);
}

TEST(OrtSession, RuntimeFailuresCarryTheRuntimePrefix) {
  const std::vector<std::uint8_t> garbage = {1, 2, 3, 4, 5};
  auto broken = ort::Session::create(garbage);
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(starts_with_runtime_prefix(broken.error())) << broken.error().whole_chain();

  auto session = ort::Session::create(test_model("ocr_fixed_scores.onnx"));
  ASSERT_TRUE(session.ok()) << session.error().whole_chain();
  const std::vector<float> input(1 * 3 * 48 * 320, 0.0f);
  auto wrong_name = session->run("image", input, kInputShape);
  ASSERT_FALSE(wrong_name.ok());
  EXPECT_TRUE(starts_with_runtime_prefix(wrong_name.error())) << wrong_name.error().whole_chain();

  const std::vector<std::int64_t> wrong_shape = {1, 3, 48, 160};
  auto too_narrow = session->run("x", std::span(input).first(3 * 48 * 160), wrong_shape);
  ASSERT_FALSE(too_narrow.ok());
  EXPECT_TRUE(starts_with_runtime_prefix(too_narrow.error())) << too_narrow.error().whole_chain();
}

TEST(OrtSession, AnOutputThatIsNotFloatIsARuntimeError) {
  auto session = ort::Session::create(test_model("ocr_int_output.onnx"));
  ASSERT_TRUE(session.ok()) << session.error().whole_chain();
  const std::vector<float> input(1 * 3 * 48 * 320, 0.0f);
  auto outputs = session->run("x", input, kInputShape);
  ASSERT_TRUE(outputs.ok()) << outputs.error().whole_chain();
  auto scores = outputs->float_tensor(0);
  ASSERT_FALSE(scores.ok());
  EXPECT_TRUE(starts_with_runtime_prefix(scores.error())) << scores.error().whole_chain();
  EXPECT_FALSE(outputs->float_tensor(1).ok());
}

TEST(OrtSession, ShapeTextIsABracketedList) {
  EXPECT_EQ(ort::shape_text(std::vector<std::int64_t>{1, 11947}), "[1, 11947]");
  EXPECT_EQ(ort::shape_text(std::vector<std::int64_t>{0, 7, 5}), "[0, 7, 5]");
  EXPECT_EQ(ort::shape_text(std::vector<std::int64_t>{}), "[]");
}

}  // namespace
