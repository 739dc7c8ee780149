/*
 * Opens directory ISAM files while holding a read lock on the directory. The constructor takes the
 * lock, waiting up to the given time, and open() then opens each file in turn; any failure ends
 * the program.
 */
#include "shopseek/directory_open.h"

#include <string>

#include "base/hooks.h"

Cdirectory_opening::Cdirectory_opening(std::chrono::milliseconds wait) {
  std::string error;
  if (!lock_directory_for_reading(lock_, "", wait, error)) fatal_message(1, "%s", error.c_str());
}

void Cdirectory_opening::open(std::initializer_list<IFIL*> files, const char* failure_message) {
  for (IFIL* file : files) {
    if (OPNIFIL(file) != 0) ct_isam_fatal(__FILE__, __LINE__, "%s", failure_message);
  }
}

void open_directory_files(std::initializer_list<IFIL*> files, const char* failure_message) {
  Cdirectory_opening opening;
  opening.open(files, failure_message);
}
