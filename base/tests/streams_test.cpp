#include "base/streams.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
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
// under its name is refused (status 1), never written through or waited
// on. A second name (hard link) is appended to as the log: a backup made
// with cp -al gives every file one, and the system lets no one name a file
// he may not write himself.
TEST(AuditStreamDeath, PlantedLinkOrFifoIsRefused) {
  tnz_test::scratch_dir dir("audit_planted");
  const std::string target = dir.file("target.txt");
  const std::string link = dir.file("link.log");
  const std::string second_name = dir.file("second.log");
  const std::string fifo = dir.file("fifo.log");
  { std::ofstream(target) << "kept\n"; }
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& planted : {link, fifo}) {
    EXPECT_EXIT(audit_log(planted.c_str(), "x"), ::testing::ExitedWithCode(1),
                "Unable to open audit file " + planted)
        << planted;
  }
  EXPECT_EQ(read_file(target), "kept\n");
  ASSERT_EQ(::link(target.c_str(), second_name.c_str()), 0);
  // Where hard links are not protected, no one appends through a second
  // name in a folder others may write, and says why.
  {
    ASSERT_EQ(::chmod(dir.path().c_str(), 02775), 0);
    set_hardlink_protection_probe([] { return false; });
    EXPECT_EXIT(audit_log(second_name.c_str(), "x"), ::testing::ExitedWithCode(1),
                "Unable to open audit file " + second_name + ": " + second_name +
                    " is one of 2 names \\(hard links\\) of a file of .*fs.protected_hardlinks is 0")
        << second_name;
    set_hardlink_protection_probe(nullptr);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0700), 0);
  }
  EXPECT_EQ(read_file(target), "kept\n");
  audit_log(second_name.c_str(), "appended");
  const std::string logged = read_file(target);
  EXPECT_EQ(logged.rfind("kept\n", 0), 0u) << logged;
  EXPECT_NE(logged.find("\nappended\n"), std::string::npos) << logged;
}

// A name another user can give a file: the runner's (or root's) folder
// that others may write into without the sticky bit, where anyone may
// rename any entry, or another user's folder, where its owner may. The
// uids the rows name: the runner is root unless a row runs as another.
constexpr uid_t root_uid = 0;
constexpr uid_t other_uid = 65534;

// The effective user of this process set for the length of a scope (root's
// saved user takes it back).
class run_as {
 public:
  explicit run_as(uid_t uid) : changed_(uid != ::geteuid()) {
    if (changed_) {
      EXPECT_EQ(::seteuid(uid), 0);
    }
  }
  run_as(const run_as&) = delete;
  run_as& operator=(const run_as&) = delete;
  ~run_as() {
    if (changed_) {
      EXPECT_EQ(::seteuid(root_uid), 0);
    }
  }

 private:
  bool changed_;
};

// A result file or trace named through a symbolic link is written where the
// link leads only when no one but the runner and root can have given the
// link its name: a link of theirs, in a folder of theirs that no one else
// may write into or that has the sticky bit. A link planted by another
// user, or one of the runner's that another member renamed (in a 2775
// folder, or in a folder of theirs), would have the output truncate or grow
// whatever it points at.
TEST(OpenRegularForWriting, FollowsOnlyLinksNoOneElseCanHaveNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  struct row {
    const char* name;
    uid_t runner;
    uid_t folder_owner;
    mode_t folder_mode;
    uid_t link_owner;
    bool target_exists;
    bool followed;
  } rows[] = {
      {"another user's link, sticky folder", root_uid, root_uid, 01777, other_uid, true, false},
      {"another user's dangling link", root_uid, root_uid, 01777, other_uid, false, false},
      {"the runner's link, sticky folder", root_uid, root_uid, 01777, root_uid, true, true},
      {"the runner's link, folder no one else writes", root_uid, root_uid, 0755, root_uid, true, true},
      {"the runner's link, set-group-ID folder its group writes", root_uid, root_uid, 02775, root_uid, true, false},
      {"the runner's link, folder all write", root_uid, root_uid, 0777, root_uid, true, false},
      {"the folder owner's link, another user's sticky folder", root_uid, other_uid, 01777, other_uid, true, false},
      {"the runner's link, another user's folder", root_uid, other_uid, 0755, root_uid, true, false},
      {"root's link, root's sticky folder, run by another user", other_uid, root_uid, 01777, root_uid, true, true},
      {"root's link, the runner's own folder", other_uid, other_uid, 0755, root_uid, true, true},
      {"the runner's link, root's folder its group writes", other_uid, root_uid, 0775, other_uid, true, false},
  };
  for (const row& r : rows) {
    tnz_test::scratch_dir dir("open_regular_link");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string shared = dir.file("shared");
    const std::string target = dir.file("target.txt");
    const std::string link = shared + "/result.txt";
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chown(shared.c_str(), r.folder_owner, r.folder_owner), 0);
    ASSERT_EQ(::chmod(shared.c_str(), r.folder_mode), 0);
    if (r.target_exists) {
      std::ofstream(target) << "untouched";
      ASSERT_EQ(::chmod(target.c_str(), 0666), 0);
    }
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    ASSERT_EQ(::lchown(link.c_str(), r.link_owner, r.link_owner), 0);
    errno = 0;
    int fd = -1;
    int error = 0;
    std::string refused;
    {
      const run_as runner(r.runner);
      fd = open_regular_for_writing(link.c_str(), O_TRUNC);
      error = errno;
      refused = refused_link_text(error);
    }
    if (fd >= 0) {
      EXPECT_TRUE(write_all(fd, "answer")) << r.name;
      ::close(fd);
    }
    EXPECT_EQ(fd >= 0, r.followed) << r.name << ": " << std::strerror(error);
    if (r.followed) {
      EXPECT_EQ(read_file(target), "answer") << r.name;
    } else {
      EXPECT_EQ(error, EACCES) << r.name;
      // The refusal names the link, its owner, the rule and how to keep
      // such a link, also when the system refused it first (the sticky
      // folder).
      const std::string owner = r.link_owner == other_uid ? "nobody (uid 65534)" : "root (uid 0)";
      EXPECT_EQ(refused.rfind(link + " is a symbolic link of " + owner + ", not followed: ", 0), 0u)
          << r.name << ": " << refused;
      // Why: the folder is another user's, who may rename anything in it;
      // the link is another's; or others may write into the folder.
      const auto theirs = [&r](uid_t uid) { return uid == root_uid || uid == r.runner; };
      const char* why = !theirs(r.folder_owner) ? "who may rename anything in it, sticky bit or not"
                        : !theirs(r.link_owner)
                            ? "a link is followed only when it belongs to the user who runs the program or to root"
                            : "may write into it too, so someone else could have given the link its name there";
      EXPECT_NE(refused.find(why), std::string::npos) << r.name << ": " << refused;
      EXPECT_NE(refused.find("put the file itself in its place"), std::string::npos) << r.name << ": " << refused;
      EXPECT_EQ(::access(target.c_str(), F_OK) == 0, r.target_exists) << r.name;
      if (r.target_exists) {
        EXPECT_EQ(read_file(target), "untouched") << r.name;
      }
    }
  }
}

// The same rule for every folder of the path: a result file named
// shared/outdir/result.txt, where outdir is a link that another user planted
// in the shared folder, or the runner's own link there that another can
// have renamed, must not land where the link points. The path is checked
// one name at a time, so the answer is the same whether or not the system
// protects such links itself (the folder without the sticky bit is one it
// never protects).
TEST(OpenRegularForWriting, FollowsFolderLinksOnlyWhereNoOneElseCanHaveNamedThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  struct row {
    const char* name;
    uid_t folder_owner;
    uid_t link_owner;
    bool through_runners_link;  // result.txt named through a link of the runner's to outdir
    bool followed_sticky;       // in the folder with the sticky bit (01777)
    bool followed_plain;        // in the folder without it (0777)
  } rows[] = {
      {"another user's folder link", root_uid, other_uid, false, false, false},
      {"the runner's link to another user's folder link", root_uid, other_uid, true, false, false},
      {"the runner's folder link", root_uid, root_uid, false, true, false},
      {"the folder owner's folder link", other_uid, other_uid, false, false, false},
  };
  for (const row& r : rows) {
    for (const mode_t mode : {mode_t{01777}, mode_t{0777}}) {
      const std::string name = std::string(r.name) + (mode == 01777 ? ", sticky folder" : ", plain folder");
      const bool followed = mode == 01777 ? r.followed_sticky : r.followed_plain;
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
      EXPECT_EQ(fd >= 0, followed) << name;
      if (followed) {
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
