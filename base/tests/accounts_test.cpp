#include "base/accounts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/shared_files.h"
#include "base/testing/account_files.h"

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

// The accounts of the groups' rows, every line in plain form.
const std::string passwd_plain =
    "root:x:0:0:root:/root:/bin/bash\n"
    "ann:x:1000:1000:Ann Smith,,,:/home/ann:/bin/bash\n"
    "bob:x:1001:1001::/home/bob:/bin/sh\n"
    "shopclerk:x:1002:2000::/home/shopclerk:/bin/sh\n";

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
  EXPECT_FALSE(is_private_group(0, 0));
  set_account_files(nullptr, nullptr);
}

// A user private group (useradd -U): the group of the owner's name, his
// primary group, that no one else is in. Only such a group lets no one but
// its owner write his 0775 folders. Members come from the groups file's
// lists and from the accounts' primary groups; a line the system may read
// otherwise than here (glibc takes a gid " 1000" or "+1000", a line with
// fields missing, leading blanks, NIS's + and - lines) may be another
// account in the group, and the group is not known to be private.
TEST(IsPrivateGroup, OnlyTheOwnersOwnGroupBeyondDoubt) {
  const std::string long_line = "big:x:4000:" + std::string(5000, 'a') + "\n";
  const std::string ann_group = "ann:x:1000:\n";
  struct row {
    const char* what;
    std::string passwd_extra;  // lines after the fixture's accounts
    std::string group;
    gid_t gid;
    uid_t owner;
    bool private_group;
  } rows[] = {
      {"ann's private group", "", ann_group, 1000, 1000, true},
      {"ann's private group naming her", "", "ann:x:1000:ann\n", 1000, 1000, true},
      {"root's own group", "", "root:x:0:\n", 0, 0, true},
      {"no line feed at the end", "", "ann:x:1000:", 1000, 1000, true},
      {"a comment and an empty line", "#bob:x:6000:1000::/:/bin/sh\n\n", "#shopx:x:1000:bob\n\n" + ann_group, 1000,
       1000, true},
      {"naming root too", "", "ann:x:1000:ann,root\n", 1000, 1000, false},
      {"naming another account", "", "ann:x:1000:ann,bob\n", 1000, 1000, false},
      {"naming an account not listed", "", "ann:x:1000:ghost\n", 1000, 1000, false},
      {"the shop's group, listed with no member, of a root folder", "", "shop:x:4242:\n", 4242, 0, false},
      {"the owner's name, not his primary group", "", "ann:x:4242:\n", 4242, 1000, false},
      {"his primary group under another name", "", "staff:x:1000:\n", 1000, 1000, false},
      {"another's primary group", "", "shop:x:2000:ann\n", 2000, 1002, false},
      {"bob's private group, asked for ann", "", "bob:x:1001:\n", 1001, 1000, false},
      {"not listed", "", ann_group, 3000, 1000, false},
      {"listed twice, a member in the second", "", ann_group + "ann2:x:1000:bob\n", 1000, 1000, false},
      {"an empty member between commas", "", "ann:x:1000:ann,,ann\n", 1000, 1000, false},
      {"a comma at the end", "", "ann:x:1000:ann,\n", 1000, 1000, false},
      {"a blank after a member", "", "ann:x:1000:ann \n", 1000, 1000, false},
      {"a line too long to read", "", ann_group + long_line, 1000, 1000, false},
      {"an account with fields missing", "bob2:x:6000:1000\n", ann_group, 1000, 1000, false},
      {"an account's gid with a blank", "bob2:x:6000: 1000::/:/bin/sh\n", ann_group, 1000, 1000, false},
      {"an account's gid with a sign", "bob2:x:6000:+1000::/:/bin/sh\n", ann_group, 1000, 1000, false},
      {"an account line with a blank before it", " bob2:x:6000:1000::/:/bin/sh\n", ann_group, 1000, 1000, false},
      {"an account line ending in a carriage return", "bob2:x:6000:6000::/:/bin/sh\r\n", ann_group, 1000, 1000,
       false},
      {"an account line with a field too many", "bob2:x:6000:6000::/:/bin/sh:\n", ann_group, 1000, 1000, false},
      {"an account line of NIS", "+\n", ann_group, 1000, 1000, false},
      {"an account excluded by NIS", "-bob\n", ann_group, 1000, 1000, false},
      {"a group line's gid with a blank", "", ann_group + "annx:x: 1000:bob\n", 1000, 1000, false},
      {"a group line's gid with a sign", "", ann_group + "annx:x:+1000:bob\n", 1000, 1000, false},
      {"a group line with fields missing", "", ann_group + "annx:x:1000\n", 1000, 1000, false},
      {"a group line of NIS", "", ann_group + "+:::\n", 1000, 1000, false},
  };
  for (const row& r : rows) {
    const account_files files(passwd_plain + r.passwd_extra, r.group);
    EXPECT_EQ(is_private_group(r.gid, r.owner), r.private_group) << r.what;
  }
}

// The name service may take accounts and groups from elsewhere than the
// files (a directory service, NIS, systemd's user records): then no group
// is known to be private, as its members may come from there.
TEST(IsPrivateGroup, OnlyWhereTheNameServiceReadsTheFilesAlone) {
  struct row {
    const char* what;
    std::optional<std::string> nsswitch;  // nullopt: no such file
    const char* userdb_record;             // a file put in a user database folder, or nullptr
    bool private_group;
  } rows[] = {
      {"files", "passwd: files\ngroup: files\ngshadow: files\n", nullptr, true},
      {"files, with actions, blanks and comments",
       "# group: ldap\n  passwd:files [NOTFOUND=return]\ngroup:\tfiles # ldap\nhosts: dns\ngshadow: files\n", nullptr,
       true},
      {"files and systemd, no user records", "passwd: files systemd\ngroup: files systemd\ngshadow: files\n", nullptr,
       true},
      {"files and systemd, a user record", "passwd: files systemd\ngroup: files systemd\ngshadow: files\n",
       "run/userdb/zed.user", false},
      {"files and systemd, a home service", "passwd: files systemd\ngroup: files systemd\ngshadow: files\n",
       "run/systemd/userdb/io.systemd.Home", false},
      {"files and systemd, its own services", "passwd: files systemd\ngroup: files systemd\ngshadow: files\n",
       "run/systemd/userdb/io.systemd.Multiplexer", true},
      {"a directory service for groups", "passwd: files\ngroup: files ldap\ngshadow: files\n", nullptr, false},
      {"a directory service for group shadows", "passwd: files\ngroup: files\ngshadow: files ldap\n", nullptr,
       false},
      {"a directory service behind an action",
       "passwd: files [NOTFOUND=return] sss\ngroup: files\ngshadow: files\n", nullptr, false},
      {"NIS compatibility", "passwd: compat\ngroup: compat\ngshadow: files\n", nullptr, false},
      {"named in capitals", "passwd: files\nGROUP: files nis\ngshadow: files\n", nullptr, false},
      {"no line for groups", "passwd: files\ngshadow: files\n", nullptr, false},
      {"no line for group shadows", "passwd: files\ngroup: files\n", nullptr, false},
      {"a line for groups with no source", "passwd: files\ngroup:\ngshadow: files\n", nullptr, false},
      {"no nsswitch.conf", std::nullopt, nullptr, false},
  };
  for (const row& r : rows) {
    const account_files files(passwd_plain, "ann:x:1000:\n", r.nsswitch.value_or(""));
    if (!r.nsswitch) std::filesystem::remove(files.root() + "/nsswitch.conf");
    if (r.userdb_record != nullptr) {
      const std::string record = files.root() + "/" + r.userdb_record;
      std::filesystem::create_directories(std::filesystem::path(record).parent_path());
      std::ofstream(record) << "{}";
    }
    EXPECT_EQ(is_private_group(1000, 1000), r.private_group) << r.what;
  }
}

// newgrp and sg take a group's members, administrators and password from
// the group shadow file where it lists the group: a member or an
// administrator named only there, or a password anyone may know, puts
// another user in the group, though the groups file names none. A file
// that cannot be read (only root and the shadow group may read the
// system's) may name anyone.
TEST(IsPrivateGroup, TheGroupShadowFileNamesNoOneElse) {
  struct row {
    const char* what;
    std::string group;                    // the groups file's line of ann's group
    std::optional<std::string> gshadow;   // nullopt: no such file
    bool private_group;
  } rows[] = {
      {"no group shadow file", "ann:x:1000:\n", std::nullopt, true},
      {"locked, no one named", "ann:x:1000:\n", "root:*::\nann:!::\n", true},
      {"locked, ann named", "ann:x:1000:\n", "ann:!:ann:ann\n", true},
      {"no password: members alone", "ann:x:1000:\n", "ann:::\n", true},
      {"not listed there", "ann:x:1000:\n", "bob:!::ann\n", true},
      {"a member named there alone", "ann:x:1000:\n", "ann:!::bob\n", false},
      {"an administrator", "ann:x:1000:\n", "ann:!:bob:\n", false},
      {"a password", "ann:x:1000:\n", "ann:$6$salt$hash::\n", false},
      {"a member not in plain form", "ann:x:1000:\n", "ann:!::ann, bob\n", false},
      {"a line of NIS", "ann:x:1000:\n", "ann:!::\n+:::\n", false},
      {"a password in the groups file", "ann:$6$salt$hash:1000:\n", "", false},
      {"locked in the groups file", "ann:!:1000:\n", "", true},
  };
  for (const row& r : rows) {
    const account_files files(passwd_plain, r.group, account_files::files_alone, r.gshadow.value_or(""));
    if (!r.gshadow) std::filesystem::remove(files.root() + "/gshadow");
    EXPECT_EQ(is_private_group(1000, 1000), r.private_group) << r.what;
  }
  // One that cannot be read to its end: a folder in its place.
  const account_files files(passwd_plain, "ann:x:1000:\n");
  const std::string root = files.root();
  const std::string passwd = root + "/passwd", group = root + "/group", nsswitch = root + "/nsswitch.conf";
  set_account_files(passwd.c_str(), group.c_str(), root.c_str(), nsswitch.c_str(), root.c_str());
  EXPECT_FALSE(is_private_group(1000, 1000)) << "a group shadow file that cannot be read";
}

}  // namespace
