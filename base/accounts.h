// Accounts and groups as /etc/passwd and /etc/group list them, read from
// the files themselves and not through the name service: the lookup is
// linked statically, and a static program's getpwuid loads the system's
// name-service modules (systemd's among them on Debian), which crash it for
// a uid that no file lists (an account deleted, files restored from another
// machine). What the files do not list is not known here.
//
// Everything here makes only calls that a signal handler may make (open,
// read, close) and allocates nothing: the trusted-link walk that asks
// whether a group is private runs when a stop signal writes the result
// file.
#pragma once

#include <sys/types.h>

#include <cstddef>

// The account name of uid into name (NUL-terminated, cut to size - 1
// bytes); false when the accounts file lists no such uid or cannot be read.
bool account_name(uid_t uid, char* name, std::size_t size);

// Whether no account but one of the two uids given can be a member of the
// group gid: the groups file lists it, each member it names is an account
// with one of those uids, and no other account has it as its primary
// group. A group that the files do not list, that names an account they do
// not know, or a line too long to read is not known to be so.
bool group_has_only(gid_t gid, uid_t one, uid_t other);

// The tests' seam: the accounts file and the groups file read in place of
// /etc/passwd and /etc/group; nullptr gives back the system's.
void set_account_files(const char* passwd, const char* group);
