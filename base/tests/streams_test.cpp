#include "base/streams.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "base/clock.h"
#include "base/testing/fake_hooks.h"
#include "base/testing/files.h"
#include "base/testing/scratch_dir.h"

namespace {

using tnz_test::read_file;

std::time_t fixed_time() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 10;
  t.tm_hour = 14;
  t.tm_min = 5;
  t.tm_sec = 33;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// Standard input from /dev/null for the length of a test.
class NoTerminal {
 public:
  NoTerminal() : saved_(dup(STDIN_FILENO)) {
    int fd = open("/dev/null", O_RDONLY);
    dup2(fd, STDIN_FILENO);
    close(fd);
  }
  ~NoTerminal() {
    dup2(saved_, STDIN_FILENO);
    close(saved_);
  }

 private:
  int saved_;
};

TEST(AuditStream, TwoEntriesOnAMissingFile) {
  NoTerminal no_tty;
  set_clock_source(fixed_time);
  tnz_test::scratch_dir dir("audit_test");
  std::string path = dir.file("audit_test.log");
  EXPECT_FALSE(audit_entry_written(path));
  audit_log(path.c_str(), "first");
  EXPECT_TRUE(audit_entry_written(path)) << "a message may now send its reader there";
  EXPECT_FALSE(audit_entry_written(dir.file("other.log")));
  audit_log(path.c_str(), "second");
  set_clock_source(nullptr);
  std::string rule(79, '-');
  std::string stamp = "Thu Dec 10 14:05:33 2026";
  EXPECT_EQ(read_file(path), rule + "\n" + stamp + "\nfirst\n" + rule + "\n" + stamp + "\nsecond\n");
}

TEST(AuditStream, NamesTheTerminalOfStandardInput) {
  int master, slave;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  std::string tty = ttyname(slave);
  int saved = dup(STDIN_FILENO);
  dup2(slave, STDIN_FILENO);
  set_clock_source(fixed_time);
  tnz_test::scratch_dir dir("audit_test");
  std::string path = dir.file("audit_tty_test.log");
  audit_log(path.c_str(), "entry");
  set_clock_source(nullptr);
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(slave);
  close(master);
  EXPECT_EQ(read_file(path), std::string(79, '-') + "\nThu Dec 10 14:05:33 2026 Terminal: " + tty +
                                 "\nentry\n");
}

TEST(AuditStreamDeath, UnopenableFileEndsTheProgram) {
  EXPECT_EXIT(audit_log("/nonexistent-dir/x/audit.log", "x"), ::testing::ExitedWithCode(1),
              "Unable to open audit file /nonexistent-dir/x/audit.log");
}

// A log in a shared working directory: a symbolic link or a FIFO planted
// under its name is refused (status 1), never written through or waited on.
TEST(AuditStreamDeath, PlantedLinkOrFifoIsRefused) {
  tnz_test::scratch_dir dir("audit_planted");
  const std::string target = dir.file("target.txt");
  const std::string link = dir.file("link.log");
  const std::string fifo = dir.file("fifo.log");
  { std::ofstream(target) << "untouched"; }
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& planted : {link, fifo}) {
    EXPECT_EXIT(audit_log(planted.c_str(), "x"), ::testing::ExitedWithCode(1),
                "Unable to open audit file " + planted)
        << planted;
  }
  EXPECT_EQ(read_file(target), "untouched");
}

// A result file or trace named in a shared folder (sticky, world-writable):
// a symbolic link in its place is followed only when it belongs to the
// runner or to the folder's owner. One planted by another user would have
// the output truncate or grow whatever it points at.
TEST(OpenRegularForWriting, FollowsOnlyLinksOfTheRunnerOrTheFolderOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  constexpr uid_t runner = 0;
  constexpr uid_t other = 65534;
  struct row {
    const char* name;
    uid_t folder_owner;
    uid_t link_owner;
    bool target_exists;
    bool followed;
  } rows[] = {
      {"another user's link", runner, other, true, false},
      {"another user's dangling link", runner, other, false, false},
      {"the runner's link", runner, runner, true, true},
      {"the folder owner's link", other, other, true, true},
  };
  for (const row& r : rows) {
    tnz_test::scratch_dir dir("open_regular_link");
    const std::string shared = dir.file("shared");
    const std::string target = dir.file("target.txt");
    const std::string link = shared + "/result.txt";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chown(shared.c_str(), r.folder_owner, r.folder_owner), 0);
    if (r.target_exists) std::ofstream(target) << "untouched";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), r.link_owner, r.link_owner), 0);
    errno = 0;
    const int fd = open_regular_for_writing(link.c_str(), O_TRUNC);
    const int error = errno;
    if (fd >= 0) {
      EXPECT_TRUE(write_all(fd, "answer")) << r.name;
      ::close(fd);
    }
    EXPECT_EQ(fd >= 0, r.followed) << r.name;
    if (r.followed) {
      EXPECT_EQ(read_file(target), "answer") << r.name;
    } else {
      EXPECT_EQ(error, EACCES) << r.name;
      // The refusal names the link, its owner and the rule, also when the
      // system refused it first (the sticky folder).
      EXPECT_EQ(refused_link_text().rfind(link + " is a symbolic link of nobody (uid 65534), not followed: ", 0), 0u)
          << r.name << ": " << refused_link_text();
      EXPECT_EQ(::access(target.c_str(), F_OK) == 0, r.target_exists) << r.name;
      if (r.target_exists) {
        EXPECT_EQ(read_file(target), "untouched") << r.name;
      }
    }
  }
}

// The same rule for every folder of the path: a result file named
// shared/outdir/result.txt, where outdir is a link that another user planted
// in the shared folder, must not land where the link points. The path is
// checked one name at a time, so the answer is the same whether or not the
// system protects such links itself (the folder without the sticky bit is
// one it never protects).
TEST(OpenRegularForWriting, FollowsFolderLinksOnlyOfTheRunnerOrTheFolderOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  constexpr uid_t runner = 0;
  constexpr uid_t other = 65534;
  struct row {
    const char* name;
    uid_t folder_owner;
    uid_t link_owner;
    bool through_runners_link;  // result.txt named through a link of the runner's to outdir
    bool followed;
  } rows[] = {
      {"another user's folder link", runner, other, false, false},
      {"the runner's link to another user's folder link", runner, other, true, false},
      {"the runner's folder link", runner, runner, false, true},
      {"the folder owner's folder link", other, other, false, true},
  };
  for (const row& r : rows) {
    for (const mode_t mode : {mode_t{01777}, mode_t{0777}}) {
      const std::string name = std::string(r.name) + (mode == 01777 ? ", sticky folder" : ", plain folder");
      tnz_test::scratch_dir dir("open_regular_folder_link");
      const std::string shared = dir.file("shared");
      const std::string elsewhere = dir.file("elsewhere");
      ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
      ASSERT_EQ(::chmod(shared.c_str(), mode), 0);
      ASSERT_EQ(::chown(shared.c_str(), r.folder_owner, r.folder_owner), 0);
      ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
      const std::string outdir = shared + "/outdir";
      ASSERT_EQ(::symlink(elsewhere.c_str(), outdir.c_str()), 0);
      ASSERT_EQ(::lchown(outdir.c_str(), r.link_owner, r.link_owner), 0);
      std::string named = outdir + "/result.txt";
      if (r.through_runners_link) {
        ASSERT_EQ(::symlink("outdir", (shared + "/mine").c_str()), 0);
        named = shared + "/mine/result.txt";
      }
      errno = 0;
      const int fd = open_regular_for_writing(named.c_str(), O_TRUNC);
      const int error = errno;
      if (fd >= 0) {
        EXPECT_TRUE(write_all(fd, "answer")) << name;
        ::close(fd);
      }
      EXPECT_EQ(fd >= 0, r.followed) << name;
      if (r.followed) {
        EXPECT_EQ(read_file(elsewhere + "/result.txt"), "answer") << name;
      } else {
        EXPECT_EQ(error, EACCES) << name;
        EXPECT_NE(::access((elsewhere + "/result.txt").c_str(), F_OK), 0) << name;
      }
    }
  }
}

// Paths without links, and links of the runner's own, open as the system
// opens them.
TEST(OpenRegularForWriting, OpensPathsOneNameAtATime) {
  tnz_test::scratch_dir dir("open_regular_paths");
  const std::string base = dir.file("");
  ASSERT_EQ(::mkdir((base + "a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((base + "a/b").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("a/b", (base + "to_b").c_str()), 0);
  ASSERT_EQ(::symlink(base.c_str(), (base + "a/up").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (base + "loop").c_str()), 0);
  struct row {
    std::string path;
    int error;  // 0: opens and writes base + "a/b/f"
  } rows[] = {
      {base + "a/b/f", 0},
      {base + "a//b/./f", 0},
      {base + "a/b/../b/f", 0},
      {base + "to_b/f", 0},
      {base + "a/up/to_b/f", 0},
      {base + "a/missing/f", ENOENT},
      {base + "a/b/", EISDIR},
      {base + "loop/f", ELOOP},
      {"", ENOENT},
  };
  for (const row& r : rows) {
    ::unlink((base + "a/b/f").c_str());
    errno = 0;
    const int fd = open_regular_for_writing(r.path.c_str(), O_TRUNC);
    const int error = fd >= 0 ? 0 : errno;
    if (fd >= 0) {
      EXPECT_TRUE(write_all(fd, "x")) << r.path;
      ::close(fd);
      EXPECT_EQ(read_file(base + "a/b/f"), "x") << r.path;
    }
    EXPECT_EQ(error, r.error) << r.path;
  }
  // A relative path starts at the working folder.
  char cwd[PATH_MAX];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(base.c_str()), 0);
  const int fd = open_regular_for_writing("to_b/g", 0);
  EXPECT_GE(fd, 0);
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(::access((base + "a/b/g").c_str(), F_OK), 0);
}

TEST(MessageStream, ShowsTheFirst80Characters) {
  fake_hooks::reset();
  message_stream m;
  m << std::string(100, 'x');
  show_message(m, "", 1);
  ASSERT_EQ(fake_hooks::boxes().size(), 1u);
  EXPECT_EQ(fake_hooks::boxes()[0].text, std::string(80, 'x'));
  EXPECT_EQ(fake_hooks::boxes()[0].bell, 1);
}

TEST(MessageStream, ArrayIndex) {
  struct row {
    int index;
    int size;
    int expected;
    const char* warning;
  } rows[] = {
      {3, 5, 3, nullptr},
      {5, 5, 0, nullptr},
      {-1, 5, 0, "WARNING: element -1 of 5 element array accessed"},
  };
  for (const auto& r : rows) {
    fake_hooks::reset();
    EXPECT_EQ(array_index(r.index, r.size), r.expected) << r.index;
    if (r.warning) {
      ASSERT_EQ(fake_hooks::boxes().size(), 1u);
      EXPECT_EQ(fake_hooks::boxes()[0].text, r.warning);
    } else {
      EXPECT_TRUE(fake_hooks::boxes().empty()) << r.index;
    }
  }
}

}  // namespace
