// Opens that spare a descriptor. When the process has run out of
// descriptors, the ISAM handler closes an idle file of its own (through
// ct_free_descriptor, base/hooks.h) and the open is tried once more.
#pragma once

#include <cstdio>

// open(2) of path; a created file gets 0666 less the process's mask, as
// every other file the handler makes: the mode argument is not used. Opened
// only for reading, it is opened without waiting and kept only when it is a
// regular file (open_regular_for_reading, shared_folders/shared_files.h).
int ct_open(const char* path, int flags, ...);
// creat(2) of path, with 0666 less the process's mask.
int ct_creat(const char* path);
std::FILE* ct_fopen(const char* path, const char* mode);
