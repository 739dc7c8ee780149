#include "dirmill/writing/isam_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>

#include "dirfiles/directory_files.h"
#include "dirmill/messages.h"
#include "dirmill/reading/flatfile.h"
#include "dirmill/writing/built_files.h"
#include "isam/format.h"
#include "isam/isam.h"
#include "shared_folders/shared_files.h"

namespace {

std::uint16_t length_of(std::span<unsigned char> record) { return static_cast<std::uint16_t>(record.size()); }

void add_or_die(std::int16_t file, std::span<unsigned char> record, const char* what) {
  if (ADDVREC(file, record.data(), length_of(record)) != 0) ct_isam_fatal(__FILE__, __LINE__, "%s", what);
}

}  // namespace

int Cisam_directory_sink::add_florist_keyed(std::span<unsigned char> record, POINTER& position) {
  int rc = ADDVREC(florist_file, record.data(), length_of(record));
  if (rc != 0) return rc;
  LCKISAM(ISAM_LOCK_FREE);
  position = isam_current_position[florist_file];
  return 0;
}

POINTER Cisam_directory_sink::add_florist_unkeyed(std::span<unsigned char> record) {
  POINTER position = NEWVREC(florist_file, length_of(record));
  if (position == 0) ct_file_error(florist_file, "%s", writer_text::newvrec_failed);
  if (WRTVREC(florist_file, position, record.data(), length_of(record)) != 0)
    ct_file_error(florist_file, "%s", writer_text::wrtvrec_failed);
  LCKREC(florist_file, ISAM_LOCK_FREE, position);
  return position;
}

bool Cisam_directory_sink::add_florist_keys(std::span<unsigned char> record, POINTER position) {
  if (ADDKEY(florist_code_key, record.data(), position, 0) != 0) return false;
  // Key 63 skips a record whose name is all blank, as ADDVREC would.
  const unsigned char* name = record.data() + record_offset::florist_sort_name;
  if (std::all_of(name, name + 60, [](unsigned char c) { return c == ' '; })) return true;
  unsigned char key[128] = {};
  BLDKEY(florist_name_key, record.data(), key, position);
  ADDKEY(florist_name_key, key, position, 0);
  return true;
}

void Cisam_directory_sink::add_city(std::span<unsigned char> record) {
  add_or_die(city_file, record, writer_text::adding_city);
}

void Cisam_directory_sink::add_zip(std::span<unsigned char> record) {
  add_or_die(zip_file, record, writer_text::adding_zip);
}

void Cisam_directory_sink::add_facility(std::span<unsigned char> record) {
  add_or_die(facility_file, record, writer_text::adding_facility);
}

void Cisam_directory_sink::florist_add_failed() {
  ct_isam_fatal(__FILE__, __LINE__, "%s", writer_text::adding_florist);
}

// The directory files are built by one process alone, so their index nodes
// stay in the handler's buffers until the files are closed, and the random
// key order of the load re-reads a node only once it has been evicted. The
// handler takes buffers as the indexes grow, so asking for as many as it
// can count costs a small book nothing: the load of a book of 20,000
// florists holds up to about 12,000 nodes of 512 bytes at once, of 120,000
// about 19,000, so no node of a book up to about 200,000 florists is read
// again.
constexpr std::int16_t directory_node_buffers = INT16_MAX;

void start_isam() {
  if (INTISAM(directory_node_buffers, 135, 4) != 0) ct_isam_fatal(__FILE__, __LINE__, intisam_failed);
  isam_sync = 0;
}

namespace {

// A file the build made under name whose name leads elsewhere by now
// (whoever may write into the staging folder may have put another there):
// told, and the build ends with nothing published.
[[noreturn]] void refuse_replaced(const std::string& name) {
  std::cerr << dirmill_text::built_file_replaced(built_path(name), found_text(AT_FDCWD, name.c_str())) << std::endl;
  end_build(1);
}

// Whether the handler's file under number file is the one the build made
// as name.
bool is_made_file(std::int16_t file, const std::string& name) {
  built_file_identity open;
  built_file_identity made;
  return isam_file_identity(file, open.device, open.inode) && built_file(name, made) && open == made;
}

}  // namespace

void create_directory_files() {
  for (IFIL* ifil : directory_ifils) {
    // The data file, then its index file (the next file number).
    const std::string names[] = {ifil->name, isam::part_file_name(ifil->name, isam::index_part)};
    for (const std::string& name : names) ::unlink(name.c_str());
    if (CREIFIL(ifil) != 0) ct_isam_fatal(__FILE__, __LINE__, "CREIFIL");
    // Each file made is held from here on as the build's own (built_files.h),
    // while the handler has it open.
    for (int part = 0; part < 2; ++part) {
      built_file_identity made;
      isam_file_identity(static_cast<std::int16_t>(ifil->opened_number + part), made.device, made.inode);
      if (!hold_built_file(names[part], made)) refuse_replaced(names[part]);
    }
    if (CLIFIL(ifil) != 0) ct_isam_fatal(__FILE__, __LINE__, "CLIFIL");
    // Opened again by their names: the records go into the files made only.
    const bool opened = OPNIFIL(ifil) == 0;
    for (int part = 0; part < 2; ++part) {
      built_file_identity made;
      built_file_identity found;
      const bool same = opened ? is_made_file(static_cast<std::int16_t>(ifil->opened_number + part), names[part])
                               : built_file(names[part], made) && identity_at(AT_FDCWD, names[part].c_str(), found) &&
                                     found == made;
      if (!same) refuse_replaced(names[part]);
    }
    if (!opened) ct_isam_fatal(__FILE__, __LINE__, "OPNIFIL");
  }
}

void close_directory_files() {
  for (IFIL* ifil : {&flordat_ifil, &citydat_ifil, &zip_dat_ifil})
    if (CLIFIL(ifil) != 0) ct_isam_fatal(__FILE__, __LINE__, "Closing directory isam file");
  if (CLISAM() != 0) ct_isam_fatal(__FILE__, __LINE__, "Memory corruption: Unable to halt (CLISAM) ISAM database");
}
