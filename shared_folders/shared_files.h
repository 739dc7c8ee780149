// The calls that keep the rules of shared_folders/rules.h for every file a
// program opens, makes, renames or removes in a folder others may write.
// Each rule is kept here, where every such name passes:
//   - a symbolic link is trusted only when it is this process's user's or
//     root's, in a folder of theirs that no one else may write into (its
//     group not either, whoever's group it is) or that has the sticky bit;
//     a refused link is told with its owner, the folder's owner where that
//     is another, who else may write into the folder (its group, anyone,
//     whom its ACL names), and a way to keep such a link that works there;
//   - a file with a second name (hard link) is read and written through any
//     of its names, as the system's access check and its protection of hard
//     links (fs.protected_hardlinks: no one names a file he may not write)
//     allow; where that protection is off, no one writes through a second
//     name that anyone else can have given (in a folder others may write
//     into, sticky or not);
//   - a program's own names there (temporary files) are created new once
//     whatever else stands there is set aside, never removed (but for a
//     temporary file of the user's own that a cut-off run left); a lock
//     there is taken through whatever names its regular file has, and only
//     anything else is set aside.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

#include <cstdio>
#include <string>
#include <vector>

// Opens path with flags one name at a time, from the root or the working
// folder, so that every symbolic link met on the way (a folder of the path,
// a link's own target, the file's name) is followed only under the
// trusted-link rule above, whatever fs.protected_symlinks says; a link in
// the file's place is not followed at all unless follow_last. Each link met
// is opened itself (pinned) before its owner is checked, and its target is
// read through that descriptor: a link put under its name meanwhile is never
// the one followed. A regular file with a second name is opened for
// writing, where hard links are not protected, only in a folder where no
// one but the runner and root can name it. A file created gets mode less the
// mask. -1 with errno set (EACCES for a link refused, EMLINK for a second
// name refused, which refused_link_text then tells). Only calls that a
// signal handler may make, and no allocation.
int open_through_trusted_links(const char* path, int flags, bool follow_last, mode_t mode = 0666);

// The folder at path, opened with flags (O_PATH: its names looked up, not
// listed; O_RDONLY to list or sync it too) by that walk, every link on the
// way and at its end followed only under the trusted-link rule: the folder
// a program then holds and reaches its own names through. -1 with errno
// set.
int open_folder_through_trusted_links(const std::string& path, int flags = O_PATH);

// The tests' seam in that walk: called with the folder and the name of each
// link the walk has pinned (opened itself, O_PATH) and found trusted, before
// it reads the target, which it reads from the link pinned whatever the
// name holds by then. nullptr: none.
using link_walk_hook = void (*)(int folder, const char* name);
void set_link_walk_hook(link_walk_hook hook);

// The tests' seam for whether hard links are protected
// (fs.protected_hardlinks): nullptr reads the system's setting.
using hardlink_protection_probe = bool (*)();
void set_hardlink_protection_probe(hardlink_protection_probe probe);

// The link or the second name that the last open_through_trusted_links of
// this process refused, its owner, why and how to keep such a link there
// (a command that does it, where one does), when error (the open's errno)
// is that refusal's (EACCES, EMLINK); else "". Like every text below that a
// message is made of (owner_text, path_of_descriptor, path_now,
// found_text), it leaves errno as it found it: a message is made after a
// failure, whose errno it may go on to give.
std::string refused_link_text(int error);

// A user as the messages name one: "nobody (uid 65534)", or "uid N" when
// the accounts file has no name for it (read without the name service:
// see shared_folders/accounts.h).
std::string owner_text(uid_t uid);

// A path as a command told in a message takes it, to be typed or pasted
// into a shell as it is: quoted unless every character is one the shell
// leaves alone (a folder named "the shop's notes" as 'the shop'\''s notes').
std::string shell_word(const std::string& path);

// Opens path with flags (O_RDONLY, O_WRONLY or O_RDWR, with O_CREAT, O_EXCL,
// O_APPEND, O_TRUNC, O_NOFOLLOW as wanted) through trusted links as above,
// without blocking, and keeps it only when it is a regular file; O_TRUNC is
// done once it is known to be one. O_NOFOLLOW marks a program's own name: no
// link there. The descriptor (blocking), or -1 with errno set (ELOOP for a
// link in its place with O_NOFOLLOW, EACCES for a link refused, EMLINK for
// a second name not to be written through where hard links are not
// protected, EISDIR, ENXIO for a FIFO without a reader, EINVAL for another
// kind of file). Only calls that a signal handler may make.
int open_regular(const char* path, int flags, mode_t mode = 0666);

// open_regular for writing, created (0666 less the mask) when missing;
// extra_flags may add O_APPEND, O_TRUNC and O_NOFOLLOW.
int open_regular_for_writing(const char* path, int extra_flags);

// Opens path for reading without waiting, and only when it is a regular
// file: opening a FIFO for reading waits for a writer that may never come.
// Links are followed as by open(2); extra_flags may add O_NOFOLLOW (no link
// in the file's place). The descriptor (blocking), or -1 with errno set
// (EISDIR for a directory, ELOOP for a link refused, EINVAL for another kind
// of file).
int open_regular_for_reading(const char* path, int extra_flags = 0);

// The same as a stream ("rb"); nullptr with errno set.
std::FILE* fopen_regular_for_reading(const char* path);

// Why an open above failed, for a report: "not a regular file" for what
// they refuse as no regular file (EINVAL, ENXIO), else the system's text.
std::string open_error_text(int error);
// " cannot be read (<open_error_text>)", told after a file's name.
std::string cannot_be_read(int error);

// The whole of the regular file at path (opened as above, with
// extra_flags) in contents; false with errno set when it cannot be opened
// or read.
bool read_regular_file(const char* path, std::string& contents, int extra_flags = 0);
// The rest of the file open on fd, from its offset to its end, appended to
// contents (interrupted reads resumed); false with errno set when a read
// fails.
bool read_to_end(int fd, std::string& contents);

// Renames what stands at name (whatever kind of file) to the first free
// name of name.kept, name.kept2, name.kept3, ..., never over another file:
// true with that name in kept_as, false with errno set by the rename. With
// kept_name, the kept names are those of kept_name instead (what stood
// there was first moved to name, a temporary one).
bool set_aside(const char* name, std::string& kept_as, const char* kept_name = nullptr);

// Opens a program's own file at path (a lock, a temporary file) with flags
// as open_regular takes them, O_CREAT among them: never through a link in
// its place. Whatever stands there that is no regular file (a link, a FIFO,
// a folder), or one that open_regular refuses to write (a second name,
// where hard links are not protected), is set aside first and the file
// created new, and with O_EXCL so is anything that stands there. A regular
// file there is used through whatever names it has: a lock is held through
// any of them, and a lock set aside while someone holds it would let a
// second holder in. Its owner and mode are the caller's to change, and only
// where it has one name. kept_as names what was set aside ("": nothing).
// The descriptor, or -1 with errno set. Its folder is reached through
// trusted links, as open_regular reaches it, and the name in it opened as
// open_own_file_at opens it.
int open_own_file(const char* path, int flags, mode_t mode, std::string& kept_as);

// Removes what stands at name in the folder open on folder (AT_FDCWD: the
// working folder) when it is what a run of this user's, cut off between
// making a temporary file of its own there and renaming it into place, left
// behind: this user's own regular file with no other name. Anything else
// there is left for open_own_file to set aside and tell. (A file another
// member puts at the name between the check and the removal loses that
// name, which its maker put in the program's place.)
void remove_own_leftover(int folder, const char* name);

// Makes the folder path, which must not exist, so that only this process's
// user can write into it whatever the mask (0700, keeping the set-group-ID
// bit the folder above hands down), and opens it. -1 with errno set (EEXIST
// when something stands there). The process's mask is left as it is (a
// thread may be creating files meanwhile).
int make_own_folder(const char* path);
// The same for the entry name of the folder open on parent. A folder made
// and then not kept (it could not be opened or given its mode, or another
// stands at its name by then) is removed again, only while the name leads
// to an empty folder of this user's; with left, *left is then 0, or why
// the folder made stays (the error of its removal; ESTALE when the name
// leads to it no more), errno still telling why it was not kept.
int make_own_folder_at(int parent, const char* name, int* left = nullptr);

// Whether the files open on fd and other (either may be O_PATH) lie on one
// file system: syncing the file system through other (syncfs, which takes
// no O_PATH descriptor) then puts what changed in fd's folder on disk too.
bool on_one_file_system(int fd, int other);

// Whether name leads to the very file open on fd (same device and inode):
// a file checked through its descriptor and then used or renamed by its
// name, in a folder others write, may have been swapped in between. With
// follow_link false a link at name is not followed.
bool names_file(const char* name, int fd, bool follow_link = true);
// The same for name in the folder open on folder, a link there not followed.
bool names_file_at(int folder, const char* name, int fd);

// The path the system has for the file or folder open on fd (no link in
// it; /proc/self/fd), while it still leads to that very file; "" when none
// does (removed, moved out of reach, no /proc).
std::string path_of_descriptor(int fd);

// The path to tell for what is open on fd, known by path when it was
// opened: path while it still leads there (a link followed), else the one
// the system has for it, as whoever may write the folder above can rename
// it meanwhile; "" when no path leads to it any more.
std::string path_now(int fd, const std::string& path);

// Whether the folder open on fd is this process's user's, no one else may
// write into it, and path still names it. errno set when not (EPERM, or
// ESTALE when path names another file).
bool is_own_folder(int fd, const char* path);
// The same for the entry name of the folder open on parent.
bool is_own_folder_at(int parent, const char* name, int fd);

// The entry name of the folder open on parent opened as a folder, never
// through a link in its place nor waiting: the descriptor, or -1 with errno
// set (ENOTDIR or ELOOP for anything that is no folder).
int open_folder_at(int parent, const char* name);

// open_folder_at, kept only when the folder is this process's user's, no
// one else may write into it (so nothing in it is another's) and it lies on
// parent's device (so its files can be renamed out of it): -1 with errno
// EPERM otherwise.
int open_own_folder_at(int parent, const char* name);

// The names in the folder open on fd, "." and ".." left out, in the order
// the system lists them; false with errno set when it cannot be listed.
bool folder_names(int fd, std::vector<std::string>& names);

// Removes the folder open on fd, known in the folder open on parent as
// name: what it holds through fd (a folder in it opened without following
// and emptied in turn), then the name, only while it still leads to that
// folder. false with errno set at the first entry that cannot be removed.
bool remove_folder_at(int parent, const char* name, int fd);

// The same rules for a folder held open (publish's and the repair's way):
// once a folder is checked and opened, every name in it is looked up, made,
// renamed and removed relative to its descriptor, never by a path again, so
// that a folder renamed and another (or a link) put in its place meanwhile
// is never the one written.

// open_regular for the entry name of the folder open on folder: never
// through a link in its place (ELOOP), a second name refused as open_regular
// refuses one under a name the program is given (EMLINK). The descriptor
// (blocking), or -1 with errno set.
int open_regular_at(int folder, const char* name, int flags, mode_t mode = 0666);

// open_regular_for_reading for the entry name of the folder open on folder
// (AT_FDCWD: the working folder).
int open_regular_for_reading_at(int folder, const char* name, int extra_flags = 0);

// set_aside for the entry name of the folder open on folder (AT_FDCWD: the
// working folder): kept_as is a name in that folder.
bool set_aside_at(int folder, const char* name, std::string& kept_as, const char* kept_name = nullptr);

// open_own_file for the entry name of the folder open on folder (AT_FDCWD:
// the working folder): a program's own file in a folder it holds, kept_as
// a name in that folder.
int open_own_file_at(int folder, const char* name, int flags, mode_t mode, std::string& kept_as);

// Makes a folder of this user's in the folder open on parent under a new
// name, prefix and six random letters and digits (another one while a name
// is taken), opens it by that name without following a link, and keeps it
// only when it is empty, this user's alone and on parent's device: whoever
// may rename in parent can give the name another folder between the making
// and the open. The descriptor with the name in name, or -1 with errno set
// (ENOTEMPTY for a folder that holds something: not the one made). A
// folder made and not kept is removed again, and left tells what stays,
// as for the overload above.
int make_own_folder_at(int parent, const std::string& prefix, std::string& name, int* left = nullptr);

// Removes the folder open on fd, known in the folder open on parent as
// name, that the program made there: the names it made in it (those in
// made, each removed as a name, whatever it is; none there is no fault),
// then the folder itself only while name still leads to it and only as an
// empty folder. Nothing it did not name is removed, and no tree: false with
// errno set when the folder stays (ENOTEMPTY when it holds anything else).
bool remove_made_folder_at(int parent, const char* name, int fd, const std::vector<std::string>& made);

// What stands at the entry name of the folder open on folder (AT_FDCWD:
// the working folder), not followed, and whose, as a refusal tells it: "a
// symbolic link of nobody (uid 65534)", "a file of root (uid 0) with 2
// names"; "" when nothing does.
std::string found_text(int folder, const char* name);

// "mode 0644": a file's permissions as a message tells them.
std::string mode_text(mode_t mode);

// found_text with the permissions of what stands there, as a refusal over
// access tells it: "a file of root (uid 0), mode 0600"; "" when nothing
// does.
std::string found_with_mode_text(int folder, const char* name);
