// Account and group names as /etc/passwd and /etc/group list them, read
// from the files themselves and not through the name service: the lookup
// is linked statically, and a static program's getpwuid loads the system's
// name-service modules (systemd's among them on Debian), which crash it for
// a uid that no file lists (an account deleted, files restored from another
// machine). They only name owners in messages: no rule rests on who is or
// is not in a group, which these files alone cannot tell.
//
// Only a regular file is read, and no more of it than max_account_file_size
// bytes: a FIFO or a device there (/dev/zero) would keep a message from
// ever being made. No allocation.
#pragma once

#include <sys/types.h>

#include <cstddef>

// The most of an accounts or groups file read: 20,000 accounts take about
// 1.5 MB.
constexpr std::size_t max_account_file_size = 64u << 20;

// The account name of uid into name (NUL-terminated, cut to size - 1
// bytes); false when the accounts file lists no such uid or cannot be read.
// errno is left as it was (both calls).
bool account_name(uid_t uid, char* name, std::size_t size);

// The same for the group gid and the groups file.
bool group_name(gid_t gid, char* name, std::size_t size);

// The tests' seam: the accounts file and the groups file read in place of
// the system's; nullptr gives back the system's.
void set_account_files(const char* passwd, const char* group);
