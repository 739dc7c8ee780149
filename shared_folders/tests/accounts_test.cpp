#include "shared_folders/accounts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "base/testing/scratch_dir.h"
#include "shared_folders/shared_files.h"
#include "shared_folders/testing/account_files.h"

namespace {

using tnz_test::account_files;

const std::string passwd =
    "root:x:0:0:root:/root:/bin/bash\n"
    "ann:x:1000:1000:Ann,,,:/home/ann:/bin/bash\n"
    "bob:x:1001:1001::/home/bob:/bin/sh\n"
    "shopclerk:x:1002:2000::/home/shopclerk:/bin/sh\n"
    "broken line without fields\n"
    "+nis\n"
    "cut:x:1003";  // no line feed at the end, and too few fields

// A user is named by the accounts file alone: a uid it does not list
// (a deleted account, files restored from another machine) is told by its
// number, never through the name service, which a static program cannot
// load safely.
TEST(AccountName, FromTheAccountsFile) {
  const account_files files(passwd, "");
  struct row {
    uid_t uid;
    const char* owner;
  } rows[] = {
      {0, "root (uid 0)"},
      {1000, "ann (uid 1000)"},
      {1002, "shopclerk (uid 1002)"},
      {5003, "uid 5003"},
      {1003, "uid 1003"},
  };
  for (const row& r : rows) EXPECT_EQ(owner_text(r.uid), r.owner) << r.uid;
  char cut[4];
  ASSERT_TRUE(account_name(1000, cut, sizeof cut));
  EXPECT_STREQ(cut, "ann");
  ASSERT_TRUE(account_name(1002, cut, sizeof cut));
  EXPECT_STREQ(cut, "sho");
}

TEST(AccountName, NoAccountsFile) {
  set_account_files("/nonexistent/passwd", "/nonexistent/group");
  EXPECT_EQ(owner_text(0), "uid 0");
  char name[16];
  EXPECT_FALSE(group_name(0, name, sizeof name));
  set_account_files(nullptr, nullptr);
}

// A group is named from the groups file alone, also on a line too long to
// be read whole (a shop's group of a thousand members): its name and gid
// come first.
TEST(GroupName, FromTheGroupsFile) {
  std::string members;
  for (int i = 0; i < 1000; ++i) members += (i > 0 ? ",member" : "member") + std::to_string(i);
  const account_files files(passwd, "root:x:0:\nbroken\nshop:x:4242:" + members + "\nann:x:1000:\ncut:x:1003");
  struct row {
    gid_t gid;
    const char* name;  // nullptr: not named
  } rows[] = {{0, "root"}, {4242, "shop"}, {1000, "ann"}, {1003, nullptr}, {5003, nullptr}};
  for (const row& r : rows) {
    char name[16] = {};
    EXPECT_EQ(group_name(r.gid, name, sizeof name), r.name != nullptr) << r.gid;
    if (r.name != nullptr) {
      EXPECT_STREQ(name, r.name) << r.gid;
    }
  }
}

// The files are read only when they are regular files, and no further than
// the bound: a device that never ends (/dev/zero), a FIFO no one writes, a
// folder, or a file whose line lies past the bound name no one, and the
// message is made at once.
TEST(AccountName, ReadOnlyARegularFileUpToItsBound) {
  tnz_test::scratch_dir dir("accounts_bound");
  const std::string fifo = dir.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = dir.file("huge");
  {
    std::ofstream out(huge, std::ios::binary);
    out << "early:x:1000:1000::/:/bin/sh\n";
    out.seekp(static_cast<std::streamoff>(max_account_file_size));
    out << "\nlate:x:1001:1001::/:/bin/sh\n";
  }
  struct row {
    const char* what;
    std::string path;
    uid_t uid;
    const char* name;
  } rows[] = {
      {"/dev/zero", "/dev/zero", 0, nullptr},
      {"a FIFO no one writes", fifo, 0, nullptr},
      {"a folder", dir.path(), 0, nullptr},
      {"a line within the bound", huge, 1000, "early"},
      {"a line past the bound", huge, 1001, nullptr},
  };
  for (const row& r : rows) {
    set_account_files(r.path.c_str(), r.path.c_str());
    char name[16] = {};
    EXPECT_EQ(account_name(r.uid, name, sizeof name), r.name != nullptr) << r.what;
    if (r.name != nullptr) {
      EXPECT_STREQ(name, r.name) << r.what;
    }
    EXPECT_FALSE(group_name(r.uid, name, sizeof name) && r.name == nullptr) << r.what;
  }
  set_account_files(nullptr, nullptr);
}

}  // namespace
