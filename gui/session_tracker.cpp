/*
 * Turns timed video frames into battle events and keeps the battle log and the window in step with
 * them. A step runs the passes that are due, the preview pass first: a pick screen opens or
 * extends a battle and ends the step, otherwise the message, banner and hit-point passes feed one
 * event queue. Draining that queue corrects names, appends to the log and derives the opponent's
 * picks. The log and the event collector each carry a battle number, and these can differ while
 * one battle gives way to the next, so data is matched by number before it is used. The end of a
 * run needs its own call, which closes the log and writes what still waits.
 */
#include "session_tracker.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <unordered_set>
#include <utility>

#include "paddle.h"
#include "region.h"
#include "utf8.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxPicksSingle = 3;
constexpr std::uint32_t kMaxPicksDouble = 4;

// The enumerator's value is the index into the interval, last-run and timing arrays, so it must
// stay below their size.
std::size_t pass_slot(TrackerPass pass) { return static_cast<std::size_t>(pass); }

std::uint32_t max_picks(BattleFormat format) {
  return format == BattleFormat::Double ? kMaxPicksDouble : kMaxPicksSingle;
}

// The cards of a real pick screen are numbered 1, 2, ... without a gap; any other reading
// misread a card.
bool numbered_from_one(const std::vector<SelectionEntry>& picks) {
  // Orders 1, 2, 3 pass; 1, 3 fails at i = 1, where 2 is expected. The list must already be in
  // pick order. An empty list passes, so a screen without picks is a valid reading.
  for (std::size_t i = 0; i < picks.size(); ++i)
    if (picks[i].order != i + 1) return false;
  return true;
}

// Names and sprites are not compared, so a pick counts as changed only by its order or slot. Lists
// of different length are unequal.
bool same_picks(const std::vector<SelectionEntry>& a, const std::vector<SelectionEntry>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SelectionEntry& x, const SelectionEntry& y) {
    return x.order == y.order && x.slot == y.slot;
  });
}

std::string fixed2(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  return text;
}

// Null stands for a missing key as well as for a value that is no string. The pointer leads into
// the object and must not be used after that value is replaced.
const std::string* text_at(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

const std::vector<PokemonEntry>& party_of_side(const PartyResult& party, Side side) {
  return side == Side::Opp ? party.opp_party : party.my_party;
}

bool names_pokemon_on_field(const std::string* action) {
  return action && (*action == "send_out" || *action == "withdraw" || *action == "lead");
}

// The names of a send-out, lead or withdraw line ("리자몽과 망나뇽", "리자몽, 망나뇽"): a name that
// is no Pokémon takes the spelling of the closest party entry when one is close; a Pokémon's name
// stays as read, since the opponent's party is corrected from these lines.
std::string fix_field_names(std::string_view names, const std::vector<PokemonEntry>& party,
                            const std::unordered_set<std::string>& pokemon_names) {
  // The space after 와 and 과 is part of the join, so those syllables in the middle of a word do not
  // split it.
  constexpr std::array<std::string_view, 3> kJoins = {", ", "와 ", "과 "};
  std::string fixed;
  for (;;) {
    std::size_t cut = std::string_view::npos;
    std::string_view join;
    // The earliest join wins, whatever its kind. A failed find gives npos, which is never below
    // cut.
    for (std::string_view candidate : kJoins)
      if (const std::size_t at = names.find(candidate); at < cut) {
        cut = at;
        join = candidate;
      }
    // The trimmed form serves the lookups only. A piece without a match goes back with its own
    // spacing, so a line that needs no correction comes out unchanged.
    const std::string name(utf8::trim(names.substr(0, cut)));
    const auto match = pokemon_names.contains(name) ? std::nullopt : battle_events::best_party_match_in(name, party);
    fixed += match ? *match : std::string(names.substr(0, cut));
    if (cut == std::string_view::npos) return fixed;
    fixed += join;
    // Positions are bytes: in "리자몽과 망나뇽" the join starts at byte 9 and is 4 bytes long in UTF-8,
    // so the next name starts at byte 13.
    names.remove_prefix(cut + join.size());
  }
}

// Wall-clock duration of one pass, for the measurement tools.
class PassClock {
 public:
  PassClock(PassTiming& timing, TrackerPass pass)
      : timing_(timing), slot_(pass_slot(pass)), start_(std::chrono::steady_clock::now()) {}
  // Written on destruction, so a pass that leaves early with an error is timed too.
  ~PassClock() {
    timing_.ran[slot_] = true;
    timing_.seconds[slot_] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  }
  // A copy would write the same timing slot again when it is destroyed.
  PassClock(const PassClock&) = delete;
  PassClock& operator=(const PassClock&) = delete;

 private:
  PassTiming& timing_;
  std::size_t slot_;
  std::chrono::steady_clock::time_point start_;
};

// Every side other than "my" gets the opponent's region, so callers must rule out unknown sides
// first.
const Region& banner_region(std::string_view side) { return side == "my" ? region::kMyBanner : region::kOppBanner; }

}  // namespace

namespace session_tracker {

// Changes message events with a readable side only, and that side decides which party the names
// are matched against. Send-outs, withdrawals and leads carry their names in "what"; other
// messages are corrected in "who", there even when the name read is a known Pokémon.
void fix_event_name(Json& event, const PartyResult& party, const std::unordered_set<std::string>& pokemon_names) {
  const std::string* kind = text_at(event, "kind");
  const std::string* action = text_at(event, "action");
  const std::string* side_text_of_event = text_at(event, "side");
  if (!kind || *kind != "message" || !side_text_of_event) return;
  const std::optional<Side> side = parse_side(*side_text_of_event);
  if (!side) return;
  const std::vector<PokemonEntry>& side_party = party_of_side(party, side.value());
  if (names_pokemon_on_field(action)) {
    if (const std::string* what = text_at(event, "what"))
      event["what"] = fix_field_names(*what, side_party, pokemon_names);
    return;
  }
  const std::string* who = text_at(event, "who");
  if (!who) return;
  if (auto match = battle_events::best_party_match_in(*who, side_party)) event["who"] = *match;
}

// With an interval of 0.5 and a last run at 10.0, 10.4 is too early and 10.5 is due. A last run of
// minus infinity makes any finite time due. When the time jumps back, nothing is due until it has
// passed the old last run by the interval.
bool is_due(double pts, double last_run, double interval) {
  const double elapsed = pts - last_run;
  return !std::isnan(elapsed) && elapsed >= interval;
}

// None, for a variable that is unset or not valid UTF-8, turns the banner dumps off. The
// constructor asks once, so a later change of the variable does not reach a tracker already built.
std::optional<fs::path> debug_folder() {
  const char* folder_text = std::getenv("PROC_DEBUG");
  if (!folder_text || !utf8::is_valid(folder_text)) return std::nullopt;
  // An empty value names the working folder, which exists; creating "" would fail.
  if (!*folder_text) {
    std::error_code ec;
    fs::path here = fs::current_path(ec);
    if (ec) return std::nullopt;
    return here;
  }
  return fs::path(folder_text);
}

// Failures end the dump quietly; the caller gets no result and the run goes on.
void dump_banner(const fs::path& folder, double pts, std::string_view side, std::string_view text,
                 const RgbBitmap& frame) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return;

  // The text file gets a line even for an empty banner; a picture is written only for a banner
  // with text and a known side.
  const std::string trimmed(utf8::trim(text));
  {
    std::ofstream lines(folder / "proc_debug.txt", std::ios::app | std::ios::binary);
    if (lines) lines << fixed2(pts) << '\t' << side << '\t' << trimmed << '\n';
  }
  if (trimmed.empty() || (side != "my" && side != "opp")) return;

  char name[64];
  // Zeros pad the time to seven characters, so 12.5 on the opponent's side gives "0012.50_opp.png"
  // and names sort by time up to 9999.99. A second picture with the same rounded time and side
  // replaces the first.
  std::snprintf(name, sizeof name, "%07.2f_%s.png", pts, side == "my" ? "my" : "opp");
  auto png = image::encode_png(region::crop_region(frame, banner_region(side)));
  if (!png) return;
  std::ofstream file(folder / name, std::ios::binary | std::ios::trunc);
  if (file) file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
}

}  // namespace session_tracker

SessionTracker::SessionTracker(SpriteMatcher matcher, BattleLog battle_log, PassIntervals intervals)
    : matcher_(std::move(matcher)), battle_log_(std::move(battle_log)), debug_folder_(session_tracker::debug_folder()) {
  intervals_[pass_slot(TrackerPass::Preview)] = intervals.preview;
  intervals_[pass_slot(TrackerPass::Message)] = intervals.message;
  intervals_[pass_slot(TrackerPass::Hp)] = intervals.hp;
  intervals_[pass_slot(TrackerPass::Banner)] = intervals.banner;
  // Makes every pass due at the first step, whatever time the video starts at.
  last_run_.fill(-std::numeric_limits<double>::infinity());
}

SessionTracker SessionTracker::create(SpriteMatcher matcher, BattleLog battle_log, PassIntervals intervals) {
  // Copied out first, because the log is moved into the tracker on the next line while the
  // corrector and the name set still need the data.
  const Pokedex pokedex = battle_log.pokedex();
  SessionTracker tracker(std::move(matcher), std::move(battle_log), intervals);
  tracker.events_.set_corrector(build_corrector(pokedex));
  for (const auto& [number, name] : pokedex.names) tracker.pokemon_names_.insert(name);
  return tracker;
}

void SessionTracker::set_emit_callback(EmitCallback callback) { emit_ = std::move(callback); }

// Without a callback the event is dropped, not kept for one that is set later.
void SessionTracker::emit(SessionEvent event) {
  if (emit_) emit_(std::move(event));
}

// The run is booked before the pass starts, so a pass that fails is not due again until its
// interval has gone by. The next run counts from this frame and not from a fixed grid: with 0.5, a
// run at 10.7 makes the next one due at 11.2.
bool SessionTracker::take_if_due(TrackerPass pass, double pts) {
  const std::size_t slot = pass_slot(pass);
  if (!session_tracker::is_due(pts, last_run_[slot], intervals_[slot])) return false;
  last_run_[slot] = pts;
  return true;
}

Result<void> SessionTracker::step(double pts, const RgbBitmap& frame, const TextRecognizer& text_reader) {
  timing_ = PassTiming{};
  // The wrapper lives for one step, but the reads it remembers are a member and carry over from
  // frame to frame.
  const RememberingRecognizer recognizer(text_reader, recent_reads_);
  emit(SessionEvent{SessionEvent::Progress{pts}});

  // Runs even with no battle active, since this pass is what starts one.
  if (take_if_due(TrackerPass::Preview, pts)) {
    auto was_preview = [&] {
      PassClock clock(timing_, TrackerPass::Preview);
      return preview_pass(pts, frame, recognizer);
    }();
    if (!was_preview) return std::move(was_preview).error();
    // The other passes are not booked here, so they stay due for the next frame.
    if (*was_preview) return {};
  }
  if (!events_.active()) return {};

  if (take_if_due(TrackerPass::Message, pts)) {
    PassClock clock(timing_, TrackerPass::Message);
    if (auto done = message_pass(pts, frame, recognizer); !done) return done;
  }
  if (take_if_due(TrackerPass::Banner, pts)) {
    PassClock clock(timing_, TrackerPass::Banner);
    if (auto done = banner_pass(pts, frame, recognizer); !done) return done;
  }
  if (take_if_due(TrackerPass::Hp, pts)) {
    PassClock clock(timing_, TrackerPass::Hp);
    if (auto done = hp_pass(pts, frame, recognizer); !done) return done;
  }
  return {};
}

Result<bool> SessionTracker::preview_pass(double pts, const RgbBitmap& frame, const TextRecognizer& recognizer) {
  const auto mode_format = region::read_mode_format(recognizer, frame);
  if (!mode_format) {
    // The log is told the time without a pick screen too, as a battle can finish in this way. The
    // line after picks up the finished battle.
    if (auto ticked = battle_log_.tick(pts); !ticked) return std::move(ticked).error();
    flush_saved_battles();
    return false;
  }
  const auto [mode, format] = *mode_format;

  // These three values describe the log before this frame. They are taken now because add_sample
  // below changes the log, and the decision to start a battle depends on the earlier state. With a
  // timeout of 30, a last time of 100 and a frame at 131, the gap is 31 and a new battle begins; a
  // gap of exactly 30 continues the old one.
  const bool is_new = !battle_log_.is_open();
  const double gap = is_new ? 0.0 : pts - battle_log_.last_pts();
  const bool gap_exceeded = gap > battle_log_.timeout();
  if (!is_new && !gap_exceeded && battle_log_.sample_count() >= battle_log_.max_samples()) {
    // The battle has all its samples: keep it open and follow the picks still being made.
    battle_log_.set_last_pts(pts);
    if (auto followed = follow_picks(format, frame); !followed) return std::move(followed).error();
    return true;
  }

  auto party = matcher_.recognize_party(frame);
  if (!party) return std::move(party).error();
  is_double_ = format == BattleFormat::Double;
  party->limit_selection(max_picks(format));
  // The window gets this copy with the sprites filled in, while the log gets the party as
  // recognised. The copy has to be made before the party is moved into the log.
  PartyResult filled = *party;
  filled.fill_sprites(battle_log_.pokedex());

  if (auto added = battle_log_.add_sample(pts, mode, format, recognizer.name(), std::move(*party));
      !added)
    return std::move(added).error();

  if (is_new || gap_exceeded) {
    // The log already carries the new number while the event collector still holds the old one. If
    // the log moves from 4 to 5, the flushes below still write under 4, and the result of 4 is no
    // longer held back by an open document. Only then may start_battle switch the number and the
    // sightings and trainer names be cleared, since the flushes use them.
    const std::uint32_t number = battle_log_.index();
    // The previous battle's last message and events belong to it, not to the new one.
    events_.flush();
    if (auto flushed = flush_events(); !flushed) return std::move(flushed).error();
    // So does a result that was waiting for the previous battle's document.
    if (auto recorded = flush_result(); !recorded) return std::move(recorded).error();
    events_.start_battle(number);
    sightings_ = OpponentSightings{};
    trainer_names_ = TrainerNames{};
    sightings_unsaved_ = false;
    emit(SessionEvent{SessionEvent::BattleStarted{mode, format,
                                                  number}});
  }

  // Set after the old battle's flushes, which may still correct their names against the previous
  // party.
  latest_party_ = filled;
  emit(SessionEvent{SessionEvent::PartyUpdate{std::move(filled), battle_log_.index(), battle_log_.sample_count()}});
  // A sample frame is a picture for people; one that cannot be written is told, and the battle,
  // which lives in the document, goes on.
  if (auto saved = battle_log_.save_sample_frame(frame); !saved)
    std::fprintf(stderr, "%s\n", saved.error().whole_chain().c_str());
  return true;
}

Result<void> SessionTracker::follow_picks(BattleFormat format, const RgbBitmap& frame) {
  std::vector<SelectionEntry> picks = matcher::read_picks(frame);
  if (!numbered_from_one(picks)) return {};
  // Cut after the numbering check, so the whole reading is judged first. In a single battle orders
  // 1 to 4 are accepted and then cut to 1 to 3.
  std::erase_if(picks, [&](const SelectionEntry& pick) { return pick.order > max_picks(format); });
  const std::uint32_t number = battle_log_.index();
  if (auto kept = battle_log_.set_my_selection(number, picks); !kept) return kept;
  // The log has been given the picks by now; without a change the window is not told again.
  if (!latest_party_ || same_picks(latest_party_->my_selection, picks)) return {};
  std::vector<SelectionEntry> named;
  for (const SelectionEntry& pick : picks) {
    // Slots count from 1, so slot 3 is my_party[2]. A slot past the end of the party has no name
    // to show and is left out of the window's list.
    if (pick.slot > latest_party_->my_party.size()) continue;
    const PokemonEntry& entry = latest_party_->my_party[pick.slot - 1];
    named.push_back({pick.order, pick.slot, entry.name, entry.sprite});
  }
  latest_party_->my_selection = std::move(named);
  emit(SessionEvent{SessionEvent::PartyUpdate{*latest_party_, number, battle_log_.sample_count()}});
  return {};
}

Result<void> SessionTracker::message_pass(double pts, const RgbBitmap& frame, const TextRecognizer& recognizer) {
  const std::string text = region::read_battle_message(recognizer, frame);
  events_.feed_message(pts, text);
  if (auto flushed = flush_events(); !flushed) return flushed;
  // Comes after the events, so that the result follows them and is renamed with the trainer name
  // they have just settled.
  return flush_result();
}

Result<void> SessionTracker::banner_pass(double pts, const RgbBitmap& frame, const TextRecognizer& recognizer) {
  // The pointer leads into a member and is used only inside the loop; flush_events, which can
  // correct that party, runs after it.
  const PartyResult* party = reference_party();
  for (const BannerText& banner : region::read_banners(recognizer, frame)) {
    if (auto activation = region::parse_activation(banner.text)) {
      // The check below needs both a name and a party. Where either is missing, the banner is let
      // through.
      bool admitted = true;
      // A banner of no known ability or item is believed only when it names a Pokémon of the party.
      if (activation->kind == ActivationKind::Unknown && activation->who && party)
        admitted = battle_events::best_party_match_in(*activation->who, party_of_side(*party, banner.side))
                       .has_value();
      if (admitted) events_.record_activation(pts, banner.side, *activation);
    }
    // Banners that were refused or not understood are dumped as well.
    if (debug_folder_) session_tracker::dump_banner(*debug_folder_, pts, side_text(banner.side), banner.text, frame);
  }
  return flush_events();
}

Result<void> SessionTracker::hp_pass(double pts, const RgbBitmap& frame, const TextRecognizer& recognizer) {
  // Numbers have a store of their own, so they do not push remembered texts out.
  const RememberingNumberReader numbers(recent_numbers_);
  auto reading =
      region::read_hp(recognizer, numbers, frame, is_double_ ? BattleFormat::Double : BattleFormat::Single);
  if (!reading) return {};
  if (const PartyResult* party = reference_party()) {
    // Names are matched to each side's own party before track_hp receives the reading.
    for (MyHp& mine : reading->my) battle_events::best_party_match(mine.name, party->my_party);
    for (OppHp& theirs : reading->opp) battle_events::best_party_match(theirs.name, party->opp_party);
  }
  events_.track_hp(pts, std::move(*reading));
  return flush_events();
}

// Prefers the saved party of the current battle, because that one carries the corrections made
// from events. The open battle decides which is current, and the event collector's only when none
// is open. Otherwise the last pick screen's party serves, or null before any. The pointer must not
// be kept across a change of either member.
const PartyResult* SessionTracker::reference_party() const {
  std::optional<std::uint32_t> battle;
  if (battle_log_.is_open())
    battle = battle_log_.index();
  else if (events_.active())
    battle = events_.index();
  if (battle && saved_party_ && saved_party_->index == *battle) return &saved_party_->party;
  return latest_party_ ? &*latest_party_ : nullptr;
}

Result<void> SessionTracker::flush_events() {
  if (!events_.active()) return {};
  const std::uint32_t number = events_.index();
  std::vector<Json> events = events_.take_queue();

  // One name for the opponent trainer: the events already kept follow when the reading changes.
  if (trainer_names_.observe(events))
    if (auto renamed = battle_log_.edit_events(number, [this](Json& event) { trainer_names_.rename(event); });
        !renamed)
      return renamed;
  // New events are renamed after observe has seen them all, so they take the same name as the
  // events already kept.
  for (Json& event : events) trainer_names_.rename(event);

  // Done before the sightings, the window and the log see the events, so that all three work from
  // one spelling.
  if (const PartyResult* party = reference_party())
    for (Json& event : events) session_tracker::fix_event_name(event, *party, pokemon_names_);

  // Reads and clears the flag set when a document was saved. It makes the part below run even if
  // no new event arrived.
  bool sightings_changed = std::exchange(sightings_unsaved_, false);
  // The |= calls observe_event for every event; a short-circuiting || would skip those after the
  // first change.
  for (const Json& event : events) sightings_changed |= sightings_.observe_event(event);

  // The window gets copies, and must get them before the events are moved into the log.
  for (const Json& event : events) emit(SessionEvent{SessionEvent::Event{event, number}});
  if (auto appended = battle_log_.append_events(number, std::move(events)); !appended) return appended;
  if (!sightings_changed) return {};

  const bool saved_is_this_battle = saved_party_ && saved_party_->index == number;
  if (saved_is_this_battle) {
    // Corrects the saved party in place, so later flushes start from the corrected names. The log
    // is rewritten before the window is told, and a failed write ends the flush.
    const auto corrections = opponent::correct_party(saved_party_->party.opp_party, sightings_);
    if (!corrections.empty()) {
      std::string lines;
      for (const Correction& correction : corrections)
        lines += "[배틀 " + battle_log::battle_number(number) + "] 상대 파티 수정: " + correction.before + " -> " +
                 correction.after + " (배틀 기록 근거)\n";
      battle_log_.emit(LineKind::Progress, lines);
      if (auto written = battle_log_.set_opp_party(number, saved_party_->party.opp_party); !written) return written;
      emit(SessionEvent{SessionEvent::BattleSaved{saved_party_->party, saved_party_->match_score, number,
                                                  saved_party_->samples}});
    }
  }

  // Chosen by the number of the events being flushed, not by the open battle, which may already be
  // the next one.
  const PartyResult* pick_party =
      saved_is_this_battle ? &saved_party_->party : (latest_party_ ? &*latest_party_ : nullptr);
  if (!pick_party) return {};
  std::vector<std::string> names = opponent::selected_names(sightings_, pick_party->opp_party);
  if (names.empty()) return {};
  emit(SessionEvent{SessionEvent::OppSelection{names, number}});
  return battle_log_.set_opp_selection(number, names);
}

Result<void> SessionTracker::flush_result() {
  if (!events_.active() || !events_.pending_result()) return {};
  const std::uint32_t number = events_.index();
  // The log has no document for a battle that is still open; the result waits until it is written.
  if (battle_log_.is_open() && battle_log_.index() == number) return {};
  // The check at the top has made sure that a result is there. Once taken it is no longer pending,
  // so it is recorded before the window is told.
  PendingResult result = *events_.take_result();
  result.text = trainer_names_.renamed_result(std::move(result.text));
  if (auto recorded = battle_log_.set_result(number, result.kind, result.text, result.pts); !recorded)
    return recorded;
  emit(SessionEvent{SessionEvent::BattleResult{std::move(result.text), result.kind, result.pts, number}});
  return {};
}

void SessionTracker::flush_saved_battles() {
  std::optional<FinishedBattle> taken = battle_log_.take_finished();
  if (!taken) return;
  FinishedBattle finished = std::move(*taken);
  // A copy stays here for later corrections and name matching, while the original is moved into
  // the window's event.
  saved_party_ = finished;
  // Picks and corrections from sightings made before the document existed could not be written;
  // the next flush writes them.
  if (events_.active() && events_.index() == finished.index && !sightings_.sightings.empty()) sightings_unsaved_ = true;
  emit(SessionEvent{SessionEvent::BattleSaved{std::move(finished.party), finished.match_score, finished.index,
                                              finished.samples}});
}

// The order matters. Flushing the collector first puts its last message in the queue. Finishing
// the log then gives the open battle its document, and flush_saved_battles makes that party
// available, so that flush_events can correct it and write the picks. The result comes last, when
// no open battle holds it back.
Result<void> SessionTracker::finish_run() {
  events_.flush();
  if (auto finished = battle_log_.finish(); !finished) return finished;
  flush_saved_battles();
  if (auto flushed = flush_events(); !flushed) return flushed;
  return flush_result();
}
