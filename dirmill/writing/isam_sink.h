// The writer's records into the four directory ISAM files (single-user build).
#pragma once

#include "dirmill/writing/writer.h"

class Cisam_directory_sink : public Cdirectory_sink {
 public:
  int add_florist_keyed(std::span<unsigned char> record, POINTER& position) override;
  POINTER add_florist_unkeyed(std::span<unsigned char> record) override;
  bool add_florist_keys(std::span<unsigned char> record, POINTER position) override;
  void add_city(std::span<unsigned char> record) override;
  void add_zip(std::span<unsigned char> record) override;
  void add_facility(std::span<unsigned char> record) override;
  [[noreturn]] void florist_add_failed() override;
};

// Starts the handler (12 buffers, 135 files, 512-byte nodes) without a sync
// after each update; failures are fatal ISAM reports.
void start_isam();
// Removes, creates, closes and reopens the four directory files in the
// current directory, in the order florist, city, zip, facility.
void create_directory_files();
// Closes the florist, city and zip files, then stops the handler (which
// closes the facility file).
void close_directory_files();
