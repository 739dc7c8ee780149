// The directory database writer.
//
// After the release is read, the deltas applied and the coordinates linked,
// the city, zip and facility records are written in one pass over the model;
// a florist listing is written into flordat the first time a city, zip or
// facility refers to it, and its position (recbyt) stays in the listing so
// every later reference points to the same record.
//
// The writer hands finished records to a Cdirectory_sink: the ISAM files in
// the program, memory in the tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dirmill/directory_model.h"
#include "dirfiles/records.h"

class Cdirectory_sink {
 public:
  virtual ~Cdirectory_sink() = default;
  // Adds a florist record with its keys (62 florist code, 63 name); returns
  // the ISAM error code, 0 with `position` set on success.
  virtual int add_florist_keyed(std::span<unsigned char> record, POINTER& position) = 0;
  // Writes a florist record without index entries; failures are fatal.
  virtual POINTER add_florist_unkeyed(std::span<unsigned char> record) = 0;
  // Adds the keys of a florist record written without them (62 florist
  // code, 63 name) for its position; true when the code key was added.
  virtual bool add_florist_keys(std::span<unsigned char> record, POINTER position) = 0;
  // Adding a city, zip or facility record; failures are fatal.
  virtual void add_city(std::span<unsigned char> record) = 0;
  virtual void add_zip(std::span<unsigned char> record) = 0;
  virtual void add_facility(std::span<unsigned char> record) = 0;
  // The fatal ISAM report for a failed keyed florist add of a release listing.
  [[noreturn]] virtual void florist_add_failed() = 0;
};

// What the writer leaves of the model. The program has no use for a place
// once its record is out, so it drops each city's served-by records and each
// zip and facility as soon as written: the florist listings that the writing
// makes on the way then reuse their memory instead of adding to the peak. A
// caller that writes one model more than once keeps it.
enum class written_places { kept, released };

// One answer to "which listing of this florist does a served-by record with
// these terms name": a florist's listings only grow at the end of its list,
// so the first that matches stays the answer. The listing's position and
// its key are mirrored here, so that a record naming a written listing reads
// no more than its florist's entry; sixteen bytes.
struct Cwriter_look {
  POINTER recbyt = 0;  // the listing's, once written
  Clist_minimums minimums;
  Cpooled_text sequence;  // of the expanded text
  bool taken = false;     // the look holds an answer
  bool open_sunday = false;
  bool keyed = false;  // the listing's code has its key-62 entry

  bool answers(const Cservedby& r) const {
    return taken && open_sunday == r.open_sunday && minimums == r.minimums && sequence == r.expanded_text_seq;
  }
};
static_assert(sizeof(Cwriter_look) == 16, "two looks to a florist entry");

// A florist as the writer knows it. A served-by record reads this entry and
// nothing else when its listing is written: the florist's first two looks,
// half a cache line. Most of a florist's records ask for its first terms,
// and its other looks answer few records: the entries of a big book stay
// few enough for the cache (the table is read at random, a few million
// times), the other looks are apart with the rest, in Cwriter_florist_rest.
struct alignas(32) Cwriter_florist {
  static constexpr std::size_t near_looks = 2;
  std::array<Cwriter_look, near_looks> near;
};
static_assert(sizeof(Cwriter_florist) == 32, "two florist entries to a cache line");

// Florist codes, each the eight bytes of a record's code as one number, in
// one open-addressed table: a look or an insert is one probe sequence and
// no allocation.
class Cflorist_code_set {
 public:
  void reserve(std::size_t count);
  bool contains(std::uint64_t code) const;
  // Asks for the code's first slot to be fetched, without waiting for it.
  void fetch_soon(std::uint64_t code) const;
  // True when the code was not in the set.
  bool insert(std::uint64_t code);

 private:
  std::vector<std::uint64_t> slots_;  // 0 = free; the code 0 is kept apart
  std::size_t size_ = 0;
  bool has_zero_ = false;
  // The slot a code's probe starts at, and the one it ends at.
  std::size_t home_of(std::uint64_t code) const;
  std::size_t slot_of(std::uint64_t code) const;
};

// What the writer reads of a florist only to make a look or write a listing.
struct Cwriter_florist_rest {
  florist_listings* listings = nullptr;
  // Sorted once (product_order_less), not at each listing written.
  const std::uint16_t* products = nullptr;
  std::uint32_t product_count = 0;
  // Its looks past the near ones and its expanded texts, as chains in the
  // state's far_looks and texts (1 + the first one's place; 0 = none).
  std::uint32_t first_far = 0;
  std::uint32_t first_text = 0;
  // The pool number of its florist number.
  std::uint32_t number = 0;

  std::span<const std::uint16_t> stocked() const { return {products, product_count}; }
};
static_assert(sizeof(Cwriter_florist_rest) <= 32, "the rest of a florist is half a cache line");

// A look of a florist past its near ones.
struct Cwriter_far_look {
  Cwriter_look look;
  std::uint32_t next = 0;  // 1 + the place of the florist's next; 0 = none
};

// An expanded text of a florist (expanded_text_map's entry for its number
// followed by the sequence), by the pool number of the sequence. The text
// is pooled when a served-by record first names it.
struct Cwriter_text {
  std::uint32_t sequence = 0;
  std::uint32_t next = 0;  // 1 + the place of the florist's next; 0 = none
  const std::string* unpooled = nullptr;  // the map's text, until pooled
  Cpooled_text text;
};

struct Cwriter_state {
  // Florist codes (the record's eight bytes as one number) that already have
  // their key-62 entry. Key 62 is unique, so a second listing variant of one
  // florist is written without keys.
  Cflorist_code_set keyed_florists;
  written_places after = written_places::kept;
  // The florists of florist_map by the pool number of their florist number
  // (1 + their place in florists; 0 = none): a big book's millions of
  // served-by records would each look the florist up by its text. The
  // model's florists stay where they are while the writer runs.
  std::vector<std::uint32_t> florist_by_number;
  std::vector<Cwriter_florist> florists;
  std::vector<Cwriter_florist_rest> florists_rest;
  // The few florists' looks past their near ones, and the florists' texts,
  // all in one place: no allocation a florist.
  std::vector<Cwriter_far_look> far_looks;
  std::vector<Cwriter_text> texts;
  // The weight class of each directory level met, by its pool number: a
  // dozen levels, some million records.
  std::vector<std::pair<std::uint32_t, char>> weight_classes;
  // The answer to a look that cannot be kept (a text the map lacks).
  Cwriter_look passing_look;
};

// Fills the state's florists from florist_map, each florist's products
// sorted and its expanded texts found.
void meet_florists(Cwriter_state& state);

// --- the record rules, each on its own --------------------------------------

// The expanded text word-wrapped (wrap_lines) into at most `count` lines of
// `width` characters, without trailing blanks; what does not fit is dropped.
std::vector<std::string> wrap_expanded_text(std::string_view text, std::size_t width, std::size_t count);

// Minimum in cents -> whole units rounded up, bit 15 for a holiday minimum.
std::uint16_t minimum_units(const Cminimum_amount& m);
// Served-by flags: the low 14 bits of the rotation number, 0x8000 for an ASB
// record (kind 2), 0x4000 for kind 1.
std::uint16_t servedby_flags(const Cservedby& r);
// A resident record (any kind but 1 and 2) asks for index entries.
bool servedby_wants_keys(const Cservedby& r);
// Cities with 20 or more served-by records go in the first pass.
bool city_in_first_pass(const Ccity& city);
// Which records of a served-by list get an entry when the list has more than
// `room` (a record's limit): the place's resident florists first, then the
// others (ASB), each in release order; one flag a record. Empty when all fit.
// Facility records carry no kind, so a facility keeps its first ones.
std::vector<bool> servedbys_kept(const servedby_list& list, std::size_t room);

void set_servedby(Dservedby& entry, POINTER position, char weight_class);
void sort_servedbys(Dservedby* first, int n);
bool product_order_less(std::uint16_t a, std::uint16_t b);

// The Dflorist of a listing (sorts the florist's product list in place).
void fill_florist_record(Cflorist& listing, Dflorist& record);
// The same with the florist's products already sorted (product_order_less).
void fill_florist_record(const Cflorist& listing, std::span<const std::uint16_t> products, Dflorist& record);
void fill_city_record(const Ccity& city, Dcity& record);
void fill_facility_record(const Cfacility& facility, Dfacility& record);

// --- the writing steps -------------------------------------------------------

// Writes a listing's record (with its keys when asked and its code has none
// yet); returns its position.
POINTER florist_write(Cdirectory_sink& sink, Cwriter_state& state, const Cflorist& listing,
                      std::span<const std::uint16_t> products, bool with_keys);
void write_cities(Cdirectory_sink& sink, Cwriter_state& state);
void write_zips(Cdirectory_sink& sink, Cwriter_state& state);
void write_facilities(Cdirectory_sink& sink, Cwriter_state& state);

// Cities, then zips, then facilities.
void write_directory_records(Cdirectory_sink& sink, written_places after = written_places::kept);

// Messages of the writer, in one place.
namespace writer_text {
inline constexpr const char* addvrec_failure = "Faiure to ADDVREC florist ";
inline constexpr const char* adding_florist = "florist_write():Adding dflorist record";
inline constexpr const char* newvrec_failed = "NEWVREC failed to allocate new florist record";
inline constexpr const char* wrtvrec_failed = "Unable to write new florist record";
inline constexpr const char* adding_city = "Adding dcity record";
inline constexpr const char* adding_zip = "Adding dzip record";
inline constexpr const char* adding_facility = "Adding dfacility record";
inline constexpr const char* same_florists = "OOPS CAREFUL WE HAVE TWO SAME FLORISTS IN CITY ";
}  // namespace writer_text
