// Files in folders that other users of the shop may write (the directory's
// folder with dirmill's locks, publish record and staging folder, the notes
// folder, the delta folder, the lookup's result file and logs). Anyone who
// may write such a folder can put a symbolic link, a FIFO, a device or a
// second name of another file under a name a program is about to open,
// rename any entry there (without the sticky bit), or swap one name for
// another between two calls. So every program keeps these rules there:
//
//   1. Nothing is waited on: a file is opened without blocking, and used only when it is a regular file.
//   2. A link is followed only where no one but the runner and root can have given it its name.
//   3. That is a link of theirs in a folder of theirs that no one else may write into, or that has the sticky bit.
//   4. A folder its group may write into is shared, whoever's group that is.
//   5. A refusal names the link, its owner, why, and how to keep it.
//   6. A second name (hard link) is written through only where hard links are protected or no one else named it.
//   7. A file's owner, group and mode are changed only where it has one name and the program holds it open.
//   8. A program's own name is never followed through a link; what stands there is set aside, never removed, but for its user's own leftover (a regular file of one name left by a run cut off).
//   9. A program's own temporary file is made new (O_EXCL); a lock is taken through whatever names its file has.
//  10. A program's own folder is made 0700 whatever the mask, and checked to be its own before use.
//  11. What was checked is what is used: a folder is held open and its names reached through its descriptor.
//  12. A relative name is opened from the working folder itself, never through a path rebuilt from it (kept in tools/isamcheck/repair.cpp and dirmill/writing/staging.cpp, not in this library).
//  13. Owners and groups are named from /etc/passwd and /etc/group themselves, never through the name service.
//  14. Files only read (the directory's, the release, the deltas) follow any link, but never wait on a FIFO.
//
// shared_files.h has the calls that keep them, file_descriptor.h the
// descriptor that closes itself, accounts.h the names in the refusals,
// errno_kept.h the errno of a failure kept across what is done before it
// is told. This library depends on nothing else of the system.
#pragma once

#include "shared_folders/accounts.h"
#include "shared_folders/errno_kept.h"
#include "shared_folders/file_descriptor.h"
#include "shared_folders/shared_files.h"
