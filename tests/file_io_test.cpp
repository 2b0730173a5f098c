/*
 * Exercises reading, plain writing and replacing of files on a real file system, inside a scratch
 * folder rebuilt for each fixture test. Replacing goes through a hidden temporary beside the
 * target, so the tests compare the folder's full listing as well as file contents to catch
 * leftovers.
 */
#include "file_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

namespace fs = std::filesystem;

namespace {

class FileIoTest : public ::testing::Test {
 protected:
  // The process id keeps test processes running side by side out of each other's folder. Removing
  // first clears what a killed run with the same id left behind.
  void SetUp() override {
    dir = fs::temp_directory_path() / ("vellumark_file_io_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  // Lists hidden files and subfolders too, but not what is inside them. Directory order is
  // unspecified, hence the sort before comparing.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& entry : fs::directory_iterator(dir)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  fs::path dir;
};

TEST_F(FileIoTest, ReadsWholeFilesOfAnySize) {
  const std::string large(200'000, 'x');  // larger than one read
  // The explicit length 3 keeps the zero byte and the 'b' after it; without it the string would
  // end at "a".
  for (const std::string& bytes : {std::string(), std::string("a\0b", 3), large}) {
    test_files::write_text(dir / "f", bytes);
    auto read = file_io::read_file(dir / "f");
    ASSERT_TRUE(read.ok()) << read.error().whole_chain();
    EXPECT_EQ(*read, bytes);
  }
}

// On Linux a folder can be opened for reading and fails only at the read itself, so a read error
// must not pass for an empty file.
TEST_F(FileIoTest, ReadingWhatIsNoFileFailsWithTheSystemMessage) {
  const auto missing = file_io::read_file(dir / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().whole_chain(), "No such file or directory");
  EXPECT_FALSE(file_io::read_file(dir).ok());  // a folder
}

// Without truncation the second write would leave "shortcontents". A missing parent folder is an
// error and is not created.
TEST_F(FileIoTest, WriteFileCreatesAndTruncates) {
  ASSERT_TRUE(file_io::write_file(dir / "f", "long contents").ok());
  ASSERT_TRUE(file_io::write_file(dir / "f", "short").ok());
  EXPECT_EQ(test_files::read_text(dir / "f"), "short");
  EXPECT_FALSE(file_io::write_file(dir / "no_folder" / "f", "x").ok());
}

TEST_F(FileIoTest, ReplaceLeavesOnlyTheNewContents) {
  ASSERT_TRUE(file_io::replace_file(dir / "doc.json", "first").ok());
  ASSERT_TRUE(file_io::replace_file(dir / "doc.json", "second").ok());
  EXPECT_EQ(test_files::read_text(dir / "doc.json"), "second");
  EXPECT_EQ(names(), std::vector<std::string>{"doc.json"});
}

// The first failure leaves a target that cannot be replaced, and the listing proves the temporary
// is gone; the second has no folder to hold one.
TEST_F(FileIoTest, FailedReplaceKeepsTheOldFileAndNoTemporary) {
  ASSERT_TRUE(file_io::replace_file(dir / "doc.json", "old").ok());
  fs::create_directories(dir / "folder" / "inside");  // a non-empty folder cannot be renamed over
  EXPECT_FALSE(file_io::replace_file(dir / "folder", "new").ok());
  EXPECT_EQ(names(), (std::vector<std::string>{"doc.json", "folder"}));
  EXPECT_FALSE(file_io::replace_file(dir / "missing_folder" / "doc.json", "new").ok());
  EXPECT_EQ(test_files::read_text(dir / "doc.json"), "old");
}

// The cleanup covers temporaries of other documents, not just of the one being written. ".x.tmp-1"
// lacks a process tag and "zz" is not hex, so both files stay.
TEST_F(FileIoTest, ReplaceRemovesTemporariesAnInterruptedRunLeftInTheFolder) {
  // Names as an earlier process would have left them; other hidden files stay.
  for (const char* name : {".battle_0001.json.tmp1f2e-0", ".battle_0001.txt.tmpabc-1a", ".keep", ".x.tmp-1",
                           ".x.tmpzz-1", "battle_0002.json"})
    test_files::write_text(dir / name, "left");
  ASSERT_TRUE(file_io::replace_file(dir / "battle_0003.json", "new").ok());
  EXPECT_EQ(names(), (std::vector<std::string>{".keep", ".x.tmp-1", ".x.tmpzz-1", "battle_0002.json",
                                                "battle_0003.json"}));
}

// A match needs a leading dot, a file name, ".tmp", a hex tag, '-' and a hex counter reaching the
// end of the name: ".a.tmp0-0" has tag 0 and counter 0, while the final 'z' spoils "0z". Loosening
// this risks deleting files that are not temporaries.
TEST(FileIoNames, TemporaryNames) {
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {".battle_0001.json.tmp1f2e-0", true},
      {".a.tmp0-0", true},
      {"battle_0001.json.tmp1f2e-0", false},  // not hidden
      {".battle_0001.json", false},
      {".a.tmp1f2e", false},   // no counter
      {".a.tmp-0", false},     // no process tag
      {".a.tmpXY-0", false},   // no hex
      {".a.tmp12-0z", false},
      {".tmp1-2", false},      // no file name before the mark
  };
  for (const auto& c : cases) EXPECT_EQ(file_io::is_temporary_name(c.name), c.temporary) << c.name;
}

}  // namespace
