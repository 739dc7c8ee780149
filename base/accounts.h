// Accounts and groups as /etc/passwd, /etc/group and /etc/gshadow list
// them, read from the files themselves and not through the name service:
// the lookup is linked statically, and a static program's getpwuid loads
// the system's name-service modules (systemd's among them on Debian), which
// crash it for a uid that no file lists (an account deleted, files restored
// from another machine). What the files do not list is not known here.
//
// A line is taken as the system reads it only in the plain form that
// useradd and groupadd write: every field there, the numbers in decimal
// digits alone, the names without blanks, signs or control characters.
// glibc reads more than that (a gid " 5003" or "+5003", a line with fields
// missing, leading blanks, NIS's + and - lines), so where a rule rests on
// what no other account is, any other line is an account or a member not
// known here.
//
// Everything here makes only calls that a signal handler may make (open,
// read, getdents64, close) and allocates nothing: the trusted-link walk
// that asks whether a group is private runs when a stop signal writes the
// result file.
#pragma once

#include <sys/types.h>

#include <cstddef>

// The account name of uid into name (NUL-terminated, cut to size - 1
// bytes); false when the accounts file lists no such uid in plain form or
// cannot be read.
bool account_name(uid_t uid, char* name, std::size_t size);

// Whether the group gid is the private group of the account owner, the
// only one who can be in it (a user private group, as useradd -U makes
// one): the groups file lists it under the owner's account name, the
// accounts file gives the owner that group as his primary one, the group
// names no other member, and no other account has it as its primary group;
// nor does the group shadow file (/etc/gshadow, from which newgrp and sg
// take a group's members, administrators and password) name anyone else or
// let anyone in by a password. Known only when the name service takes
// accounts and groups from these files alone (nsswitch.conf names no
// source for passwd, group or gshadow but files, and systemd where systemd
// adds no accounts of its own: no user database records, no service but
// its dynamic users'), every line of the files is in plain form, and the
// group shadow file can be read or is missing (it can be read by root and
// the shadow group alone); anything else counts as a member not known
// here, and the answer is false.
bool is_private_group(gid_t gid, uid_t owner);

// The tests' seam: the accounts file, the groups file, the group shadow
// file and nsswitch.conf read in place of the system's, and the folder that
// systemd's user database folders (etc/userdb, run/systemd/userdb, ...) are
// looked for under in place of /; nullptr gives back the system's.
void set_account_files(const char* passwd, const char* group, const char* gshadow = nullptr,
                       const char* nsswitch = nullptr, const char* userdb_root = nullptr);
