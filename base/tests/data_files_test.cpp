// The data folder of an installed program, and the places a data file is
// looked for.
#include "base/data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/testing/scratch_dir.h"

namespace {

const std::string kData = TNZ_INSTALL_DATADIR;  // share/florist_directory

TEST(DataFiles, TheDataFolderIsBesideTheBinFolder) {
  struct row {
    const char* program;
    std::string folder;
  } rows[] = {
      {"/opt/fd/bin/shopseek", "/opt/fd/" + kData},
      {"/usr/local/bin/dirmill", "/usr/local/" + kData},
      {"/tmp/p/bin/x", "/tmp/p/" + kData},
      // Run from the build folder: no data folder.
      {"/work/build/shopseek/shopseek", ""},
      {"/work/build/tools/mknotes/mknotes", ""},
      // A folder whose name only ends in "bin" is no bin folder.
      {"/opt/fd/sbin/shopseek", ""},
      {"/opt/fd/cabin/shopseek", ""},
      {"/bin/shopseek", ""},
      {"shopseek", ""},
      {"", ""},
  };
  for (const row& r : rows) EXPECT_EQ(data_folder_of(r.program), r.folder) << r.program;
}

TEST(DataFiles, TheFirstPlaceThatHoldsTheFileWins) {
  tnz_test::scratch_dir dir("data_files_test");
  const std::string a = dir.file("a"), b = dir.file("b"), work = dir.file("work");
  for (const std::string& d : {a, b, work}) ASSERT_EQ(::mkdir(d.c_str(), 0755), 0) << d;
  std::ofstream(b + "/panelp.cnf") << "b\n";
  std::ofstream(work + "/panelp.cnf") << "work\n";
  std::ofstream(a + "/dir_scr.scr") << "a\n";
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(work.c_str()), 0);
  struct row {
    const char* name;
    std::vector<std::string> places;
    std::string found;
  } rows[] = {
      // The working directory by the name alone, as the programs always
      // opened it.
      {"panelp.cnf", {"", b}, "panelp.cnf"},
      {"panelp.cnf", {a, b}, b + "/panelp.cnf"},
      {"dir_scr.scr", {"", a}, a + "/dir_scr.scr"},
      {"dir_scr.scr", {"", b}, ""},
      {"dir_scr.scr", {}, ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(find_data_file(r.name, r.places), r.found) << r.name << " in " << r.places.size() << " places";
  }
  EXPECT_EQ(data_places_text({""}), work);
  EXPECT_EQ(data_places_text({"", a}), work + " or " + a);
  EXPECT_EQ(data_places_text({a, b}), a + " or " + b);
  ASSERT_EQ(::chdir(old), 0);
}

// A program run from the build folder looks in the working directory alone.
TEST(DataFiles, ATestProgramHasOnlyTheWorkingDirectory) {
  EXPECT_FALSE(program_folder().empty());
  EXPECT_EQ(data_file_places(), std::vector<std::string>{""});
}

}  // namespace
