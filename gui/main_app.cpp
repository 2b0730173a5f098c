/*
 * Holds the window's state between frames and turns user actions and worker messages into changes
 * of it. Messages go from drain_messages through handle_batch either to the battle view or, for
 * Stopped, to the end of the run. Opening a battle and writing its alias both look up the document
 * in the cached list, so that list is read again after events or edits that change documents. Two
 * battle numbers are kept: a result clears the live one, while the worker's one lasts until the
 * next battle or the end of the run.
 */
#include "main_app.h"

#include <cstdio>
#include <utility>

#include "battle_log.h"
#include "overloaded.h"
#include "utf8.h"

namespace {

const ArchiveEntry* find_entry(const std::vector<ArchiveEntry>& entries, const std::filesystem::path& document) {
  for (const auto& entry : entries)
    if (entry.path == document) return &entry;
  return nullptr;
}

// An error as the archive panel shows it: our message with the error's outer message beside it, and
// the deeper causes as the detail below. A library's own text alone, with no message of ours around
// it, goes below as the detail.
struct ShownError {
  std::string message;
  std::string detail;
};
// Needs at least one message in the error. A single message "a" gives ours with "a" as the detail;
// "a", "b", "c" give "ours: a" with the detail "b: c".
ShownError shown_error(const std::string& ours, const Error& error) {
  const auto& messages = error.messages();
  if (messages.size() < 2) return {ours, messages.front()};
  std::string detail;
  for (std::size_t i = 1; i < messages.size(); ++i) detail += (i > 1 ? ": " : "") + messages[i];
  return {ours + ": " + messages.front(), detail};
}

}  // namespace

MainApp::MainApp(RunServices& services, Settings settings, std::optional<std::string> settings_problem)
    : services_(services), settings_(std::move(settings)) {
  // Failed makes status_text show the problem by itself and keeps is_active false; start replaces
  // it with Loading.
  if (settings_problem) status_ = {DisplayStatus::Kind::Failed, std::move(*settings_problem)};
}

// Closing the window releases the run first (it writes the open battle), then the sound.
MainApp::~MainApp() { release_run(); }

// Also works when nothing runs, so start, on_stopped and the destructor can call it in any state.
// Resetting the run waits for its worker, so the sound is let go only after the worker has ended.
void MainApp::release_run() {
  run_.reset();
  sound_.reset();
}

bool MainApp::is_active() const {
  return status_.kind == DisplayStatus::Kind::Loading || status_.kind == DisplayStatus::Kind::Running;
}

bool MainApp::drain_messages() {
  bool changed = false;
  // The first listing counts as a change even when it finds no battles, and it happens with or
  // without a run.
  if (!archive_listed_) {
    refresh_archive();
    archive_listed_ = true;
    changed = true;
  }
  if (run_ == nullptr) return changed;
  auto batch = run_->take_waiting();
  if (batch.empty()) return changed;
  handle_batch(std::move(batch));
  return true;
}

void MainApp::handle_batch(std::vector<WorkerMsg> batch) {
  for (auto& message : batch) {
    if (run_ == nullptr) return;  // a Stopped earlier in the batch ended the run
    // The batch is owned here and not by the run, so on_stopped may destroy the run while this
    // loop is still going through it. A notice without text becomes an empty string, which the
    // status line shows as no notice.
    std::visit(Overloaded{
                   // A notice from loading (no picture yet) stays until the worker takes it back.
                   [&](WorkerMsg::Ready&) { status_.kind = DisplayStatus::Kind::Running; },
                   [&](WorkerMsg::Session& session) { on_session_event(std::move(session.event)); },
                   [&](WorkerMsg::Stopped& stopped) { on_stopped(std::move(stopped.error)); },
                   [&](WorkerMsg::Notice& notice) { status_.error = std::move(notice.text).value_or(""); },
               },
               message.value);
  }
}

void MainApp::on_session_event(SessionEvent event) {
  // The pointers from get_if point into the event, so they are used up before the event is moved
  // into the view. The flag carries the decision past that move.
  bool relist = false;
  if (const auto* started = std::get_if<SessionEvent::BattleStarted>(&event.value)) {
    live_battle_ = started->index;
    worker_battle_ = started->index;
  } else if (const auto* result = std::get_if<SessionEvent::BattleResult>(&event.value)) {
    // An empty live_battle_ equals no index, and a result for another battle leaves the live one
    // alone.
    if (live_battle_ == result->index) live_battle_.reset();
    relist = true;
  } else if (std::holds_alternative<SessionEvent::BattleSaved>(event.value)) {
    relist = true;
  }
  view_.apply(std::move(event));
  if (relist) refresh_archive();
}

void MainApp::on_stopped(std::optional<std::string> error) {
  status_ = error ? DisplayStatus{DisplayStatus::Kind::Failed, std::move(*error)} : DisplayStatus{};
  // Releasing comes before the listing below: it waits for the worker, so the list then includes
  // what the worker wrote last. It also empties run_, which makes handle_batch drop the rest of
  // its batch.
  release_run();
  live_battle_.reset();
  worker_battle_.reset();
  audio_error_.reset();
  refresh_archive();
}

void MainApp::start() {
  release_run();
  view_ = BattleView{};
  shown_battle_.reset();
  selected_archive_.reset();
  live_battle_.reset();
  worker_battle_.reset();
  status_ = {DisplayStatus::Kind::Loading, {}};

  auto sound = services_.start_sound(settings_.sound_device);
  if (sound) {
    sound_ = std::move(*sound);
    audio_error_.reset();
  } else {
    // Missing sound does not prevent a run: the reason is kept for display, and the run below
    // starts regardless.
    audio_error_ = sound.error().whole_chain();
  }
  services_.set_gain(panel_rules::gain_of({settings_.volume, settings_.muted}));
  run_ = services_.start_run(settings_);
}

void MainApp::request_stop() {
  // run_ stays set until Stopped arrives through drain_messages, so results and saves sent in
  // between are still handled.
  if (run_ != nullptr) run_->request_stop();
}

// Replaces the whole vector, so a pointer obtained from find_entry must not be used after this
// call.
void MainApp::refresh_archive() { archive_entries_ = services_.list_battles(settings_); }

void MainApp::open_archive_battle(const std::filesystem::path& document) {
  // The previous battle's picture, error and alias text are cleared before anything can fail, so a
  // failed load never shows them beside the new selection.
  selected_archive_ = document;
  shown_battle_.reset();
  archive_error_.reset();
  archive_error_detail_.clear();
  alias_buffer_.clear();
  const ArchiveEntry* entry = find_entry(archive_entries_, document);
  if (entry == nullptr) {
    archive_error_ = document.filename().string() + " 파일을 찾지 못했습니다";
    return;
  }
  auto loaded = services_.load_battle(*entry);
  if (!loaded) {
    const std::string ours = "배틀 " + battle_log::battle_number(entry->index) + " 를 못 읽었습니다";
    std::fprintf(stderr, "%s: %s\n", ours.c_str(), loaded.error().whole_chain().c_str());
    auto shown = shown_error(ours, loaded.error());
    archive_error_ = std::move(shown.message);
    archive_error_detail_ = std::move(shown.detail);
    return;
  }
  // Copied out before the slot is moved from in the next statement.
  alias_buffer_ = loaded->alias.value_or("");
  shown_battle_ = std::move(*loaded);
}

// Expects the document that was opened last, because the alias buffer and the shown battle both
// belong to that one.
void MainApp::set_alias(const std::filesystem::path& document) {
  const ArchiveEntry* entry = find_entry(archive_entries_, document);
  if (entry == nullptr) return;
  // The worker may still rewrite its battle whole; an alias written now would be lost.
  if (worker_battle_ == entry->index) return;
  auto written = services_.set_alias(*entry, alias_buffer_);
  if (!written) {
    std::fprintf(stderr, "배틀 %s 별칭을 못 바꿨습니다: %s\n", battle_log::battle_number(entry->index).c_str(),
                 written.error().whole_chain().c_str());
    auto shown = shown_error("별칭을 못 바꿨습니다", written.error());
    archive_error_ = std::move(shown.message);
    archive_error_detail_ = std::move(shown.detail);
    return;
  }
  // The battle on display is updated in memory and not loaded again. "  abc " becomes "abc", and
  // text of blanks alone removes the alias.
  if (shown_battle_) {
    const std::string_view trimmed = utf8::trim(alias_buffer_);
    shown_battle_->alias = trimmed.empty() ? std::nullopt : std::optional<std::string>(trimmed);
  }
  // Comes last because entry points into the list that this replaces.
  refresh_archive();
}

std::vector<ArchiveRow> MainApp::archive_rows() const {
  // After the result of battle 7, live_battle_ is empty but worker_battle_ is still 7, so its row
  // stays hidden until battle 8 starts or the run stops.
  return collect_archive_rows(archive_entries_, worker_battle_ ? worker_battle_ : live_battle_);
}

void MainApp::set_sound(panel_rules::SoundSetting sound) {
  // The volume is stored as given, also while muted, so unmuting finds the old level again; only
  // the gain is clamped.
  settings_.volume = sound.volume;
  settings_.muted = sound.muted;
  services_.set_gain(panel_rules::gain_of(sound));
  save_settings();
}

void MainApp::save_settings() { services_.save_settings(settings_); }

void MainApp::set_out_dir(std::string folder) { settings_.out_dir = std::move(folder); }

void MainApp::set_capture_device(std::string device) {
  if (device == settings_.capture_device) return;
  settings_.capture_device = std::move(device);
  save_settings();
}

void MainApp::set_sound_device(std::string device) {
  // An unchanged choice causes no save. A new one leaves the running sound alone, since the name
  // is handed over only in start.
  if (device == settings_.sound_device) return;
  settings_.sound_device = std::move(device);
  save_settings();
}

void MainApp::set_log_panel(bool shown) {
  settings_.log = shown;
  save_settings();
}

std::optional<std::string> MainApp::sound_device_name() const {
  if (sound_ == nullptr) return std::nullopt;
  return sound_->device_name();
}

std::optional<std::string> MainApp::sound_removed_line(std::uint32_t device, bool is_capture) const {
  if (sound_ == nullptr) return std::nullopt;
  return sound_->removed_device_line(device, is_capture);
}
