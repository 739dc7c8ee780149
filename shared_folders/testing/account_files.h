// Accounts and groups files of a test's own, read in place of the system's
// (shared_folders/accounts.h) while the object lives.
#pragma once

#include <fstream>
#include <optional>
#include <string>

#include "base/testing/scratch_dir.h"
#include "shared_folders/accounts.h"

namespace tnz_test {

class account_files {
 public:
  // The texts of the accounts and groups files; nullopt keeps the system's.
  account_files(std::optional<std::string> passwd, std::optional<std::string> group) : dir_("accounts") {
    const auto written = [this](const std::optional<std::string>& text, const char* name, std::string& path) {
      if (!text) return static_cast<const char*>(nullptr);
      path = dir_.file(name);
      std::ofstream(path) << *text;
      return path.c_str();
    };
    const char* passwd_path = written(passwd, "passwd", passwd_);
    const char* group_path = written(group, "group", group_);
    set_account_files(passwd_path, group_path);
  }
  account_files(const account_files&) = delete;
  account_files& operator=(const account_files&) = delete;
  ~account_files() { set_account_files(nullptr, nullptr); }

 private:
  scratch_dir dir_;
  std::string passwd_;
  std::string group_;
};

}  // namespace tnz_test
