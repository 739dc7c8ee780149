// libFuzzer target for the florist search on a damaged directory. An input
// is a list of changes made to a small directory that dirmill built (with
// its notes files): bytes and 16- or 32-bit values written into one record
// of the zip, city, florist or florist-notes file (block header included,
// so a record's stored length changes too), or anywhere in one of their
// index files. The changed files are then searched as the interactive
// search does it: the cities of the sample zip, the place and the city of
// the search (and the city list's steps when the name is not exact), the
// served-by lists of zip, city and facility merged and ranked, every list
// line and product page composed, the first florist's mark toggled, and a
// shop-name search.
//
// Every outcome must be clean: the search ends, or the program ends through
// a fatal report with status 1 (program_exit throws fuzz_exit here).
// Anything else is reported by aborting; a hang is caught by libFuzzer's
// -timeout, memory without end by -rss_limit_mb.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "delta/tests/fuzz/fuzz_hooks.h"
#include "dirfiles/directory_files.h"
#include "isam/internal.h"
#include "shopseek/core/eproduct.h"
#include "shopseek/core/florist_line.h"
#include "shopseek/core/florist_search.h"
#include "shopseek/core/notes.h"
#include "shopseek/core/options.h"
#include "shopseek/core/output.h"
#include "shopseek/core/places.h"
#include "shopseek/core/rotation.h"
#include "shopseek/core/serving.h"

const char* os_error_text() { return "fuzz"; }
void shopseek_output_errors(const std::string&) {}
void shopseek_output_results(cbuf_handle, cbuf_handle, cbuf_handle, const Dflorist&) {}
void shopseek_output_facility_results(const Dfacility&) {}

namespace {

IFIL* const search_files[] = {&flordat_ifil, &zip_dat_ifil, &fnotdat_ifil, &hnotdat_ifil, &fac_dat_ifil,
                              &citydat_ifil};

// The files an input changes: the zip, city, florist and notes files by
// record and their index files by offset, then the facility file by record.
struct target_file {
  const char* name;
  IFIL* ifil;  // the data file's definition (records listed), null for an index file
  short file;
  std::vector<std::uint8_t> bytes;
  std::vector<POINTER> records;  // positions of the records: the sample's first, then key order
};
target_file targets[] = {
    {"zip_dat.qnl", &zip_dat_ifil, zip_file, {}, {}},         {"citydat.qnl", &citydat_ifil, city_file, {}, {}},
    {"flordat.qnl", &flordat_ifil, florist_file, {}, {}},     {"fnotdat.pos", &fnotdat_ifil, florist_notes_file, {}, {}},
    {"zip_idx.qnl", nullptr, 0, {}, {}},                      {"cityidx.qnl", nullptr, 0, {}, {}},
    {"floridx.qnl", nullptr, 0, {}, {}},                      {"fnotidx.pos", nullptr, 0, {}, {}},
    {"fac_dat.qnl", &fac_dat_ifil, facility_file, {}, {}},
};
constexpr std::size_t target_count = sizeof targets / sizeof targets[0];
// The files copied untouched into the tree for every input.
std::vector<std::pair<std::string, std::vector<std::uint8_t>>> others;

std::string sample_zip, sample_city, sample_state;
std::uint32_t sample_facility = 0;
cfx<62, 60> sample_facility_name;

std::vector<std::uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t u16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }
std::uint32_t u32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// One change: kind, file, record (2 bytes), offset (2 bytes), value (4
// bytes). In a data file the offset counts from the record's block header
// (6 bytes before the record); in an index file the record and offset
// bytes are one 32-bit offset.
constexpr std::size_t change_size = 10;

void apply(std::vector<std::uint8_t> (&files)[target_count], const std::uint8_t* c) {
  const std::size_t which = c[1] % target_count;
  std::vector<std::uint8_t>& f = files[which];
  const target_file& t = targets[which];
  if (f.empty()) return;
  std::size_t at;
  if (t.ifil != nullptr) {
    if (t.records.empty()) return;
    const POINTER record = t.records[u16(c + 2) % t.records.size()];
    at = record - isam::block_header_size + u16(c + 4) % 1024;
  } else {
    at = u32(c + 2);
  }
  at %= f.size();
  const std::uint32_t value = u32(c + 6);
  const int width = c[0] % 3 == 0 ? 1 : c[0] % 3 == 1 ? 2 : 4;
  for (int i = 0; i < width && at + i < f.size(); ++i) f[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void reset_handler() {
  try {
    LCKISAM(0);
    CLISAM();
  } catch (const fuzz_exit&) {
  }
  if (isam::started()) isam::stop_tables();
}

void open_files() {
  if (INTISAM(12, 135, 4) != 0) std::abort();
  for (IFIL* f : search_files) {
    if (OPNIFIL(f) != 0) ct_isam_fatal(__FILE__, __LINE__, "%s", "Opening Florist lookup Files");
  }
}

// What a florist list shows and the result file takes of each candidate.
void show_list(const Cflorist_search& search) {
  for (Cserving_florist* f : ranked_florists) {
    const florist_line line = compose_florist_line(*f, &search);
    if (line.width() <= 0) std::abort();
    std::uint64_t matched = 0, others_shown = 0;
    for (int page = 0; page < 3; ++page) {
      for (std::uint16_t p : next_product_page(*f, 4, matched, others_shown).shown) {
        if (p < products.size() && products[p].description.rlen() < 0) std::abort();
      }
    }
    closed_days_rows(f->record, 2);
    florist_minimum(f->record);
    char code[16];
    f->record.customer.tostr(code);
  }
}

// The city list as the clerk pages through it: a few steps each way.
void page_city_list(const Cflorist_search& search) {
  auto city = std::make_unique<Dcity>();
  const std::string name(search.city.data(), static_cast<std::size_t>(search.city.rlen()));
  const std::string state(search.state.data(), 2);
  if (!state_has_cities(state.c_str())) return;
  if (city_list_start(name, state.c_str(), *city) != 0) return;
  static unsigned char buffer[max_city_record];
  for (int i = 0; i < 8 && NXTSET(city_key, buffer) == 0; ++i) {
  }
  for (int i = 0; i < 8 && PRVSET(city_key, buffer) == 0; ++i) {
  }
}

void search_once() {
  auto search = std::make_unique<Cflorist_search>();
  search->postcd.from(sample_zip.c_str());
  search->city.from(sample_city.c_str());
  search->state.from(sample_state.c_str());
  search->facility_number = ctint4u(sample_facility);
  search->facility_name = sample_facility_name;
  current_search = search.get();

  for (const Dzip& z : zip_cities(sample_zip)) {
    if (z.servedby_count < 0 || static_cast<std::size_t>(z.servedby_count) > max_record_servedbys) std::abort();
  }
  Coptions opts;
  auto zip = std::make_unique<Dzip>();
  const bool zip_read = locate_search_place(*search, opts, *zip);
  auto city = std::make_unique<Dcity>();
  const city_search_result found = find_city(*city, *search);
  if (found == city_choose) page_city_list(*search);
  if (found != city_found) city->servedby_count = 0;
  std::vector<Cserving_florist> list;
  collect_place_florists(*search, *city, zip_read ? zip.get() : nullptr, list);
  rank_candidates(list, true);
  if (ranked_florists.size() != list.size()) std::abort();
  show_list(*search);
  if (!ranked_florists.empty()) {
    show_note_outcome(toggle_florist_mark(*ranked_florists.front()));
    auto edit = begin_florist_note_edit(ranked_florists.front()->record);
    commit_florist_note_edit(*ranked_florists.front(), edit, edit.shown + "x");
  }
  ranked_florists.clear();

  std::vector<Cserving_florist> named;
  collect_shop_name_florists("A*", named, [](const std::string&) {});
  rank_candidates(named, false);
  show_list(*search);
  ranked_florists.clear();
  current_search = nullptr;
}

void run() {
  int status = 0;
  try {
    open_files();
    search_once();
  } catch (const fuzz_exit& e) {
    status = e.status;
  }
  ranked_florists.clear();
  current_search = nullptr;
  reset_handler();
  if (status != 0 && status != 1) std::abort();
}

// The search's place: the zip record with the most served-by entries gives
// the code, city and state; then a facility with florists in a zip that has
// florists too gives all four, where there is one.
void choose_sample() {
  auto raw = std::make_unique<unsigned char[]>(max_facility_record);
  auto zip = std::make_unique<Dzip>();
  int most = -1;
  for (std::int16_t rc = FRSREC(zip_key, raw.get()); rc == 0; rc = NXTREC(zip_key, raw.get())) {
    if (REDVREC(zip_file, raw.get(), max_zip_record) != 0 || !decode_zip({raw.get(), CURVLEN(zip_file)}, *zip)) {
      std::abort();
    }
    if (zip->servedby_count <= most) continue;
    most = zip->servedby_count;
    sample_zip.assign(zip->code.data(), static_cast<std::size_t>(zip->code.rlen()));
    sample_city.assign(zip->city.data(), static_cast<std::size_t>(zip->city.rlen()));
    sample_state.assign(zip->state.data(), 2);
  }
  if (most <= 0) std::abort();
  auto facility = std::make_unique<Dfacility>();
  for (std::int16_t rc = FRSREC(facility_number_key, raw.get()); rc == 0 && sample_facility == 0;
       rc = NXTREC(facility_number_key, raw.get())) {
    if (REDVREC(facility_file, raw.get(), max_facility_record) != 0 ||
        !decode_facility({raw.get(), CURVLEN(facility_file)}, *facility)) {
      std::abort();
    }
    const std::string code(facility->postal_code.data(), 5);
    if (facility->servedby_count <= 0 || zip_lookup(code, *zip) != 0 || zip->servedby_count <= 0) continue;
    sample_facility = facility->facility_number;
    sample_facility_name = facility->name;
    sample_zip = code;
    sample_city.assign(facility->city.data(), static_cast<std::size_t>(facility->city.rlen()));
    sample_state.assign(facility->state.data(), 2);
  }
}

// Whether a record is the sample zip's or the sample city's: those come
// first in their file's list, so that a change to record 0 meets the search.
bool sample_record(const target_file& t, const unsigned char* fixed) {
  using namespace record_offset;
  const auto* text = reinterpret_cast<const char*>(fixed);
  if (t.file == zip_file) return sample_zip.compare(0, 5, text + zip_code, 5) == 0;
  if (t.file == facility_file) {
    std::uint32_t number = 0;
    std::memcpy(&number, fixed + facility_number, 4);
    return number == sample_facility;
  }
  if (t.file == city_file) {
    return sample_state.compare(0, 2, text + city_state, 2) == 0 &&
           std::string(text + city_name, strnlen(text + city_name, 30)).rfind(sample_city, 0) == 0;
  }
  return false;
}

// The positions of a data file's records, found through its first index.
void list_records(target_file& t) {
  auto buffer = std::make_unique<unsigned char[]>(max_florist_record);
  const short key = static_cast<short>(t.file + 1);
  std::vector<POINTER> rest;
  for (std::int16_t rc = FRSREC(key, buffer.get()); rc == 0; rc = NXTREC(key, buffer.get())) {
    (sample_record(t, buffer.get()) ? t.records : rest).push_back(isam_current_position[t.file]);
  }
  t.records.insert(t.records.end(), rest.begin(), rest.end());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("SEARCH_FUZZ_PRISTINE");
  const char* work = std::getenv("SEARCH_FUZZ_TREE");
  if (!dir || !work) {
    std::fprintf(stderr, "SEARCH_FUZZ_PRISTINE and SEARCH_FUZZ_TREE must be set\n");
    std::exit(2);
  }
  isam_sync = 0;
  // A copy of the pristine directory, changed by the first search.
  if (::chdir(dir) != 0) std::exit(2);
  // The catalogue and the weights stay whole: only the search's files change.
  eproduct_load();
  if (!read_weights_file("weights.qnl", directory_weights)) std::exit(2);
  // The search is for the zip with the most served-by entries, in its city;
  // one search first: its mark and note give the notes file a record.
  try {
    open_files();
    choose_sample();
    search_once();
  } catch (const fuzz_exit&) {
    std::fprintf(stderr, "the pristine directory cannot be searched\n");
    std::exit(2);
  }
  reset_handler();
  try {
    open_files();
    for (target_file& t : targets) {
      if (t.ifil != nullptr) list_records(t);
    }
  } catch (const fuzz_exit&) {
    std::fprintf(stderr, "the pristine directory does not open\n");
    std::exit(2);
  }
  reset_handler();
  for (target_file& t : targets) {
    t.bytes = read_all(t.name);
    if (t.bytes.empty()) {
      std::fprintf(stderr, "no %s in %s\n", t.name, dir);
      std::exit(2);
    }
  }
  for (const char* name : {"fac_idx.qnl", "hnotdat.hsp", "hnotidx.hsp"}) {
    others.emplace_back(name, read_all(name));
  }
  if (::chdir(work) != 0) std::exit(2);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> files[target_count];
  for (std::size_t i = 0; i < target_count; ++i) files[i] = targets[i].bytes;
  for (std::size_t at = 0; at + change_size <= size && at < 16 * change_size; at += change_size) {
    apply(files, data + at);
  }
  for (std::size_t i = 0; i < target_count; ++i) write_file(targets[i].name, files[i]);
  for (const auto& [name, bytes] : others) write_file(name, bytes);
  std::remove("cterror.log");
  run();
  return 0;
}
