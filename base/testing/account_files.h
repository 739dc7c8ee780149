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
  // The name service's sources where a test gives its own files: the
  // files alone.
  static constexpr const char* files_alone = "passwd: files\ngroup: files\n";

  // The texts of the accounts and groups files; nullopt keeps the system's.
  // nsswitch.conf's text: files_alone where a test gives its own files,
  // unless it gives one (nullopt: the system's).
  account_files(std::optional<std::string> passwd, std::optional<std::string> group,
                std::optional<std::string> nsswitch = files_alone)
      : dir_("accounts") {
    if (passwd) {
      passwd_ = dir_.file("passwd");
      std::ofstream(passwd_) << *passwd;
    }
    if (group) {
      group_ = dir_.file("group");
      std::ofstream(group_) << *group;
    }
    if (nsswitch) {
      nsswitch_ = dir_.file("nsswitch.conf");
      std::ofstream(nsswitch_) << *nsswitch;
    }
    // systemd's user database looked for in the empty scratch folder.
    set_account_files(passwd ? passwd_.c_str() : nullptr, group ? group_.c_str() : nullptr,
                      nsswitch ? nsswitch_.c_str() : nullptr, dir_.path().c_str());
  }
  account_files(const account_files&) = delete;
  account_files& operator=(const account_files&) = delete;
  ~account_files() { set_account_files(nullptr, nullptr); }

  // The scratch folder taken as / for systemd's user database folders.
  const std::string& root() const { return dir_.path(); }

 private:
  scratch_dir dir_;
  std::string passwd_;
  std::string group_;
  std::string nsswitch_;
};

// Every folder's group counted as one that others are in, whatever the
// system's groups file says of it (root's own group, say, which may have
// no member but root): for the tests of folders a group writes.
inline account_files shared_groups() { return account_files(std::nullopt, ""); }

}  // namespace tnz_test
