#include "base/accounts.h"

#include <gtest/gtest.h>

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
  EXPECT_FALSE(group_has_only(0, 0, 0));
  set_account_files(nullptr, nullptr);
}

// A group whose only possible member is the user (or root): a user private
// group, which lets no one else write his folders. Members are the names
// the groups file gives and the accounts whose primary group it is.
TEST(GroupHasOnly, MembersByBothFiles) {
  const std::string long_line = "big:x:4000:" + std::string(5000, 'a') + "\n";
  struct row {
    const char* what;
    std::string group;
    gid_t gid;
    bool only;
  } rows[] = {
      {"ann's private group", "ann:x:1000:\n", 1000, true},
      {"ann's private group naming her", "ann:x:1000:ann\n", 1000, true},
      {"naming root too", "ann:x:1000:ann,root\n", 1000, true},
      {"naming another account", "ann:x:1000:ann,bob\n", 1000, false},
      {"naming an account not listed", "ann:x:1000:ghost\n", 1000, false},
      {"another's primary group", "shop:x:2000:ann\n", 2000, false},
      {"bob's primary group, asked for ann", "bob:x:1001:\n", 1001, false},
      {"not listed", "ann:x:1000:\n", 3000, false},
      {"listed twice, a member in the second", "ann:x:1000:\nann2:x:1000:bob\n", 1000, false},
      {"an empty member between commas", "ann:x:1000:ann,,\n", 1000, true},
      {"a line too long to read", "ann:x:1000:\n" + long_line, 1000, false},
      {"no line feed at the end", "ann:x:1000:", 1000, true},
  };
  for (const row& r : rows) {
    const account_files files(passwd, r.group);
    EXPECT_EQ(group_has_only(r.gid, 1000, 0), r.only) << r.what;
  }
}

}  // namespace
