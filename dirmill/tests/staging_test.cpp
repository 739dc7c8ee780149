#include "dirmill/staging.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Staging, BuildsBesideAndReplacesOnlyAtPublish) {
  fs::path start = fs::current_path();
  fs::path home = fs::path(testing::TempDir()) / "staging_home";
  fs::remove_all(home);
  fs::create_directories(home / staging_folder_name);
  std::ofstream(home / staging_folder_name / "leftover.txt") << "from a failed run";
  std::ofstream(home / "flordat.qnl") << "old florists";
  std::ofstream(home / "citydat.qnl") << "old cities";
  std::ofstream(home / "cterror.log") << "old log\n";
  ASSERT_EQ(::chdir(home.c_str()), 0);

  Cstaging_folder staging;
  std::string error;
  ASSERT_TRUE(staging.enter(error)) << error;
  {
    ASSERT_EQ(::chdir(home.c_str()), 0);
    Cstaging_folder second;
    EXPECT_FALSE(second.enter(error)) << "a second build in the same directory waits its turn";
    EXPECT_NE(error.find("Another dirmill is building in"), std::string::npos) << error;
    ASSERT_EQ(::chdir(staging.path().c_str()), 0);
  }
  EXPECT_EQ(fs::current_path(), home / staging_folder_name);
  EXPECT_FALSE(fs::exists("leftover.txt")) << "a leftover staging folder is cleared";
  std::ofstream("flordat.qnl") << "new florists";
  std::ofstream("weights.qnl") << "new weights";
  std::ofstream("cterror.log") << "new log\n";
  std::ofstream("scratch.tmp") << "not an output";
  EXPECT_EQ(slurp(home / "flordat.qnl"), "old florists") << "nothing live changes before publish";

  ASSERT_TRUE(staging.publish(error)) << error;
  EXPECT_EQ(fs::current_path(), home);
  EXPECT_EQ(slurp(home / "flordat.qnl"), "new florists");
  EXPECT_EQ(slurp(home / "weights.qnl"), "new weights");
  EXPECT_EQ(slurp(home / "citydat.qnl"), "old cities") << "an output the build did not make stays";
  EXPECT_EQ(slurp(home / "cterror.log"), "old log\nnew log\n") << "the error log is appended, not replaced";
  EXPECT_FALSE(fs::exists(home / "scratch.tmp"));
  EXPECT_FALSE(fs::exists(home / staging_folder_name));
  ASSERT_EQ(::chdir(start.c_str()), 0);
}

}  // namespace
