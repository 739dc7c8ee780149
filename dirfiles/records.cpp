/*
 * Packs the directory's fixed-layout records (florist, city, zip, facility and product, plus the
 * served-by entries that city, zip and facility records carry) to and from bytes at the offsets
 * named in record_offset. Compile-time checks tie each offset to the one before it, so the fields
 * tile a record without gaps and any list that follows starts exactly at the fixed size. Text
 * fields are copied byte for byte, and numbers go through the byte_order helpers. Each encode
 * asserts that the buffer is big enough and, where there is a list, that its count is in range,
 * then returns the record length. Each decode checks the length and the counts before it writes to
 * the destination, so a false return leaves the destination as it was.
 */
#include "dirfiles/records.h"

#include <cstring>
#include <type_traits>

#include "base/byte_order.h"
#include "base/check.h"

namespace {

using namespace record_offset;

// The stored field types are plain byte arrays of their record width.
static_assert(sizeof(cflstcd) == 10 && sizeof(cphone) == 12 && sizeof(cext) == 6);
// put_text and get_text copy sizeof the field, so these sizes must equal the widths the offset
// chains step over; a type that grew would spill into its neighbour. The florist chain below adds
// up to 668 bytes from orig_customer to the product list.
static_assert(sizeof(cfx<62, 60>) == 62 && sizeof(cstr<100>) == 100 && sizeof(cfx<4, 2>) == 4);

// Each field starts where the one before it ends.
static_assert(florist_sort_name == florist_orig_customer + 10 && florist_names == florist_sort_name + 62 &&
              florist_customer == florist_names + 62 && florist_address1 == florist_customer + 10 &&
              florist_address2 == florist_address1 + 32 && florist_city == florist_address2 + 32 &&
              florist_state == florist_city + 32 && florist_postal_code == florist_state + 4 &&
              florist_name_on_dir == florist_postal_code + 10 && florist_flags == florist_name_on_dir + 52 &&
              florist_phone1 == florist_flags + 2 && florist_phone1_ext == florist_phone1 + 12 &&
              florist_phone1_type == florist_phone1_ext + 6 && florist_phone2 == florist_phone1_type + 2 &&
              florist_phone2_ext == florist_phone2 + 12 && florist_phone2_type == florist_phone2_ext + 6 &&
              florist_fax_phone == florist_phone2_type + 2 && florist_closed_days == florist_fax_phone + 12 &&
              florist_closed_pm_days == florist_closed_days + 1 &&
              florist_expanded_text == florist_closed_pm_days + 1 &&
              florist_minimums == florist_expanded_text + 4 * 62 && florist_latitude == florist_minimums + 20 * 2 &&
              florist_longitude == florist_latitude + 8 && florist_product_count == florist_longitude + 8 &&
              florist_products == florist_product_count + 2 && florist_products == florist_fixed_size);
// City fixed part: state 4, sort name 30, name 32, aux text 50, number 4, note 100, count 2 and
// reserved 40, so the served-by list begins 262 bytes past city_state.
static_assert(city_sort_name == city_state + 4 && city_name == city_sort_name + 30 &&
              city_aux_text == city_name + 32 && city_number == city_aux_text + 50 &&
              city_note == city_number + 4 && city_servedby_count == city_note + 100 &&
              city_reserved == city_servedby_count + 2 && city_servedbys == city_reserved + 40 &&
              city_servedbys == city_fixed_size);
// Zip fixed part: 10 + 2 + 2 + 4 + 32 + 2 + 8 + 8 + 40, so the served-by list begins 108 bytes
// past zip_code.
static_assert(zip_city_seq == zip_code + 10 && zip_city_count == zip_city_seq + 2 &&
              zip_state == zip_city_count + 2 && zip_city == zip_state + 4 &&
              zip_servedby_count == zip_city + 32 && zip_latitude == zip_servedby_count + 2 &&
              zip_longitude == zip_latitude + 8 && zip_reserved == zip_longitude + 8 &&
              zip_servedbys == zip_reserved + 40 && zip_servedbys == zip_fixed_size);
// Facility fixed part: the fifteen widths add up to 352 bytes from facility_name to the served-by
// list.
static_assert(facility_number == facility_name + 62 && facility_city_number == facility_number + 4 &&
              facility_aux_text == facility_city_number + 4 && facility_address == facility_aux_text + 32 &&
              facility_city == facility_address + 62 && facility_state == facility_city + 32 &&
              facility_type == facility_state + 4 && facility_postal_code == facility_type + 2 &&
              facility_phone == facility_postal_code + 10 && facility_tollfree_phone == facility_phone + 12 &&
              facility_fax_phone == facility_tollfree_phone + 12 && facility_email == facility_fax_phone + 12 &&
              facility_servedby_count == facility_email + 62 && facility_reserved == facility_servedby_count + 2 &&
              facility_servedbys == facility_reserved + 40 && facility_servedbys == facility_fixed_size);
// From the sort key on, the widths are 8 + 10 + 32 + 4 + 4 + 2 + 2 + 2 + 2 + 2 + 4 + 2 = 74 bytes,
// the record size products_file.h gives for each product record, with the last field two bytes
// wide.
static_assert(product_item_number == product_sort_key + 8 && product_description == product_item_number + 10 &&
              product_retail_price == product_description + 32 &&
              product_canadian_retail_price == product_retail_price + 4 &&
              product_variant_index == product_canadian_retail_price + 4 &&
              product_category_index == product_variant_index + 2 &&
              product_occasion_index == product_category_index + 2 &&
              product_reserved == product_occasion_index + 2 && product_product_index == product_reserved + 2 &&
              product_extproduct_offset == product_product_index + 2 &&
              product_recsiz == product_extproduct_offset + 4 && product_recsiz + 2 == product_record_size);

// Text fields are byte arrays already in their stored form.
template <class Field>
void put_text(unsigned char* p, const Field& f) {
  static_assert(std::is_trivially_copyable_v<Field>);
  // Every byte of the field goes out as it is, including whatever follows the text inside it;
  // there is no conversion or trimming.
  std::memcpy(p, &f, sizeof f);
}
template <class Field>
void get_text(const unsigned char* p, Field& f) {
  static_assert(std::is_trivially_copyable_v<Field>);
  // Overwrites all sizeof f bytes of the field; each decode first checks that the span holds the
  // fixed part, which keeps this read within it.
  std::memcpy(static_cast<void*>(&f), p, sizeof f);
}

template <class Field>
void zero(Field& f) {
  static_assert(std::is_trivially_copyable_v<Field>);
  // The constructors use this, so a default record's text fields are all zero bytes and encode as
  // all-zero fields.
  std::memset(static_cast<void*>(&f), 0, sizeof f);
}

void put_servedbys(unsigned char* p, const Dservedby* e, std::size_t n) {
  // Entries sit back to back, servedby_size bytes apart, and only the first n are written; n is
  // the record's count, which the encoder has asserted.
  for (std::size_t i = 0; i < n; ++i) encode_servedby(e[i], p + i * servedby_size);
}
void get_servedbys(const unsigned char* p, Dservedby* e, std::size_t n) {
  // The callers pass only a count that servedby_count_fits has accepted, which bounds both the
  // entries read from p and those written into e.
  for (std::size_t i = 0; i < n; ++i) e[i] = decode_servedby(p + i * servedby_size);
}

// A served-by list read from disk: its count must be in range and its
// entries inside the bytes read.
bool servedby_count_fits(std::int16_t count, std::size_t fixed, std::size_t length) {
  // The tests run in this order so the multiplication only sees a count of at most
  // max_record_servedbys. A stored 0xFFFF reads as -1 and fails the first test; a count of 3 needs
  // length of at least fixed + 3 * servedby_size.
  return count >= 0 && static_cast<std::size_t>(count) <= max_record_servedbys &&
         length >= fixed + servedby_size * static_cast<std::size_t>(count);
}

}  // namespace

// --- Dservedby ---------------------------------------------------------------

void encode_servedby(const Dservedby& e, unsigned char* out) {
  // recbyt takes bytes 0 to 3, flags takes bytes 4 and 5, and weight_class takes byte 6.
  put_u32(out, e.recbyt);
  put_u16(out + 4, e.flags);
  out[6] = e.weight_class;
}

Dservedby decode_servedby(const unsigned char* in) {
  // Takes the three values back from the same offsets encode_servedby wrote them to.
  return Dservedby{get_u32(in), get_u16(in + 4), in[6]};
}

// --- Dflorist ----------------------------------------------------------------

Dflorist::Dflorist() {
  // Every stored field starts as zero bytes or zero, so a record encoded before it is filled
  // writes no stray bytes; product_count 0 means no product entries are written.
  zero(orig_customer);
  sort_name.fill(0);
  zero(names);
  zero(customer);
  zero(address1);
  zero(address2);
  zero(city);
  zero(state);
  zero(postal_code);
  zero(name_on_dir);
  flags = 0;
  zero(phone1);
  zero(phone1_ext);
  phone1_type = 0;
  zero(phone2);
  zero(phone2_ext);
  phone2_type = 0;
  zero(fax_phone);
  closed_days = 0;
  closed_pm_days = 0;
  for (auto& line : expanded_text) zero(line);
  minimums.fill(0);
  latitude = 0.0;
  longitude = 0.0;
  product_count = 0;
}

void Dflorist::set_products(std::span<const std::uint16_t> list) {
  // The size is checked before it is narrowed to the 16-bit count, the same limit the encoder
  // asserts. products and product_count are set together so encode_florist's checks hold.
  TNZ_ASSERT_MSG(list.size() <= max_florist_products, "florist products within the record limit");
  products.assign(list.begin(), list.end());
  product_count = static_cast<std::uint16_t>(list.size());
}

std::size_t encode_florist(const Dflorist& r, std::span<unsigned char> out) {
  TNZ_ASSERT_MSG(r.product_count <= max_florist_products, "florist product_count within the record limit");
  // The list may hold more entries than product_count, but never fewer; only the first
  // product_count entries are written.
  TNZ_ASSERT_MSG(r.products.size() >= r.product_count, "florist products held to their count");
  // length is what r.length() reports; the caller's span must hold it, and it is the value
  // returned.
  std::size_t length = r.length();
  TNZ_ASSERT_MSG(out.size() >= length, "florist record buffer holds the record");
  unsigned char* p = out.data();
  put_text(p + florist_orig_customer, r.orig_customer);
  // sort_name is an array and is copied by its own size rather than through put_text.
  std::memcpy(p + florist_sort_name, r.sort_name.data(), r.sort_name.size());
  put_text(p + florist_names, r.names);
  put_text(p + florist_customer, r.customer);
  put_text(p + florist_address1, r.address1);
  put_text(p + florist_address2, r.address2);
  put_text(p + florist_city, r.city);
  put_text(p + florist_state, r.state);
  put_text(p + florist_postal_code, r.postal_code);
  put_text(p + florist_name_on_dir, r.name_on_dir);
  put_u16(p + florist_flags, r.flags);
  put_text(p + florist_phone1, r.phone1);
  put_text(p + florist_phone1_ext, r.phone1_ext);
  // The phone types are stored as their 16-bit pattern, so -1 is written as 0xFFFF and
  // decode_florist casts it back to -1.
  put_u16(p + florist_phone1_type, static_cast<std::uint16_t>(r.phone1_type));
  put_text(p + florist_phone2, r.phone2);
  put_text(p + florist_phone2_ext, r.phone2_ext);
  put_u16(p + florist_phone2_type, static_cast<std::uint16_t>(r.phone2_type));
  put_text(p + florist_fax_phone, r.fax_phone);
  p[florist_closed_days] = r.closed_days;
  p[florist_closed_pm_days] = r.closed_pm_days;
  // Four expanded-text lines of 62 bytes each make the 248 bytes that the offset check gives this
  // field.
  for (std::size_t i = 0; i < 4; ++i) put_text(p + florist_expanded_text + 62 * i, r.expanded_text[i]);
  // Twenty 16-bit minimums fill 40 bytes.
  for (std::size_t i = 0; i < 20; ++i) put_u16(p + florist_minimums + 2 * i, r.minimums[i]);
  put_f64(p + florist_latitude, r.latitude);
  put_f64(p + florist_longitude, r.longitude);
  put_u16(p + florist_product_count, r.product_count);
  // florist_products equals the fixed size, so the list starts right after the fixed part at two
  // bytes per entry: three products take bytes fixed to fixed + 5.
  for (std::size_t i = 0; i < r.product_count; ++i) put_u16(p + florist_products + 2 * i, r.products[i]);
  return length;
}

bool decode_florist(std::span<const unsigned char> in, Dflorist& r) {
  // The fixed part must be present before the count stored inside it can be read.
  if (in.size() < florist_fixed_size) return false;
  const unsigned char* p = in.data();
  std::uint16_t count = get_u16(p + florist_product_count);
  // The count is range-checked before florist_record_length uses it, and both checks run before
  // any field of r is touched.
  if (count > max_florist_products || in.size() < florist_record_length(count)) return false;
  get_text(p + florist_orig_customer, r.orig_customer);
  std::memcpy(r.sort_name.data(), p + florist_sort_name, r.sort_name.size());
  get_text(p + florist_names, r.names);
  get_text(p + florist_customer, r.customer);
  get_text(p + florist_address1, r.address1);
  get_text(p + florist_address2, r.address2);
  get_text(p + florist_city, r.city);
  get_text(p + florist_state, r.state);
  get_text(p + florist_postal_code, r.postal_code);
  get_text(p + florist_name_on_dir, r.name_on_dir);
  r.flags = get_u16(p + florist_flags);
  get_text(p + florist_phone1, r.phone1);
  get_text(p + florist_phone1_ext, r.phone1_ext);
  r.phone1_type = static_cast<std::int16_t>(get_u16(p + florist_phone1_type));
  get_text(p + florist_phone2, r.phone2);
  get_text(p + florist_phone2_ext, r.phone2_ext);
  r.phone2_type = static_cast<std::int16_t>(get_u16(p + florist_phone2_type));
  get_text(p + florist_fax_phone, r.fax_phone);
  r.closed_days = p[florist_closed_days];
  r.closed_pm_days = p[florist_closed_pm_days];
  for (std::size_t i = 0; i < 4; ++i) get_text(p + florist_expanded_text + 62 * i, r.expanded_text[i]);
  for (std::size_t i = 0; i < 20; ++i) r.minimums[i] = get_u16(p + florist_minimums + 2 * i);
  r.latitude = get_f64(p + florist_latitude);
  r.longitude = get_f64(p + florist_longitude);
  r.product_count = count;
  // Resizing to count keeps products.size() equal to product_count, which encode_florist asserts.
  r.products.resize(count);
  for (std::size_t i = 0; i < count; ++i) r.products[i] = get_u16(p + florist_products + 2 * i);
  return true;
}

// --- Dcity -------------------------------------------------------------------

Dcity::Dcity() {
  zero(state);
  sort_name.fill(0);
  zero(name);
  zero(aux_text);
  city_number = 0;
  zero(city_note);
  servedby_count = 0;
  servedbys.fill(Dservedby{});
}

std::size_t encode_city(const Dcity& r, std::span<unsigned char> out) {
  // servedby_count is signed. The >= 0 test comes first so that a negative count never reaches the
  // size_t cast, where it would wrap to a huge value.
  TNZ_ASSERT_MSG(r.servedby_count >= 0 && static_cast<std::size_t>(r.servedby_count) <= max_record_servedbys,
                 "city servedby_count within the record limit");
  std::size_t length = r.length();
  TNZ_ASSERT_MSG(out.size() >= length, "city record buffer holds the record");
  unsigned char* p = out.data();
  put_text(p + city_state, r.state);
  std::memcpy(p + city_sort_name, r.sort_name.data(), r.sort_name.size());
  put_text(p + city_name, r.name);
  put_text(p + city_aux_text, r.aux_text);
  put_u32(p + city_number, r.city_number);
  put_text(p + city_note, r.city_note);
  // The assertion above keeps the count in range, so its 16-bit pattern reads back as the same
  // signed value.
  put_u16(p + city_servedby_count, static_cast<std::uint16_t>(r.servedby_count));
  // The 40 reserved bytes are zeroed rather than left as the buffer held them.
  std::memset(p + city_reserved, 0, city_servedbys - city_reserved);
  put_servedbys(p + city_servedbys, r.servedbys.data(), static_cast<std::size_t>(r.servedby_count));
  return length;
}

bool decode_city(std::span<const unsigned char> in, Dcity& r) {
  if (in.size() < city_fixed_size) return false;
  const unsigned char* p = in.data();
  // The count is read as signed, so a stored value above 32767 comes out negative and
  // servedby_count_fits rejects it.
  auto count = static_cast<std::int16_t>(get_u16(p + city_servedby_count));
  if (!servedby_count_fits(count, city_fixed_size, in.size())) return false;
  get_text(p + city_state, r.state);
  std::memcpy(r.sort_name.data(), p + city_sort_name, r.sort_name.size());
  get_text(p + city_name, r.name);
  get_text(p + city_aux_text, r.aux_text);
  r.city_number = get_u32(p + city_number);
  get_text(p + city_note, r.city_note);
  r.servedby_count = count;
  // Only the first count entries of r.servedbys are replaced; any entries after them keep what r
  // held before.
  get_servedbys(p + city_servedbys, r.servedbys.data(), static_cast<std::size_t>(count));
  return true;
}

// --- Dzip --------------------------------------------------------------------

Dzip::Dzip() {
  zero(code);
  city_seq = 0;
  city_count = 0;
  zero(state);
  zero(city);
  servedby_count = 0;
  latitude = 0.0;
  longitude = 0.0;
  servedbys.fill(Dservedby{});
}

std::size_t encode_zip(const Dzip& r, std::span<unsigned char> out) {
  TNZ_ASSERT_MSG(r.servedby_count >= 0 && static_cast<std::size_t>(r.servedby_count) <= max_record_servedbys,
                 "zip servedby_count within the record limit");
  std::size_t length = r.length();
  TNZ_ASSERT_MSG(out.size() >= length, "zip record buffer holds the record");
  unsigned char* p = out.data();
  put_text(p + zip_code, r.code);
  put_u16(p + zip_city_seq, r.city_seq);
  put_u16(p + zip_city_count, r.city_count);
  put_text(p + zip_state, r.state);
  put_text(p + zip_city, r.city);
  put_u16(p + zip_servedby_count, static_cast<std::uint16_t>(r.servedby_count));
  put_f64(p + zip_latitude, r.latitude);
  put_f64(p + zip_longitude, r.longitude);
  // The reserved gap between longitude and the list is cleared, as it is for cities.
  std::memset(p + zip_reserved, 0, zip_servedbys - zip_reserved);
  put_servedbys(p + zip_servedbys, r.servedbys.data(), static_cast<std::size_t>(r.servedby_count));
  return length;
}

bool decode_zip(std::span<const unsigned char> in, Dzip& r) {
  if (in.size() < zip_fixed_size) return false;
  const unsigned char* p = in.data();
  auto count = static_cast<std::int16_t>(get_u16(p + zip_servedby_count));
  // This test runs before any field of r is written, so a rejected record leaves r as it was.
  if (!servedby_count_fits(count, zip_fixed_size, in.size())) return false;
  get_text(p + zip_code, r.code);
  r.city_seq = get_u16(p + zip_city_seq);
  r.city_count = get_u16(p + zip_city_count);
  get_text(p + zip_state, r.state);
  get_text(p + zip_city, r.city);
  r.servedby_count = count;
  r.latitude = get_f64(p + zip_latitude);
  r.longitude = get_f64(p + zip_longitude);
  get_servedbys(p + zip_servedbys, r.servedbys.data(), static_cast<std::size_t>(count));
  return true;
}

// --- Dfacility ---------------------------------------------------------------

Dfacility::Dfacility() {
  zero(name);
  facility_number = 0;
  city_number = 0;
  zero(aux_text);
  zero(address);
  zero(city);
  zero(state);
  type = 0;
  zero(postal_code);
  zero(phone);
  zero(tollfree_phone);
  zero(fax_phone);
  zero(email);
  servedby_count = 0;
  servedbys.fill(Dservedby{});
}

std::size_t encode_facility(const Dfacility& r, std::span<unsigned char> out) {
  TNZ_ASSERT_MSG(r.servedby_count >= 0 && static_cast<std::size_t>(r.servedby_count) <= max_record_servedbys,
                 "facility servedby_count within the record limit");
  std::size_t length = r.length();
  TNZ_ASSERT_MSG(out.size() >= length, "facility record buffer holds the record");
  unsigned char* p = out.data();
  // The whole fixed part is cleared first, which also zeroes the reserved bytes between the count
  // and the list.
  std::memset(p, 0, facility_fixed_size);
  put_text(p + facility_name, r.name);
  put_u32(p + facility_number, r.facility_number);
  put_u32(p + facility_city_number, r.city_number);
  put_text(p + facility_aux_text, r.aux_text);
  put_text(p + facility_address, r.address);
  put_text(p + facility_city, r.city);
  put_text(p + facility_state, r.state);
  // The type takes a single byte, and decode_facility_fixed casts it back to char.
  p[facility_type] = static_cast<unsigned char>(r.type);
  put_text(p + facility_postal_code, r.postal_code);
  put_text(p + facility_phone, r.phone);
  put_text(p + facility_tollfree_phone, r.tollfree_phone);
  put_text(p + facility_fax_phone, r.fax_phone);
  put_text(p + facility_email, r.email);
  put_u16(p + facility_servedby_count, static_cast<std::uint16_t>(r.servedby_count));
  put_servedbys(p + facility_servedbys, r.servedbys.data(), static_cast<std::size_t>(r.servedby_count));
  return length;
}

// Reads only the fixed part. servedby_count is taken as stored, with no range check, and no
// entries are read; the range check belongs to decode_facility.
bool decode_facility_fixed(std::span<const unsigned char> in, Dfacility& r) {
  if (in.size() < facility_fixed_size) return false;
  const unsigned char* p = in.data();
  get_text(p + facility_name, r.name);
  r.facility_number = get_u32(p + facility_number);
  r.city_number = get_u32(p + facility_city_number);
  get_text(p + facility_aux_text, r.aux_text);
  get_text(p + facility_address, r.address);
  get_text(p + facility_city, r.city);
  get_text(p + facility_state, r.state);
  r.type = static_cast<char>(p[facility_type]);
  get_text(p + facility_postal_code, r.postal_code);
  get_text(p + facility_phone, r.phone);
  get_text(p + facility_tollfree_phone, r.tollfree_phone);
  get_text(p + facility_fax_phone, r.fax_phone);
  get_text(p + facility_email, r.email);
  r.servedby_count = static_cast<std::int16_t>(get_u16(p + facility_servedby_count));
  return true;
}

bool decode_facility(std::span<const unsigned char> in, Dfacility& r) {
  if (in.size() < facility_fixed_size) return false;
  const unsigned char* p = in.data();
  auto count = static_cast<std::int16_t>(get_u16(p + facility_servedby_count));
  if (!servedby_count_fits(count, facility_fixed_size, in.size())) return false;
  // This runs only after the count and the length have passed, so r is untouched on failure. Its
  // result needs no test because its only check is the size test already passed above.
  decode_facility_fixed(in, r);
  get_servedbys(p + facility_servedbys, r.servedbys.data(), static_cast<std::size_t>(count));
  return true;
}

// --- Dproduct ----------------------------------------------------------------

Dproduct::Dproduct() {
  // The three indexes and the block offset and length start at -1; products_file.h gives -1 and -1
  // as the offset and length of a product with no extended block.
  sort_key = 0;
  zero(item_number);
  zero(description);
  retail_price = 0;
  canadian_retail_price = 0;
  variant_index = -1;
  category_index = -1;
  occasion_index = -1;
  product_index = 0;
  extproduct_offset = -1;
  ExtendedProduct_recsiz = -1;
}

std::size_t encode_product(const Dproduct& r, std::span<unsigned char> out) {
  TNZ_ASSERT_MSG(out.size() >= product_record_size, "product record buffer holds the record");
  unsigned char* p = out.data();
  // The signed sort key is stored as its 64-bit pattern, and decode_product casts it back.
  put_u64(p + product_sort_key, static_cast<std::uint64_t>(r.sort_key));
  put_text(p + product_item_number, r.item_number);
  put_text(p + product_description, r.description);
  put_u32(p + product_retail_price, static_cast<std::uint32_t>(r.retail_price));
  put_u32(p + product_canadian_retail_price, static_cast<std::uint32_t>(r.canadian_retail_price));
  put_u16(p + product_variant_index, static_cast<std::uint16_t>(r.variant_index));
  put_u16(p + product_category_index, static_cast<std::uint16_t>(r.category_index));
  put_u16(p + product_occasion_index, static_cast<std::uint16_t>(r.occasion_index));
  put_u16(p + product_reserved, 0);
  // products_file.h caps products at max_products 32768, so indexes 0 to 32767 read back unchanged
  // as int16.
  put_u16(p + product_product_index, static_cast<std::uint16_t>(r.product_index));
  // -1 is stored as 0xFFFFFFFF here and as 0xFFFF in the length field, and decode_product casts
  // both back to -1.
  put_u32(p + product_extproduct_offset, static_cast<std::uint32_t>(r.extproduct_offset));
  // A block ends below serial_block_limit (19998 in product_model.h), so any real length fits in
  // 16 bits and decodes as a positive int16.
  put_u16(p + product_recsiz, static_cast<std::uint16_t>(r.ExtendedProduct_recsiz));
  return product_record_size;
}

bool decode_product(std::span<const unsigned char> in, Dproduct& r) {
  // A product record has no list, so only its 74 fixed bytes are needed and any extra bytes in the
  // span are ignored.
  if (in.size() < product_record_size) return false;
  const unsigned char* p = in.data();
  r.sort_key = static_cast<std::int64_t>(get_u64(p + product_sort_key));
  get_text(p + product_item_number, r.item_number);
  get_text(p + product_description, r.description);
  r.retail_price = static_cast<std::int32_t>(get_u32(p + product_retail_price));
  r.canadian_retail_price = static_cast<std::int32_t>(get_u32(p + product_canadian_retail_price));
  r.variant_index = static_cast<std::int16_t>(get_u16(p + product_variant_index));
  r.category_index = static_cast<std::int16_t>(get_u16(p + product_category_index));
  r.occasion_index = static_cast<std::int16_t>(get_u16(p + product_occasion_index));
  r.product_index = static_cast<std::int16_t>(get_u16(p + product_product_index));
  r.extproduct_offset = static_cast<std::int32_t>(get_u32(p + product_extproduct_offset));
  // The length is read as signed, so the 0xFFFF written for a product without a block comes back
  // as -1.
  r.ExtendedProduct_recsiz = static_cast<std::int16_t>(get_u16(p + product_recsiz));
  return true;
}
