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
  static constexpr const char* files_alone = "passwd: files\ngroup: files\ngshadow: files\n";

  // The texts of the accounts and groups files; nullopt keeps the system's.
  // nsswitch.conf's text: files_alone where a test gives its own files,
  // unless it gives one (nullopt: the system's); the group shadow file's:
  // none (empty) unless it gives one (nullopt: the system's, which only
  // root can read).
  account_files(std::optional<std::string> passwd, std::optional<std::string> group,
                std::optional<std::string> nsswitch = files_alone, std::optional<std::string> gshadow = "")
      : dir_("accounts") {
    const auto written = [this](const std::optional<std::string>& text, const char* name, std::string& path) {
      if (!text) return static_cast<const char*>(nullptr);
      path = dir_.file(name);
      std::ofstream(path) << *text;
      return path.c_str();
    };
    const char* passwd_path = written(passwd, "passwd", passwd_);
    const char* group_path = written(group, "group", group_);
    const char* gshadow_path = written(gshadow, "gshadow", gshadow_);
    const char* nsswitch_path = written(nsswitch, "nsswitch.conf", nsswitch_);
    // systemd's user database looked for in the empty scratch folder.
    set_account_files(passwd_path, group_path, gshadow_path, nsswitch_path, dir_.path().c_str());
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
  std::string gshadow_;
  std::string nsswitch_;
};

// Every folder's group counted as one that others are in, whatever the
// system's groups file says of it (root's own group, say, which may have
// no member but root): for the tests of folders a group writes.
inline account_files shared_groups() { return account_files(std::nullopt, ""); }

}  // namespace tnz_test
