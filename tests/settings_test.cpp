/*
 * Checks how settings travel between JSON text, the settings file and the Settings struct, and
 * where the program looks for its resources. The text tests call settings::parse and
 * settings::to_document directly. The file tests go through save_settings and load_settings, which
 * find their file from XDG_CONFIG_HOME and HOME, so each of them points those variables at a
 * temporary folder or clears them first. Environment and working folder belong to the whole
 * process, so the scoped helpers restore both, and tests that use them cannot share a process in
 * parallel.
 */
#include "settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <thread>

#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // stop being valid once the environment changes. An empty optional removes the variable, while
  // an empty string leaves it set but empty; the path tests need both states. Only the pointer to
  // the name is kept, so it must outlive the object, as a string literal does.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // A variable that was absent before is removed again rather than left empty.
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  // A copy would restore the old value a second time, possibly in the middle of another test.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Moves the process into another folder for one scope. The folder it came from must still exist
// when the scope ends, because the destructor goes back there.
class ScopedCwd {
 public:
  // The initialiser records the old folder before the body changes it.
  explicit ScopedCwd(const fs::path& to) : old_(fs::current_path()) { fs::current_path(to); }
  ~ScopedCwd() { fs::current_path(old_); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  fs::path old_;
};

// The process id keeps test programs that run side by side apart. Within one process the same name
// gives the same path, so a second call empties what the first one left; the loops that reuse a
// name get a clean folder on each pass this way.
fs::path fresh_dir(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("vellumark_settings_" + name + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Builds an expected value from the defaults, so a table row spells out just the fields that
// differ. The parameter is a plain function pointer, so a lambda passed here cannot capture
// anything.
Settings with(void (*change)(Settings&)) {
  Settings settings = Settings::defaults();
  change(settings);
  return settings;
}

// One row of the parse table. Three outcomes are told apart: a clean parse, a parse with some keys
// left at their defaults, and a text that is refused as a whole.
struct ParseCase {
  const char* name;
  const char* text;
  std::optional<Settings> expected;  // none: no settings document at all
  bool problem = false;              // a key was invalid and kept its default
};

// Faults inside a well-formed document cost just the key concerned, while text that is not one
// complete object or array is refused outright. An unknown key is no problem even when repeated,
// but a known key given twice falls back to its default even if both copies agree. Numbers out of
// range are clamped without a problem: 1e39 does not even fit a float and still gives 1.0, and
// -2.5 gives 0.0.
TEST(SettingsParse, KeepsEveryValidKeyAndNamesTheInvalidOnes) {
  const ParseCase cases[] = {
      {"only volume", R"({"volume": 0.3})", with([](Settings& s) { s.volume = 0.3f; })},
      {"extra key ignored", R"({"extra": {"a": [1, 2]}, "muted": true})", with([](Settings& s) { s.muted = true; })},
      {"unknown key twice", R"({"x": 1, "x": 2})", Settings::defaults()},
      {"all keys", R"({"out_dir": "logs", "log": false, "volume": 0.5, "muted": true, "sound_device": "USB",
                        "capture_device": "/dev/video2"})",
       with([](Settings& s) {
         s.out_dir = "logs";
         s.log = false;
         s.volume = 0.5f;
         s.muted = true;
         s.sound_device = "USB";
         s.capture_device = "/dev/video2";
       })},
      {"array form with missing tail", R"(["a", false, 0.25])", with([](Settings& s) {
         // Array values are assigned in field order, and fields past the end of the array keep
         // their defaults without counting as a problem.
         s.out_dir = "a";
         s.log = false;
         s.volume = 0.25f;
       })},
      {"integer volume", R"({"volume": 0})", with([](Settings& s) { s.volume = 0.0f; })},
      {"huge volume clamped", R"({"volume": 1e39})", with([](Settings& s) { s.volume = 1.0f; })},
      {"negative volume clamped", R"({"volume": -2.5})", with([](Settings& s) { s.volume = 0.0f; })},
      {"log holds a text", R"({"out_dir": "/mine", "volume": 0.3, "log": "yes"})", with([](Settings& s) {
         // The wrong kind of value for log comes last and must not undo the two keys read before
         // it.
         s.out_dir = "/mine";
         s.volume = 0.3f;
       }), true},
      {"muted twice", R"({"muted": true, "volume": 0.5, "muted": true})", with([](Settings& s) { s.volume = 0.5f; }), true},
      {"volume null", R"({"volume": null, "muted": true})", with([](Settings& s) { s.muted = true; }), true},
      {"out_dir a number", R"({"out_dir": 3, "log": false})", with([](Settings& s) { s.log = false; }), true},
      {"NUL in out_dir", R"({"out_dir": "/mine\u0000/x", "muted": true})", with([](Settings& s) { s.muted = true; }), true},
      {"seven values", R"(["a", true, 1, false, "", "", 0])", with([](Settings& s) { s.out_dir = "a"; }), true},
      {"array with a wrong kind", R"(["a", 1, 0.5])", with([](Settings& s) {
         // The 1 in second place is no boolean, so log keeps its default, but it still uses up its
         // position: 0.5 lands in volume.
         s.out_dir = "a";
         s.volume = 0.5f;
       }), true},
      {"text after the object", R"({"muted": true} x)", std::nullopt},
      {"a number at the top", "1", std::nullopt},
      {"empty", "", std::nullopt},
      {"cut short", R"({"muted": tr)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = settings::parse(c.text);
    // Stopping here on a mismatch is what makes it valid to dereference c.expected below, since a
    // successful parse then implies an expected value.
    ASSERT_EQ(parsed.ok(), c.expected.has_value()) << (parsed.ok() ? "" : parsed.error().whole_chain());
    if (parsed.ok()) {
      EXPECT_EQ(parsed->settings, *c.expected);
      // Compares only whether there was a problem, not how many or which; the next test looks at
      // the wording.
      EXPECT_EQ(parsed->problems.empty(), !c.problem);
    }
  }
}

TEST(SettingsParse, ProblemsNameTheKeyButQuoteNothingOfTheFile) {
  const auto repeated = settings::parse(R"({"muted": true, "log": true, "muted": false})");
  ASSERT_TRUE(repeated.ok());
  // Two copies of one key give a single problem, not one for each copy.
  ASSERT_EQ(repeated->problems.size(), 1u);
  EXPECT_NE(repeated->problems[0].find("muted"), std::string::npos);

  // Each text puts the marker word where a different failure could echo it: a value with a NUL, a
  // string cut short, a key with a raw control byte, and a value of the wrong kind. The third is
  // an ordinary literal because a raw string would hold the characters of \x01 instead of the
  // byte.
  for (const char* text : {R"({"out_dir": "SECRET\u0000"})", R"({"log": "SECRET)", "{\"SECRET\x01\": 1}",
                           R"({"volume": "SECRET"})"}) {
    SCOPED_TRACE(text);
    const auto parsed = settings::parse(text);
    const std::string said = parsed.ok() ? (parsed->problems.empty() ? "" : parsed->problems[0]) : parsed.error().whole_chain();
    // Without this check a silent failure would pass, since searching an empty message finds no
    // marker either.
    EXPECT_FALSE(said.empty());
    EXPECT_EQ(said.find("SECRET"), std::string::npos) << said;
  }
}

TEST(SettingsDocument, KeysInFieldOrderTwoSpaceIndentNoFinalLineBreak) {
  Settings settings;
  settings.out_dir = "기록";
  settings.log = false;
  settings.volume = 0.7f;
  settings.muted = true;
  settings.sound_device = "USB Audio";
  settings.capture_device = "/dev/video0";
  const auto document = settings::to_document(settings);
  ASSERT_TRUE(document.ok());
  EXPECT_EQ(*document,
            "{\n"
            "  \"out_dir\": \"기록\",\n"
            "  \"log\": false,\n"
            "  \"volume\": 0.7,\n"
            "  \"muted\": true,\n"
            "  \"sound_device\": \"USB Audio\",\n"
            "  \"capture_device\": \"/dev/video0\"\n"
            "}");
}

// Widening 0.7f to double would print something like 0.699999988; the writer must give the fewest
// digits that still read back as the same float. Whole numbers keep their ".0", and NaN and
// infinity, which JSON cannot express, become null.
TEST(SettingsDocument, VolumeIsTheShortestTextOfTheFloat) {
  const struct {
    float volume;
    const char* text;
  } cases[] = {
      {0.7f, "0.7"},     {0.1f, "0.1"}, {0.3f, "0.3"},
      {1.0f, "1.0"},     {0.0f, "0.0"}, {1.0f / 3.0f, "0.33333334"},
      {0.123456789f, "0.12345679"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Settings settings = Settings::defaults();
    settings.volume = c.volume;
    const auto document = settings::to_document(settings);
    ASSERT_TRUE(document.ok());
    // The comma and line break in the search pin the end of the number, so "0.3" cannot match the
    // start of "0.33333334".
    EXPECT_NE(document->find(std::string("\"volume\": ") + c.text + ",\n"), std::string::npos) << *document;
    // Values written as null are left out of the way back, because parse reports a null volume as
    // a problem and uses the default.
    if (std::isfinite(c.volume)) {
      const auto back = settings::parse(*document);
      ASSERT_TRUE(back.ok());
      // Exact comparison is intended: the shortest text must lose no bit of the float.
      EXPECT_EQ(back->settings.volume, c.volume);
    }
  }
}

// An absolute XDG_CONFIG_HOME wins, a relative one is passed over in favour of HOME, and an empty
// HOME counts as none. With neither usable there is no path at all, rather than one relative to
// the working folder.
TEST(SettingsPath, FollowsTheConfigFolderConvention) {
  const struct {
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<fs::path> expected;
  } cases[] = {
      {"absolute config home", "/cfg", "/home/u", fs::path("/cfg/vellumark/settings.json")},
      {"relative config home ignored", "cfg", "/home/u", fs::path("/home/u/.config/vellumark/settings.json")},
      {"only home", std::nullopt, "/home/u", fs::path("/home/u/.config/vellumark/settings.json")},
      {"config home alone", "/cfg", std::nullopt, fs::path("/cfg/vellumark/settings.json")},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
      {"empty home", std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(settings_path(), c.expected);
  }
}

TEST(SettingsFile, SavedSettingsReadBackWhole) {
  const fs::path home = fresh_dir("roundtrip");
  // Cleared so that a value from the environment of whoever runs the tests does not win over the
  // HOME set below.
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv env_home("HOME", home.string());
  Settings settings;
  settings.out_dir = "/tmp/기록 폴더";
  settings.log = false;
  settings.volume = 0.7f;
  settings.muted = true;
  // The quotes need escaping in JSON, and the spaces around the next value must survive, so
  // nothing may be trimmed.
  settings.sound_device = "HDMI \"capture\"";
  settings.capture_device = " /dev/video1 ";
  save_settings(settings);
  const fs::path file = home / ".config" / "vellumark" / "settings.json";
  // The home folder started out empty, so save_settings has to create both levels of folders above
  // the file.
  ASSERT_TRUE(fs::is_regular_file(file));
  EXPECT_NE(test_files::read_text(file).find("\"volume\": 0.7,"), std::string::npos);
  EXPECT_EQ(load_settings().settings, settings);
  fs::remove_all(home);
}

// A fresh configuration folder named by XDG_CONFIG_HOME for one settings-file test, removed after it.
class SettingsInConfigFolder : public ::testing::Test {
 protected:
  // Names the folder after the running test, so tests on this fixture do not share one.
  SettingsInConfigFolder()
      : home(fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name())),
        xdg("XDG_CONFIG_HOME", home.string()),
        file(home / "vellumark" / "settings.json") {}
  ~SettingsInConfigFolder() override { fs::remove_all(home); }

  // Members are initialised in the order they are declared, and both xdg and file are built from
  // home, so home has to stay first.
  const fs::path home;
  ScopedEnv xdg;
  const fs::path file;
};

TEST_F(SettingsInConfigFolder, ExtraKeyIsDroppedByTheNextSave) {
  fs::create_directories(file.parent_path());
  test_files::write_text(file, R"({"volume": 0.3, "old_key": 5})");
  const Settings loaded = load_settings().settings;
  EXPECT_EQ(loaded.volume, 0.3f);
  save_settings(loaded);
  EXPECT_EQ(test_files::read_text(file).find("old_key"), std::string::npos);
  EXPECT_EQ(load_settings().settings, loaded);
  // An unknown key is no problem, so the old file is simply overwritten and no copy is set aside.
  EXPECT_FALSE(fs::exists(file.string() + ".bad"));
}

TEST_F(SettingsInConfigFolder, MissingFileGivesDefaultsSilently) {
  // Each capture has to be ended by GetCapturedStderr before the next one starts, as GoogleTest
  // allows one at a time.
  testing::internal::CaptureStderr();
  const LoadedSettings loaded = load_settings();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(loaded.settings, Settings::defaults());
  EXPECT_FALSE(loaded.problem);
}

// One bad value: the rest is used, the user is told, and the first save keeps the user's file
// beside the new one instead of overwriting it.
TEST_F(SettingsInConfigFolder, BadValueKeepsTheRestAndTheFileIsMovedAsideBeforeTheFirstSave) {
  const fs::path aside = file.string() + ".bad";
  fs::create_directories(file.parent_path());
  const std::string original = R"({"out_dir": "/my/logs", "volume": 0.3, "log": "no"})";
  test_files::write_text(file, original);
  testing::internal::CaptureStderr();
  const LoadedSettings loaded = load_settings();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(loaded.settings, with([](Settings& s) {
              s.out_dir = "/my/logs";
              s.volume = 0.3f;
            }));
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // message begins with the text and the file's path.
  EXPECT_EQ(err.rfind("설정을 못 읽었습니다(" + file.string() + "): ", 0), 0u) << err;
  ASSERT_TRUE(loaded.problem);
  EXPECT_NE(loaded.problem->find("log"), std::string::npos) << *loaded.problem;
  EXPECT_NE(loaded.problem->find("settings.json.bad"), std::string::npos) << *loaded.problem;
  EXPECT_EQ(test_files::read_text(file), original);  // reading changes nothing

  Settings changed = loaded.settings;
  changed.muted = true;
  testing::internal::CaptureStderr();
  save_settings(changed);
  // The second save finds a good file in place. If it moved that one aside as well, the user's
  // original would be lost, which the check on the aside file below would show.
  save_settings(changed);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_files::read_text(aside), original);
  EXPECT_EQ(load_settings().settings, changed);
  EXPECT_FALSE(load_settings().problem);
  // A second bad file does not replace the first one kept aside.
  test_files::write_text(file, "{");
  testing::internal::CaptureStderr();
  save_settings(changed);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(test_files::read_text(aside), original);
  std::size_t kept = 0;
  // The second bad file gets a longer name. The hyphen in the prefix keeps the first one, which
  // ends in ".bad", out of the count.
  for (const auto& entry : fs::directory_iterator(file.parent_path()))
    if (entry.path().filename().string().starts_with("settings.json.bad-")) ++kept;
  EXPECT_EQ(kept, 1u);
}

// Only a regular file of sane size is read: the rest gives defaults and a problem at once, never
// a crash, a wait for a writer or a read without end; the next save moves it out of the way.
TEST(SettingsFile, WhatIsNoSmallRegularFileIsRefusedWithoutReadingIt) {
  // Opening a pipe that has no writer would block and reading /dev/zero would not end, so a
  // regression in these cases shows as a hang rather than a failed check. The folder has content,
  // so it cannot be got rid of by a plain remove.
  const struct {
    const char* name;
    void (*make)(const fs::path&);
  } cases[] = {
      {"folder", [](const fs::path& f) { fs::create_directories(f / "inside"); }},
      {"pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"endless device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
      {"too large", [](const fs::path& f) {
         // This is valid JSON, so size alone is the reason to refuse it: the padding equals the
         // limit and the text around it goes over.
         test_files::write_text(f, "{\"volume\": 0.5, \"x\": \"" + std::string(settings::kMaxFileBytes, 'a') + "\"}");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path home = fresh_dir("odd");
    ScopedEnv xdg("XDG_CONFIG_HOME", home.string());
    const fs::path file = home / "vellumark" / "settings.json";
    fs::create_directories(file.parent_path());
    c.make(file);
    testing::internal::CaptureStderr();
    const LoadedSettings loaded = load_settings();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.settings, Settings::defaults());
    EXPECT_TRUE(loaded.problem);
    testing::internal::CaptureStderr();
    save_settings(loaded.settings);
    testing::internal::GetCapturedStderr();
    // symlink_status looks at the entry itself, so for the device case it is the moved link that
    // counts and not its target.
    EXPECT_TRUE(fs::exists(fs::symlink_status(file.string() + ".bad")));
    EXPECT_EQ(load_settings().settings, Settings::defaults());
    EXPECT_FALSE(load_settings().problem);
    fs::remove_all(home);
  }
}

TEST(SettingsFile, WithoutAnyHomeNothingIsWritten) {
  const fs::path cwd = fresh_dir("nohome");
  // The working folder is an empty one, so a path wrongly built from a missing home would leave a
  // visible trace there.
  ScopedCwd in(cwd);
  ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  ScopedEnv home("HOME", std::nullopt);
  Settings settings = Settings::defaults();
  settings.muted = true;
  save_settings(settings);
  // Defaults come back although muted was changed before saving, which shows that nothing was
  // stored.
  EXPECT_EQ(load_settings().settings, Settings::defaults());
  EXPECT_TRUE(fs::is_empty(cwd));
  fs::remove_all(cwd);
}

TEST_F(SettingsInConfigFolder, FolderThatCannotBeMadeIsReported) {
  // A regular file takes the name of the folder, so creating the folder fails. The save must
  // report this and return without throwing.
  test_files::write_text(home / "vellumark", "a file where the folder should be");
  testing::internal::CaptureStderr();
  save_settings(Settings::defaults());
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("설정 디렉터리를 못 만들었습니다(" + (home / "vellumark").string() + "): ", 0), 0u) << err;
}

// A reader that looks while saves go on sees the old or the new file, never an empty or cut one:
// a crash at any moment of a save leaves a file that loads.
TEST_F(SettingsInConfigFolder, ReaderDuringSavesAlwaysSeesAWholeFile) {
  Settings first = Settings::defaults();
  // The two versions differ in length, letter and volume, so a cut file or a mix of both equals
  // neither.
  first.out_dir = std::string(3000, 'a');
  Settings second = first;
  second.out_dir = std::string(5000, 'b');
  second.volume = 0.25f;
  // The file has to exist before the first read, which may come before the writer's first save.
  save_settings(first);

  std::atomic<bool> saving{true};
  std::thread writer([&] {
    for (int i = 0; i < 100; ++i) save_settings(i % 2 == 0 ? second : first);
    saving = false;
  });
  int broken = 0;
  int reads = 0;
  // The second condition guarantees at least one read even if the writer finishes before the loop
  // begins.
  while (saving || reads == 0) {
    const auto parsed = settings::parse(test_files::read_text(file));
    // Failures are counted rather than asserted here, because leaving the test before join would
    // destroy a running thread and end the program.
    if (!parsed.ok() || !parsed->problems.empty() || (parsed->settings != first && parsed->settings != second)) ++broken;
    ++reads;
  }
  writer.join();
  EXPECT_EQ(broken, 0) << "of " << reads << " reads";
  // No temporary files are left behind.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

// Either marker is enough, but it must be of the right kind: ocr_tool a folder, base_stats.csv a
// file. Otherwise the folder of the running executable is used, which the test finds through
// Linux's /proc.
TEST(Folders, ResourcesComeFromTheWorkingFolderOnlyWhenItHoldsThem) {
  const fs::path exe_dir = fs::read_symlink("/proc/self/exe").parent_path();
  const struct {
    const char* name;
    void (*prepare)(const fs::path&);
    bool working_folder;
  } cases[] = {
      {"empty folder", [](const fs::path&) {}, false},
      {"ocr_tool folder", [](const fs::path& d) { fs::create_directory(d / "ocr_tool"); }, true},
      {"base_stats.csv file", [](const fs::path& d) { test_files::write_text(d / "base_stats.csv", "x"); }, true},
      {"ocr_tool is a file", [](const fs::path& d) { test_files::write_text(d / "ocr_tool", "x"); }, false},
      {"base_stats.csv is a folder", [](const fs::path& d) { fs::create_directory(d / "base_stats.csv"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = fresh_dir("resources");
    c.prepare(dir);
    ScopedCwd in(dir);
    // The working folder is expected as the relative path ".", not as its absolute name, since
    // paths are compared by their text.
    const fs::path expected = c.working_folder ? fs::path(".") : exe_dir;
    EXPECT_EQ(resources_dir(), expected);
    EXPECT_EQ(resource_path("ocr_tool/korean_rec.onnx"), expected / "ocr_tool/korean_rec.onnx");
    EXPECT_EQ(resource_path_string("base_stats.csv"), (expected / "base_stats.csv").string());
    EXPECT_EQ(default_out_dir(), "battle_logs");
    // Leaves the folder before deleting it; the scoped object then returns to the original one.
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir);
  }
}

}  // namespace
