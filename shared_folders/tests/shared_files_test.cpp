#include "shared_folders/shared_files.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/files.h"
#include "base/testing/scratch_dir.h"
#include "shared_folders/file_descriptor.h"
#include "shared_folders/testing/account_files.h"

namespace {

using tnz_test::read_file;

// What can stand under a program's own name in a shared folder.
enum class planted { nothing, file, link_to_victim, second_name, dangling_link, fifo, folder };

void plant(planted what, const std::string& path, const std::string& victim) {
  switch (what) {
    case planted::nothing: break;
    case planted::file: std::ofstream(path) << "stale"; break;
    case planted::link_to_victim: ASSERT_EQ(::symlink(victim.c_str(), path.c_str()), 0); break;
    case planted::second_name: ASSERT_EQ(::link(victim.c_str(), path.c_str()), 0); break;
    case planted::dangling_link: ASSERT_EQ(::symlink((victim + ".new").c_str(), path.c_str()), 0); break;
    case planted::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); break;
    case planted::folder: ASSERT_EQ(::mkdir(path.c_str(), 0777), 0); break;
  }
}

// A lock or a temporary name: a regular file there is opened (or, with
// O_EXCL, made new), through whatever names it has: a lock is held through
// any of them (a backup made with cp -al gives it a second one). Whatever
// else stands there is set aside under the first free .kept name, never
// followed, written or waited on. Alike by its path and in a folder held
// open; in the folder held even once its path leads to another folder (the
// folder renamed away and another put in its place), which is left as it
// was put.
TEST(OpenOwnFile, WhatStandsInItsPlace) {
  struct row {
    const char* name;
    planted what;
    int flags;
    bool set_aside;
    bool through_second_name;
  } rows[] = {
      {"nothing", planted::nothing, O_RDWR, false, false},
      {"a file, kept as the lock", planted::file, O_RDWR, false, false},
      {"a file, in a temporary name's place", planted::file, O_WRONLY | O_EXCL, true, false},
      {"a link to the victim", planted::link_to_victim, O_WRONLY | O_TRUNC, true, false},
      {"a second name, as a lock", planted::second_name, O_RDONLY, false, true},
      {"a second name, to append to", planted::second_name, O_WRONLY | O_APPEND, false, true},
      {"a second name, in a temporary name's place", planted::second_name, O_WRONLY | O_EXCL, true, false},
      {"a link that leads nowhere", planted::dangling_link, O_RDWR, true, false},
      {"a FIFO, for reading", planted::fifo, O_RDONLY, true, false},
      {"a FIFO, for writing", planted::fifo, O_WRONLY, true, false},
      {"a folder", planted::folder, O_RDONLY, true, false},
  };
  enum class form { path, held, held_swapped };
  for (const row& r : rows) {
    for (const form f : {form::path, form::held, form::held_swapped}) {
      const std::string label = std::string(r.name) + (f == form::path   ? ", by its path"
                                                       : f == form::held ? ", in the folder held"
                                                                         : ", in the folder held, its path swapped");
      tnz_test::scratch_dir dir("open_own_file");
      const std::string victim = dir.file("victim");
      std::ofstream(victim) << "untouched";
      ASSERT_EQ(::chmod(victim.c_str(), 0664), 0);
      const std::string shop = dir.file("shop");
      ASSERT_EQ(::mkdir(shop.c_str(), 0755), 0);
      std::string path = shop + "/own.lock";
      std::ofstream(path + ".kept") << "kept before";
      plant(r.what, path, victim);
      const file_descriptor held(::open(shop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      ASSERT_GE(held.get(), 0) << label;
      if (f == form::held_swapped) {
        ASSERT_EQ(::rename(shop.c_str(), dir.file("away").c_str()), 0);
        ASSERT_EQ(::mkdir(shop.c_str(), 0755), 0);
        path = dir.file("away") + "/own.lock";
      }
      std::string kept_as = "stale";
      const int fd = f == form::path ? open_own_file(path.c_str(), r.flags, 0644, kept_as)
                                     : open_own_file_at(held.get(), "own.lock", r.flags, 0644, kept_as);
      ASSERT_GE(fd, 0) << label << ": " << std::strerror(errno);
      struct stat opened {};
      struct stat named {};
      EXPECT_EQ(::fstat(fd, &opened), 0);
      ::close(fd);
      ASSERT_EQ(::lstat(path.c_str(), &named), 0) << label;
      EXPECT_TRUE(S_ISREG(named.st_mode) && named.st_ino == opened.st_ino) << label;
      const std::string kept = f == form::path ? path + ".kept2" : "own.lock.kept2";
      EXPECT_EQ(kept_as, r.set_aside ? kept : "") << label;
      EXPECT_EQ(read_file(victim), "untouched") << label;
      struct stat victim_st {};
      EXPECT_EQ(::stat(victim.c_str(), &victim_st), 0);
      EXPECT_EQ(victim_st.st_mode & 07777, 0664u) << label;
      EXPECT_EQ(victim_st.st_ino == opened.st_ino, r.through_second_name) << label;
      EXPECT_EQ(::access((victim + ".new").c_str(), F_OK), -1) << label << ": made outside";
      EXPECT_EQ(read_file(path + ".kept"), "kept before") << label;
      if (f == form::held_swapped) {
        const file_descriptor put(::open(shop.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        std::vector<std::string> names;
        EXPECT_TRUE(folder_names(put.get(), names)) << label;
        EXPECT_TRUE(names.empty()) << label << ": something made in the folder put in its place";
      }
    }
  }
}

// A name is set aside under the first free .kept name, however many are
// taken, never over one, whatever stands there; a name with nothing there
// fails with the rename's own error.
TEST(SetAside, FirstFreeName) {
  tnz_test::scratch_dir dir("set_aside");
  const std::string name = dir.file("fnotnew.pos");
  ASSERT_EQ(::symlink(dir.file("nowhere").c_str(), name.c_str()), 0);
  std::ofstream(name + ".kept") << "1";
  for (int n = 2; n <= 999; ++n) std::ofstream(name + ".kept" + std::to_string(n)) << n;
  std::string kept_as;
  ASSERT_TRUE(set_aside(name.c_str(), kept_as)) << std::strerror(errno);
  EXPECT_EQ(kept_as, name + ".kept1000");
  struct stat st {};
  EXPECT_EQ(::lstat(kept_as.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(read_file(name + ".kept999"), "999");
  errno = 0;
  EXPECT_FALSE(set_aside(name.c_str(), kept_as));
  EXPECT_EQ(errno, ENOENT);
}

// Whether hard links are protected, as the rows of a test set it.
bool links_protected = true;
bool protection_as_set() { return links_protected; }

// Runs body as a user other than root: as the user uid (group gid, no
// other groups) in a child process when the test runs as root, the child's
// failures reported by it and making the test fail; else as the runner, in
// this process.
void as_user(uid_t uid, gid_t gid, void (*body)()) {
  if (::geteuid() != 0) {
    body();
    return;
  }
  const pid_t child = ::fork();
  ASSERT_GE(child, 0) << std::strerror(errno);
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0) {
      std::fprintf(stderr, "cannot become uid %u: %s\n", static_cast<unsigned>(uid), std::strerror(errno));
      ::_exit(2);
    }
    body();
    std::fflush(nullptr);
    ::_exit(::testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the run as uid " << uid << " failed";
}

// A file named to be written (a result file, the notes files, a log) that
// has a second name: written through it as through its only one, since the
// system checks the access and, where it protects hard links (the
// default), lets no one name a file he may not write himself. Without that
// protection anyone may give a file of another's a name where the runner
// writes, so no one writes through a second name in a folder where anyone
// but the runner and root can have given it the name (others may write a
// folder, with the sticky bit or without it), and tells why; only read, it
// is read anywhere. The other name sees what was written, and keeps its
// mode.
void second_names_written_through_where_no_one_else_named_them() {
  struct row {
    const char* name;
    bool protected_links;
    mode_t folder_mode;
    int flags;
    bool opened;
  } rows[] = {
      {"a set-group-ID folder its group writes", true, 02775, O_WRONLY | O_TRUNC, true},
      {"a sticky folder its group writes", true, 03775, O_WRONLY | O_APPEND, true},
      {"a folder all write, opened to read and write", true, 0777, O_RDWR | O_TRUNC, true},
      {"unprotected, the runner's folder no one else writes", false, 0755, O_WRONLY | O_TRUNC, true},
      {"unprotected, a set-group-ID folder its group writes", false, 02775, O_WRONLY | O_TRUNC, false},
      {"unprotected, a sticky folder its group writes", false, 03775, O_WRONLY | O_APPEND, false},
      {"unprotected, a folder all write, to read and write", false, 0777, O_RDWR | O_TRUNC, false},
      {"unprotected, a folder its group writes, only read", false, 02775, O_RDONLY, true},
  };
  set_hardlink_protection_probe(protection_as_set);
  for (const row& r : rows) {
    links_protected = r.protected_links;
    tnz_test::scratch_dir dir("open_regular_second_name");
    const std::string victim = dir.file("victim");
    std::ofstream(victim) << "untouched";
    ASSERT_EQ(::chmod(victim.c_str(), 0664), 0);
    const std::string shared = dir.file("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), r.folder_mode), 0);
    const std::string named = shared + "/result.txt";
    ASSERT_EQ(::link(victim.c_str(), named.c_str()), 0);
    errno = 0;
    const int fd = open_regular(named.c_str(), r.flags);
    const int error = errno;
    EXPECT_EQ(fd >= 0, r.opened) << r.name << ": " << std::strerror(error);
    if (fd >= 0) {
      const bool written = (r.flags & O_ACCMODE) != O_RDONLY;
      if (written) {
        EXPECT_EQ(::write(fd, "answer", 6), 6) << r.name;
      }
      ::close(fd);
      const std::string expected = !written ? "untouched" : (r.flags & O_APPEND) != 0 ? "untouchedanswer" : "answer";
      EXPECT_EQ(read_file(victim), expected) << r.name;
    } else {
      EXPECT_EQ(error, EMLINK) << r.name;
      const std::string refused = refused_link_text(error);
      EXPECT_EQ(refused.rfind(named + " is one of 2 names (hard links) of a file of ", 0), 0u) << r.name << ": " << refused;
      EXPECT_NE(refused.find("fs.protected_hardlinks is 0"), std::string::npos) << r.name << ": " << refused;
      EXPECT_EQ(read_file(victim), "untouched") << r.name;
    }
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u) << r.name;
  }
  set_hardlink_protection_probe(nullptr);
}

TEST(OpenRegular, SecondNameWrittenThroughWhereNoOneElseCanHaveNamedIt) {
  second_names_written_through_where_no_one_else_named_them();
}

// The same for a user other than root, whom the access check stops where
// root is not: the file another member named in the shared folder may be
// one of his own that he can write (his ~/.profile), and he writes it no
// more than root would.
TEST(OpenRegular, SecondNameWrittenThroughWhereNoOneElseCanHaveNamedItAsAMember) {
  as_user(65534, 65534, second_names_written_through_where_no_one_else_named_them);
}

// A folder its group may write is shared, whoever's group it is: the
// runner's own 0775 folder of his private group (user private groups, umask
// 002) among them, as the groups file cannot say who else is in the group
// or may join it. His link there is refused, and the refusal says why (who
// else may write into the folder) and both ways out, which each let it be
// followed: the sticky bit, or the group's write taken away.
TEST(TrustedLinks, AFolderItsGroupMayWriteIsShared) {
  const std::string uid = std::to_string(::geteuid());
  const std::string gid = std::to_string(::getegid());
  const tnz_test::account_files files("me:x:" + uid + ":" + gid + "::/:/bin/sh\n", "me:x:" + gid + ":\n");
  const std::string owner = "me (uid " + uid + ")";
  const std::string group = "its group, me (gid " + gid + "),";
  struct row {
    const char* what;
    const char* folder;  // its name in the scratch folder
    mode_t mode;
    std::string who;  // who else may write, as told; "": followed
    const char* take;
  } rows[] = {
      {"the runner's private group writes", "own", 0775, group, "g-w"},
      {"everyone writes", "own", 0757, "anyone", "o-w"},
      {"the group and everyone write", "own", 0777, group + " and anyone else", "go-w"},
      {"a folder whose name the shell must have quoted", "shop's folder", 0775, group, "g-w"},
      {"the sticky bit", "own", 01775, "", nullptr},
      {"the group's write taken away", "own", 0755, "", nullptr},
  };
  for (const row& r : rows) {
    tnz_test::scratch_dir dir("group_write_folder");
    const std::string shared = dir.file(r.folder);
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(shared.c_str(), r.mode), 0);
    const std::string target = dir.file("result.txt");
    std::ofstream(target) << "old";
    const std::string link = shared + "/result.txt";
    ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
    const int fd = open_regular_for_writing(link.c_str(), O_TRUNC);
    const int error = errno;
    const std::string told = fd < 0 ? refused_link_text(error) : "";
    EXPECT_EQ(fd >= 0, r.who.empty()) << r.what << ": " << std::strerror(error);
    if (fd >= 0) {
      ::close(fd);
      EXPECT_EQ(read_file(target), "") << r.what;
      continue;
    }
    EXPECT_EQ(error, EACCES) << r.what;
    EXPECT_EQ(read_file(target), "old") << r.what;
    const std::string place = r.folder == std::string("own") ? shared : "'" + dir.path() + "/shop'\\''s folder'";
    EXPECT_EQ(told, link + " is a symbolic link of " + owner + ", not followed: its folder " + place +
                        " belongs to " + owner + ", but " + r.who +
                        " may write into it too, so someone else could have given the link its name there; to keep "
                        "such a link, give the folder the sticky bit (chmod +t " + place +
                        "), or, where no one else is to write there, take that write away (chmod " + r.take + " " +
                        place + "), or put the file itself in its place")
        << r.what;
  }
}

// The text with every {F}, {L}, {T} and {O} in it given its path: the
// folder, the link, where the link leads, and a folder of the runner's own.
std::string with_paths(std::string text, const std::vector<std::pair<std::string, std::string>>& paths) {
  for (const auto& [mark, path] : paths) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + path.size())) {
      text.replace(at, mark.size(), path);
    }
  }
  return text;
}

// A shell command a refusal tells, run as told.
int run_told(const std::string& command) { return std::system(command.c_str()); }

// Wherever a link of the runner's, root's or another's stands, the refusal
// says why (whose the folder is, whose the link, who else may write) and
// ways to keep such a link that work there, each of which, followed as
// told, lets the answer be written: in another user's folder no mode
// helps, as its owner may rename anything in it, so the file itself or a
// folder of one's own; another's link is made anew as one's own (in a
// folder others may write, with the sticky bit or their write taken away
// too); a link of one's own with a second name in a sticky folder is made
// anew under its name alone. The runner is root, who may give links and
// folders to another user.
TEST(TrustedLinks, TheWayOutToldWorksWhereverTheLinkStands) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a link and a folder to another user needs root";
  const tnz_test::account_files files("root:x:0:0::/:/bin/sh\nbob:x:6000:6000::/:/bin/sh\n",
                                      "root:x:0:\nbob:x:6000:\n");
  constexpr uid_t bob = 6000;
  const std::string rule = "a link is followed only when it belongs to the user who runs the program or to root";
  const std::string anywhere = "put the file itself in its place, or keep such a link, as your own, in a folder of "
                               "your own that no one else may write into";
  const std::string bobs_folder = "its folder {F} belongs to bob (uid 6000), who may rename anything in it, sticky "
                                  "bit or not, so someone else could have given the link its name there; " + anywhere;
  // Ways out: shell commands, then the name opened and the file the answer
  // lands in.
  struct way {
    const char* commands;
    const char* opened;
    const char* written;
  };
  const way file_itself{"rm {L} && echo old >{L}", "{L}", "{L}"};
  const way own_folder{"mkdir -m 755 {O} && ln -s {T} {O}/result.txt", "{O}/result.txt", "{T}"};
  const way own_link{"rm {L} && ln -s {T} {L}", "{L}", "{T}"};
  struct row {
    const char* what;
    uid_t folder_owner;
    mode_t mode;
    uid_t link_owner;
    bool second_name;  // the link has another name in the folder
    std::string why;   // after "not followed: "
    std::vector<way> ways;
  } rows[] = {
      {"root's link in another user's folder", bob, 0755, 0, false, bobs_folder, {file_itself, own_folder}},
      {"the folder owner's link in his sticky folder all write", bob, 01777, bob, false, bobs_folder, {own_folder}},
      {"another user's link in root's folder no one else writes", 0, 0755, bob, false,
       rule + "; to keep such a link, make one of your own in its place, or put the file itself in its place",
       {own_link, file_itself}},
      {"another user's link in root's sticky folder all write", 0, 01777, bob, false,
       rule + "; to keep such a link, make one of your own in its place, or put the file itself in its place",
       {own_link}},
      {"another user's link in root's folder its group writes", 0, 0775, bob, false,
       rule + ", and its folder {F} belongs to root (uid 0), but its group, root (gid 0), may write into it too, so "
              "someone else could have given the link its name there; to keep such a link, make one of your own "
              "in its place and give the folder the sticky bit (chmod +t {F}) or, where no one else is to write "
              "there, take that write away (chmod g-w {F}); or put the file itself in its place",
       {{"rm {L} && ln -s {T} {L} && chmod +t {F}", "{L}", "{T}"},
        {"rm {L} && ln -s {T} {L} && chmod g-w {F}", "{L}", "{T}"},
        file_itself}},
      {"root's link with a second name in root's sticky folder all write", 0, 01777, 0, true,
       "its folder {F} belongs to root (uid 0) and has the sticky bit, but its group, root (gid 0), and anyone else "
       "may write into it too, and the sticky bit keeps others from a link's name only while it has one: this one "
       "has 2 (hard links); to keep such a link, make it anew under this name alone, or, where no one else is to "
       "write there, take that write away (chmod go-w {F}), or put the file itself in its place",
       {own_link, {"chmod go-w {F}", "{L}", "{T}"}, file_itself}},
  };
  for (const row& r : rows) {
    for (const way& w : r.ways) {
      const std::string label = std::string(r.what) + ", then " + w.commands;
      tnz_test::scratch_dir dir("way_out");
      const std::vector<std::pair<std::string, std::string>> paths = {
          {"{F}", dir.file("shared")}, {"{L}", dir.file("shared/result.txt")},
          {"{T}", dir.file("answer.txt")}, {"{O}", dir.file("own")}};
      const std::string folder = dir.file("shared");
      const std::string link = dir.file("shared/result.txt");
      const std::string target = dir.file("answer.txt");
      std::ofstream(target) << "old";
      ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
      ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
      ASSERT_EQ(::lchown(link.c_str(), r.link_owner, r.link_owner), 0);
      if (r.second_name) {
        ASSERT_EQ(::link(link.c_str(), dir.file("shared/kept.link").c_str()), 0);
      }
      ASSERT_EQ(::chown(folder.c_str(), r.folder_owner, r.folder_owner), 0);
      ASSERT_EQ(::chmod(folder.c_str(), r.mode), 0);
      const int fd = open_regular_for_writing(link.c_str(), O_TRUNC);
      const int error = errno;
      ASSERT_LT(fd, 0) << label << ": followed";
      EXPECT_EQ(error, EACCES) << label;
      EXPECT_EQ(read_file(target), "old") << label;
      const std::string owner = r.link_owner == bob ? "bob (uid 6000)" : "root (uid 0)";
      EXPECT_EQ(refused_link_text(error),
                link + " is a symbolic link of " + owner + ", not followed: " + with_paths(r.why, paths))
          << label;
      ASSERT_EQ(run_told(with_paths(w.commands, paths)), 0) << label;
      const std::string opened = with_paths(w.opened, paths);
      const int kept = open_regular_for_writing(opened.c_str(), O_TRUNC);
      ASSERT_GE(kept, 0) << label << ": " << std::strerror(errno) << ": " << refused_link_text(errno);
      EXPECT_EQ(::write(kept, "answer", 6), 6) << label;
      ::close(kept);
      EXPECT_EQ(read_file(with_paths(w.written, paths)), "answer") << label;
    }
  }
}

// An access ACL (system.posix_acl_access, as setfacl sets it): the owner's
// rwx, the named entries, the owning group's own entry, the mask and
// everyone's. false with errno set when it cannot be set.
struct acl_entry {
  std::uint16_t tag;
  std::uint16_t perm;
  std::uint32_t id;
};
constexpr std::uint16_t acl_user_obj = 0x01, acl_user = 0x02, acl_group_obj = 0x04, acl_group = 0x08,
                        acl_mask = 0x10, acl_other = 0x20;
constexpr std::uint32_t no_id = 0xffffffff;
bool set_acl(const std::string& path, const std::vector<acl_entry>& named, std::uint16_t group, std::uint16_t mask,
             std::uint16_t other) {
  std::vector<acl_entry> entries = {{acl_user_obj, 7, no_id}};
  for (const acl_entry& e : named) {
    if (e.tag == acl_user) entries.push_back(e);
  }
  entries.push_back({acl_group_obj, group, no_id});
  for (const acl_entry& e : named) {
    if (e.tag == acl_group) entries.push_back(e);
  }
  entries.push_back({acl_mask, mask, no_id});
  entries.push_back({acl_other, other, no_id});
  std::string bytes;
  const auto put = [&bytes](std::uint32_t n, int count) {
    for (int i = 0; i < count; ++i) bytes += static_cast<char>(n >> (8 * i) & 0xff);
  };
  put(2, 4);
  for (const acl_entry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return ::setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

// A folder of the runner's whose ACL lets another user or group write
// (setfacl -m u:6000:rwx on a 0755 folder: its mode then reads 775, the
// group bits being the ACL's mask) is shared, as its mode says, and the
// refusal names whom the ACL lets write, not the folder's group, whose own
// entry may grant nothing of the kind; where the group's own entry grants
// write, it names the group as before. Each way out told, run as told,
// lets the link be followed: the sticky bit, or that write taken away
// (setfacl -x, then chmod for what the mode grants). A named entry under a
// mask without write grants none: the link is followed.
TEST(TrustedLinks, AFolderWhoseAclLetsAnotherWriteIsShared) {
  if (run_told("command -v setfacl >/dev/null") != 0) {
    GTEST_SKIP() << "setfacl is not installed (Debian's acl, which scripts/install-deps.sh installs)";
  }
  const std::string uid = std::to_string(::geteuid());
  const std::string gid = std::to_string(::getegid());
  const tnz_test::account_files files("me:x:" + uid + ":" + gid + "::/:/bin/sh\nbob:x:6000:6000::/:/bin/sh\n",
                                      "me:x:" + gid + ":\nstaff:x:7000:\n");
  const std::string owner = "me (uid " + uid + ")";
  const std::string group = "its group, me (gid " + gid + "),";
  const std::string others_named = ", so someone else could have given the link its name there";
  const acl_entry bob_writes{acl_user, 7, 6000}, bob_reads{acl_user, 5, 6000}, staff_writes{acl_group, 7, 7000};
  // An ACL longer than a page of entries: bob's write among 300 who read.
  std::vector<acl_entry> many_read = {bob_writes};
  for (std::uint32_t id = 8000; id < 8300; ++id) many_read.push_back({acl_user, 5, id});
  struct row {
    const char* what;
    std::vector<acl_entry> named;
    std::uint16_t group, mask, other;
    std::string why;  // after "belongs to OWNER"; "": followed
    std::vector<std::string> take;  // the commands that take the write away, each followed by the folder
  } rows[] = {
      {"a named user", {bob_writes}, 5, 7, 5,
       ", but its ACL lets user bob (uid 6000) write into it too" + others_named, {"setfacl -x u:6000"}},
      {"a named user among 300 who read", many_read, 5, 7, 5,
       ", but its ACL lets user bob (uid 6000) write into it too" + others_named, {"setfacl -x u:6000"}},
      {"a named group", {staff_writes}, 5, 7, 5,
       ", but its ACL lets group staff (gid 7000) write into it too" + others_named, {"setfacl -x g:7000"}},
      {"a named user and a named group", {bob_writes, staff_writes}, 5, 7, 5,
       ", but its ACL lets user bob (uid 6000) and group staff (gid 7000) write into it too" + others_named,
       {"setfacl -x u:6000,g:7000"}},
      {"its group's own entry and a named user", {bob_writes}, 7, 7, 5,
       ", but " + group + " may write into it too, and its ACL lets user bob (uid 6000) write into it" +
           others_named,
       {"setfacl -x u:6000", "chmod g-w"}},
      {"its group's own entry, a named user only reads", {bob_reads}, 7, 7, 5,
       ", but " + group + " may write into it too" + others_named, {"chmod g-w"}},
      {"anyone and a named user", {bob_writes}, 5, 7, 7,
       ", but anyone may write into it too, and its ACL lets user bob (uid 6000) write into it" + others_named,
       {"setfacl -x u:6000", "chmod o-w"}},
      {"the mask alone grants write", {bob_reads}, 5, 7, 5,
       ", but the mask of its ACL gives its group class write, though no entry of it has that, and a folder whose "
       "group class may write counts as shared",
       {"chmod g-w"}},
      {"a named user under a mask without write", {bob_writes}, 7, 5, 5, "", {}},
  };
  for (const row& r : rows) {
    for (const bool sticky_way : {true, false}) {
      if (r.why.empty() && sticky_way) continue;
      const std::string label = std::string(r.what) + (sticky_way ? ", the sticky bit" : ", the write taken away");
      tnz_test::scratch_dir dir("acl_folder");
      const std::string shared = dir.file("shared");
      ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
      if (!set_acl(shared, r.named, r.group, r.mask, r.other)) {
        ASSERT_TRUE(errno == ENOTSUP || errno == EOPNOTSUPP) << std::strerror(errno);
        GTEST_SKIP() << "no ACL can be set under " << dir.path() << ": " << std::strerror(errno);
      }
      const std::string target = dir.file("result.txt");
      std::ofstream(target) << "old";
      const std::string link = shared + "/result.txt";
      ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
      int fd = open_regular_for_writing(link.c_str(), O_TRUNC);
      const int error = errno;
      EXPECT_EQ(fd >= 0, r.why.empty()) << label << ": " << std::strerror(error);
      if (fd < 0) {
        EXPECT_EQ(error, EACCES) << label;
        EXPECT_EQ(read_file(target), "old") << label;
        std::string take;
        for (const std::string& command : r.take) take += (take.empty() ? "" : ", then ") + command + " " + shared;
        EXPECT_EQ(refused_link_text(error),
                  link + " is a symbolic link of " + owner + ", not followed: its folder " + shared + " belongs to " +
                      owner + r.why + "; to keep such a link, give the folder the sticky bit (chmod +t " + shared +
                      "), or, where no one else is to write there, take that write away (" + take +
                      "), or put the file itself in its place")
            << label;
        if (sticky_way) {
          ASSERT_EQ(run_told("chmod +t " + shared), 0) << label;
        } else {
          for (const std::string& command : r.take) ASSERT_EQ(run_told(command + " " + shared), 0) << label;
        }
        fd = open_regular_for_writing(link.c_str(), O_TRUNC);
        ASSERT_GE(fd, 0) << label << ": " << std::strerror(errno) << ": " << refused_link_text(errno);
      }
      EXPECT_EQ(::write(fd, "answer", 6), 6) << label;
      ::close(fd);
      EXPECT_EQ(read_file(target), "answer") << label;
    }
  }
}

// A folder opened through the walk as its last name (the repair holds the
// notes folder so): the runner's link there is followed to the folder, as a
// link to a file is, though the system tells a link opened as a folder
// without following as no folder (ENOTDIR) rather than as a link (ELOOP).
TEST(TrustedLinks, AFolderLinkAsTheLastName) {
  tnz_test::scratch_dir dir("trusted_folder_link");
  ASSERT_EQ(::mkdir(dir.file("notes").c_str(), 0755), 0);
  std::ofstream(dir.file("notes/fnotdat.pos")) << "notes";
  ASSERT_EQ(::symlink("notes", dir.file("shop").c_str()), 0);
  std::ofstream(dir.file("file")) << "a file";
  struct row {
    const char* what;
    std::string path;
    bool follow_last;
    int error;  // 0: opens the notes folder
  } rows[] = {
      {"the folder", dir.file("notes"), true, 0},
      {"the runner's link to it", dir.file("shop"), true, 0},
      {"the link, not to be followed", dir.file("shop"), false, ELOOP},
      {"a file", dir.file("file"), true, ENOTDIR},
  };
  for (const row& r : rows) {
    errno = 0;
    const int fd = open_through_trusted_links(r.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, r.follow_last);
    const int error = fd >= 0 ? 0 : errno;
    EXPECT_EQ(error, r.error) << r.what << ": " << std::strerror(error);
    if (fd >= 0) {
      struct stat st {};
      EXPECT_EQ(::fstatat(fd, "fnotdat.pos", &st, 0), 0) << r.what;
      ::close(fd);
    }
  }
}

// A link refused on the way to a file, or as a folder opened, is a folder's
// link: the way out puts the folder itself in its place.
TEST(TrustedLinks, AFolderLinkRefusedOnTheWayIsToldAsAFolder) {
  tnz_test::scratch_dir dir("refused_folder_link");
  const std::string uid = std::to_string(::geteuid());
  const std::string gid = std::to_string(::getegid());
  const tnz_test::account_files files("me:x:" + uid + ":" + gid + "::/:/bin/sh\n", "me:x:" + gid + ":\n");
  const std::string shared = dir.file("shared");
  ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 0775), 0);
  ASSERT_EQ(::mkdir(dir.file("notes").c_str(), 0755), 0);
  std::ofstream(dir.file("notes/result.txt")) << "old";
  const std::string link = shared + "/notes";
  ASSERT_EQ(::symlink(dir.file("notes").c_str(), link.c_str()), 0);
  const std::string why = link + " is a symbolic link of me (uid " + uid + "), not followed: its folder " + shared +
                          " belongs to me (uid " + uid + "), but its group, me (gid " + gid +
                          "), may write into it too, so someone else could have given the link its name there; to "
                          "keep such a link, give the folder the sticky bit (chmod +t " + shared +
                          "), or, where no one else is to write there, take that write away (chmod g-w " + shared +
                          "), or put the folder itself in its place";
  struct row {
    const char* what;
    std::string path;
    int flags;
  } rows[] = {
      {"a file in the linked folder", link + "/result.txt", O_WRONLY},
      {"the linked folder opened", link, O_RDONLY | O_DIRECTORY},
  };
  for (const row& r : rows) {
    const int fd = open_through_trusted_links(r.path.c_str(), r.flags | O_CLOEXEC, true);
    const int error = errno;
    ASSERT_LT(fd, 0) << r.what << ": followed";
    EXPECT_EQ(error, EACCES) << r.what;
    EXPECT_EQ(refused_link_text(error), why) << r.what;
  }
}

// The trusted-link walk checks a link's owner and follows its target: the
// name exchanged (renameat2 RENAME_EXCHANGE) with another link between the
// two, through the walk's seam, changes neither. The file opened is the
// one the link checked leads to, and the other link's file is not written.
struct exchange_at {
  const char* name;     // the link the walk meets
  const char* planted;  // the link exchanged with it once it is pinned
  bool done = false;
};
exchange_at* exchange = nullptr;

void exchange_pinned_link(int folder, const char* name) {
  if (exchange == nullptr || exchange->done || std::strcmp(name, exchange->name) != 0) return;
  exchange->done = ::renameat2(folder, name, folder, exchange->planted, RENAME_EXCHANGE) == 0;
}

TEST(TrustedLinks, TheLinkCheckedIsTheLinkFollowed) {
  struct row {
    const char* what;
    const char* path;  // opened, relative to the scratch folder
    const char* link;
    const char* planted;
  } rows[] = {
      {"the file's own name", "result.txt", "result.txt", "planted.txt"},
      {"a folder on the way", "into/result.txt", "into", "planted_folder"},
  };
  for (const row& r : rows) {
    tnz_test::scratch_dir dir("trusted_links");
    ASSERT_EQ(::mkdir(dir.file("good").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("other").c_str(), 0755), 0);
    std::ofstream(dir.file("good/result.txt")) << "old answer";
    std::ofstream(dir.file("other/result.txt")) << "untouched";
    ASSERT_EQ(::symlink(dir.file("good/result.txt").c_str(), dir.file("result.txt").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("other/result.txt").c_str(), dir.file("planted.txt").c_str()), 0);
    ASSERT_EQ(::symlink("good", dir.file("into").c_str()), 0);
    ASSERT_EQ(::symlink("other", dir.file("planted_folder").c_str()), 0);
    exchange_at at{r.link, r.planted};
    exchange = &at;
    set_link_walk_hook(exchange_pinned_link);
    const int fd = open_regular_for_writing(dir.file(r.path).c_str(), O_TRUNC);
    set_link_walk_hook(nullptr);
    exchange = nullptr;
    ASSERT_GE(fd, 0) << r.what << ": " << std::strerror(errno);
    EXPECT_EQ(::write(fd, "answer", 6), 6);
    ::close(fd);
    EXPECT_TRUE(at.done) << r.what << ": the link was not exchanged";
    EXPECT_EQ(read_file(dir.file("good/result.txt")), "answer") << r.what;
    EXPECT_EQ(read_file(dir.file("other/result.txt")), "untouched") << r.what;
  }
}

// An open that fails tells the reason of the call that failed, not that
// of the walk's look for a link at the name afterwards, which finds nothing
// where a create was refused: the result file, the rotation trace and
// cterror.log in a folder the user may not write are EACCES, not ENOENT.
// As a user whom a folder's mode stops, as root it does not.
void the_failing_calls_reason_told() {
  tnz_test::scratch_dir dir("walk_errors");
  const std::string d = dir.path();
  for (const char* folder : {"locked", "closed", "folder"}) ASSERT_EQ(::mkdir((d + "/" + folder).c_str(), 0755), 0);
  std::ofstream(d + "/file") << "a file";
  std::ofstream(d + "/readonly") << "kept";
  ASSERT_EQ(::symlink("locked", (d + "/to_locked").c_str()), 0);
  ASSERT_EQ(::symlink("locked/result.txt", (d + "/result_link").c_str()), 0);
  ASSERT_EQ(::symlink("nowhere/result.txt", (d + "/dangling").c_str()), 0);
  ASSERT_EQ(::chmod((d + "/readonly").c_str(), 0444), 0);
  ASSERT_EQ(::chmod((d + "/locked").c_str(), 0555), 0);
  ASSERT_EQ(::chmod((d + "/closed").c_str(), 0600), 0);
  constexpr int create = O_WRONLY | O_CREAT;
  struct row {
    const char* what;
    std::string path;
    int flags;
    int error;
  } rows[] = {
      {"a create in a folder not writable", d + "/locked/result.txt", create | O_TRUNC, EACCES},
      {"an append there, a program's own name", d + "/locked/cterror.log", create | O_APPEND | O_NOFOLLOW, EACCES},
      {"a create there through the runner's link to the folder", d + "/to_locked/result.txt", create, EACCES},
      {"a create through the runner's link at the name into it", d + "/result_link", create, EACCES},
      {"a missing folder on the way", d + "/missing/result.txt", create, ENOENT},
      {"the runner's link to a missing folder", d + "/dangling", create, ENOENT},
      {"a missing file, not created", d + "/none.txt", O_WRONLY, ENOENT},
      {"a file the user may not write", d + "/readonly", O_WRONLY | O_APPEND, EACCES},
      {"a folder on the way the user may not search", d + "/closed/result.txt", create, EACCES},
      {"a file on the way", d + "/file/result.txt", create, ENOTDIR},
      {"a folder at the name", d + "/folder", create, EISDIR},
      {"a file where a new one is to be made", d + "/file", create | O_EXCL, EEXIST},
  };
  for (const row& r : rows) {
    errno = 0;
    const int fd = open_regular(r.path.c_str(), r.flags);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    EXPECT_LT(fd, 0) << r.what << ": opened";
    EXPECT_EQ(error, r.error) << r.what << ": " << std::strerror(error) << ", not " << std::strerror(r.error);
    EXPECT_EQ(refused_link_text(error), "") << r.what;
  }
  EXPECT_EQ(open_folder_through_trusted_links(d + "/locked/sub"), -1);
  EXPECT_EQ(errno, ENOENT) << "a missing folder opened: " << std::strerror(errno);
  ASSERT_EQ(::chmod((d + "/closed").c_str(), 0755), 0);
}

TEST(TrustedLinks, TheFailingCallsReasonIsTold) { as_user(65534, 65534, the_failing_calls_reason_told); }

// The texts a message is made of after a failure (whose a file is, what
// stands at a name, where a file is now) leave errno as they found it: the
// message may go on to tell the failure's errno, and a look of theirs that
// finds nothing (ENOENT) must not stand in for it.
TEST(MessageTexts, LeaveErrnoAsTheyFoundIt) {
  tnz_test::scratch_dir dir("message_texts");
  std::ofstream(dir.file("moved")) << "a file";
  const file_descriptor moved(::open(dir.file("moved").c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_EQ(::rename(dir.file("moved").c_str(), dir.file("elsewhere").c_str()), 0);
  ASSERT_EQ(::unlink(dir.file("elsewhere").c_str()), 0);
  const file_descriptor folder(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct row {
    const char* what;
    std::function<std::string()> text;
  } rows[] = {
      {"found_text of nothing", [&] { return found_text(folder.get(), "nothing"); }},
      {"path_now of a file removed", [&] { return path_now(moved.get(), dir.file("moved")); }},
      {"path_of_descriptor of a file removed", [&] { return path_of_descriptor(moved.get()); }},
      {"owner_text without an accounts file",
       [&] {
         set_account_files(dir.file("missing").c_str(), nullptr);
         std::string text = owner_text(6000);
         set_account_files(nullptr, nullptr);
         return text;
       }},
  };
  for (const row& r : rows) {
    errno = EACCES;
    r.text();
    EXPECT_EQ(errno, EACCES) << r.what << ": " << std::strerror(errno);
  }
}

// A folder emptied through its descriptor that holds a file the runner may
// not remove (root's, under the sticky bit) is told with the removal's
// reason (EPERM), not the ENOTDIR of the look whether it is a folder.
std::string sticky_holder;
void a_file_the_sticky_bit_keeps_told() {
  const file_descriptor parent(::open(sticky_holder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  const file_descriptor sticky(::open((sticky_holder + "/sticky").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(sticky.get(), 0) << std::strerror(errno);
  errno = 0;
  EXPECT_FALSE(remove_folder_at(parent.get(), "sticky", sticky.get()));
  EXPECT_EQ(errno, EPERM) << std::strerror(errno);
}

TEST(RemoveFolder, AFileTheStickyBitKeepsIsToldAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "a file of another user's needs root";
  tnz_test::scratch_dir dir("sticky_folder");
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("sticky").c_str(), 0700), 0);
  ASSERT_EQ(::chmod(dir.file("sticky").c_str(), 01777), 0);
  std::ofstream(dir.file("sticky/roots")) << "root's";
  sticky_holder = dir.path();
  as_user(65534, 65534, a_file_the_sticky_bit_keeps_told);
  EXPECT_EQ(read_file(dir.file("sticky/roots")), "root's");
}

// The staging folder: only its maker may write into it, whatever the mask,
// and the set-group-ID bit of the folder above stays, so that the files
// made in it take the shop's group. Made by a user other than root, whom a
// folder of mode 0 keeps out. So is the repair's scratch folder, made under
// a new name.
void own_folder_made_whatever_the_mask() {
  for (const mode_t mask : {mode_t{0}, mode_t{002}, mode_t{022}, mode_t{0777}}) {
    tnz_test::scratch_dir dir("own_folder");
    ASSERT_EQ(::chmod(dir.path().c_str(), 02775), 0);
    const std::string path = dir.file("dirmill.build");
    const mode_t old = ::umask(mask);
    const int fd = make_own_folder(path.c_str());
    ::umask(old);
    ASSERT_GE(fd, 0) << "mask " << mask << ": " << std::strerror(errno);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "mask " << mask;
    EXPECT_EQ(st.st_mode & S_ISGID, static_cast<mode_t>(S_ISGID)) << "mask " << mask;
    EXPECT_TRUE(is_own_folder(fd, path.c_str())) << "mask " << mask;
    // Its name given to another folder: no longer the folder made.
    ASSERT_EQ(::rename(path.c_str(), dir.file("moved").c_str()), 0);
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    EXPECT_FALSE(is_own_folder(fd, path.c_str())) << "mask " << mask;
    EXPECT_EQ(errno, ESTALE);
    ::close(fd);
    errno = 0;
    EXPECT_EQ(make_own_folder(path.c_str()), -1) << "made over what stands there";
    EXPECT_EQ(errno, EEXIST);
    const file_descriptor parent(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    std::string name;
    ::umask(mask);
    const file_descriptor scratch(make_own_folder_at(parent.get(), ".scratch.", name));
    ::umask(old);
    ASSERT_GE(scratch.get(), 0) << "mask " << mask << ": " << std::strerror(errno);
    ASSERT_EQ(::fstat(scratch.get(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "mask " << mask;
  }
}

TEST(MakeOwnFolder, NoOneElseWritesIntoIt) { as_user(65534, 65534, own_folder_made_whatever_the_mask); }

// A folder made that cannot then be opened (no descriptor left: every one
// the process may have is taken) is not kept, and not left behind either:
// it is removed again, and nothing stays to be told. Both ways of making
// one: by a name given (dirmill's staging folder) and under a new name
// (the repair's scratch folder).
TEST(MakeOwnFolder, OneThatCannotBeOpenedIsTakenBack) {
  tnz_test::scratch_dir dir("unopened_folder");
  const file_descriptor parent(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(parent.get(), 0);
  for (const bool new_name : {false, true}) {
    std::vector<int> taken;
    for (int fd; (fd = ::dup(parent.get())) >= 0;) taken.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    std::string name = "dirmill.build";
    int left = -1;
    const int fd = new_name ? make_own_folder_at(parent.get(), ".scratch.", name, &left)
                            : make_own_folder_at(parent.get(), name.c_str(), &left);
    const int error = errno;
    for (const int t : taken) ::close(t);
    EXPECT_EQ(fd, -1) << name;
    EXPECT_EQ(error, EMFILE) << name << ": " << std::strerror(error);
    EXPECT_EQ(left, 0) << name << ": " << std::strerror(left);
    std::vector<std::string> names;
    EXPECT_TRUE(folder_names(parent.get(), names));
    EXPECT_TRUE(names.empty()) << name << " left";
  }
}

// A folder a program made in a shared folder goes as it was made: the
// names it made in it, then the folder, only as an empty folder and only
// while its name still leads to it. A name it did not make, a folder under
// one of its names, and a folder another put under its name stay.
TEST(RemoveMadeFolder, OnlyTheNamesItMadeThenTheEmptyFolder) {
  struct row {
    const char* what;
    void (*change)(const std::string& made);  // after the folder was made and opened
    int error;                                // 0: removed
    std::vector<std::string> left;            // under the name, afterwards
  };
  const row rows[] = {
      {"only the names it made", [](const std::string&) {}, 0, {}},
      {"a name it did not make", [](const std::string& made) { std::ofstream(made + "/theirs") << "kept"; },
       ENOTEMPTY, {"theirs"}},
      {"a folder under a name it made",
       [](const std::string& made) {
         ASSERT_EQ(::unlink((made + "/data").c_str()), 0);
         ASSERT_EQ(::mkdir((made + "/data").c_str(), 0700), 0);
         std::ofstream(made + "/data/inside") << "kept";
       },
       EISDIR, {"data"}},
      {"another folder under its name",
       [](const std::string& made) {
         ASSERT_EQ(::rename(made.c_str(), (made + ".moved").c_str()), 0);
         ASSERT_EQ(::mkdir(made.c_str(), 0700), 0);
         std::ofstream(made + "/theirs") << "kept";
       },
       ESTALE, {"theirs"}},
  };
  for (const row& r : rows) {
    tnz_test::scratch_dir dir("made_folder");
    const int parent = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(parent, 0);
    std::string name;
    const int fd = make_own_folder_at(parent, ".scratch.", name);
    ASSERT_GE(fd, 0) << r.what << ": " << std::strerror(errno);
    EXPECT_EQ(name.size(), std::string(".scratch.").size() + 6) << name;
    const std::string made = dir.file(name);
    for (const char* file : {"mark", "data"}) std::ofstream(made + "/" + file) << file;
    r.change(made);
    const bool removed = remove_made_folder_at(parent, name.c_str(), fd, {"mark", "data", "index"});
    const int error = removed ? 0 : errno;
    EXPECT_EQ(error, r.error) << r.what << ": " << std::strerror(error);
    std::vector<std::string> left;
    const int now = ::open(made.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (now >= 0) {
      EXPECT_TRUE(folder_names(now, left));
      ::close(now);
    }
    EXPECT_EQ(now >= 0, r.error != 0) << r.what;
    EXPECT_EQ(left, r.left) << r.what;
    ::close(fd);
    ::close(parent);
  }
}

}  // namespace
