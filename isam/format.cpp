/*
 * Turns the handler's on-disk structures into bytes and back, and works out the checksums, pair
 * file names and node capacities that go with them. Each encode/decode pair reads and writes fixed
 * offsets with the low-byte-first helpers; the free-space key is the exception and is written high
 * byte first. Journal headers, journal entries and save marks each carry a CRC-32 from crc32 over
 * the bytes before it. That is why the checksum field is filled last, and why a reader compares it
 * before trusting the rest. Node capacities come from the node size, key length, key type and
 * duplicates flag, and a stored header is checked against them.
 */
#include "isam/format.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "isam/isam.h"

namespace isam {

// For /d/custdat.ext the file name starts at offset 3, its characters 4 to 6 are "dat", and part
// "idx" gives /d/custidx.ext. Exactly 3 bytes of part are copied, and a file name under 7
// characters gives "".
std::string part_file_name(std::string_view path, const char* part) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t base = slash == std::string_view::npos ? 0 : slash + 1;
  if (path.size() < base + 7) return {};
  std::string name(path);
  name.replace(base + 4, 3, part, 3);
  return name;
}

// strnlen stops at ISAM_MAX_NAME + 1, so an overlong name is refused without reading past it. The
// result keeps the input's length and therefore fits in out.
bool part_file_name(const char* name, const char* part, char (&out)[ISAM_MAX_NAME + 1]) {
  if (name == nullptr) return false;
  const std::size_t length = ::strnlen(name, ISAM_MAX_NAME + 1);
  if (length > ISAM_MAX_NAME) return false;
  const std::string named = part_file_name(std::string_view(name, length), part);
  if (named.empty()) return false;
  std::memcpy(out, named.c_str(), named.size() + 1);
  return true;
}

// The pair stamp goes to bytes 44..47 through pair_stamp_offset, and file_mode is stored as its
// 16-bit pattern and read back as signed.
void encode_header(const file_header& h, std::uint8_t* o) {
  put_u16(o + 0, h.format_mark);
  put_u16(o + 2, h.node_size);
  put_u16(o + 4, h.record_length);
  put_u16(o + 6, h.extension);
  put_u16(o + 8, static_cast<std::uint16_t>(h.file_mode));
  put_u16(o + 10, h.file_type);
  put_u32(o + 12, h.unused12);
  o[16] = h.update_flag;
  o[17] = h.key_type;
  o[18] = h.duplicates;
  o[19] = h.unused19;
  put_u32(o + 20, h.active_count);
  put_u32(o + 24, h.chain_head);
  put_u32(o + 28, h.logical_end);
  put_u32(o + 32, h.physical_end);
  put_u32(o + 36, h.serial);
  put_u32(o + 40, h.root);
  put_u32(o + pair_stamp_offset, h.pair_stamp);
  put_u16(o + 48, h.unused48);
  put_u16(o + 50, h.leaf_limit);
  put_u16(o + 52, h.nonleaf_limit);
  put_u16(o + 54, h.leaf_slots);
  put_u16(o + 56, h.nonleaf_slots);
  put_u16(o + 58, h.key_length);
  put_u16(o + 60, h.member_count);
  put_u16(o + 62, h.member_number);
}

file_header decode_header(const std::uint8_t* i) {
  file_header h{};
  h.format_mark = get_u16(i + 0);
  h.node_size = get_u16(i + 2);
  h.record_length = get_u16(i + 4);
  h.extension = get_u16(i + 6);
  h.file_mode = static_cast<std::int16_t>(get_u16(i + 8));
  h.file_type = get_u16(i + 10);
  h.unused12 = get_u32(i + 12);
  h.update_flag = i[16];
  h.key_type = i[17];
  h.duplicates = i[18];
  h.unused19 = i[19];
  h.active_count = get_u32(i + 20);
  h.chain_head = get_u32(i + 24);
  h.logical_end = get_u32(i + 28);
  h.physical_end = get_u32(i + 32);
  h.serial = get_u32(i + 36);
  h.root = get_u32(i + 40);
  h.pair_stamp = get_u32(i + pair_stamp_offset);
  h.unused48 = get_u16(i + 48);
  h.leaf_limit = get_u16(i + 50);
  h.nonleaf_limit = get_u16(i + 52);
  h.leaf_slots = get_u16(i + 54);
  h.nonleaf_slots = get_u16(i + 56);
  h.key_length = get_u16(i + 58);
  h.member_count = get_u16(i + 60);
  h.member_number = get_u16(i + 62);
  return h;
}

void encode_node_header(const node_header& h, std::uint8_t* o) {
  put_u32(o + 0, h.right);
  put_u32(o + 4, h.left);
  put_u16(o + 8, static_cast<std::uint16_t>(h.key_count));
  put_u16(o + 10, h.bytes_used);
  o[12] = h.leaf;
  o[13] = h.member;
}

node_header decode_node_header(const std::uint8_t* i) {
  node_header h{};
  h.right = get_u32(i + 0);
  h.left = get_u32(i + 4);
  h.key_count = static_cast<std::int16_t>(get_u16(i + 8));
  h.bytes_used = get_u16(i + 10);
  h.leaf = i[12];
  h.member = i[13];
  return h;
}

void encode_block_header(const block_header& h, std::uint8_t* o) {
  put_u16(o + 0, h.mark);
  put_u16(o + 2, h.block_length);
  put_u16(o + 4, h.record_length);
}

block_header decode_block_header(const std::uint8_t* i) {
  return block_header{get_u16(i + 0), get_u16(i + 2), get_u16(i + 4)};
}

void encode_space_key(const space_key& k, std::uint8_t* o) {
  // Unlike the other fields, both parts are high byte first: the length in bytes 0..1 and the
  // position in bytes 2..5.
  put_big_endian(o, k.block_length, 2);
  put_big_endian(o + 2, k.position, 4);
}

space_key decode_space_key(const std::uint8_t* i) {
  return space_key{static_cast<std::uint16_t>(get_big_endian(i, 2)), get_big_endian(i + 2, 4)};
}

namespace {

// Built at compile time. Entry i is i put through eight shift-and-xor steps, which lets crc32 take
// one byte per step.
constexpr std::array<std::uint32_t, 256> crc_table = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}();

// The checksum of an entry: the salt first, so that an entry left from an
// earlier save never passes for one of this save.
std::uint32_t entry_checksum(std::uint32_t salt, const std::uint8_t* head, const std::uint8_t* bytes,
                             std::uint32_t n) {
  std::uint8_t s[4];
  put_u32(s, salt);
  // The salt goes in as its 4 low-byte-first bytes, then bytes 0..11 of the entry, which leave out
  // its own checksum field at 12..15.
  std::uint32_t c = crc32(0, s, sizeof s);
  c = crc32(c, head, 12);
  return crc32(c, bytes, n);
}

}  // namespace

// The inversion before and after lets calls chain: crc32(crc32(0, a), b) equals the CRC of a
// followed by b. entry_checksum and save_mark_checksum rely on this.
std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  crc = ~crc;
  for (std::size_t i = 0; i < n; ++i) crc = crc_table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void encode_journal_header(const journal_header& h, std::uint8_t* o) {
  std::memcpy(o, journal_mark, sizeof journal_mark);
  put_u64(o + 8, h.data_size);
  put_u64(o + 16, h.index_size);
  put_u32(o + 24, h.salt);
  put_u32(o + 28, h.data_in_use);
  put_u32(o + 32, h.index_in_use);
  put_u32(o + 36, h.index_headers);
  put_u32(o + 40, h.headers_checksum);
  std::memcpy(o + 44, h.mark_before, save_mark_size);
  // The checksum covers bytes 0..59, so it is written after every other field.
  put_u32(o + 60, crc32(0, o, 60));
}

// The current format is tried first: at least 64 bytes, its mark and a checksum of bytes 0..59.
// Failing that, the first format needs 32 bytes, its mark and a checksum of bytes 0..27. It fills
// only data size, index size and salt; the rest stays zero from the reset.
journal_format decode_journal_header(const std::uint8_t* i, std::size_t size, journal_header& h) {
  h = journal_header{};
  if (size >= static_cast<std::size_t>(journal_header_size) &&
      std::memcmp(i, journal_mark, sizeof journal_mark) == 0 && get_u32(i + 60) == crc32(0, i, 60)) {
    h.data_size = get_u64(i + 8);
    h.index_size = get_u64(i + 16);
    h.salt = get_u32(i + 24);
    h.data_in_use = get_u32(i + 28);
    h.index_in_use = get_u32(i + 32);
    h.index_headers = get_u32(i + 36);
    h.headers_checksum = get_u32(i + 40);
    std::memcpy(h.mark_before, i + 44, save_mark_size);
    return journal_format::current;
  }
  if (size >= static_cast<std::size_t>(journal_v1_header_size) &&
      std::memcmp(i, journal_v1_mark, sizeof journal_v1_mark) == 0 && get_u32(i + 28) == crc32(0, i, 28)) {
    h.data_size = get_u64(i + 8);
    h.index_size = get_u64(i + 16);
    h.salt = get_u32(i + 24);
    return journal_format::first;
  }
  return journal_format::unreadable;
}

void encode_journal_entry(const journal_entry& e, std::uint32_t salt, const std::uint8_t* bytes,
                          std::uint8_t* o) {
  o[0] = e.file;
  // Bytes 0..11 are complete before entry_checksum reads them from o, so the checksum matches what
  // decode_journal_entry recomputes.
  o[1] = o[2] = o[3] = 0;
  put_u32(o + 4, e.position);
  put_u32(o + 8, e.length);
  put_u32(o + 12, entry_checksum(salt, o, bytes, e.length));
}

std::uint32_t journal_entry_length(const std::uint8_t* i) { return get_u32(i + 8); }

bool decode_journal_entry(const std::uint8_t* i, std::uint32_t salt, const std::uint8_t* bytes,
                          journal_entry& e) {
  e.file = i[0];
  e.position = get_u32(i + 4);
  e.length = get_u32(i + 8);
  return get_u32(i + 12) == entry_checksum(salt, i, bytes, e.length);
}

namespace {

// The save mark's checksum begins with these bytes, so that zeros or stray
// bytes never pass for a mark.
constexpr std::uint8_t save_mark_seed[8] = {'I', 'S', 'A', 'M', 'S', 'A', 'V', 'E'};

std::uint32_t save_mark_checksum(const std::uint8_t* m) { return crc32(crc32(0, save_mark_seed, 8), m, 12); }

}  // namespace

void encode_save_mark(const save_mark& m, std::uint8_t* o) {
  o[0] = m.state;
  o[1] = o[2] = o[3] = 0;
  put_u32(o + 4, m.stamp);
  put_u32(o + 8, m.journal_length);
  put_u32(o + 12, save_mark_checksum(o));
}

bool decode_save_mark(const std::uint8_t* i, save_mark& m) {
  m = save_mark{};
  // A state byte other than 'u' or 'e' is refused before the checksum is compared, and m stays
  // zeroed.
  if ((i[0] != save_under_way && i[0] != save_ended) || get_u32(i + 12) != save_mark_checksum(i)) return false;
  m.state = i[0];
  m.stamp = get_u32(i + 4);
  m.journal_length = get_u32(i + 8);
  return true;
}

std::uint32_t pair_headers_checksum(const std::uint8_t* data_header, std::size_t data_size,
                                    const std::uint8_t* index_headers, std::size_t index_size) {
  std::uint32_t c = 0;
  for (const auto& [p, n] : {std::pair{data_header, data_size}, std::pair{index_headers, index_size}}) {
    // Each area is taken in 64-byte steps, so an index area of 192 bytes gives three headers. A
    // shorter last piece is copied into the zeroed buffer and hashed at its own length.
    for (std::size_t at = 0; at < n; at += header_size) {
      std::uint8_t h[header_size] = {};
      std::memcpy(h, p + at, std::min<std::size_t>(header_size, n - at));
      h[8] = h[9] = 0;  // the file mode: every open writes its own
      c = crc32(c, h, std::min<std::size_t>(header_size, n - at));
    }
  }
  return c;
}

node_capacities capacities(int node_size, int key_length, int key_type, bool duplicates) {
  // area is the node without its header, and f adds a byte for each compression bit; a non-leaf
  // entry takes f + 4 bytes. For a 512-byte node, key length 10 and key type 0: area is 498,
  // giving 35 non-leaf slots and limit 498. Without duplicates, leaves also get 35 slots and limit
  // 35 * 14 - 10 = 480. With duplicates, leaves get 49 slots and limit 10 * 48 = 480.
  const int area = node_size - node_header_size;
  const int f = key_length + ((key_type & key_type_leading) ? 1 : 0) +
                ((key_type & key_type_padding) ? 1 : 0);
  node_capacities c{};
  const int nonleaf_slots = area / (f + 4);
  c.nonleaf_limit = static_cast<std::uint16_t>(area);
  c.nonleaf_slots = static_cast<std::uint16_t>(nonleaf_slots);
  if (duplicates) {
    const int slots = area / f;
    c.leaf_slots = static_cast<std::uint16_t>(slots);
    c.leaf_limit = static_cast<std::uint16_t>(f * (slots - 1));
  } else {
    c.leaf_slots = static_cast<std::uint16_t>(nonleaf_slots);
    c.leaf_limit = static_cast<std::uint16_t>(nonleaf_slots * (f + 4) - f);
  }
  return c;
}

bool capacities_match(const file_header& h) {
  const node_capacities c = capacities(h.node_size, h.key_length, h.key_type, h.duplicates != 0);
  return c.leaf_limit == h.leaf_limit && c.nonleaf_limit == h.nonleaf_limit &&
         c.leaf_slots == h.leaf_slots && c.nonleaf_slots == h.nonleaf_slots;
}

bool index_header_sound(const file_header& h, int m, std::uint16_t node_size) {
  return h.format_mark == format_mark && h.file_type == type_index && h.member_number == m &&
         h.node_size == node_size && h.key_length >= 1 && h.key_length <= ISAM_MAX_KEY &&
         capacities_match(h);
}

// This is ceil(128 / R) * R: R = 50 gives 150, R = 128 gives 128 and R = 200 gives 200.
std::uint32_t first_fixed_record(std::uint32_t record_length) {
  return record_length * ((128 + record_length - 1) / record_length);
}

}  // namespace isam
