// The window's state and actions apart from drawing: the worker's messages, starting and stopping a
// run, the past-battle list and its alias edits, and the settings the header changes. The window
// draws from it every frame; the tests drive it through fake run services.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "archive.h"
#include "error.h"
#include "panel_rules.h"
#include "session_event.h"
#include "settings.h"
#include "state.h"

// A started run as the window keeps it. Releasing it stops the worker and waits for it.
class RunHandle {
 public:
  virtual ~RunHandle() = default;
  // Every message waiting now, in order, without blocking.
  virtual std::vector<WorkerMsg> take_waiting() = 0;
  // Asks the worker to stop; it answers with Stopped later.
  virtual void request_stop() = 0;
};

// Running sound pass-through; releasing it stops both streams.
class SoundHandle {
 public:
  virtual ~SoundHandle() = default;
  virtual std::string device_name() const = 0;
  // The standard-error line when the audio layer reports one of these devices gone.
  virtual std::optional<std::string> removed_device_line(std::uint32_t device, bool is_capture) const = 0;
};

// What the window asks of the rest of the program. The program's own implementation talks to the
// worker, the audio layer and the files; tests give fakes.
class RunServices {
 public:
  virtual ~RunServices() = default;
  virtual std::vector<ArchiveEntry> list_battles(const Settings& settings) = 0;
  virtual Result<BattleSlot> load_battle(const ArchiveEntry& entry) = 0;
  virtual Result<void> set_alias(const ArchiveEntry& entry, const std::string& alias) = 0;
  virtual void save_settings(const Settings& settings) = 0;
  virtual void set_gain(float gain) = 0;
  virtual Result<std::unique_ptr<SoundHandle>> start_sound(const std::string& sound_device) = 0;
  virtual std::unique_ptr<RunHandle> start_run(const Settings& settings) = 0;
};

class MainApp {
 public:
  // `settings_problem`: what the user is told in the status line about a settings file that could
  // not be read whole, until a run starts.
  MainApp(RunServices& services, Settings settings, std::optional<std::string> settings_problem = std::nullopt);
  ~MainApp();
  MainApp(const MainApp&) = delete;
  MainApp& operator=(const MainApp&) = delete;

  // Lists the archive on the first call, then handles every waiting message of the run. Runs on
  // every pass of the window loop, drawn or not, so the channel never piles up. True when anything
  // arrived.
  bool drain_messages();
  void handle_batch(std::vector<WorkerMsg> batch);

  // Starts a run. The old run and sound are released first, so two runs never share the device.
  void start();
  // The stop button: only asks; Stopped ends the run.
  void request_stop();
  bool has_worker() const { return run_ != nullptr; }
  bool is_active() const;

  void refresh_archive();
  // A click on a row of the past-battle list (rows are told apart by their document).
  void open_archive_battle(const std::filesystem::path& document);
  // Writes the alias buffer into that document.
  void set_alias(const std::filesystem::path& document);
  // Rows of the list, newest first, without the battle the worker may still rewrite.
  std::vector<ArchiveRow> archive_rows() const;

  // Header and settings rows: each change is saved at once, except the folder, which is saved by
  // save_settings once its field is left or a folder was picked.
  void set_sound(panel_rules::SoundSetting sound);
  void save_settings();
  void set_log_panel(bool shown);
  void set_out_dir(std::string folder);
  void set_capture_device(std::string device);
  void set_sound_device(std::string device);
  // Which tab is shown and whether the settings rows are open.
  void show_archive_tab(bool shown) { archive_tab_ = shown; }
  void show_settings(bool shown) { settings_open_ = shown; }
  bool archive_tab() const { return archive_tab_; }
  bool settings_open() const { return settings_open_; }

  const Settings& settings() const { return settings_; }
  const BattleView& view() const { return view_; }
  const DisplayStatus& status() const { return status_; }
  const std::optional<std::uint32_t>& live_battle() const { return live_battle_; }
  const std::optional<std::uint32_t>& worker_battle() const { return worker_battle_; }
  const std::vector<ArchiveEntry>& archive_entries() const { return archive_entries_; }
  const std::optional<BattleSlot>& shown_battle() const { return shown_battle_; }
  const std::optional<std::filesystem::path>& selected_archive() const { return selected_archive_; }
  const std::optional<std::string>& archive_error() const { return archive_error_; }
  // What lies below the archive error's own message (the deeper causes), empty when nothing does.
  const std::string& archive_error_detail() const { return archive_error_detail_; }
  const std::optional<std::string>& audio_error() const { return audio_error_; }
  std::optional<std::string> sound_device_name() const;
  std::optional<std::string> sound_removed_line(std::uint32_t device, bool is_capture) const;
  // The alias field's text, written by set_alias.
  const std::string& alias_buffer() const { return alias_buffer_; }
  void edit_alias(std::string text) { alias_buffer_ = std::move(text); }

 private:
  void release_run();
  void on_stopped(std::optional<std::string> error);
  void on_session_event(SessionEvent event);

  RunServices& services_;
  std::optional<BattleSlot> shown_battle_;
  std::unique_ptr<RunHandle> run_;
  std::unique_ptr<SoundHandle> sound_;
  Settings settings_;
  BattleView view_;
  std::vector<ArchiveEntry> archive_entries_;
  std::string alias_buffer_;
  std::optional<std::string> archive_error_;
  std::string archive_error_detail_;
  std::optional<std::string> audio_error_;
  DisplayStatus status_;
  std::optional<std::filesystem::path> selected_archive_;
  std::optional<std::uint32_t> live_battle_;
  // The battle the worker may still rewrite: from its start until the next one or the end of the
  // run, also after its result. It is kept out of the list so an alias is never overwritten.
  std::optional<std::uint32_t> worker_battle_;
  bool archive_listed_ = false;
  bool settings_open_ = false;
  bool archive_tab_ = false;
};
