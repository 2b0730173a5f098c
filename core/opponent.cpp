#include "opponent.h"

#include <algorithm>
#include <optional>

#include "battle_events.h"
#include "text_helpers.h"
#include "utf8.h"

namespace {

constexpr std::uint32_t kCountToCorrect = 3;
constexpr std::size_t kMostPicks = 4;

const std::string* text_at(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

bool text_is(const Json& object, const char* key, std::string_view expected) {
  const std::string* text = text_at(object, key);
  return text && *text == expected;
}

// Cuts "피카츄와 라이츄" / "피카츄과 라이츄" into its names and notes each.
bool note_joined_names(OpponentSightings& sightings, std::string_view names) {
  bool changed = false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t wa = names.find("와", start);
    const std::size_t gwa = names.find("과", start);
    const std::size_t cut = std::min(wa, gwa);
    changed |= sightings.note(names.substr(start, cut == std::string_view::npos ? cut : cut - start));
    if (cut == std::string_view::npos) return changed;
    start = cut + std::string_view("와").size();
  }
}

bool observe_message(OpponentSightings& sightings, const Json& event) {
  // A send-out or withdraw line with a "who" names the trainer there, not a Pokémon.
  const bool trainer_line =
      (text_is(event, "action", "send_out") || text_is(event, "action", "withdraw")) && text_at(event, "who");
  bool changed = false;
  if (text_is(event, "side", "opp") && !trainer_line)
    if (const std::string* who = text_at(event, "who")) changed |= sightings.note(*who);
  if (text_is(event, "action", "send_out"))
    if (const std::string* what = text_at(event, "what")) changed |= note_joined_names(sightings, *what);
  return changed;
}

bool observe_hp(OpponentSightings& sightings, const Json& event) {
  const auto opp = event.find("opp");
  if (opp == event.end() || !opp->is_array()) return false;
  bool changed = false;
  for (const Json& element : *opp)
    if (element.is_object())
      if (const std::string* name = text_at(element, "name")) changed |= sightings.note(*name);
  return changed;
}

// The first candidate of the entry that matches the name, if any.
const Candidate* matching_candidate(const PokemonEntry& entry, std::string_view name) {
  for (const Candidate& candidate : entry.candidates)
    if (battle_events::names_match(candidate.name, name)) return &candidate;
  return nullptr;
}

bool party_has(const std::vector<PokemonEntry>& party, std::string_view name) {
  return std::any_of(party.begin(), party.end(), [&](const PokemonEntry& entry) { return battle_events::names_match(entry.name, name); });
}

// An entry that some sighting already accounts for is not replaced.
bool is_seen(const PokemonEntry& entry, const OpponentSightings& sightings) {
  return std::any_of(sightings.sightings.begin(), sightings.sightings.end(),
                     [&](const Sighting& sighting) { return battle_events::names_match(sighting.name, entry.name); });
}

constexpr std::string_view kTrainerTitle = "트레이너";

// How a line names the trainer: the words as they stand in it, and the name without the title
// "트레이너" in front (a title read with one wrong syllable is still the title).
struct TrainerReading {
  std::string words;
  std::string name;
  bool titled = false;
  // The words a line should hold for the trainer called `chosen`.
  std::string words_for(const std::string& chosen) const {
    return titled ? std::string(kTrainerTitle) + " " + chosen : chosen;
  }
};

std::optional<TrainerReading> reading_of(std::string_view words) {
  words = utf8::trim(words);
  if (words.empty()) return std::nullopt;
  TrainerReading reading{std::string(words), std::string(words), false};
  const std::size_t blank = words.find(' ');
  if (blank != std::string_view::npos &&
      battle_events::similarity(words.substr(0, blank), kTrainerTitle) >= battle_events::kWordMatchThreshold) {
    reading.name = std::string(utf8::trim(words.substr(blank + 1)));
    reading.titled = true;
  }
  if (reading.name.empty()) return std::nullopt;
  return reading;
}

// The trainer as a result line names it: what comes before "과의 " or "와의 ".
std::optional<TrainerReading> trainer_in_result(std::string_view text) {
  const std::size_t cut = std::min(text.find("과의 "), text.find("와의 "));
  if (cut == std::string_view::npos) return std::nullopt;
  return reading_of(text.substr(0, cut));
}

bool is_trainer_line(const Json& event) {
  return text_is(event, "action", "send_out") || text_is(event, "action", "withdraw");
}

// The trainer as one message event names it.
std::optional<TrainerReading> trainer_reading(const Json& event) {
  if (!event.is_object() || !text_is(event, "kind", "message")) return std::nullopt;
  if (is_trainer_line(event)) {
    const std::string* who = text_at(event, "who");
    return who ? reading_of(*who) : std::nullopt;
  }
  const std::string* text = text_at(event, "text");
  if (!text || !battle_events::result_kind(*text)) return std::nullopt;
  return trainer_in_result(*text);
}

// The text with its first `from` replaced by `to`; nothing when it holds no `from`.
std::optional<std::string> replaced(std::string_view text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out(text);
  out.replace(at, from.size(), to);
  return out;
}

// The event with `text` as its text, the text before it kept as "raw" right after it (unless the
// event already keeps one).
Json with_text(const Json& event, const std::string& text) {
  Json out = Json::object();
  const bool keeps_raw = event.contains("raw");
  for (auto it = event.begin(); it != event.end(); ++it) {
    if (it.key() != "text") {
      out[it.key()] = it.value();
      continue;
    }
    out["text"] = text;
    if (!keeps_raw) out["raw"] = it.value();
  }
  return out;
}

}  // namespace

bool TrainerNames::observe(const std::vector<Json>& events) {
  bool noted = false;
  for (const Json& event : events) {
    const auto reading = trainer_reading(event);
    if (!reading) continue;
    noted = true;
    const auto known = std::find_if(readings_.begin(), readings_.end(),
                                    [&](const Sighting& sighting) { return sighting.name == reading->name; });
    if (known == readings_.end())
      readings_.push_back({reading->name, 1});
    else
      ++known->count;
  }
  if (!noted) return false;
  const Sighting* most = &readings_.front();
  for (const Sighting& sighting : readings_)
    if (sighting.count > most->count) most = &sighting;
  const bool changed = !name_.empty() && name_ != most->name;
  name_ = most->name;
  return changed;
}

void TrainerNames::rename(Json& event) const {
  const auto reading = trainer_reading(event);
  if (name_.empty() || !reading) return;
  const std::string words = reading->words_for(name_);
  if (words == reading->words) return;
  if (is_trainer_line(event)) event["who"] = words;
  if (const std::string* text = text_at(event, "text"))
    if (auto renamed = replaced(*text, reading->words, words)) event = with_text(event, *renamed);
}

std::string TrainerNames::renamed_result(std::string text) const {
  const auto reading = trainer_in_result(text);
  if (name_.empty() || !reading) return text;
  return replaced(text, reading->words, reading->words_for(name_)).value_or(std::move(text));
}

bool OpponentSightings::note(std::string_view name) {
  std::string_view text = utf8::trim(name);
  while (text.starts_with("상대")) text.remove_prefix(std::string_view("상대").size());
  text = utf8::trim(text);
  if (text.empty()) return false;
  for (Sighting& sighting : sightings) {
    if (sighting.name != text) continue;
    ++sighting.count;
    return sighting.count == kCountToCorrect;
  }
  sightings.push_back({std::string(text), 1});
  return true;
}

bool OpponentSightings::observe_event(const Json& event) {
  if (!event.is_object()) return false;
  const std::string* kind = text_at(event, "kind");
  if (!kind) return false;
  if (*kind == "message") return observe_message(*this, event);
  if (*kind == "hp") return observe_hp(*this, event);
  return false;
}

namespace opponent {

std::vector<Correction> correct_party(std::vector<PokemonEntry>& party, const OpponentSightings& sightings) {
  std::vector<Correction> corrections;
  for (const Sighting& sighting : sightings.sightings) {
    if (sighting.count < kCountToCorrect || party_has(party, sighting.name)) continue;
    PokemonEntry* chosen_entry = nullptr;
    const Candidate* choice = nullptr;
    for (PokemonEntry& entry : party) {
      if (is_seen(entry, sightings)) continue;
      const Candidate* candidate = matching_candidate(entry, sighting.name);
      // Among equal scores the later entry wins.
      if (candidate && (!choice || candidate->score >= choice->score)) {
        chosen_entry = &entry;
        choice = candidate;
      }
    }
    if (!choice) continue;
    // Copy first: the candidate lives inside the entry that is being rewritten.
    Candidate picked = *choice;
    corrections.push_back({chosen_entry->name, picked.name});
    chosen_entry->name = std::move(picked.name);
    chosen_entry->sprite = std::move(picked.sprite);
    chosen_entry->score = picked.score;
  }
  return corrections;
}

std::vector<std::string> selected_names(const OpponentSightings& sightings, const std::vector<PokemonEntry>& party) {
  std::vector<std::string> names;
  for (const Sighting& sighting : sightings.sightings) {
    if (names.size() >= kMostPicks) break;
    std::optional<std::string> match = battle_events::best_party_match_in(sighting.name, party);
    if (match && std::find(names.begin(), names.end(), *match) == names.end()) names.push_back(std::move(*match));
  }
  return names;
}

}  // namespace opponent
