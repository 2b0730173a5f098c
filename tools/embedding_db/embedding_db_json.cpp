// Build step: turns the compact embedding database (core/data/sprite_embeddings.bin, written by
// tools/embedder/export.py) into the JSON document that the program carries as "임베딩 DB".
// It runs before the core library exists, so it stands alone.
//
//   embedding_db_json INPUT.bin OUTPUT.json
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

// Holds the whole input in memory and hands it out front to back. Reads go through take, so the
// bounds check sits in one place, and the order of calls must match the file's layout.
class Reader {
 public:
  explicit Reader(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}

  // The returned pointer looks into bytes_, so it is valid only while the Reader lives.
  const std::uint8_t* take(std::size_t count) {
    // at_ never passes the size, so this subtraction cannot wrap, whereas at_ + count could.
    if (bytes_.size() - at_ < count) throw std::runtime_error("the file ends early");
    const std::uint8_t* p = bytes_.data() + at_;
    at_ += count;
    return p;
  }
  std::uint32_t u32() {
    const std::uint8_t* p = take(4);
    // Lowest byte first: 01 02 00 00 gives 513. Widening each byte first keeps the shift by 24 out
    // of signed int.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  }
  std::string text() {
    const std::size_t length = *take(1);
    const std::uint8_t* p = take(length);
    return std::string(p, p + length);
  }
  std::vector<std::string> texts(std::uint32_t count) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(text());
    return out;
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// Exponent 0 has no implicit leading bit, hence the separate case. For 0xC000 the exponent is 16
// and the mantissa 0, so 1024 * 2^-9 = 2, and the sign bit makes it -2.
double from_half(std::uint16_t h) {
  const int exponent = (h >> 10) & 0x1F;
  const int mantissa = h & 0x3FF;
  double magnitude;
  if (exponent == 0)
    magnitude = std::ldexp(mantissa, -24);
  else if (exponent == 31)
    throw std::runtime_error("a vector holds an infinity or NaN");
  else
    magnitude = std::ldexp(mantissa + 1024, exponent - 25);
  return (h & 0x8000) ? -magnitude : magnitude;
}

// Half floats carry about three digits, so each vector is brought back to unit length.
Json unit_vector(Reader& in, std::uint32_t dimension) {
  std::vector<double> v(dimension);
  double squares = 0;
  for (double& x : v) {
    const std::uint8_t* p = in.take(2);
    x = from_half(static_cast<std::uint16_t>(p[0] | p[1] << 8));
    squares += x * x;
  }
  // An all-zero vector, or a dimension of 0, would otherwise divide by zero or yield an empty
  // entry.
  if (squares <= 0) throw std::runtime_error("a vector has no length");
  const double norm = std::sqrt(squares);
  Json out = Json::array();
  for (double x : v) out.push_back(x / norm);
  return out;
}

Json convert(Reader& in) {
  const std::uint8_t* magic = in.take(8);
  if (std::memcmp(magic, "VMEMBDB1", 8) != 0) throw std::runtime_error("not an embedding database");
  const std::uint32_t version = in.u32();
  const std::uint32_t name_count = in.u32();
  const std::uint32_t background_count = in.u32();
  const std::uint32_t dimension = in.u32();
  Json doc;
  doc["version"] = version;
  doc["names"] = in.texts(name_count);
  doc["backgrounds"] = in.texts(background_count);
  Json vectors = Json::array();
  // The product is taken in 64 bits because two 32-bit counts can overflow 32.
  for (std::uint64_t k = 0; k < std::uint64_t{name_count} * background_count; ++k)
    vectors.push_back(unit_vector(in, dimension));
  // Leftover bytes mean that the header's counts disagree with the data.
  if (!in.done()) throw std::runtime_error("unexpected bytes after the vectors");
  doc["vectors"] = std::move(vectors);
  return doc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s INPUT.bin OUTPUT.json\n", argv[0]);
    return 2;
  }
  std::ifstream input(argv[1], std::ios::binary);
  if (!input) {
    std::fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 1;
  }
  Reader reader(std::vector<std::uint8_t>{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()});
  try {
    const std::string text = convert(reader).dump();
    std::ofstream output(argv[2], std::ios::binary | std::ios::trunc);
    output << text;
    // Flushing brings buffered write errors out here; a failed open also ends up here, as the
    // stream is already in a failed state.
    if (!output.flush()) throw std::runtime_error(std::string(argv[2]) + ": write failed");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", argv[1], e.what());
    // Unwinding has closed the output by now. Removing it keeps a partial or older document from
    // passing for a good result.
    std::remove(argv[2]);
    return 1;
  }
  return 0;
}
