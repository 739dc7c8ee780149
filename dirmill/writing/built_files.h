// The files the build writes into its staging folder, each known by the
// file it made (its device and inode, taken from the descriptor it wrote
// through, or checked against the ISAM handler's, never found again by its
// name alone) and held open from then on.
//
// The staging folder is its builder's alone, but an administrator may open
// it to the group (chmod -R g+rwX on the shop's folder) while dirmill runs,
// and take that back again: meanwhile another member may put a file of his
// under any name in it. So the publish (staging.h) moves a name's file only
// when it is the very file the build made under that name, whatever the
// folder's mode is by then.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

struct built_file_identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const built_file_identity&) const = default;
};

// Forgets every file noted (and lets go of it): a new staging folder holds
// none yet.
void forget_built_files();

// Makes the file at path (relative: in the staging folder) new for writing
// with mode less the mask, and notes it as the build's own under its last
// name (note_built_file). Never through a link in its place nor over
// another's file: a file of this user's with no other name there (an
// earlier write's) goes, anything else is set aside and told. The
// descriptor, or -1 with errno set.
int create_built_file(const std::string& path, mode_t mode = 0666);

// Notes the file open on fd as the build's own under path's last name, and
// holds it open (a descriptor of its own) until forgotten: a device and
// inode name one file only while it is there, and a file removed meanwhile
// would leave its number to the next file made. false with errno set when
// it cannot be held.
bool note_built_file(const std::string& path, int fd);

// The same for the file at path, opened by that name without following a
// link, when it is the file at identity, which the caller holds open (the
// ISAM handler's files); false when path leads to another file or to none.
bool hold_built_file(const std::string& path, const built_file_identity& identity);

// The file the build made under name, in identity; false when it made none.
bool built_file(const std::string& name, built_file_identity& identity);

// path as the messages tell it: from the root, a relative one from the
// working directory (the staging folder) wherever it is now.
std::string built_path(const std::string& path);

// The device and inode of the entry name of the folder open on folder
// (AT_FDCWD: the working directory), not followed; false with errno set
// when nothing stands there.
bool identity_at(int folder, const char* name, built_file_identity& identity);
// The same of the file open on fd.
bool identity_of(int fd, built_file_identity& identity);
