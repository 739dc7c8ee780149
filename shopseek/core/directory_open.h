// Opening the directory's files: every mode of the lookup goes through here,
// so that what it opens comes from one build of dirmill (publish_lock.h).
//
//   Cdirectory_opening opening;                 // waits for a publish, or ends the run
//   opening.open({&flordat_ifil, &zip_dat_ifil}, "Opening Facility lookup Files");
//   ... read weights.qnl, control.qnl here too, while `opening` lives ...
//
// or, when only ISAM files are opened, the one call
//
//   open_directory_files({&flordat_ifil}, "Opening Dflorist file");
//
// The files stay open after the opening ends and keep answering from the
// build they were opened from. A mode that reopens some of the florist,
// city, zip and facility files (their served-by entries point at florist
// records by position) reopens all that it keeps in one opening.
#pragma once

#include <chrono>
#include <initializer_list>

#include "dirfiles/publish_lock.h"
#include "isam/isam.h"

class Cdirectory_opening {
 public:
  // Takes the publish lock of the working directory shared, waiting a
  // bounded time for a publish in progress. A publish that does not end in
  // time, or one that a crash cut off, ends the run: "Error: " and the
  // reason in the result file, status 1.
  explicit Cdirectory_opening(std::chrono::milliseconds wait = publish_wait);
  Cdirectory_opening(const Cdirectory_opening&) = delete;
  Cdirectory_opening& operator=(const Cdirectory_opening&) = delete;

  // OPNIFIL of each file in order; the first failure is the fatal ISAM
  // report with `failure_message`.
  void open(std::initializer_list<IFIL*> files, const char* failure_message);

 private:
  Cpublish_lock lock_;
};

void open_directory_files(std::initializer_list<IFIL*> files, const char* failure_message);

// OPNIFIL, the published directory files (directory_ifils) read-only; the
// notes files as their definitions say. The calls that open without the
// publish lock (the facility mode, the benches) use it too, so that every
// open of a directory file reads the same way.
std::int16_t open_directory_file(IFIL* file);
