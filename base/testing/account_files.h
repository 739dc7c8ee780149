// Accounts and groups files of a test's own, read in place of the system's
// (base/accounts.h) while the object lives.
#pragma once

#include <fstream>
#include <optional>
#include <string>

#include "base/accounts.h"
#include "base/testing/scratch_dir.h"

namespace tnz_test {

class account_files {
 public:
  // The texts of the two files; nullopt keeps the system's.
  account_files(std::optional<std::string> passwd, std::optional<std::string> group) : dir_("accounts") {
    if (passwd) {
      passwd_ = dir_.file("passwd");
      std::ofstream(passwd_) << *passwd;
    }
    if (group) {
      group_ = dir_.file("group");
      std::ofstream(group_) << *group;
    }
    set_account_files(passwd ? passwd_.c_str() : nullptr, group ? group_.c_str() : nullptr);
  }
  account_files(const account_files&) = delete;
  account_files& operator=(const account_files&) = delete;
  ~account_files() { set_account_files(nullptr, nullptr); }

 private:
  scratch_dir dir_;
  std::string passwd_;
  std::string group_;
};

// Every folder's group counted as one that others are in, whatever the
// system's groups file says of it (root's own group, say, which may have
// no member but root): for the tests of folders a group writes.
inline account_files shared_groups() { return account_files(std::nullopt, ""); }

}  // namespace tnz_test
