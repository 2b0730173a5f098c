// Team-preview reading: both parties recognised by sprite embeddings (with the type icons as a
// tie-breaker), and the own pick order read from the order cards.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "embedded.h"
#include "error.h"
#include "image.h"
#include "ort_session.h"
#include "party.h"

namespace matcher {

// A frame point (top-left corner of a crop).
struct Point {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

// The cells of the type icon strip, in strip order; the last names the empty icon place.
inline constexpr std::array<std::string_view, 19> type_icon_names = {
    "강철", "격투", "고스트", "노말", "독",   "드래곤", "땅",     "물",   "바위",  "벌레",
    "불꽃", "비행", "악",     "얼음", "에스퍼", "전기",  "페어리", "풀", "(없음)"};

struct TypeIconTemplate {
  std::string name;  // one of type_icon_names
  RgbBitmap icon;    // 46x46
};

// Templates cut once from the built-in strips; an undecodable strip gives an empty list.
const std::vector<RgbBitmap>& order_templates();  // orders 1 to 4, then the unselected cell
const std::vector<TypeIconTemplate>& type_icon_templates();
// The same cutting over given PNG bytes.
std::vector<RgbBitmap> cut_order_templates(std::span<const std::uint8_t> png);
std::vector<TypeIconTemplate> cut_type_icon_templates(std::span<const std::uint8_t> png);

// The embedder's input for one crop: red, green and blue planes of 392x392 normalised values.
inline constexpr std::uint32_t kInputSide = 392;
std::vector<float> preprocess(const RgbBitmap& crop);

// The session of the built-in sprite embedder, our own network (the name is the one its callers use).
Result<ort::Session> load_dinov2_session();

// Sum of squared channel differences over the pixels both images have.
double squared_difference(const RgbBitmap& a, const RgbBitmap& b);

// The pick order 1 to 4 of the order card at `corner`, or nothing for an unselected or unreadable cell.
std::optional<std::uint32_t> read_selection_order(const RgbBitmap& frame, Point corner);
// The own picks that the order cards of a team-preview frame show (order and slot; no names), by
// order. Only the six order cells are read: no sprite is matched.
std::vector<SelectionEntry> read_picks(const RgbBitmap& frame);
// The type shown by the icon at `point`, or nothing for no icon or an unreadable one.
std::optional<std::string> read_type_icon(const RgbBitmap& frame, Point point);
// The types shown at a slot's two icon points.
std::set<std::string> observed_types(const RgbBitmap& frame, Point first, Point second);

// Whether some form of the dex number `key` has every observed type (true when nothing is known).
bool types_consistent(std::string_view key, const std::set<std::string>& observed);
bool types_consistent_in(const embedded::TypesByDex& table, std::string_view key, const std::set<std::string>& observed);

// The ranked, de-duplicated, type-promoted candidates of one query embedding (at most 5).
std::vector<Candidate> rank_candidates(std::span<const float> query, const std::vector<std::string>& names,
                                       const std::vector<std::vector<float>>& vectors,
                                       const std::set<std::string>& observed);

}  // namespace matcher

// Recognises party slots against the built-in embedding database.
class SpriteMatcher {
 public:
  // Built-in model and database; the two paths only stand for them (neither is read).
  static Result<SpriteMatcher> create(const std::string& model_path, const std::string& database_path);
  // The same from given model bytes and database text, with the program's or other session options.
  static Result<SpriteMatcher> from_data(std::span<const std::uint8_t> model, std::string_view database_json);
  static Result<SpriteMatcher> from_data(std::span<const std::uint8_t> model, std::string_view database_json,
                                         const ort::SessionOptions& options);

  Result<PartyResult> recognize_party(const RgbBitmap& frame) const;
  Result<PokemonEntry> match_slot(const RgbBitmap& frame, matcher::Point sprite, matcher::Point first_icon,
                                  matcher::Point second_icon) const;
  Result<std::vector<std::vector<float>>> embed_batch(std::span<const RgbBitmap> crops) const;
  Result<std::vector<float>> embed(const RgbBitmap& crop) const;

  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::vector<float>>& vectors() const { return vectors_; }

 private:
  SpriteMatcher(ort::Session session, std::vector<std::string> names, std::vector<std::vector<float>> vectors);

  ort::Session session_;
  std::vector<std::string> names_;
  std::vector<std::vector<float>> vectors_;
};
