// Child programs: the folder picker's answer read from its standard output and exit status.
#include "platform.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class PickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vellumark_picker_" + std::to_string(::getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  // A stand-in picker that prints the text and exits with the status.
  std::string fake_picker(const std::string& printed, int status) {
    const fs::path script = dir / ("picker_" + std::to_string(count++));
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' '" << printed << "'\nexit " << status << "\n";
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
  }
  fs::path dir;
  int count = 0;
};

TEST_F(PickerTest, AnswersFromOutputAndStatus) {
  struct Case {
    std::string printed;
    int status;
    std::optional<std::string> folder;
  };
  const std::vector<Case> cases = {
      {"/home/user/a b/$(id)\n", 0, "/home/user/a b/$(id)"},  // one trailing line break dropped, nothing run
      {"/home/user/logs", 0, "/home/user/logs"},
      {"/home/user/logs\n", 1, std::nullopt},  // cancelled
      {"", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto answer = platform::run_picker({fake_picker(c.printed, c.status)});
    ASSERT_TRUE(answer.has_value()) << c.printed;
    EXPECT_EQ(answer->folder, c.folder) << c.printed;
  }
}

TEST_F(PickerTest, MissingProgramGivesNoAnswer) {
  EXPECT_FALSE(platform::run_picker({(dir / "no-such-picker").string()}).has_value());
}

}  // namespace
