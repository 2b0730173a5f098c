// Measures the hit-point reader on rendered battle frames (tools/eval/hp_frames.py): runs
// region::read_hp on every frame of a folder and compares the readings with the ground truth.
//
//   hp_eval_tool DIR [--true-names] [--require-all] [--show N]
//
// Prints the accuracy of each field (opponent percent, own current, own maximum, and names when the
// built-in text model reads them) and the misread values with the glyphs the digit reader saw. With
// --true-names, or when no text model is built in, names come from a stand-in recogniser that
// answers every name crop with the true name: the numbers (read by the digit reader, which needs no
// model) are then measured alone. --require-all makes any misread value, any reading of an empty
// slot, or a folder with nothing to measure an exit status of 1.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "digits.h"
#include "error.h"
#include "image.h"
#include "json.h"
#include "paddle.h"
#include "region.h"
#include "tally.h"
#include "text_helpers.h"

namespace {

struct OppTruth {
  std::uint32_t slot = 0;
  std::string name;
  std::uint32_t percent = 0;
};

struct MyTruth {
  std::uint32_t slot = 0;
  std::string name;
  std::uint32_t current = 0;
  std::uint32_t max = 0;
};

struct FrameTruth {
  std::string file;
  BattleFormat format = BattleFormat::Single;
  std::vector<OppTruth> opp;
  std::vector<MyTruth> my;
};

struct Truth {
  Json realism;
  std::vector<FrameTruth> frames;
};

Result<std::vector<std::uint8_t>> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot open " + path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Error("cannot read " + path);
  return bytes;
}

std::optional<std::uint32_t> u32_of(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(it->get<std::uint64_t>());
}

std::optional<std::string> string_of(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Slot 1 in a single battle, 1 or 2 in a double one.
bool valid_slot(const FrameTruth& frame, std::optional<std::uint32_t> slot) {
  return slot && *slot >= 1 && *slot <= (frame.format == BattleFormat::Single ? 1u : 2u);
}

Result<FrameTruth> parse_frame(const Json& frame) {
  if (!frame.is_object()) return Error("a frame entry is not an object");
  FrameTruth truth;
  const auto file = string_of(frame, "file");
  const auto format = parse_battle_format(string_of(frame, "format").value_or(""));
  if (!file || !format) return Error("a frame entry lacks \"file\" or a valid \"format\"");
  truth.file = *file;
  truth.format = *format;
  for (const Json& slot : frame.value("opp", Json::array())) {
    const auto number = u32_of(slot, "slot");
    const auto name = string_of(slot, "name");
    const auto percent = u32_of(slot, "percent");
    if (!valid_slot(truth, number) || !name || !percent)
      return Error(truth.file + ": an opponent slot lacks a valid slot, name or percent");
    truth.opp.push_back({*number, *name, *percent});
  }
  for (const Json& slot : frame.value("my", Json::array())) {
    const auto number = u32_of(slot, "slot");
    const auto name = string_of(slot, "name");
    const auto current = u32_of(slot, "current");
    const auto max = u32_of(slot, "max");
    if (!valid_slot(truth, number) || !name || !current || !max)
      return Error(truth.file + ": an own slot lacks a valid slot, name, current or max");
    truth.my.push_back({*number, *name, *current, *max});
  }
  return truth;
}

Result<Truth> load_truth(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::move(bytes).error();
  const Json document = Json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (document.is_discarded() || !document.is_object() || !document.contains("frames") ||
      !document["frames"].is_array())
    return Error(path + " is not a ground-truth document with \"frames\"");
  Truth truth;
  truth.realism = document.value("realism", Json::object());
  for (const Json& frame : document["frames"]) {
    auto parsed = parse_frame(frame);
    if (!parsed) return std::move(parsed).error().context(path);
    truth.frames.push_back(std::move(*parsed));
  }
  return truth;
}

// Answers a name crop with the true name of the plate it was cut from. read_hp scales each name
// region three times before recognising it, and no two name regions share a size, so the crop's
// size tells the plate.
class TrueNames final : public TextRecognizer {
 public:
  void show(const FrameTruth& frame) {
    names_.clear();
    const bool single = frame.format == BattleFormat::Single;
    const std::span<const region::OppHpSlot> opp_slots =
        single ? std::span<const region::OppHpSlot>(region::kSingleOppSlots) : region::kDoubleOppSlots;
    const std::span<const region::MyHpSlot> my_slots =
        single ? std::span<const region::MyHpSlot>(region::kSingleMySlots) : region::kDoubleMySlots;
    for (const OppTruth& opp : frame.opp)
      for (const auto& slot : opp_slots)
        if (slot.slot == opp.slot) names_[scaled_size(slot.name)] = opp.name;
    for (const MyTruth& my : frame.my)
      for (const auto& slot : my_slots)
        if (slot.slot == my.slot) names_[scaled_size(slot.name)] = my.name;
  }

  Result<std::string> recognize(const RgbBitmap& crop) const override {
    const auto it = names_.find({crop.width, crop.height});
    return it == names_.end() ? std::string() : it->second;
  }
  std::string name() const override { return "true names"; }

 private:
  static std::pair<std::uint32_t, std::uint32_t> scaled_size(const Region& r) { return {r.w * 3, r.h * 3}; }
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::string> names_;
};

struct Misread {
  std::string file;
  std::string what;
};

struct Evaluation {
  Tally percent, current, max, name;
  std::size_t rejected_names = 0;  // plates whose true name the name cleaner rejects: never read, by design
  std::size_t spurious = 0;        // readings of a slot that shows no plate
  std::size_t unreadable = 0;      // frames that could not be decoded
  std::vector<Misread> misreads;
};

// One frame being compared with its truth.
struct FrameCheck {
  Evaluation& e;
  const FrameTruth& truth;
  const RgbBitmap& image;
  const HpReading& reading;
  const TextRecognizer* model;  // the recogniser whose names are measured; null when names are given

  void note(const std::string& what) const { e.misreads.push_back({truth.file, what}); }
};

std::string read_value(const std::optional<std::uint32_t>& value) {
  return value ? std::to_string(*value) : std::string("nothing");
}

// One number of a plate against its true value; a misread notes the glyphs seen in its region.
void check_number(const FrameCheck& c, Tally& tally, const std::string& field, std::uint32_t expected,
                  std::optional<std::uint32_t> read, const Region& region) {
  const bool ok = read == expected;
  tally.count(ok);
  if (!ok) {
    const auto glyphs = digits::read_glyphs(region::crop_region(c.image, region));
    c.note(field + ": expected " + std::to_string(expected) + ", read " + read_value(read) + " (glyphs " +
           glyphs.value_or("none") + ")");
  }
}

// A misread name notes what the model saw, before the name cleaning, in the crop that read_hp reads.
void check_name(const FrameCheck& c, const std::string& field, const std::string& expected, const std::string* read,
                const Region& region) {
  const bool ok = read && *read == expected;
  c.e.name.count(ok);
  if (ok) return;
  const RgbBitmap crop = image::resize_lanczos3(region::crop_region(c.image, region), region.w * 3, region.h * 3);
  auto seen = c.model->recognize(crop);
  c.note(field + ": expected " + expected + ", read " + (read ? *read : std::string("nothing")) + " (recognised \"" +
         (seen ? *seen : seen.error().whole_chain()) + "\")");
}

template <typename Reading>
const Reading* reading_of_slot(const std::vector<Reading>& readings, std::uint32_t slot) {
  for (const Reading& r : readings)
    if (r.slot == slot) return &r;
  return nullptr;
}

void compare_opp(const FrameCheck& c) {
  const bool single = c.truth.format == BattleFormat::Single;
  for (const OppTruth& truth : c.truth.opp) {
    const auto expected_name = battle_events::clean_name_text(truth.name);
    if (!expected_name) {
      ++c.e.rejected_names;
      continue;
    }
    const OppHp* read = reading_of_slot(c.reading.opp, truth.slot);
    const region::OppHpSlot& slot = single ? region::kSingleOppSlots[0] : region::kDoubleOppSlots[truth.slot - 1];
    const std::string who = "opp " + std::to_string(truth.slot);
    check_number(c, c.e.percent, who + " percent", truth.percent, read ? std::optional(read->percent) : std::nullopt,
                 slot.percent);
    if (c.model) check_name(c, who + " name", *expected_name, read ? &read->name : nullptr, slot.name);
  }
}

void compare_my(const FrameCheck& c) {
  const bool single = c.truth.format == BattleFormat::Single;
  for (const MyTruth& truth : c.truth.my) {
    const auto expected_name = battle_events::clean_name_text(truth.name);
    if (!expected_name) {
      ++c.e.rejected_names;
      continue;
    }
    const MyHp* read = reading_of_slot(c.reading.my, truth.slot);
    const region::MyHpSlot& slot = single ? region::kSingleMySlots[0] : region::kDoubleMySlots[truth.slot - 1];
    const std::string who = "my " + std::to_string(truth.slot);
    check_number(c, c.e.current, who + " current", truth.current, read ? std::optional(read->current) : std::nullopt,
                 slot.current);
    check_number(c, c.e.max, who + " max", truth.max, read ? std::optional(read->max) : std::nullopt, slot.max);
    if (c.model) check_name(c, who + " name", *expected_name, read ? &read->name : nullptr, slot.name);
  }
}

template <typename Reading, typename TruthSlot>
void count_spurious(const FrameCheck& c, const std::vector<Reading>& readings, const std::vector<TruthSlot>& truths,
                    const char* side) {
  for (const Reading& r : readings) {
    bool shown = false;
    for (const TruthSlot& t : truths) shown = shown || t.slot == r.slot;
    if (shown) continue;
    ++c.e.spurious;
    c.note(std::string(side) + " " + std::to_string(r.slot) + ": read an empty slot");
  }
}

// `model` is the recogniser whose names are measured, or null when `recognizer` gives the true names.
void evaluate_frame(Evaluation& e, const TextRecognizer& recognizer, const TextRecognizer* model,
                    const FrameTruth& truth, const RgbBitmap& image) {
  const HpReading reading = region::read_hp(recognizer, image, truth.format).value_or(HpReading{});
  const FrameCheck check{e, truth, image, reading, model};
  compare_opp(check);
  compare_my(check);
  count_spurious(check, reading.opp, truth.opp, "opp");
  count_spurious(check, reading.my, truth.my, "my");
}

void print_tally(const char* label, const Tally& t) {
  std::printf("%-18s %6zu / %-6zu %7.2f %%\n", label, t.right, t.total, t.percent());
}

void print_report(const Truth& truth, const Evaluation& e, const std::string& recogniser, std::size_t show) {
  std::size_t singles = 0;
  for (const FrameTruth& f : truth.frames) singles += f.format == BattleFormat::Single;
  std::printf("frames: %zu (single %zu, double %zu), realism: %s\n", truth.frames.size(), singles,
              truth.frames.size() - singles, truth.realism.dump().c_str());
  std::printf("names: %s\n", recogniser.c_str());
  print_tally("opponent percent", e.percent);
  print_tally("own current", e.current);
  print_tally("own maximum", e.max);
  if (e.name.total) print_tally("names", e.name);
  std::printf("empty slots read: %zu\n", e.spurious);
  if (e.rejected_names)
    std::printf("plates left out (true name rejected by the name cleaner): %zu\n", e.rejected_names);
  if (e.unreadable) std::printf("frames that did not decode: %zu\n", e.unreadable);
  if (e.misreads.empty()) return;
  std::printf("misreads: %zu\n", e.misreads.size());
  for (std::size_t i = 0; i < e.misreads.size() && i < show; ++i)
    std::printf("  %s %s\n", e.misreads[i].file.c_str(), e.misreads[i].what.c_str());
}

struct Options {
  std::string dir;
  bool true_names = false;
  bool require_all = false;
  std::size_t show = 40;
};

std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--require-all") {
      options.require_all = true;
    } else if (arg == "--true-names") {
      options.true_names = true;
    } else if (arg == "--show" && i + 1 < argc) {
      char* end = nullptr;
      options.show = std::strtoul(argv[++i], &end, 10);
      if (*end != '\0') return std::nullopt;
    } else if (options.dir.empty() && !arg.starts_with("--")) {
      options.dir = arg;
    } else {
      return std::nullopt;
    }
  }
  if (options.dir.empty()) return std::nullopt;
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: hp_eval_tool DIR [--true-names] [--require-all] [--show N]\n");
    return 2;
  }
  auto truth = load_truth(options->dir + "/truth.json");
  if (!truth) {
    std::fprintf(stderr, "hp_eval_tool: %s\n", truth.error().whole_chain().c_str());
    return 2;
  }
  std::optional<PaddleRecognizer> model;
  std::string recogniser = "true names from a stand-in recogniser";
  if (!options->true_names) {
    auto loaded = load_text_recognizer("ocr_tool/korean_rec.onnx", "ocr_tool/korean_dict.txt");
    if (loaded)
      model.emplace(std::move(*loaded));
    else
      recogniser += " (no built-in text model: " + loaded.error().whole_chain() + ")";
  }
  if (model) recogniser = "built-in text model";
  TrueNames true_names;

  Evaluation evaluation;
  for (const FrameTruth& frame : truth->frames) {
    auto bytes = read_file(options->dir + "/" + frame.file);
    auto image = bytes ? image::decode_png_rgb(*bytes) : Result<RgbBitmap>(std::move(bytes).error());
    if (!image) {
      ++evaluation.unreadable;
      evaluation.misreads.push_back({frame.file, "did not decode: " + image.error().whole_chain()});
      continue;
    }
    if (model) {
      evaluate_frame(evaluation, *model, &*model, frame, *image);
    } else {
      true_names.show(frame);
      evaluate_frame(evaluation, true_names, nullptr, frame, *image);
    }
  }
  print_report(*truth, evaluation, recogniser, options->show);
  if (options->require_all && (!evaluation.misreads.empty() || evaluation.percent.total + evaluation.max.total == 0))
    return 1;
  return 0;
}
