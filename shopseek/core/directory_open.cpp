#include "shopseek/core/directory_open.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "base/hooks.h"
#include "dirfiles/directory_files.h"

Cdirectory_opening::Cdirectory_opening(std::chrono::milliseconds wait) {
  std::string error;
  if (!lock_directory_for_reading(lock_, "", wait, error)) fatal_message(1, "%s", error.c_str());
}

std::int16_t open_directory_file(IFIL* file) {
  const auto published = std::find(std::begin(directory_ifils), std::end(directory_ifils), file);
  if (published == std::end(directory_ifils)) return OPNIFIL(file);
  // A build never changes these files in place, it replaces them whole:
  // opened read-only, the handler keeps their headers and nodes between
  // calls instead of reading them again, and takes no lock slot.
  IFIL reading = *file;
  reading.data_mode |= ISAM_READONLY;
  reading.index_mode |= ISAM_READONLY;
  const std::int16_t rc = OPNIFIL(&reading);
  file->opened_number = reading.opened_number;
  return rc;
}

void Cdirectory_opening::open(std::initializer_list<IFIL*> files, const char* failure_message) {
  for (IFIL* file : files) {
    if (open_directory_file(file) != 0) ct_isam_fatal(__FILE__, __LINE__, "%s", failure_message);
  }
}

void open_directory_files(std::initializer_list<IFIL*> files, const char* failure_message) {
  Cdirectory_opening opening;
  opening.open(files, failure_message);
}
