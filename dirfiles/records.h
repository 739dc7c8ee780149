// Directory database records: what dirmill writes and shopseek reads.
//
// Four ISAM files of variable-length records (file definitions in
// directory_files.h) and the fixed 74-byte product record. Integers and
// doubles are little-endian; text fields follow the cfx/cstr fill rules;
// fields follow each other without gaps. encode_* / decode_* below are the
// only code that knows these bytes.
//
// Dservedby, 7 bytes (element of the served-by lists):
//   off size field         meaning
//     0  4   recbyt        position of the florist record in flordat
//     4  2   flags         bits 0-13 rotation number; 0x8000 ASB florist;
//                          0x4000 the second served-by mark; facilities: 0
//     6  1   weight_class  directory level number, indexes weights.qnl
//
// Dflorist, 668 + 2n bytes (flordat, file 61; at most 20668):
//     0 10 orig_customer cflstcd      |  308 12 phone1 cphone
//    10 62 sort_name (copy of names)  |  320  6 phone1_ext cext (empty)
//    72 62 names cfx<62,60>           |  326  2 phone1_type int16 (0)
//   134 10 customer cflstcd           |  328 12 phone2 cphone (toll-free)
//   144 32 address1 cfx<32,30>        |  340  6 phone2_ext   346 2 phone2_type
//   176 32 address2 cfx<32,30>        |  348 12 fax_phone cphone
//   208 32 city cstr<32>              |  360  1 closed_days  361 1 closed_pm_days
//   240  4 state cfx<4,2>             |  362 4x62 expanded_text cfx<62,60>
//   244 10 postal_code cstr<10>       |  610 20x2 minimums (whole units, 0x8000 holiday)
//   254 52 name_on_dir cfx<52,50>     |  650  8 latitude   658 8 longitude
//   306  2 flags (florist_flag_*)     |  666  2 product_count   668 2n products
//
// Dcity, 262 + 7n bytes (citydat, file 64; at most 7430):
//     0  4 state cfx<4,2>     4 30 sort_name (name, NUL-padded)
//    34 32 name cfx<32,30>   66 50 aux_text cstr<50> (empty)
//   116  4 city_number uint32   120 100 city_note cstr<100>
//   220  2 servedby_count int16  222 40 reserved (zero)   262 7n entries
//
// Dzip, 108 + 7n bytes (zip_dat, file 68; at most 7276), one per city of a code:
//     0 10 code cstr<10>   10 2 city_seq   12 2 city_count   14 4 state cfx<4,2>
//    18 32 city cfx<32,30> 50 2 servedby_count   52 8 latitude   60 8 longitude
//    68 40 reserved (zero)   108 7n entries
//
// Dfacility, 352 + 7n bytes (fac_dat, file 88; at most 7520), cleared first:
//     0 62 name cfx<62,60>   62 4 facility_number   66 4 city_number (all ones: none)
//    70 32 aux_text cfx<32,30> (empty)   102 62 address cfx<62,60>
//   164 32 city cfx<32,30>   196 4 state   200 1 type   201 1 reserved
//   202 10 postal_code cstr<10>   212 12 phone   224 12 tollfree_phone
//   236 12 fax_phone   248 62 email cfx<62,60>   310 2 servedby_count
//   312 40 reserved   352 7n entries
//
// Dproduct, 74 bytes (products file):
//     0 8 sort_key int64   8 10 item_number cfx<10,8>   18 32 description cfx<32,30>
//    50 4 retail_price cents   54 4 canadian_retail_price cents
//    58 2 variant_index   60 2 category_index   62 2 occasion_index (-1 none)
//    64 2 reserved   66 2 product_index   68 4 extproduct_offset (-1 none)
//    72 2 ExtendedProduct_recsiz (-1 none)
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/coded_fields.h"
#include "base/fixed_text.h"

// Record position in an ISAM data file; 0 = none.
typedef std::uint32_t POINTER;

inline constexpr std::size_t servedby_size = 7;
inline constexpr std::size_t florist_fixed_size = 668;
inline constexpr std::size_t city_fixed_size = 262;
inline constexpr std::size_t zip_fixed_size = 108;
inline constexpr std::size_t facility_fixed_size = 352;
inline constexpr std::size_t product_record_size = 74;
static_assert(servedby_size == 7 && florist_fixed_size == 668 && city_fixed_size == 262 && zip_fixed_size == 108 &&
              facility_fixed_size == 352 && product_record_size == 74,
              "the record sizes the lookup and the point-of-sale files rely on");

// What the record formats and the lookup's read buffers hold.
inline constexpr std::size_t max_record_servedbys = 1024;
inline constexpr std::size_t max_florist_products = 10000;

inline constexpr std::size_t florist_record_length(std::size_t product_count) {
  return florist_fixed_size + 2 * product_count;
}
inline constexpr std::size_t city_record_length(std::size_t n) { return city_fixed_size + servedby_size * n; }
inline constexpr std::size_t zip_record_length(std::size_t n) { return zip_fixed_size + servedby_size * n; }
inline constexpr std::size_t facility_record_length(std::size_t n) {
  return facility_fixed_size + servedby_size * n;
}

inline constexpr std::size_t max_florist_record = florist_record_length(max_florist_products);
inline constexpr std::size_t max_city_record = city_record_length(max_record_servedbys);
inline constexpr std::size_t max_zip_record = zip_record_length(max_record_servedbys);
inline constexpr std::size_t max_facility_record = facility_record_length(max_record_servedbys);
static_assert(max_florist_record == 20668);
static_assert(max_city_record == 7430);
static_assert(max_zip_record == 7276);
static_assert(max_facility_record == 7520);

// Served-by flags.
inline constexpr std::uint16_t servedby_sequence_mask = 0x3FFF;  // the rotation number
inline constexpr std::uint16_t servedby_asb = 0x8000;            // model kind 2
inline constexpr std::uint16_t servedby_second_mark = 0x4000;    // model kind 1

// Dflorist flags.
inline constexpr std::uint16_t florist_flag_mirt = 0x0001;
inline constexpr std::uint16_t florist_flag_mercury = 0x0002;
inline constexpr std::uint16_t florist_flag_fax = 0x0004;
inline constexpr std::uint16_t florist_flag_qmx = 0x0008;
inline constexpr std::uint16_t florist_flag_sunday = 0x0010;
inline constexpr std::uint16_t florist_flag_24hour = 0x0020;
inline constexpr std::uint16_t florist_flag_send_only = 0x0040;
inline constexpr std::uint16_t florist_flag_canadian = 0x0080;

inline constexpr std::uint16_t minimum_holiday = 0x8000;

struct Dservedby {
  POINTER recbyt = 0;
  std::uint16_t flags = 0;
  std::uint8_t weight_class = 0;
};

// Decoded records. Text members hold exactly their stored bytes; the
// constructors give the empty record (every byte zero) and the served-by
// arrays are the fixed buffers records are read into. A florist's products
// are held to their count: the lookup copies florists into its candidate
// lists, and a fixed 10,000-entry array made each copy 20 KB of fresh memory.
struct Dflorist {
  Dflorist();
  cflstcd orig_customer;
  std::array<char, 62> sort_name;
  cfx<62, 60> names;
  cflstcd customer;
  cfx<32, 30> address1;
  cfx<32, 30> address2;
  cstr<32> city;
  cfx<4, 2> state;
  cstr<10> postal_code;
  cfx<52, 50> name_on_dir;
  std::uint16_t flags;
  cphone phone1;
  cext phone1_ext;
  std::int16_t phone1_type;
  cphone phone2;
  cext phone2_ext;
  std::int16_t phone2_type;
  cphone fax_phone;
  std::uint8_t closed_days;
  std::uint8_t closed_pm_days;
  std::array<cfx<62, 60>, 4> expanded_text;
  std::array<std::uint16_t, 20> minimums;
  double latitude;
  double longitude;
  std::uint16_t product_count;
  std::vector<std::uint16_t> products;  // product_count entries

  // Sets the products and their count together.
  void set_products(std::span<const std::uint16_t> list);

  std::size_t length() const { return florist_record_length(product_count); }
};

struct Dcity {
  Dcity();
  cfx<4, 2> state;
  std::array<char, 30> sort_name;
  cfx<32, 30> name;
  cstr<50> aux_text;
  std::uint32_t city_number;
  cstr<100> city_note;
  std::int16_t servedby_count;
  std::array<Dservedby, max_record_servedbys> servedbys;

  std::size_t length() const { return city_record_length(static_cast<std::size_t>(servedby_count)); }
};

struct Dzip {
  Dzip();
  cstr<10> code;
  std::uint16_t city_seq;
  std::uint16_t city_count;
  cfx<4, 2> state;
  cfx<32, 30> city;
  std::int16_t servedby_count;
  double latitude;
  double longitude;
  std::array<Dservedby, max_record_servedbys> servedbys;

  std::size_t length() const { return zip_record_length(static_cast<std::size_t>(servedby_count)); }
};

struct Dfacility {
  Dfacility();
  cfx<62, 60> name;
  std::uint32_t facility_number;
  std::uint32_t city_number;
  cfx<32, 30> aux_text;
  cfx<62, 60> address;
  cfx<32, 30> city;
  cfx<4, 2> state;
  char type;
  cstr<10> postal_code;
  cphone phone;
  cphone tollfree_phone;
  cphone fax_phone;
  cfx<62, 60> email;
  std::int16_t servedby_count;
  std::array<Dservedby, max_record_servedbys> servedbys;

  std::size_t length() const { return facility_record_length(static_cast<std::size_t>(servedby_count)); }
};

struct Dproduct {
  Dproduct();  // zero, the three name indexes -1, no extended block
  std::int64_t sort_key;
  cfx<10, 8> item_number;
  cfx<32, 30> description;
  std::int32_t retail_price;           // cents
  std::int32_t canadian_retail_price;  // cents
  std::int16_t variant_index;
  std::int16_t category_index;
  std::int16_t occasion_index;
  std::int16_t product_index;
  std::int32_t extproduct_offset;
  std::int16_t ExtendedProduct_recsiz;
};

// Encoders write the record's length() bytes into out (which must hold them)
// and return that length. Decoders read from bytes that hold at least the
// record (a read buffer may be larger); they check the record's counts
// against its limits and those bytes, and return false for a record that
// does not fit.
void encode_servedby(const Dservedby& e, unsigned char* out);
Dservedby decode_servedby(const unsigned char* in);

std::size_t encode_florist(const Dflorist& r, std::span<unsigned char> out);
bool decode_florist(std::span<const unsigned char> in, Dflorist& r);
std::size_t encode_city(const Dcity& r, std::span<unsigned char> out);
bool decode_city(std::span<const unsigned char> in, Dcity& r);
std::size_t encode_zip(const Dzip& r, std::span<unsigned char> out);
bool decode_zip(std::span<const unsigned char> in, Dzip& r);
std::size_t encode_facility(const Dfacility& r, std::span<unsigned char> out);
bool decode_facility(std::span<const unsigned char> in, Dfacility& r);
// The fixed part alone, as a positioning call that leaves the served-by
// entries unread gives it: every field and servedby_count, no entries.
// False when in is shorter than the fixed part.
bool decode_facility_fixed(std::span<const unsigned char> in, Dfacility& r);
std::size_t encode_product(const Dproduct& r, std::span<unsigned char> out);
bool decode_product(std::span<const unsigned char> in, Dproduct& r);

// Byte offsets of the record fields, pinned by the encoders' static_asserts
// and used by the index definitions.
namespace record_offset {
inline constexpr std::size_t florist_orig_customer = 0, florist_sort_name = 10, florist_names = 72,
                             florist_customer = 134, florist_address1 = 144, florist_address2 = 176,
                             florist_city = 208, florist_state = 240, florist_postal_code = 244,
                             florist_name_on_dir = 254, florist_flags = 306, florist_phone1 = 308,
                             florist_phone1_ext = 320, florist_phone1_type = 326, florist_phone2 = 328,
                             florist_phone2_ext = 340, florist_phone2_type = 346, florist_fax_phone = 348,
                             florist_closed_days = 360, florist_closed_pm_days = 361,
                             florist_expanded_text = 362, florist_minimums = 610, florist_latitude = 650,
                             florist_longitude = 658, florist_product_count = 666, florist_products = 668;
inline constexpr std::size_t city_state = 0, city_sort_name = 4, city_name = 34, city_aux_text = 66,
                             city_number = 116, city_note = 120, city_servedby_count = 220,
                             city_reserved = 222, city_servedbys = 262;
inline constexpr std::size_t zip_code = 0, zip_city_seq = 10, zip_city_count = 12, zip_state = 14,
                             zip_city = 18, zip_servedby_count = 50, zip_latitude = 52, zip_longitude = 60,
                             zip_reserved = 68, zip_servedbys = 108;
inline constexpr std::size_t facility_name = 0, facility_number = 62, facility_city_number = 66,
                             facility_aux_text = 70, facility_address = 102, facility_city = 164,
                             facility_state = 196, facility_type = 200, facility_postal_code = 202,
                             facility_phone = 212, facility_tollfree_phone = 224, facility_fax_phone = 236,
                             facility_email = 248, facility_servedby_count = 310, facility_reserved = 312,
                             facility_servedbys = 352;
inline constexpr std::size_t product_sort_key = 0, product_item_number = 8, product_description = 18,
                             product_retail_price = 50, product_canadian_retail_price = 54,
                             product_variant_index = 58, product_category_index = 60,
                             product_occasion_index = 62, product_reserved = 64, product_product_index = 66,
                             product_extproduct_offset = 68, product_recsiz = 72;
}  // namespace record_offset
