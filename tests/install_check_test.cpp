/*
 * Checks the text that install_check::report builds about an installation: where things lie, which
 * resources exist and a closing verdict. Each test gets its own folder holding all resource files,
 * then removes or adds what its case needs before asking for the report. The first test compares
 * the whole text and so fixes the order of its lines; the others look for single lines.
 */
#include "install_check.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "settings.h"
#include "test_files.h"

namespace {

namespace fs = std::filesystem;

class InstallCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name keeps the tests of one run out of each other's folders.
    dir = fs::temp_directory_path() / ("vellumark_check_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what a run that broke off before TearDown may have left behind.
    fs::remove_all(dir);
    fs::create_directories(dir / "ocr_tool");
    // One letter is enough as content, since the report counts a resource as present by its path.
    for (const auto name : resource_files::kAll) test_files::write_text(dir / name, "x");
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(InstallCheckTest, EverythingPresent) {
  fs::create_directories(dir / "cfg");
  test_files::write_text(dir / "cfg/settings.json", "{}");
  // A relative log folder lies below the folder the program was started in.
  const std::string report = install_check::report(dir, dir / "cfg/settings.json", "battle_logs");
  EXPECT_EQ(report, "자원 위치  " + dir.string() + "\n설정 파일  " + (dir / "cfg/settings.json").string() +
                        "\n저장 위치  " + (fs::current_path() / "battle_logs").string() + "\n\n"
                        "  있음  ocr_tool/korean_rec.onnx\n  있음  ocr_tool/korean_dict.txt\n"
                        "  있음  ocr_tool/dinov2_vits14_392.onnx\n  있음  ocr_tool/pokemon_embeddings.json\n"
                        "  있음  base_stats.csv\n\n쓸 준비가 됐습니다\n");
}

TEST_F(InstallCheckTest, OneMissingAndNoSettingsFile) {
  // A single absent resource is enough to turn the verdict at the end.
  fs::remove(dir / "ocr_tool/korean_dict.txt");
  // Anything at the path counts, even a folder or a dangling link.
  fs::remove(dir / "base_stats.csv");
  // The target is never created, so a check that follows the link would call the file absent.
  fs::create_symlink(dir / "nowhere", dir / "base_stats.csv");
  const std::string report = install_check::report(dir, std::nullopt, "/data/logs");
  EXPECT_NE(report.find("설정 파일  (없음)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("저장 위치  /data/logs\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  없음  ocr_tool/korean_dict.txt\n"), std::string::npos) << report;
  EXPECT_NE(report.find("  있음  base_stats.csv\n"), std::string::npos) << report;
  EXPECT_TRUE(report.ends_with("\n빠진 게 있습니다\n")) << report;
}

TEST_F(InstallCheckTest, SettingsFileNotWrittenYet) {
  // SetUp makes no cfg folder, so the path is known but nothing lies there. That reads differently
  // from the case above, where no path is given at all.
  const std::string report = install_check::report(dir, dir / "cfg/settings.json", "/data/logs");
  EXPECT_NE(report.find("설정 파일  " + (dir / "cfg/settings.json").string() + " (아직 없음)\n"), std::string::npos) << report;
}

TEST_F(InstallCheckTest, SettingsFileThatDidNotReadIsSaidUnderItsPath) {
  test_files::write_text(dir / "settings.json", "{\"volume\": \"loud\"}");
  const std::string report = install_check::report(dir, dir / "settings.json", "battle_logs", "읽은 값만 씁니다");
  // Both lines are searched as one string, which also proves that the problem comes directly below
  // the path.
  EXPECT_NE(report.find("설정 파일  " + (dir / "settings.json").string() + "\n설정 문제  읽은 값만 씁니다\n"),
            std::string::npos)
      << report;
}

}  // namespace
