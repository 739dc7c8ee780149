// The configuration file: token forms, sections, terminal selection and the
// USER alias.
#include "forms/screen_files/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "base/testing/scratch_dir.h"

namespace {

// Builds the expected data byte by byte, so control bytes and values such as 255 or 0xDA can be
// written in the tables. Each int is cut to a char.
std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s.push_back(static_cast<char>(c));
  return s;
}

TEST(ConfigTokens, EntryLines) {
  struct Row {
    const char* line;
    int is_entry;
    int number;
    std::string data;
    bool problem;
  } rows[] = {
      {"27 E '[' 'A'", 1, 27, bytes({27, 91, 65}), false},
      {"5 1Bh", 1, 5, bytes({27}), false},
      {"5 ^A '^A'", 1, 5, bytes({1}), false},
      {"1 '^M'", 1, 1, bytes({13}), false},
      {"2 E", 1, 2, bytes({27}), false},
      {"300 65", 1, 44, bytes({65}), false},
      {"7 \"ab^Ic\"", 1, 7, bytes({'a', 'b', 9, 'c'}), false},
      {"7 \"ab", 1, 7, "ab", false},          // closing quote supplied
      {"7 'x", 1, 7, "x", false},
      {"9 D P X N I S Y M J K L U V", 1, 9,
       bytes({255, 0, 255, 1, 255, 1, 255, 2, 255, 2, 255, 3, 255, 3, 255, 4, 255, 4,
              255, 5, 255, 6, 255, 7, 255, 8}),
       false},
      {"36 0DAh 1 0C4h 5", 1, 36, bytes({0xDA, 1, 0xC4, 5}), false},
      {"36 DAh", 1, 36, bytes({255, 0}), false},   // D token
      {"3 Q 65 / a comment 66", 1, 3, bytes({65}), false},
      {"/ comment line", 0, 0, "", false},
      {"", 0, 0, "", false},
      {"x 65", 1, 0, bytes({65}), false},
      {"\t 4\t66 ", 1, 4, bytes({66}), false},
      {"4 12x 66", 1, 4, bytes({66}), true},     // malformed number reported
      {"4 0GGh", 1, 4, "", true},
      {"4 '", 1, 4, "", false},
      {"4 ''", 1, 4, "", false},
      {"4 '^'", 1, 4, "^", false},
  };
  for (const auto& r : rows) {
    pa_cfgline out;
    int got = pa_cfg_parse_line(r.line, 3, out);
    EXPECT_EQ(got, r.is_entry) << r.line;
    // A line that is not an entry leaves nothing else to check.
    if (!got) continue;
    EXPECT_EQ(out.number, r.number) << r.line;
    EXPECT_EQ(out.data, r.data) << r.line;
    EXPECT_EQ(!out.problem.empty(), r.problem) << r.line << " " << out.problem;
    if (r.problem) {
      // The line number 3 passed to the parser must appear in the problem text.
      EXPECT_NE(out.problem.find("line 3"), std::string::npos) << r.line;
    }
  }
}

// The strings come to 200 + 50 + 20 = 270 bytes, more than one byte can count. The data stops at
// 250, so the third string is dropped whole rather than cut to 255, and a problem is reported.
TEST(ConfigTokens, DataStopsAtOneByteLength) {
  std::string line = "8 \"" + std::string(200, 'a') + "\" \"" + std::string(50, 'b') + "\" \"" +
                     std::string(20, 'c') + "\"";
  pa_cfgline out;
  ASSERT_EQ(pa_cfg_parse_line(line.c_str(), 1, out), 1);
  EXPECT_EQ(out.data.size(), 250u);
  EXPECT_FALSE(out.problem.empty());
}

// The terminal name is "ansi" padded with blanks to ten characters, so only sections headed
// "ansi-…" are selected. The destructor frees the table that pa_read_config built.
struct State {
  std::unique_ptr<RHPS> rhp = std::make_unique<RHPS>();
  State() {
    std::memcpy(rhp->termname, "ansi      ", 10);
    rhp->cfgmax = CFG_MAX_PRIMARY;
  }
  ~State() { pa_free_config(rhp.get()); }
};

// The static counter gives every call a new file name, so rows never read each other's text. The
// unnamed ofstream is flushed and closed at the end of its statement, before the name is returned.
std::string write_file(const tnz_test::scratch_dir& dir, const std::string& text) {
  static int n = 0;
  std::string name = dir.file("cfg" + std::to_string(++n) + ".cnf");
  std::ofstream(name) << text;
  return name;
}

struct Entry {
  int section, number;
  std::string data;
};

// Walks the table from index 1 until the first empty slot or cfgmax, recording each entry's
// section, number and data bytes.
std::vector<Entry> entries(RHPS* rhp) {
  std::vector<Entry> out;
  for (int i = 1; i < rhp->cfgmax && rhp->cfgtab[i]; ++i) {
    auto* e = rhp->cfgtab[i];
    out.push_back({e->section, e->number,
                   std::string(reinterpret_cast<const char*>(e->data), e->length)});
  }
  return out;
}

// The summary holds, at index section − 1, the highest entry number read in that section. For
// example, in the first row FUNC (section 1) has 39 and KEYS (section 3) has 2. Reading stops at a
// header for another terminal or an unknown section. A USER entry 255 naming "vt100" makes the
// reader take the vt100 sections further down, and that alias entry is not itself kept.
TEST(ConfigFile, SectionsAndTerminals) {
  struct Row {
    const char* name;
    const char* text;
    std::vector<std::pair<int, int>> want;   // section, number in order
    std::string summary;
  } rows[] = {
      {"ansi selected, vt100 not",
       "[vt100-KEYS]\n1 65\n[ansi-KEYS]\n1 '^M'\n2 E\n[ansi-FUNC]\n39 1\n",
       {{3, 1}, {3, 2}, {1, 39}}, bytes({39, 0, 2, 0, 0})},
      {"stops at another terminal",
       "[ansi-ATTR]\n0 7 0\n4 1 2\n[xterm-KEYS]\n1 13\n[ansi-KEYS]\n1 13\n",
       {{2, 0}, {2, 4}}, bytes({0, 4, 0, 0, 0})},
      {"unknown section stops",
       "[ansi-KEYS]\n1 13\n[ansi-OTHER]\n[ansi-KEYS]\n2 E\n",
       {{3, 1}}, bytes({0, 0, 1, 0, 0})},
      {"alias reads vt100 further down",
       "[ansi-USER]\n255 'v' \"t100\"\n[ansi-KEYS]\n1 66\n[vt100-KEYS]\n1 13\n[vt100-USER]\n7 1\n",
       {{3, 1}, {5, 7}}, bytes({0, 0, 1, 0, 7})},
      {"comment and leading spaces",
       "  [ansi-KEYS]\n  / just a note\n   13 '^I'\n",
       {{3, 13}}, bytes({0, 0, 13, 0, 0})},
      {"prefix name is no match", "[ansiX-KEYS]\n1 13\n", {}, bytes({0, 0, 0, 0, 0})},
      {"lines before any header ignored", "1 13\n[ansi-KEYN]\n4 1\n", {{4, 4}},
       bytes({0, 0, 0, 4, 0})},
  };
  tnz_test::scratch_dir dir("config_test");
  for (const auto& r : rows) {
    State s;
    std::string file = write_file(dir, r.text);
    ASSERT_EQ(pa_read_config(s.rhp.get(), file.c_str()), 0) << r.name;
    auto got = entries(s.rhp.get());
    ASSERT_EQ(got.size(), r.want.size()) << r.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].section, r.want[i].first) << r.name << " entry " << i;
      EXPECT_EQ(got[i].number, r.want[i].second) << r.name << " entry " << i;
    }
    char summary[6] = {};
    // Five summary bytes are copied into a six-byte buffer.
    EXPECT_EQ(pa_cfg_copy(s.rhp.get(), CFG_SUMMARY, 0, 6, summary), 5) << r.name;
    EXPECT_EQ(std::string(summary, 5), r.summary) << r.name;
  }
}

// A missing file still returns 0. pa_cfg_find then points at a zero byte rather than returning
// null, which is why the test can dereference its result.
TEST(ConfigFile, MissingFileLeavesTableEmpty) {
  State s;
  EXPECT_EQ(pa_read_config(s.rhp.get(), "/nonexistent/panelp.cnf"), 0);
  EXPECT_EQ(s.rhp->cfgtab[1], nullptr);
  EXPECT_EQ(*pa_cfg_find(s.rhp.get(), CFG_KEYS, 1), 0);
}

// With a null name the file comes from $PPCONFIG. The variable is unset straight after the call so
// later tests do not see it.
TEST(ConfigFile, PpconfigNamesTheFile) {
  State s;
  tnz_test::scratch_dir dir("config_test");
  std::string file = write_file(dir, "[ansi-KEYS]\n1 13\n");
  setenv("PPCONFIG", file.c_str(), 1);
  EXPECT_EQ(pa_read_config(s.rhp.get(), nullptr), 0);
  unsetenv("PPCONFIG");
  EXPECT_EQ(entries(s.rhp.get()).size(), 1u);
}

// Which file is read, and what a start without one says: the file looked
// for, where, and where it comes from.
TEST(ConfigFile, WhereTheFileIsLookedForAndWhatItsAbsenceSays) {
  // work becomes the current directory, data holds a panelp.cnf, and empty holds none. In the
  // places lists, "" stands for the working directory, as the messages naming work show.
  tnz_test::scratch_dir dir("config_test");
  const std::string work = dir.file("work"), data = dir.file("data"), empty = dir.file("empty");
  for (const std::string& d : {work, data, empty}) ASSERT_EQ(::mkdir(d.c_str(), 0755), 0) << d;
  const std::string named = write_file(dir, "[ansi-KEYS]\n1 13\n");
  std::ofstream(data + "/panelp.cnf") << "[ansi-KEYS]\n1 13\n";
  // The old directory is kept because chdir changes the whole process, and it is restored at the
  // end.
  char old[4096];
  ASSERT_NE(::getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(::chdir(work.c_str()), 0);
  struct Row {
    const char* name;
    const char* argument;  // pa_read_config's name
    const char* ppconfig;  // null: unset
    std::vector<std::string> places;
    std::string path;
    std::string missing;
  } rows[] = {
      {"named", named.c_str(), nullptr, {""}, named, ""},
      {"PPCONFIG", nullptr, named.c_str(), {""}, named, ""},
      {"installed data folder", nullptr, nullptr, {"", data}, data + "/panelp.cnf", ""},
      {"working directory only", nullptr, nullptr, {""}, "",
       "panelp.cnf not found in " + work + " (set PPCONFIG or copy forms/panelp.cnf there)"},
      {"nor the data folder", nullptr, nullptr, {"", empty}, "",
       "panelp.cnf not found in " + work + " or " + empty +
           " (set PPCONFIG or copy forms/panelp.cnf into one of them)"},
      // A file named is the one wanted, even with another one installed.
      {"PPCONFIG missing", nullptr, "/nonexistent/p.cnf", {"", data}, "",
       "panelp.cnf not found: PPCONFIG names /nonexistent/p.cnf, which cannot be read (No such file or "
       "directory); copy forms/panelp.cnf there, or unset PPCONFIG"},
      {"named missing", "/nonexistent/p.cnf", nullptr, {"", data}, "",
       "panelp.cnf not found: /nonexistent/p.cnf cannot be read (No such file or directory)"},
  };
  for (const Row& r : rows) {
    if (r.ppconfig) {
      setenv("PPCONFIG", r.ppconfig, 1);
    } else {
      unsetenv("PPCONFIG");
    }
    // Starting from "stale" shows that pa_config_path always overwrites the message, emptying it
    // when a file is found.
    std::string missing = "stale";
    EXPECT_EQ(pa_config_path(r.argument, r.places, missing), r.path) << r.name;
    EXPECT_EQ(missing, r.missing) << r.name;
  }
  unsetenv("PPCONFIG");
  // pa_read_config keeps what it did not find for the failed start's report.
  State s;
  // With no name and no PPCONFIG, run from work, the read still returns 0. It keeps the same
  // message as the row searching only the working directory.
  EXPECT_EQ(pa_read_config(s.rhp.get(), nullptr), 0);
  EXPECT_EQ(pa_config_missing(), rows[3].missing);
  // A later successful read clears the kept message.
  EXPECT_EQ(pa_read_config(s.rhp.get(), named.c_str()), 0);
  EXPECT_EQ(pa_config_missing(), "");
  ASSERT_EQ(::chdir(old), 0);
}

// pa_cfg_copy returns the number of bytes copied: entry 14 gives 1. A negative section selects the
// second entry with that number, giving 2 bytes {2, 3}. An absent number gives 0. pa_cfg_find
// returns the length byte first (f[0] = 2), and only pa_cfg_find sets SF_CFG_REFERENCED.
TEST(ConfigFile, LookupsAndSecondEntry) {
  State s;
  tnz_test::scratch_dir dir("config_test");
  std::string file = write_file(dir, "[ansi-KEYS]\n14 1\n14 2 3\n[ansi-FUNC]\n12 79 24\n");
  ASSERT_EQ(pa_read_config(s.rhp.get(), file.c_str()), 0);
  unsigned char buf[4] = {};
  EXPECT_EQ(pa_cfg_copy(s.rhp.get(), CFG_KEYS, 14, 4, buf), 1);
  EXPECT_EQ(buf[0], 1);
  EXPECT_EQ(pa_cfg_copy(s.rhp.get(), -CFG_KEYS, 14, 4, buf), 2);
  EXPECT_EQ(buf[1], 3);
  EXPECT_EQ(pa_cfg_copy(s.rhp.get(), CFG_FUNC, 13, 4, buf), 0);
  EXPECT_EQ(s.rhp->sflags & SF_CFG_REFERENCED, 0u);
  const std::uint8_t* f = pa_cfg_find(s.rhp.get(), CFG_FUNC, 12);
  EXPECT_EQ(f[0], 2);
  EXPECT_EQ(f[1], 79);
  EXPECT_EQ(f[2], 24);
  EXPECT_NE(s.rhp->sflags & SF_CFG_REFERENCED, 0u);
}

// One line of 300 Q tokens and a 65 comes back as two entries, the first of them with empty data.
TEST(ConfigFile, LongLineReadAsSeveral) {
  State s;
  std::string text = "[ansi-KEYS]\n1 " + std::string(300, 'Q') + " 65\n";
  tnz_test::scratch_dir dir("config_test");
  std::string file = write_file(dir, text);
  ASSERT_EQ(pa_read_config(s.rhp.get(), file.c_str()), 0);
  auto got = entries(s.rhp.get());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].data, "");
}

// The 600 lines repeat the numbers 0 to 199, so keeping 511 entries shows that repeated numbers
// are stored as separate entries and that the table stops at 511.
TEST(ConfigFile, TableKeepsAtMost511Entries) {
  State s;
  std::string text = "[ansi-KEYN]\n";
  for (int i = 0; i < 600; ++i) text += std::to_string(i % 200) + " 1\n";
  tnz_test::scratch_dir dir("config_test");
  std::string file = write_file(dir, text);
  ASSERT_EQ(pa_read_config(s.rhp.get(), file.c_str()), 0);
  EXPECT_EQ(entries(s.rhp.get()).size(), 511u);
}

}  // namespace
