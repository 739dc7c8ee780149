// Reads a directory that dirmill built, the way the lookup does, and checks
// it: every city, zip and facility record decodes, every served-by entry
// leads to a florist record, and looking a florist up by its code (key 62)
// finds a record with that code. Prints counts as key=value lines; with a
// florist code, also that florist's record.
//
//   dirmill_dbcheck DIR [FLORIST_CODE]
//   dirmill_dbcheck --dump N DIR   the first N city, zip and facility
//                                  records in key order, decoded, with the
//                                  florists their served-by entries lead to
//
// Exit status 0 when the directory is sound, 1 with a message otherwise.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dirfiles/directory_files.h"
#include "dirfiles/records.h"
#include "dirmill/tests/e2e/directory_reading.h"
#include "isam/isam.h"

namespace {

// Count of problems found by any check. main turns a nonzero count into exit status 1 only after
// every walk has finished, so one run reports all problems, not just the first.
int failures = 0;

// Reports one problem on stderr and counts it; the calling check then carries on.
void fail(const std::string& what) {
  std::fprintf(stderr, "dbcheck: %s\n", what.c_str());
  ++failures;
}

using directory_reading::read_record;
using directory_reading::trimmed;

// Positions of every key of an index, in key order.
std::vector<POINTER> positions_of(short key) {
  // A walk stops at the first key it cannot step past, which leaves the list partial. A nonzero
  // lowlevel_error afterwards is therefore counted as a failure rather than passing quietly with
  // fewer records.
  std::vector<POINTER> out = directory_reading::positions_of(key);
  if (lowlevel_error != 0) fail("walking key " + std::to_string(key) + ": error " + std::to_string(lowlevel_error));
  return out;
}

// Distinct florist positions reached from any served-by entry. Its size is printed as
// florist_records, and main asks it whether a florist looked up by code is reached from any place.
std::set<POINTER> florists_seen;
// Counts every served-by entry, repeats included; code_lookups counts only those whose florist
// code has a key.
long entries_checked = 0;
long code_lookups = 0;

// The florist record at an entry's position, and its code looked up by key.
void check_entry(const Dservedby& e, const std::string& place) {
  ++entries_checked;
  auto florist = std::make_unique<Dflorist>();
  auto bytes = read_record(florist_file, e.recbyt);
  // An empty read means the position holds no readable record. The entry is reported and the
  // florist checks below are skipped.
  if (bytes.empty() || !decode_florist(bytes, *florist)) {
    fail(place + ": no florist record at " + std::to_string(e.recbyt));
    return;
  }
  florists_seen.insert(e.recbyt);
  // The code is the first 8 bytes of orig_customer, taken raw with its blanks. This is the same
  // 8-byte form main builds by padding the argument with blanks.
  std::string code(florist->orig_customer.data(), 8);
  POINTER keyed = EQLKEY(florist_code_key, code.data());
  if (keyed == 0) return;  // listings first written by an ASB, zip or facility reference have no key
  ++code_lookups;
  // The name index is checked only when the code key leads back to this very position and the
  // names are not all blank. Otherwise only the code check below runs.
  if (keyed == e.recbyt && !florist->names.allblank()) {
    // A listing written with its keys is found by its name too (key 63).
    unsigned char name_key[128] = {};
    // BLDKEY builds the key 63 value from the raw record bytes and the position. Looking that
    // value up must then return this same position.
    BLDKEY(florist_name_key, bytes.data(), name_key, keyed);
    if (EQLKEY(florist_name_key, name_key) != keyed)
      fail(place + ": florist " + code + " is missing from the name index");
  }
  // This also runs when the code key leads to a different position than the entry. That is
  // accepted, as long as the record there carries the same 8-byte code.
  auto found = std::make_unique<Dflorist>();
  auto found_bytes = read_record(florist_file, keyed);
  if (found_bytes.empty() || !decode_florist(found_bytes, *found) ||
      std::memcmp(found->orig_customer.data(), code.data(), 8) != 0)
    fail(place + ": key 62 for " + code + " leads to another florist");
}

// Walks one index in key order, decoding each record and checking each of its served-by entries.
// Decode is called with the bytes and the record, and the return value is how many records
// decoded.
template <class Record, class Decode>
long walk(short file, short key, std::size_t fixed, Decode decode, const char* what) {
  long count = 0;
  auto record = std::make_unique<Record>();
  for (POINTER p : positions_of(key)) {
    auto bytes = read_record(file, p);
    // A record shorter than the fixed part, including an empty read, counts as not decoding, and
    // decode is never called for it.
    if (bytes.size() < fixed || !decode(bytes, *record)) {
      fail(std::string(what) + " record at " + std::to_string(p) + " does not decode");
      continue;
    }
    ++count;
    for (int i = 0; i < record->servedby_count; ++i) {
      // Entries must not descend by florist position. Equal neighbours pass, so repeated positions
      // are not reported here; for example, positions 100, 100, 40 are reported once, at the third
      // entry.
      if (i > 0 && record->servedbys[i - 1].recbyt > record->servedbys[i].recbyt)
        fail(std::string(what) + " served-by entries out of order at " + std::to_string(p));
      check_entry(record->servedbys[i], what);
    }
  }
  return count;
}

std::string florist_text(POINTER position) {
  auto florist = std::make_unique<Dflorist>();
  auto bytes = read_record(florist_file, position);
  if (bytes.empty() || !decode_florist(bytes, *florist)) return "?";
  char shown[16];
  florist->orig_customer.tostr(shown);
  return std::string(shown) + " " + trimmed(florist->names.view());
}

void dump_servedbys(const Dservedby* entries, int count) {
  for (int i = 0; i < count; ++i)
    std::printf("    flags=%04X class=%d %s\n", entries[i].flags, entries[i].weight_class,
                florist_text(entries[i].recbyt).c_str());
}

// Prints at most n records from each of the three indexes, in key order; an n of 0 prints nothing.
void dump(long n) {
  auto city = std::make_unique<Dcity>();
  long k = 0;
  for (POINTER p : positions_of(city_key)) {
    // k counts positions taken whether or not they decode. A record that fails to decode still
    // uses one of the n places, and it is skipped without a failure being counted.
    if (k++ == n) break;
    if (!decode_city(read_record(city_file, p), *city)) continue;
    std::printf("city %s %s number=%u note=[%s] servedby=%d\n", trimmed(city->state.view()).c_str(),
                trimmed(city->name.view()).c_str(), city->city_number, trimmed(city->city_note.view()).c_str(),
                city->servedby_count);
    dump_servedbys(city->servedbys.data(), city->servedby_count);
  }
  auto zip = std::make_unique<Dzip>();
  k = 0;
  for (POINTER p : positions_of(zip_key)) {
    if (k++ == n) break;
    if (!decode_zip(read_record(zip_file, p), *zip)) continue;
    std::printf("zip %s %d/%d %s %s lat=%.4f long=%.4f servedby=%d\n", trimmed(zip->code.view()).c_str(),
                zip->city_seq, zip->city_count, trimmed(zip->state.view()).c_str(),
                trimmed(zip->city.view()).c_str(), zip->latitude, zip->longitude, zip->servedby_count);
    dump_servedbys(zip->servedbys.data(), zip->servedby_count);
  }
  auto facility = std::make_unique<Dfacility>();
  k = 0;
  for (POINTER p : positions_of(facility_number_key)) {
    if (k++ == n) break;
    if (!decode_facility(read_record(facility_file, p), *facility)) continue;
    std::printf("facility %u %c %s, %s %s city=%d phone=%s servedby=%d\n", facility->facility_number,
                facility->type, trimmed(facility->name.view()).c_str(), trimmed(facility->city.view()).c_str(),
                trimmed(facility->state.view()).c_str(), static_cast<int>(facility->city_number),
                trimmed(facility->phone.view()).c_str(), facility->servedby_count);
    dump_servedbys(facility->servedbys.data(), facility->servedby_count);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // -1 means no dump. Any value given with --dump selects the dump, even 0 or a non-number that
  // atol reads as 0.
  long dump_count = -1;
  // --dump needs both a count and a directory. With fewer than four arguments the plain form is
  // used, and "--dump" is then taken as DIR.
  if (argc > 3 && std::string(argv[1]) == "--dump") {
    dump_count = std::atol(argv[2]);
    // Shifting by two leaves DIR at argv[1] in both forms, which is all the rest of main reads.
    argv += 2;
    argc -= 2;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: dirmill_dbcheck DIR [FLORIST_CODE]\n");
    return 2;
  }
  if (::chdir(argv[1]) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  if (INTISAM(12, 135, 4) != 0) return 1;
  // Any file that fails to open ends the run at once with status 1.
  for (IFIL* ifil : directory_ifils)
    if (OPNIFIL(ifil) != 0) {
      std::fprintf(stderr, "dbcheck: cannot open %s: error %d\n", ifil->name, isam_error);
      return 1;
    }
  // The dump replaces the checks: no walks or counts run. Its exit status reflects only the index
  // walks that failed while dumping.
  if (dump_count >= 0) {
    dump(dump_count);
    CLISAM();
    return failures == 0 ? 0 : 1;
  }
  // The three walks fill florists_seen and the counters, so they must run before the summary
  // prints them.
  long cities = walk<Dcity>(city_file, city_key, city_fixed_size, decode_city, "city");
  long zips = walk<Dzip>(zip_file, zip_key, zip_fixed_size, decode_zip, "zip");
  long facilities = walk<Dfacility>(facility_file, facility_number_key, facility_fixed_size, decode_facility,
                                    "facility");
  // Keys 62 and 63 are walked here only for their sizes. A walk that ends early is still counted
  // as a failure.
  std::printf("cities=%ld\nzip_records=%ld\nfacilities=%ld\nflorist_records=%zu\nservedby_entries=%ld\n"
              "code_lookups=%ld\nflorist_code_keys=%zu\nflorist_name_keys=%zu\n",
              cities, zips, facilities, florists_seen.size(), entries_checked, code_lookups,
              positions_of(florist_code_key).size(), positions_of(florist_name_key).size());

  if (argc > 2) {
    std::string code = argv[2];
    // The argument is padded with blanks or cut to 8 characters to match the key form; for
    // example, "1234" becomes "1234" followed by four blanks.
    code.resize(8, ' ');
    POINTER p = EQLKEY(florist_code_key, code.data());
    auto florist = std::make_unique<Dflorist>();
    // A zero position means no key matched. No read is attempted, and the empty bytes lead to the
    // not-found failure.
    auto bytes = p == 0 ? std::vector<unsigned char>{} : read_record(florist_file, p);
    if (bytes.empty() || !decode_florist(bytes, *florist)) {
      fail("florist " + code + " not found by its code");
    } else {
      char shown[16];
      florist->orig_customer.tostr(shown);
      // reached_from_places is 1 only when the keyed position was reached through some served-by
      // entry during the walks above.
      std::printf("florist.code=%s\nflorist.names=%s\nflorist.city=%s\nflorist.state=%s\nflorist.phone1=%s\n"
                  "florist.reached_from_places=%d\n",
                  shown, trimmed(florist->names.view()).c_str(), trimmed(florist->city.view()).c_str(),
                  trimmed(florist->state.view()).c_str(), trimmed(florist->phone1.view()).c_str(),
                  florists_seen.contains(p) ? 1 : 0);
    }
  }
  CLISAM();
  return failures == 0 ? 0 : 1;
}
