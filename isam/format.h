// On-disk layout of the ISAM files. Every integer is stored low byte first;
// key bytes are stored as BLDKEY builds them (a record position inside a key
// is stored high byte first). The encode/decode pairs below, on the helpers
// of base/byte_order.h, are the only code that knows these byte orders.
//
// File header: 64 bytes at offset 0; an index file has one more per member,
// member m at offset 64 * m.
//
//   off size field            data file                       index file
//    0   2   format mark      0x0061                          0x0061
//    2   2   node size        var: 256 (128 with 1 sector),   sectors * 128
//                             fixed: 0
//    4   2   record length    fixed length / fixed part       not used (0)
//    6   2   extension step   from the IFIL                   host: IFIL; member 0xFFFF
//    8   2   file mode        mode of the last open           host: same; member 0xFFFF
//   10   2   file type        0 fixed, 2 variable             1
//   12   4   not used         0                               0
//   16   1   update flag      0 = clean, 'c' = changes not yet written back
//   17   1   key type         0                               from the IDXDEF
//   18   1   duplicates       1                               1 = duplicates allowed
//   19   1   not used
//   20   4   active count     fixed: records in use;          keys in this member
//                             var: keys of the free-space index
//   24   4   chain head       fixed: first deleted record;    host: free-node chain
//                             var: free-node chain
//   28   4   logical end      offset of the last byte in use  member: 0xFFFFFFFF
//   32   4   physical end     last byte the file was grown to member: 0xFFFFFFFF
//   36   4   serial counter   records added so far            0
//   40   4   root node        var: free-space index root      root of this B-tree
//   44   4   pair stamp       shared by a data file and its   host: the same; member 0
//                             index file: 0 as created, a new one each time
//                             isamcheck --repair rebuilds the pair
//   48   2   not used
//   50   2   leaf byte limit
//   52   2   non-leaf byte limit (node size - 14)
//   54   2   leaf slots
//   56   2   non-leaf slots
//   58   2   key length       var: 6; fixed: 0                from the IDXDEF
//   60   2   member count     0                               host: members; member 0xFFFF
//   62   2   member number    0                               host 0; member m
//
// An index file whose host's pair stamp is not its data file's was made for
// another data file: its positions lead to other records, and the pair is
// refused at open (a repair cut off while it replaced the pair, below).
//
// Replacing a pair (isamcheck --repair): the rebuilt pair, with a new stamp,
// is written and synced in a scratch folder; the rebuilt data file is then
// renamed to xxxxnew.ext beside the pair and the folder synced, the rebuilt
// index file is renamed over the index file, xxxxnew.ext over the data file,
// and the folder synced. A rebuilt data file found beside the pair whose
// stamp is the index file's finishes the swap (it is renamed over the data
// file); any other is removed, which leaves the old pair whole. The next
// repair does this first, and an open that finds the pair's stamps apart.
// Only a file a repair leaves there is used so: a regular file (not a
// link) of the index file's owner, with a header; any other is left in
// place by an open and kept aside (xxxxnew.ext.kept) by a repair.
//
// Node header: 14 bytes at the start of every index node.
//
//   off size field
//    0   4   right link       next node on the same level, 0 = none
//    4   4   left link        previous leaf (0 in non-leaf nodes);
//                             0xFFFFFFFF = on the free-node chain
//    8   2   key count        signed
//   10   2   bytes used       by the entries that follow from byte 14
//   12   1   leaf flag        1 leaf, 0 non-leaf
//   13   1   member number
//
// Variable-length block header: 6 bytes in front of each block's data.
//
//   off size field
//    0   2   mark             0xFAFA record, 0xFDFD free, 0xFBFB free-space index node
//    2   2   block length     data bytes of the block
//    4   2   record length    bytes of the record (0 when free; node size for a node)
//
// Save journal (multi-user build): xxxxjnl.ext beside a shared data file
// xxxxdat.ext, present while one save - a record call that changes the data
// file or its index file - is under way. Before the save first overwrites
// bytes that were in use when it began (below the logical end of either
// file), their original bytes are appended to the journal and the journal is
// synced; space taken beyond the logical end needs no copy, since cutting the
// file back to its old size and restoring its header give it up again. The
// save's last step syncs both files and removes the journal (the folder is
// synced after the journal is made and after it is removed). Other processes
// and the point-of-sale program never read it.
//
// A journal says whose it is: the save's stamp (its salt), which the save
// writes into the pair's save mark (below) before its first overwrite, the
// mark the pair carried before, and a checksum of the pair's headers as they
// were. A journal is rolled back only onto the pair and the moment it was
// made for.
//
// Journal header: 64 bytes at offset 0.
//
//   off size field
//    0   8   mark             "ISAMJNL2"
//    8   8   data size        bytes of the data file when the save began
//   16   8   index size       bytes of the index file then (0: no index file)
//   24   4   salt             new for every save: its stamp; each entry's checksum covers it
//   28   4   data in use      logical end + 1 of the data file when the save began
//   32   4   index in use     the same of the index file (0: no index file)
//   36   4   index headers    bytes of the index file's header area the next
//                             field covers: 64 x (members + 1); 0 without one
//   40   4   headers checksum CRC-32 of the data file's 64-byte header, then
//                             the index file's headers, as they were when the
//                             save began, every header's file mode (bytes
//                             8..9, written by each open) read as 0
//   44  16   mark before      the pair's save mark (16 bytes) when the save began
//   60   4   checksum         CRC-32 of bytes 0..59
//
// A journal of the first format ("ISAMJNL1": a 32-byte header of mark, data
// size, index size, salt and checksum, the same entries) says nothing of its
// pair: it is never rolled back by the handler (isamcheck --repair decides).
//
// Journal entry: 16 bytes, then the bytes it saves.
//
//   off size field
//    0   1   file             0 data file, 1 index file
//    1   3   not used         0
//    4   4   position         of the saved bytes in that file
//    8   4   length n         bytes that follow
//   12   4   checksum         CRC-32 of the salt (4 bytes), bytes 0..11 and the n bytes
//   16   n   the bytes at position as they were when the save began
//
// The first entry holds the save mark's 16 bytes. The entries end at the end
// of the journal or at the first entry that is cut off or fails its
// checksum: a crash while it was appended, before the bytes it saves were
// overwritten - unless the pair's save mark says that the journal had
// reached further when it was last synced, which makes it damaged.
//
// Save mark: 16 bytes of a shared data file at offset 112, the last of the
// lock slot bytes (64..127), whose contents carry no meaning to any reader
// of the format: byte locks are taken on them, nothing is stored there. The
// mark tells a pair in the middle of a save from one that is not, which no
// journal can tell when it is damaged or gone.
//
//   off size field
//    0   1   state            'u' a save is under way, 'e' it ended
//    1   3   not used         0
//    4   4   stamp            the salt of the save, as in its journal
//    8   4   journal length   bytes of the journal synced before the save's
//                             latest overwrite
//   12   4   checksum         CRC-32 of "ISAMSAVE" and bytes 0..11
//
// A save writes the mark under way (after its journal is synced, before its
// first overwrite, and again each time the journal has grown and been
// synced) and ended once its changes are all written, before the files are
// synced and the journal removed. Sixteen bytes that are no mark (a pair
// that no journaled save has changed yet) read as no save under way.
//
// Rolling back (a process that finds a journal and can take the save guard:
// the save that wrote it has ended without removing it): the journal must
// be the pair's - its stamp that of the mark, or the mark the one it saw
// before it - reach as far as the mark says, and restore the headers it
// saved. Then every entry's bytes are written back, the first (the mark)
// last, each file is cut to its old size when it has grown, both are
// synced, and the journal is removed. Rolling back twice gives the same
// files, so a crash during a roll back only means another one. A journal
// that is not the pair's is renamed aside; one that cannot be read or
// checked while the mark shows a save under way keeps the pair from being
// opened until isamcheck --repair has dealt with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/byte_order.h"

namespace isam {

// File names. A data file is named xxxxdat.ext; its index file and its save
// journal lie beside it, named with "idx" and "jnl" in place of the
// characters 4 to 6 of its file name (counted after any folder).
constexpr char data_part[] = "dat";
constexpr char index_part[] = "idx";
constexpr char journal_part[] = "jnl";
// The rebuilt data file of a repair, waiting beside the pair to replace it.
constexpr char rebuilt_part[] = "new";

// The name of one file of a pair: path with characters 4 to 6 of its file
// name replaced by part; "" when the file name is shorter than 7
// characters. The one naming rule of the handler, its programs and tools.
std::string part_file_name(std::string_view path, const char* part);

constexpr std::uint16_t format_mark = 0x0061;
constexpr int header_size = 64;
// Where a header keeps its pair stamp (the table above).
constexpr int pair_stamp_offset = 44;
constexpr int node_header_size = 14;
constexpr int block_header_size = 6;

// Bytes 64..127 of a data file: one lock slot per process that shares it.
constexpr std::uint32_t lock_slot_first = 64;
constexpr int lock_slot_count = 64;

// Byte 1 of a data file (inside its header, never a record, a node or a
// lock slot): the save guard, held while a save of the file pair is under
// way and while a journal is rolled back. Byte 0 is the header lock.
constexpr std::uint32_t save_guard_byte = 1;

constexpr std::uint16_t mark_record = 0xFAFA;
constexpr std::uint16_t mark_free = 0xFDFD;
constexpr std::uint16_t mark_node = 0xFBFB;

// File types.
constexpr std::uint16_t type_fixed = 0;
constexpr std::uint16_t type_index = 1;
constexpr std::uint16_t type_variable = 2;

// Key type bits that switch on node compression.
constexpr int key_type_leading = 4;
constexpr int key_type_padding = 8;

// Update flag value of a file whose changes are not all on disk yet.
constexpr std::uint8_t update_pending = 'c';

// Left link of a node on the free-node chain.
constexpr std::uint32_t free_node_link = 0xFFFFFFFF;

// Key of the free-space index: block length, then block position, both high
// byte first.
constexpr int space_key_length = 6;

struct file_header {
  std::uint16_t format_mark;
  std::uint16_t node_size;
  std::uint16_t record_length;
  std::uint16_t extension;
  std::int16_t file_mode;
  std::uint16_t file_type;
  std::uint32_t unused12;
  std::uint8_t update_flag;
  std::uint8_t key_type;
  std::uint8_t duplicates;
  std::uint8_t unused19;
  std::uint32_t active_count;
  std::uint32_t chain_head;
  std::uint32_t logical_end;
  std::uint32_t physical_end;
  std::uint32_t serial;
  std::uint32_t root;
  std::uint32_t pair_stamp;
  std::uint16_t unused48;
  std::uint16_t leaf_limit;
  std::uint16_t nonleaf_limit;
  std::uint16_t leaf_slots;
  std::uint16_t nonleaf_slots;
  std::uint16_t key_length;
  std::uint16_t member_count;
  std::uint16_t member_number;
};
static_assert(sizeof(file_header::pair_stamp) == 4 && pair_stamp_offset == 40 + sizeof(file_header::root) &&
                  pair_stamp_offset + sizeof(file_header::pair_stamp) + sizeof(file_header::unused48) == 50,
              "the pair stamp lies in bytes 44..47, between the root node and the spare word before the limits");

struct node_header {
  std::uint32_t right;
  std::uint32_t left;
  std::int16_t key_count;
  std::uint16_t bytes_used;
  std::uint8_t leaf;
  std::uint8_t member;
};

struct block_header {
  std::uint16_t mark;
  std::uint16_t block_length;
  std::uint16_t record_length;
};

void encode_header(const file_header& h, std::uint8_t* out /* 64 bytes */);
file_header decode_header(const std::uint8_t* in /* 64 bytes */);
void encode_node_header(const node_header& h, std::uint8_t* out /* 14 bytes */);
node_header decode_node_header(const std::uint8_t* in /* 14 bytes */);
void encode_block_header(const block_header& h, std::uint8_t* out /* 6 bytes */);
block_header decode_block_header(const std::uint8_t* in /* 6 bytes */);

struct space_key {
  std::uint16_t block_length;
  std::uint32_t position;
};
static_assert(2 + 4 == space_key_length);

void encode_space_key(const space_key& k, std::uint8_t* out /* 6 bytes */);
space_key decode_space_key(const std::uint8_t* in /* 6 bytes */);

constexpr int journal_header_size = 64;
constexpr int journal_v1_header_size = 32;
constexpr int journal_entry_size = 16;
constexpr int save_mark_size = 16;
constexpr std::uint32_t save_mark_offset = 112;
constexpr char journal_mark[8] = {'I', 'S', 'A', 'M', 'J', 'N', 'L', '2'};
constexpr char journal_v1_mark[8] = {'I', 'S', 'A', 'M', 'J', 'N', 'L', '1'};
static_assert(sizeof journal_mark + 8 + 8 + 4 + 4 + 4 + 4 + 4 + save_mark_size + 4 == journal_header_size);
static_assert(sizeof journal_v1_mark + 8 + 8 + 4 + 4 == journal_v1_header_size);
static_assert(1 + 3 + 4 + 4 + 4 == journal_entry_size);
static_assert(1 + 3 + 4 + 4 + 4 == save_mark_size);
static_assert(save_mark_offset >= lock_slot_first &&
                  save_mark_offset + save_mark_size == lock_slot_first + lock_slot_count,
              "the save mark lies in the lock slot bytes, whose contents carry no meaning");

// The journal entry's file byte.
constexpr std::uint8_t journal_data_file = 0;
constexpr std::uint8_t journal_index_file = 1;

// The save mark's states.
constexpr std::uint8_t save_under_way = 'u';
constexpr std::uint8_t save_ended = 'e';

struct save_mark {
  std::uint8_t state;
  std::uint32_t stamp;
  std::uint32_t journal_length;
};

struct journal_header {
  std::uint64_t data_size;
  std::uint64_t index_size;
  std::uint32_t salt;
  std::uint32_t data_in_use;
  std::uint32_t index_in_use;
  std::uint32_t index_headers;
  std::uint32_t headers_checksum;
  std::uint8_t mark_before[save_mark_size];
};

struct journal_entry {
  std::uint8_t file;
  std::uint32_t position;
  std::uint32_t length;
};

// The header with its checksum.
void encode_journal_header(const journal_header& h, std::uint8_t* out /* 64 bytes */);
// What the first bytes of a journal are: this format's header (decoded into
// h), the first format's (32 bytes, decoded without the fields it lacks), or
// neither (a wrong mark or checksum, or too few bytes).
enum class journal_format { current, first, unreadable };
journal_format decode_journal_header(const std::uint8_t* in, std::size_t size, journal_header& h);
// The entry's 16 bytes with the checksum of the salt, the entry and its
// saved bytes.
void encode_journal_entry(const journal_entry& e, std::uint32_t salt, const std::uint8_t* bytes,
                          std::uint8_t* out /* 16 bytes */);
// False when the checksum does not match (bytes: the entry's n bytes, which
// the caller has checked are there).
bool decode_journal_entry(const std::uint8_t* in /* 16 bytes */, std::uint32_t salt,
                          const std::uint8_t* bytes, journal_entry& e);
// The length field of an entry, to find its bytes before it is checked.
std::uint32_t journal_entry_length(const std::uint8_t* in /* 16 bytes */);

void encode_save_mark(const save_mark& m, std::uint8_t* out /* 16 bytes */);
// False when the 16 bytes are no mark (a wrong state or checksum).
bool decode_save_mark(const std::uint8_t* in /* 16 bytes */, save_mark& m);

// The headers checksum of a journal header: the data file's 64-byte header
// and the index file's header area (either may be empty), file modes read
// as 0.
std::uint32_t pair_headers_checksum(const std::uint8_t* data_header, std::size_t data_size,
                                    const std::uint8_t* index_headers, std::size_t index_size);

// CRC-32 (the polynomial of zlib and PNG) of n bytes, continuing from crc
// (0 to start).
std::uint32_t crc32(std::uint32_t crc, const std::uint8_t* p, std::size_t n);

// A record position inside a key: high byte first, so that keys of equal
// text order by position.
inline std::uint32_t get_key_position(const std::uint8_t* p) { return get_big_endian(p, 4); }
inline void put_key_position(std::uint8_t* p, std::uint32_t v) { put_big_endian(p, v, 4); }

// Node capacities of an index of key length L and key type t in nodes of
// node_size bytes (bytes 50..56 of a header).
struct node_capacities {
  std::uint16_t leaf_limit;
  std::uint16_t nonleaf_limit;
  std::uint16_t leaf_slots;
  std::uint16_t nonleaf_slots;
};
node_capacities capacities(int node_size, int key_length, int key_type, bool duplicates);

// Whether bytes 50..56 of a header (an index member's, or a variable-length
// file's for its free-space index) are the capacities of its own node size,
// key length, key type and duplicates flag.
bool capacities_match(const file_header& h);

// Whether the header of member m (0: the host) of an index file whose host
// has nodes of node_size bytes holds what follows from where it lies: the
// format mark, the index file type, member number m, that node size, a key
// length of 1 to ISAM_MAX_KEY and the capacities of its key. A header that
// does not is damaged: searched as it stands it would read its nodes at the
// wrong offsets and find nothing.
bool index_header_sound(const file_header& h, int m, std::uint16_t node_size);

// Offset of the first record of a fixed-length file of record length R: the
// first multiple of R that is at least 128.
std::uint32_t first_fixed_record(std::uint32_t record_length);

}  // namespace isam
