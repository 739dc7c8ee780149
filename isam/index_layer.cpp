// The index layer: node buffers, node search, key comparison and the key
// calls that search and step through an index.
#include <sched.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <unordered_map>

#include "base/check.h"
#include "isam/node.h"

namespace isam {

std::uint8_t found_key[ISAM_MAX_KEY];

namespace {

// The pool: a hash from (index number, node position) to the buffer that
// holds the node, and a least-recently-used list through every buffer
// (free buffers at its cold end), so finding a node and choosing a victim
// take constant time however many buffers a program asks for.
//
// The buffers come in chunks, which never move (updates hold buffers by
// address): the first at the start, the others only when every buffer
// holds a node, up to the count the program asked for. A program that asks
// for enough buffers to keep a whole large file's nodes pays only for the
// nodes the files it works on have; a chunk that cannot be had leaves the
// pool as it is from then on, and the least recently used buffer is taken
// instead.
constexpr int chunk_buffers = 1024;
std::vector<std::unique_ptr<node_buffer[]>> chunks;
int pool_size = 0;   // buffers in chunks
int pool_limit = 0;  // the count the program asked for
std::vector<std::uint8_t> scratch;  // one node image
int max_entries = 0;  // entries a node buffer can hold, overflow included
std::uint64_t nodes_read = 0;

struct lru_links {
  int hotter = -1;
  int colder = -1;
};
std::vector<lru_links> lru;
int hottest = -1;
int coldest = -1;
std::unordered_map<std::uint64_t, int> by_node;
// In front of by_node: the buffer last found for each slot of a node's
// number, believed only while that buffer still holds the node, so the
// nodes every descent passes are found without a hash lookup.
constexpr int front_bits = 14;
constexpr std::size_t front_slots = std::size_t{1} << front_bits;
std::array<int, front_slots> front;

// The smallest entry on disk takes 5 bytes (see node.h), and an insert may
// overflow a full node by one entry before it is split.
constexpr int smallest_entry = 5;
constexpr int largest_entry = 4 + 1 + 1 + ISAM_MAX_KEY;

std::uint64_t node_id(std::int16_t file, POINTER position) {
  return (static_cast<std::uint64_t>(static_cast<std::uint16_t>(file)) << 32) | position;
}

node_buffer& buffer(int i) {
  return chunks[static_cast<std::size_t>(i / chunk_buffers)][static_cast<std::size_t>(i % chunk_buffers)];
}

int index_of(const node_buffer& nb) { return nb.slot; }

int& front_of(std::uint64_t id) { return front[(id * 0x9E3779B97F4A7C15ull) >> (64 - front_bits)]; }

void lru_unlink(int i) {
  lru_links& l = lru[static_cast<std::size_t>(i)];
  if (l.hotter >= 0) lru[static_cast<std::size_t>(l.hotter)].colder = l.colder; else hottest = l.colder;
  if (l.colder >= 0) lru[static_cast<std::size_t>(l.colder)].hotter = l.hotter; else coldest = l.hotter;
  l = lru_links{};
}

void lru_make_hottest(int i) {
  if (hottest == i) return;
  lru_unlink(i);
  lru[static_cast<std::size_t>(i)].colder = hottest;
  if (hottest >= 0) lru[static_cast<std::size_t>(hottest)].hotter = i;
  hottest = i;
  if (coldest < 0) coldest = i;
}

void lru_make_coldest(int i) {
  if (coldest == i) return;
  lru_unlink(i);
  lru[static_cast<std::size_t>(i)].hotter = coldest;
  if (coldest >= 0) lru[static_cast<std::size_t>(coldest)].colder = i;
  coldest = i;
  if (hottest < 0) hottest = i;
}

// A use of the buffer: it becomes the last candidate for replacement.
void touch(node_buffer& nb) { lru_make_hottest(index_of(nb)); }

void bind(node_buffer& nb, POINTER position, std::int16_t file) {
  nb.position = position;
  nb.file = file;
  by_node[node_id(file, position)] = index_of(nb);
  front_of(node_id(file, position)) = index_of(nb);
}

// The buffer holds nothing afterwards and is the first to be taken again.
void unbind(node_buffer& nb) {
  if (nb.position != 0 && nb.file >= 0) by_node.erase(node_id(nb.file, nb.position));
  nb.position = 0;
  nb.file = -1;
  nb.modified = false;
  nb.image_current = false;
  lru_make_coldest(index_of(nb));
}

node_buffer* fetch_for_reading(POINTER position, file_control_block& index);

node_buffer* cached(std::int16_t file, POINTER position) {
  const std::uint64_t id = node_id(file, position);
  int& seen = front_of(id);
  if (seen >= 0) {
    node_buffer& nb = buffer(seen);
    if (nb.position == position && nb.file == file) return &nb;
  }
  auto it = by_node.find(id);
  if (it == by_node.end()) return nullptr;
  seen = it->second;
  return &buffer(seen);
}

int trailing_nuls(const std::uint8_t* key, int length) {
  int n = 0;
  while (n < length && key[length - 1 - n] == 0) ++n;
  return n;
}

int common_prefix(const std::uint8_t* a, const std::uint8_t* b, int length) {
  int n = 0;
  while (n < length && a[n] == b[n]) ++n;
  return n;
}

[[noreturn]] void damaged() { fatal_stop(FATAL_DAMAGED_NODE); }

bool all_high(const std::uint8_t* key, int length) {
  return std::all_of(key, key + length, [](std::uint8_t b) { return b == 0xFF; });
}

// Where the nodes of an index whose host is given can lie: past the header
// area, at a node's place in an index file (nodes follow the header area,
// node size by node size), and inside the file. A shared file may have
// grown since its header was read: there only the fetch, which reads the
// header again, can tell.
struct node_places {
  explicit node_places(const file_control_block& host)
      : size(host.header.node_size),
        aligned(host.header.file_type == type_index),
        end(is_shared(host) ? 0xFFFFFFFFull : host.header.logical_end) {}
  bool hold(POINTER position) const {
    if (position < size || (aligned && position % size != 0)) return false;
    return static_cast<std::uint64_t>(position) + size - 1 <= end;
  }
  std::uint32_t size;
  bool aligned;
  std::uint64_t end;
};

// The file whose records the leaves of an index name: the file itself for
// the free-space index of a variable-length file, the data file of a key
// number opened through the ISAM calls; nullptr when not known.
const file_control_block* records_of(const file_control_block& index) {
  if (index.header.file_type == type_variable) return &index;
  const std::int16_t data = number_state(number_of(index)).data_file;
  if (data < 0) return nullptr;
  const file_control_block& b = block(data);
  return b.status == 'y' || b.status == 'v' ? &b : nullptr;
}

// Where the records of a data file can lie: a fixed-length record's place,
// or past a variable-length file's header area, and inside the file (past
// the end of a shared file, which may have grown, the record read tells).
struct record_places {
  explicit record_places(const file_control_block& data)
      : fixed(data.header.file_type == type_fixed),
        length(data.header.record_length),
        first(fixed ? first_fixed_record(length)
                    : static_cast<std::uint32_t>(data.header.node_size) + block_header_size),
        end(is_shared(data) ? 0xFFFFFFFFu : data.header.logical_end) {}
  bool hold(POINTER position) const {
    if (position < first || position > end) return false;
    return !fixed || (length != 0 && (position - first) % length == 0);
  }
  bool fixed;
  std::uint32_t length;
  std::uint32_t first;
  std::uint32_t end;
};

// Whether key b comes after key a in the forward order, both of length L
// and equal in their first `from` bytes (a leading count): the check of
// every entry of every node read, kept to the bytes a leading count leaves.
bool follows(const std::uint8_t* a, const std::uint8_t* b, int from, int L) {
  for (int j = from; j < L; ++j) {
    if (a[j] != b[j]) return a[j] < b[j];
  }
  return false;
}

// A bound of a key_range: the key, copied (the node it comes from may leave
// its buffer before the bound is used).
void set_bound(std::uint8_t* bound, bool& has, const std::uint8_t* key, const file_control_block& index) {
  std::memcpy(bound, key, static_cast<std::size_t>(index.header.key_length));
  has = true;
}

// Whether a node reached on a descent holds what its range allows: keys
// above the low bound, and its top (a leaf's high key, a non-leaf's last
// key) at the high bound. Only a split that another process has not yet
// told the parent leaves the top below it, with a right link to the rest;
// in a file no other process changes, a split is told before the tree is
// read again.
bool in_range(const node_buffer& nb, const key_range& range, const file_control_block& index) {
  if (!nb.leaf() && nb.count() == 0) return false;
  if (range.has_high) {
    const int c = key_order(nb.leaf() ? nb.high_key : nb.key(nb.count()), range.high, index);
    if (c > 0 || (c < 0 && (nb.header.right == 0 || !is_shared(index)))) return false;
  }
  if (range.has_low) {
    const std::uint8_t* lowest = nb.count() > 0 ? nb.key(1) : nb.high_key;
    if (key_order(lowest, range.low, index) <= 0) return false;
  }
  return true;
}

// What a decoded node must be besides well formed: keys in ascending order;
// a leaf's keys up to its high key, a non-leaf with entries and no left
// link; the last node of a level ending at the top key (all 0xFF: a leaf's
// high key, a non-leaf's last key); children and records where nodes and
// records can lie.
bool node_sound(const node_buffer& nb, file_control_block& index) {
  const int n = nb.count();
  const int L = nb.key_length;
  // Keys in the forward order are checked as they are decoded (follows).
  if ((index.header.key_type & ~16) == 1) {
    for (int i = 2; i <= n; ++i) {
      if (key_order(nb.key(i - 1), nb.key(i), index) >= 0) return false;
    }
  }
  if (nb.leaf()) {
    if (n > 0 && key_order(nb.key(n), nb.high_key, index) > 0) return false;
    if (nb.header.right == 0 && !all_high(nb.high_key, L)) return false;
    if (const file_control_block* data = records_of(index)) {
      const record_places places(*data);
      for (int i = 0; i < n; ++i) {
        if (!places.hold(nb.pointers[i])) return false;
      }
    }
    return true;
  }
  if (n == 0 || nb.header.left != 0) return false;
  if (nb.header.right == 0 && !all_high(nb.key(n), L)) return false;
  const node_places places(host_of(index));
  for (int i = 0; i < n; ++i) {
    if (!places.hold(nb.pointers[i])) return false;
  }
  return true;
}

// Decodes the node image in scratch into nb; 0, or the fatal error number
// of what does not parse or is not sound (231 member, 233 compression
// counts, 250 others).
int decode_node(node_buffer& nb, file_control_block& index) {
  const std::uint8_t* img = scratch.data();
  nb.header = decode_node_header(img);
  const node_header& h = nb.header;
  if (h.member != index.header.member_number) return 231;
  if (h.left == free_node_link || h.leaf > 1 || h.key_count < 0) return FATAL_DAMAGED_NODE;
  set_geometry(nb, index, h.leaf != 0);
  if (h.bytes_used > nb.limit || h.key_count > max_entries - 2) return FATAL_DAMAGED_NODE;
  make_room(nb, h.key_count);
  const int L = nb.key_length;
  const int K = nb.compressible;
  const bool with_pointer = nb.has_pointer();
  const bool forward = (index.header.key_type & ~16) != 1;
  const std::uint8_t* p = img + node_header_size;
  const std::uint8_t* end = p + h.bytes_used;
  for (int i = 1; i <= h.key_count; ++i) {
    std::uint8_t* key = nb.key(i);
    if (with_pointer) {
      if (end - p < 4) return FATAL_DAMAGED_NODE;
      nb.pointers[i - 1] = get_u32(p);
      p += 4;
    }
    int lead = 0;
    int pad = 0;
    if (nb.leading) {
      if (end - p < 1) return FATAL_DAMAGED_NODE;
      lead = *p++;
    }
    if (nb.padding) {
      if (end - p < 1) return FATAL_DAMAGED_NODE;
      pad = *p++;
    }
    if (lead > K || pad > K || lead + pad > K) return 233;
    if (i == 1 && lead != 0) return FATAL_DAMAGED_NODE;
    const int stored = K - pad - lead;
    if (end - p < stored + (L - K)) return FATAL_DAMAGED_NODE;
    if (lead > 0) std::memcpy(key, key - L, static_cast<std::size_t>(lead));
    std::memcpy(key + lead, p, static_cast<std::size_t>(stored));
    p += stored;
    std::memset(key + K - pad, 0, static_cast<std::size_t>(pad));
    std::memcpy(key + K, p, static_cast<std::size_t>(L - K));
    p += L - K;
    if (!with_pointer) nb.pointers[i - 1] = get_key_position(key + L - 4);
    if (i > 1 && forward && !follows(key - L, key, lead, L)) return FATAL_DAMAGED_NODE;
  }
  if (p != end) return FATAL_DAMAGED_NODE;
  if (nb.leaf()) {
    std::memcpy(nb.high_key, img + node_header_size + index.header.leaf_limit,
                static_cast<std::size_t>(L));
  }
  return node_sound(nb, index) ? 0 : FATAL_DAMAGED_NODE;
}

// The node's disk image, into scratch.
void encode_node(node_buffer& nb) {
  std::uint8_t* img = scratch.data();
  const int size = static_cast<int>(scratch.size());
  std::memset(img, 0, scratch.size());
  TNZ_ASSERT_MSG(nb.header.bytes_used <= nb.limit, "node written over its byte limit");
  encode_node_header(nb.header, img);
  const int L = nb.key_length;
  const int K = nb.compressible;
  std::uint8_t* p = img + node_header_size;
  int prev_pad = 0;
  for (int i = 1; i <= nb.count(); ++i) {
    const std::uint8_t* key = nb.key(i);
    if (nb.has_pointer()) {
      put_u32(p, nb.pointers[i - 1]);
      p += 4;
    }
    const int pad = nb.padding ? trailing_nuls(key, K) : 0;
    int lead = 0;
    if (nb.leading && i > 1) {
      lead = std::min(common_prefix(key - L, key, K), K - pad);
      if (nb.padding) lead = std::min(lead, K - prev_pad);
    }
    if (nb.leading) *p++ = static_cast<std::uint8_t>(lead);
    if (nb.padding) *p++ = static_cast<std::uint8_t>(pad);
    std::memcpy(p, key + lead, static_cast<std::size_t>(K - pad - lead));
    p += K - pad - lead;
    std::memcpy(p, key + K, static_cast<std::size_t>(L - K));
    p += L - K;
    prev_pad = pad;
  }
  TNZ_ASSERT_MSG(p - img - node_header_size == nb.header.bytes_used,
                 "node bytes used out of step with its entries");
  if (nb.leaf()) {
    const int at = node_header_size + nb.limit;
    TNZ_ASSERT(at + L <= size);
    std::memcpy(img + at, nb.high_key, static_cast<std::size_t>(L));
  }
}

std::int16_t write_image(node_buffer& nb) {
  file_control_block& index = block(nb.file);
  encode_node(nb);
  if (file_io(true, index, nb.position, scratch.data(), host_of(index).header.node_size) != 0) {
    return lowlevel_error;
  }
  nb.modified = false;
  return 0;
}

std::uint32_t index_node_size(file_control_block& index) { return host_of(index).header.node_size; }

// The operator new of a program may end it when memory runs out (its new
// handler); while one of these lives, an allocation that fails throws
// instead, so that the pool can do without what it asked for.
class failing_allocation_throws {
 public:
  failing_allocation_throws() : previous_(std::set_new_handler(nullptr)) {}
  ~failing_allocation_throws() { std::set_new_handler(previous_); }
  failing_allocation_throws(const failing_allocation_throws&) = delete;
  failing_allocation_throws& operator=(const failing_allocation_throws&) = delete;

 private:
  std::new_handler previous_;
};

// Adds a chunk of free buffers at the cold end of the list, up to the
// pool's limit; false, and the pool as it was, when there is no memory.
bool grow_pool() {
  const int count = std::min(chunk_buffers, pool_limit - pool_size);
  if (count <= 0) return false;
  failing_allocation_throws throwing;
  try {
    auto chunk = std::make_unique<node_buffer[]>(static_cast<std::size_t>(count));
    chunks.reserve(chunks.size() + 1);
    lru.reserve(static_cast<std::size_t>(pool_size + count));
    by_node.reserve(static_cast<std::size_t>(pool_size + count));
    chunks.push_back(std::move(chunk));
  } catch (const std::bad_alloc&) {
    // Not asked again at every fetch: the pool keeps the buffers it has.
    pool_limit = pool_size;
    return false;
  }
  for (int i = pool_size; i < pool_size + count; ++i) {
    buffer(i).slot = i;
    lru.push_back(lru_links{coldest, -1});
    if (coldest >= 0) lru[static_cast<std::size_t>(coldest)].colder = i; else hottest = i;
    coldest = i;
  }
  pool_size += count;
  return true;
}

// A free (or least recently used) buffer, written first when modified.
node_buffer* take_buffer() {
  if (coldest < 0 || buffer(coldest).position != 0 || buffer(coldest).pins > 0) grow_pool();
  int i = coldest;
  while (i >= 0 && buffer(i).pins > 0) i = lru[static_cast<std::size_t>(i)].hotter;
  TNZ_ASSERT_MSG(i >= 0, "every node buffer is in use");
  node_buffer* victim = &buffer(i);
  if (victim->modified && write_image(*victim) != 0) return nullptr;
  unbind(*victim);
  return victim;
}

void check_node_position(POINTER position, file_control_block& index) {
  if (position == 0) fatal_stop(237);
  file_control_block& host = host_of(index);
  const std::uint32_t ns = host.header.node_size;
  if (!node_places(host).hold(position)) damaged();
  auto inside = [&] { return static_cast<std::uint64_t>(position) + ns - 1 <= host.header.logical_end; };
  if (!inside()) {
    if (!is_shared(host) || read_headers(host) != 0 || !inside()) damaged();
  }
}

// A read that overlaps another process's write of the same node can see
// part of each. Such an image is read again at once a few times (a node is
// written in one system call), then under the node's lock, which a writer
// holds while it changes the node (isam_read_whole); only an image that does
// not decode under the lock is damaged. Only a process that holds no lock
// waits for it: a writer holding the node may be waiting for one of ours.
std::int16_t read_node_into(node_buffer& nb, POINTER position, file_control_block& index) {
  const std::uint32_t ns = index_node_size(index);
  // Into scratch; on failure the buffer is unbound.
  auto read_image = [&] {
    ++nodes_read;
    if (file_io(false, index, position, scratch.data(), ns) == 0) return true;
    unbind(nb);
    return false;
  };
  if (!read_image()) return lowlevel_error;
  if (nb.position == position && nb.file == number_of(index) && nb.image_current &&
      std::memcmp(nb.image.data(), scratch.data(), ns) == 0) {
    return 0;
  }
  if (nb.position != position || nb.file != number_of(index)) bind(nb, position, number_of(index));
  nb.modified = false;
  nb.image_current = false;
  int fault = 0;
  // Decodes the image read, read again up to tries - 1 times while it does
  // not decode; false when a read failed.
  auto decode_image = [&](int tries) {
    while ((fault = decode_node(nb, index)) != 0 && --tries > 0) {
      sched_yield();
      if (!read_image()) return false;
    }
    return true;
  };
  const bool shared = is_shared(host_of(index));
  bool read_failed = false;
  const bool whole = isam_read_whole(!shared || holds_any_lock(), [&](bool again) {
    if (!again) {
      read_failed = !decode_image(shared ? 50 : 1);
    } else if (lock_header_node(position, index) != 0) {
      unbind(nb);
      read_failed = true;
    } else {
      read_failed = !read_image() || !decode_image(1);
      unlock_header_node(position, index);
    }
    return read_failed || fault == 0;
  });
  if (read_failed) return lowlevel_error;
  if (!whole) {
    // No buffer holds a node that failed its checks.
    unbind(nb);
    fatal_stop(fault);
  }
  if (is_shared(index)) {
    nb.image.assign(scratch.begin(), scratch.begin() + ns);
    nb.image_current = true;
  }
  return 0;
}

void copy_out(void* out, const std::uint8_t* key, int length) {
  std::memcpy(found_key, key, static_cast<std::size_t>(length));
  if (out) std::memcpy(out, key, static_cast<std::size_t>(length));
}

void clear_out(void* out) {
  if (out) static_cast<std::uint8_t*>(out)[0] = 0;
}


// A target below every key of a leaf that a descent reached from its
// parent lies above the high key of the leaf left of it: a separator above
// that sent it past the leaf that holds it is damaged. A left leaf of a
// shared file that no longer links back has split meanwhile, and its right
// half, which does, holds that high key. false on failure (lowlevel_error
// set).
bool above_left_leaf(node_walk& walk, POINTER node, node_buffer& nb, const std::uint8_t* target) {
  file_control_block& idx = walk.index();
  pinned_node pin(&nb);
  node_buffer* lb = walk.try_visit(nb.header.left);
  if (lb == nullptr) {
    if (lowlevel_error == 0) damaged();
    return false;
  }
  if (!lb->leaf() || (lb->header.right != node && !is_shared(idx))) damaged();
  if (lb->header.right == node && key_order(lb->high_key, target, idx) >= 0) damaged();
  return true;
}

// Searches the leaf nb (at node), whose keys lie in range, for target in
// mode 'E' or 'S', following right links, each a step of walk, while target
// lies beyond a leaf. A right link must lead to a leaf above the high key
// of the one before it (that links back to it, in a file no other process
// changes); while the target lies beyond the high keys, inside range's high
// bound too. from_parent: nb was reached from its parent, and a target
// below its keys is checked against its left neighbour. false on failure
// (lowlevel_error set) or when the walk has no step left.
bool search_leaves(node_walk& walk, const std::uint8_t* target, char mode, POINTER node,
                   key_range& range, bool from_parent, POINTER& leaf, node_search& found,
                   node_buffer*& nb) {
  file_control_block& idx = walk.index();
  for (;;) {
    found = search_node(*nb, target, mode, idx);
    if (from_parent && found.position == 1 && !found.equal && nb->header.left != 0 &&
        key_order(target, nb->high_key, idx) <= 0 && !above_left_leaf(walk, node, *nb, target)) {
      return false;
    }
    from_parent = false;
    if (found.result != -1) break;
    if (nb->header.right == 0) {
      found = node_search{-2, nb->count() + 1, false};
      break;
    }
    // Mode 'S' past the last key of the leaf: the key sought lies beyond
    // the range the descent gave.
    if (key_order(target, nb->high_key, idx) <= 0) range.has_high = false;
    set_bound(range.low, range.has_low, nb->high_key, idx);
    const POINTER from = node;
    node = nb->header.right;
    nb = walk.try_visit(node);
    if (nb == nullptr) return false;
    if (!nb->leaf() || !in_range(*nb, range, idx) || (nb->header.left != from && !is_shared(idx))) {
      damaged();
    }
  }
  leaf = node;
  return true;
}

// Descends to the leaf for target and searches it in mode 'E' or 'S'.
// false when the index is empty or on failure (lowlevel_error set).
bool locate(file_control_block& idx, const std::uint8_t* target, char mode, POINTER& leaf,
            node_search& found, node_buffer*& nb) {
  const POINTER root = index_root(idx);
  if (root == 0) return false;
  node_walk walk(idx, false);
  descent how{descent_way::by_key, target, 214, 215};
  POINTER node = 0;
  nb = descend_to_leaf(walk, root, how, node);
  if (nb == nullptr) return false;
  if (search_leaves(walk, target, mode, node, how.range, true, leaf, found, nb)) return true;
  if (lowlevel_error == 0) damaged();
  return false;
}

// The leaf at the index's current position, when it still is a leaf of this
// index whose first key is not above target: then target lies in its range
// or in that of a leaf to its right, as every leaf holds the keys above its
// left neighbour's high key. Read again for a shared file; another process
// may have split, emptied or freed and reused the node meanwhile, and each
// of those shows in the checks, which send the caller to the root instead.
node_buffer* current_leaf_below(file_control_block& idx, const std::uint8_t* target) {
  const POINTER node = idx.current_node;
  if (node == 0) return nullptr;
  file_control_block& host = host_of(idx);
  const std::uint32_t ns = host.header.node_size;
  if (node < ns || static_cast<std::uint64_t>(node) + ns - 1 > host.header.logical_end) return nullptr;
  node_buffer* nb = cached(number_of(idx), node);
  if (nb != nullptr && nb->modified && is_shared(idx)) fatal_stop(208);
  if (nb == nullptr || is_shared(idx)) {
    if (nb == nullptr && (nb = take_buffer()) == nullptr) return nullptr;
    pinned_node pin(nb);
    ++nodes_read;
    if (file_io(false, idx, node, scratch.data(), ns) != 0) {
      unbind(*nb);
      return nullptr;
    }
    const node_header h = decode_node_header(scratch.data());
    const bool unchanged = nb->position == node && nb->file == number_of(idx) &&
                           nb->image_current && std::memcmp(nb->image.data(), scratch.data(), ns) == 0;
    if (!unchanged) {
      nb->image_current = false;
      if (h.member != idx.header.member_number || h.leaf != 1 || h.left == free_node_link ||
          h.key_count <= 0 || decode_node(*nb, idx) != 0) {
        unbind(*nb);
        return nullptr;
      }
      if (nb->position != node || nb->file != number_of(idx)) bind(*nb, node, number_of(idx));
      nb->modified = false;
      if (is_shared(idx)) {
        nb->image.assign(scratch.begin(), scratch.begin() + ns);
        nb->image_current = true;
      }
    }
  }
  if (!nb->leaf() || nb->count() <= 0 || nb->header.left == free_node_link ||
      key_order(nb->key(1), target, idx) > 0) {
    return nullptr;
  }
  touch(*nb);
  return nb;
}

POINTER entry_result(file_control_block& idx, node_buffer& nb, POINTER node, int slot, void* out) {
  idx.current_node = node;
  idx.current_slot = static_cast<std::int16_t>(slot);
  copy_out(out, nb.key(slot), nb.key_length);
  return nb.pointers[slot - 1];
}

// key_file for a call that returns a key, whose out is cleared when there
// is no index to search.
file_control_block* key_file_for(std::int16_t keyno, void* out) {
  file_control_block* idx = key_file(keyno);
  if (idx == nullptr) clear_out(out);
  return idx;
}

POINTER nothing(file_control_block& idx, void* out) {
  idx.current_node = 0;
  idx.current_slot = 0;
  clear_out(out);
  return 0;
}

// The last key of the nearest leaf with keys to the left of `node`, whose
// image is nb. A left neighbour split since nb was read no longer links
// back; its right halves are walked to the one that does.
POINTER last_key_left_of(file_control_block& idx, POINTER node, node_buffer* nb, void* out) {
  node_walk walk(idx, false);
  int retries = 0;
  for (;;) {
    const POINTER left = nb->header.left;
    if (left == 0) return nothing(idx, out);
    node_buffer* lb = walk.visit(left);
    if (lb == nullptr) return nothing(idx, out);
    if (lb->count() < 0) fatal_stop(211);
    POINTER at = left;
    if (lb->header.right != node) {
      if (!multi_user || ++retries > 10) {
        set_error(ERR_LEFT_LINK);
        return nothing(idx, out);
      }
      while (lb->header.right != node && lb->header.right != 0) {
        at = lb->header.right;
        lb = walk.visit(at);
        if (lb == nullptr) return nothing(idx, out);
      }
      if (lb->header.right != node) {
        set_error(ERR_LEFT_LINK);
        return nothing(idx, out);
      }
    }
    if (lb->count() > 0) return entry_result(idx, *lb, at, lb->count(), out);
    node = at;
    nb = lb;
  }
}

// The last key below target (or equal to it), taken from one reading of
// the leaf that covers target, or else from the leaves to its left. A
// search for target followed by a step back would read that leaf twice,
// and another process may move its entries in between.
POINTER key_before(file_control_block& idx, const std::uint8_t* target, bool or_equal, void* out) {
  POINTER leaf = 0;
  node_search r{};
  node_buffer* nb = nullptr;
  if (!locate(idx, target, 'E', leaf, r, nb)) return nothing(idx, out);
  if (or_equal && r.result > 0) return entry_result(idx, *nb, leaf, r.result, out);
  if (r.position > 1) return entry_result(idx, *nb, leaf, r.position - 1, out);
  return last_key_left_of(idx, leaf, nb, out);
}

// The first key of the index (way first) or its last (way last): the leaf at
// that end, then past empty leaves toward the other end. no_way: the fatal
// number of a non-leaf node without entries on the way down.
POINTER end_key(file_control_block& idx, descent_way way, int no_way, void* out) {
  const POINTER root = index_root(idx);
  if (root == 0) return nothing(idx, out);
  node_walk walk(idx, false);
  // A child of 0 stops as a fetch of node 0 would (237).
  descent how{way, nullptr, no_way, 237};
  POINTER node = 0;
  node_buffer* nb = descend_to_leaf(walk, root, how, node);
  const bool first = way == descent_way::first;
  // The last key's leaf is the last of its level: leaves split since the
  // parent was read lie to the right.
  while (nb != nullptr && !first && nb->header.right != 0) {
    node = nb->header.right;
    nb = walk.visit(node);
  }
  while (nb != nullptr && nb->count() == 0) {
    node = first ? nb->header.right : nb->header.left;
    if (node == 0) return nothing(idx, out);
    nb = walk.visit(node);
  }
  if (nb == nullptr) return nothing(idx, out);
  return entry_result(idx, *nb, node, first ? 1 : nb->count(), out);
}

}  // namespace

// The index block of a key call: open, and holding a B-tree.
file_control_block* key_file(std::int16_t keyno) {
  lowlevel_error = 0;
  file_control_block* idx = get_file(keyno);
  if (idx == nullptr) return nullptr;
  if (!has_btree(*idx)) {
    set_error(ERR_FILE_KIND);
    return nullptr;
  }
  return idx;
}

bool has_btree(const file_control_block& b) {
  return b.header.file_type == type_index || b.header.file_type == type_variable;
}

void set_geometry(node_buffer& nb, const file_control_block& index, bool leaf) {
  const file_header& h = index.header;
  nb.key_length = h.key_length;
  nb.duplicates = h.duplicates != 0;
  nb.compressible = nb.duplicates ? h.key_length - 4 : h.key_length;
  nb.leading = (h.key_type & key_type_leading) != 0;
  nb.padding = (h.key_type & key_type_padding) != 0;
  nb.limit = leaf ? h.leaf_limit : h.nonleaf_limit;
  nb.header.leaf = leaf ? 1 : 0;
}

int entry_size(const node_buffer& nb, int i) {
  const int L = nb.key_length;
  const int K = nb.compressible;
  const int ptr = nb.has_pointer() ? 4 : 0;
  if (!nb.leading && !nb.padding) return ptr + L;
  const std::uint8_t* key = nb.key(i);
  const int pad = nb.padding ? trailing_nuls(key, K) : 0;
  int lead = 0;
  if (nb.leading && i > 1) {
    lead = std::min(common_prefix(key - L, key, K), K - pad);
    if (nb.padding) lead = std::min(lead, K - trailing_nuls(key - L, K));
  }
  return ptr + (nb.leading ? 1 : 0) + (nb.padding ? 1 : 0) + (K - pad - lead) + (L - K);
}

int node_bytes(const node_buffer& nb) {
  if (!nb.leading && !nb.padding) return nb.count() * ((nb.has_pointer() ? 4 : 0) + nb.key_length);
  int total = 0;
  for (int i = 1; i <= nb.count(); ++i) total += entry_size(nb, i);
  return total;
}

int key_order(const std::uint8_t* a, const std::uint8_t* b, const file_control_block& index) {
  const int L = index.header.key_length;
  switch (index.header.key_type & ~16) {
    case 0:
    case 4:
    case 8:
    case 12:
      return std::memcmp(a, b, static_cast<std::size_t>(L));
    case 1:
      for (int j = L - 1; j >= 0; --j) {
        if (a[j] != b[j]) return a[j] < b[j] ? -1 : 1;
      }
      return 0;
    default:
      fatal_stop(210);
  }
}

int compare_keys(const std::uint8_t* a, const std::uint8_t* b, const file_control_block& index) {
  const int L = index.header.key_length;
  switch (index.header.key_type & ~16) {
    case 0:
    case 4:
    case 8:
    case 12:
      for (int j = 0; j < L; ++j) {
        if (a[j] != b[j]) return a[j] > b[j] ? j + 1 : -(j + 1);
      }
      return 0;
    case 1:
      for (int j = L - 1; j >= 0; --j) {
        if (a[j] != b[j]) return a[j] - b[j];
      }
      return 0;
    default:
      fatal_stop(210);
  }
}

node_search search_node(const node_buffer& nb, const std::uint8_t* target, char mode,
                        const file_control_block& index) {
  const int n = nb.count();
  if (nb.leaf()) {
    if (key_order(target, nb.high_key, index) > 0) return {-1, n + 1, false};
    if (n == 0) return {(mode == 'S' && nb.header.right != 0) ? -1 : -2, 1, false};
  } else {
    if (n == 0) return {-2, 1, false};
    if (key_order(target, nb.key(n), index) > 0) return {-1, n + 1, false};
  }
  int lo = 1;
  int hi = n + 1;  // first entry >= target lies in [lo, hi]
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    const int c = key_order(nb.key(mid), target, index);
    if (c < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  if (lo > n) {
    if (mode == 'S' && nb.header.right != 0) return {-1, lo, false};
    return {-2, lo, false};
  }
  const bool equal = key_order(nb.key(lo), target, index) == 0;
  if (mode == 'E' && !equal) return {-2, lo, false};
  return {lo, lo, equal};
}

std::int16_t allocate_node_buffers(std::int16_t count, int node_bytes_size) {
  free_node_buffers();
  max_entries = (node_bytes_size - node_header_size + largest_entry) / smallest_entry + 2;
  pool_limit = count;
  nodes_read = 0;
  front.fill(-1);
  bool ready = grow_pool();
  if (ready) {
    failing_allocation_throws throwing;
    try {
      scratch.assign(static_cast<std::size_t>(node_bytes_size), 0);
    } catch (const std::bad_alloc&) {
      ready = false;
    }
  }
  if (!ready) {
    free_node_buffers();
    return ERR_NO_MEMORY;
  }
  return 0;
}

void free_node_buffers() {
  std::vector<std::unique_ptr<node_buffer[]>>().swap(chunks);
  pool_size = pool_limit = 0;
  std::vector<lru_links>().swap(lru);
  std::unordered_map<std::uint64_t, int>().swap(by_node);
  front.fill(-1);
  hottest = coldest = -1;
  std::vector<std::uint8_t>().swap(scratch);
  max_entries = 0;
}

int node_buffers_in_pool() { return pool_size; }
std::uint64_t node_reads() { return nodes_read; }

void make_room(node_buffer& nb, int entries) {
  TNZ_ASSERT_MSG(entries <= max_entries, "node entries past what any node of the pool's size holds");
  const std::size_t L = static_cast<std::size_t>(nb.key_length);
  const std::size_t n = static_cast<std::size_t>(entries);
  // Half as much again as asked: a node filled by a load grows an entry at
  // a time, and would otherwise be copied at every insert.
  const std::size_t most = static_cast<std::size_t>(max_entries);
  if (nb.key_room.size() < n * L) nb.key_room.resize(std::min(n + n / 2, most) * L);
  if (nb.pointer_room.size() < n) nb.pointer_room.resize(std::min(n + n / 2, most));
  nb.keys = nb.key_room.data();
  nb.pointers = nb.pointer_room.data();
}

namespace {
bool belongs_to(const node_buffer& nb, const file_control_block& host) {
  if (nb.file < 0) return false;
  const std::int16_t first = number_of(host);
  const int members = host.header.file_type == type_index ? host.header.member_count : 0;
  return nb.file >= first && nb.file <= first + members;
}
}  // namespace

std::int16_t write_node_buffers(file_control_block& host) {
  // In the order of their positions: the nodes a load added at the end of
  // the file then continue one another, and a file held alone writes them
  // together.
  std::vector<node_buffer*> modified;
  for (int i = 0; i < pool_size; ++i) {
    if (buffer(i).modified && belongs_to(buffer(i), host)) modified.push_back(&buffer(i));
  }
  std::sort(modified.begin(), modified.end(),
            [](const node_buffer* a, const node_buffer* b) { return a->position < b->position; });
  std::int16_t rc = 0;
  for (node_buffer* b : modified) {
    if (write_image(*b) != 0 && rc == 0) rc = lowlevel_error;
  }
  return rc ? set_error(rc) : 0;
}

std::int16_t release_node_buffers(file_control_block& host) {
  const std::int16_t rc = write_node_buffers(host);
  for (int i = 0; i < pool_size; ++i) {
    if (belongs_to(buffer(i), host)) unbind(buffer(i));
  }
  return rc ? set_error(rc) : 0;
}

void drop_node_buffers(file_control_block& host) {
  for (int i = 0; i < pool_size; ++i) {
    if (belongs_to(buffer(i), host)) unbind(buffer(i));
  }
}

bool has_modified_nodes(const file_control_block& host) {
  for (int i = 0; i < pool_size; ++i) {
    if (buffer(i).modified && belongs_to(buffer(i), host)) return true;
  }
  return false;
}

void forget_node(POINTER position, file_control_block& host) {
  const std::int16_t first = number_of(host);
  const int members = host.header.file_type == type_index ? host.header.member_count : 0;
  for (int f = first; f <= first + members; ++f) {
    if (node_buffer* b = cached(static_cast<std::int16_t>(f), position)) unbind(*b);
  }
}

namespace {
// fetch_node for the key calls, which only read the entries.
node_buffer* fetch_for_reading(POINTER position, file_control_block& index) {
  check_node_position(position, index);
  if (node_buffer* b = cached(number_of(index), position)) {
    if (is_shared(index)) {
      if (b->modified) fatal_stop(208);
      if (read_node_into(*b, position, index) != 0) return nullptr;
    }
    touch(*b);
    return b;
  }
  node_buffer* nb = take_buffer();
  if (nb == nullptr) return nullptr;
  if (read_node_into(*nb, position, index) != 0) return nullptr;
  touch(*nb);
  return nb;
}
}  // namespace

node_buffer* fetch_node(POINTER position, file_control_block& index) {
  node_buffer* nb = fetch_for_reading(position, index);
  if (nb != nullptr) nb->image_current = false;
  return nb;
}

node_buffer* new_node_buffer(POINTER position, file_control_block& index, bool leaf) {
  forget_node(position, host_of(index));
  node_buffer* nb = take_buffer();
  if (nb == nullptr) return nullptr;
  bind(*nb, position, number_of(index));
  nb->image_current = false;
  nb->header = node_header{};
  nb->header.member = static_cast<std::uint8_t>(index.header.member_number);
  set_geometry(*nb, index, leaf);
  std::memset(nb->high_key, 0xFF, sizeof nb->high_key);
  nb->modified = true;
  touch(*nb);
  return nb;
}

std::int16_t write_node(node_buffer& nb, file_control_block& index) {
  if (nb.header.key_count < 0) fatal_stop(216);
  if (nb.header.member != index.header.member_number) fatal_stop(230);
  if (is_shared(index)) return write_image(nb);
  nb.modified = true;
  file_control_block& host = host_of(index);
  if (host.header.update_flag == 0) return headers_changed(host);
  return 0;
}

POINTER index_root(file_control_block& index) {
  if (refresh_headers(index) != 0) return 0;
  return index.header.root;
}

namespace {
// No walk of a sound tree visits a node twice, so it takes fewer steps than
// the file has room for nodes.
std::uint32_t node_walk_limit(file_control_block& index) {
  const file_control_block& host = host_of(index);
  const std::uint32_t ns = host.header.node_size ? host.header.node_size : 128;
  return host.header.logical_end / ns + 16;
}
}  // namespace

node_walk::node_walk(file_control_block& index, bool for_update)
    : node_walk(index, for_update, node_walk_limit(index)) {}

node_walk::node_walk(file_control_block& index, bool for_update, std::uint32_t limit)
    : index_(index), for_update_(for_update), limit_(limit) {}

node_buffer* node_walk::fetch(POINTER position) {
  return for_update_ ? fetch_node(position, index_) : fetch_for_reading(position, index_);
}

node_buffer* node_walk::visit(POINTER position, int past_limit) {
  if (steps_ >= limit_) fatal_stop(past_limit);
  ++steps_;
  return fetch(position);
}

node_buffer* node_walk::try_visit(POINTER position) {
  if (steps_ >= limit_) return nullptr;
  ++steps_;
  return fetch(position);
}

node_buffer* node_walk::revisit(POINTER position) { return fetch(position); }

node_buffer* descend_to_leaf(node_walk& walk, POINTER root, descent& how, POINTER& leaf) {
  file_control_block& idx = walk.index();
  how.depth = 0;
  key_range& range = how.range;
  range.has_low = false;
  range.has_high = false;
  bool beside = false;  // reached by a right link: on the level of the node left of it
  POINTER node = root;
  for (;;) {
    node_buffer* nb = walk.visit(node);
    if (nb == nullptr) return nullptr;
    if ((beside && nb->leaf()) || !in_range(*nb, range, idx)) damaged();
    if (nb->leaf()) {
      leaf = node;
      return nb;
    }
    // The entry to go down by; -1 for the right link, -2 for none.
    int entry = -2;
    switch (how.way) {
      case descent_way::by_key:
        entry = search_node(*nb, how.key, 'L', idx).result;
        break;
      case descent_way::first:
        if (nb->count() > 0) entry = 1;
        break;
      case descent_way::last:
        if (nb->header.right != 0) {
          entry = -1;
        } else if (nb->count() > 0) {
          entry = nb->count();
        }
        break;
    }
    if (entry == -1) {
      node = nb->header.right;
      if (node == 0) fatal_stop(how.no_way);
      set_bound(range.low, range.has_low, nb->key(nb->count()), idx);
      beside = true;
      continue;
    }
    if (entry < 0) fatal_stop(how.no_way);
    if (how.path != nullptr) {
      if (how.depth == max_depth) fatal_stop(240);
      how.path[how.depth++] = path_step{node, entry};
    }
    if (entry > 1) set_bound(range.low, range.has_low, nb->key(entry - 1), idx);
    set_bound(range.high, range.has_high, nb->key(entry), idx);
    beside = false;
    node = nb->pointers[entry - 1];
    if (node == 0) fatal_stop(how.no_child);
  }
}

}  // namespace isam

using namespace isam;

POINTER EQLKEY(std::int16_t keyno, const void* target) {
  file_control_block* idx = key_file(keyno);
  if (idx == nullptr) return 0;
  POINTER leaf = 0;
  node_search r{};
  node_buffer* nb = nullptr;
  if (!locate(*idx, static_cast<const std::uint8_t*>(target), 'E', leaf, r, nb)) {
    return nothing(*idx, nullptr);
  }
  if (r.result > 0) return entry_result(*idx, *nb, leaf, r.result, nullptr);
  idx->current_node = leaf;
  idx->current_slot = static_cast<std::int16_t>(r.position);
  return 0;
}

POINTER GTEKEY(std::int16_t keyno, const void* target, void* out) {
  file_control_block* idx = key_file_for(keyno, out);
  if (idx == nullptr) return 0;
  POINTER leaf = 0;
  node_search r{};
  node_buffer* nb = nullptr;
  if (!locate(*idx, static_cast<const std::uint8_t*>(target), 'S', leaf, r, nb) || r.result < 0) {
    return nothing(*idx, out);
  }
  return entry_result(*idx, *nb, leaf, r.result, out);
}

namespace isam {

POINTER gte_key_near_current(std::int16_t keyno, const void* target, void* out) {
  file_control_block* idx = key_file_for(keyno, out);
  if (idx == nullptr) return 0;
  const auto* t = static_cast<const std::uint8_t*>(target);
  // A step from the current position seldom leaves its leaf, so the walk
  // from there is kept short; a longer one is a search from the root.
  constexpr std::uint32_t right_steps = 2;
  node_walk walk(*idx, false, right_steps);
  POINTER leaf = 0;
  node_search r{};
  key_range range;
  node_buffer* nb = current_leaf_below(*idx, t);
  if (nb == nullptr || !search_leaves(walk, t, 'S', idx->current_node, range, false, leaf, r, nb)) {
    lowlevel_error = 0;
    return GTEKEY(keyno, target, out);
  }
  if (r.result < 0) return nothing(*idx, out);
  return entry_result(*idx, *nb, leaf, r.result, out);
}

}  // namespace isam

POINTER GTKEY(std::int16_t keyno, const void* target, void* out) {
  std::uint8_t key[ISAM_MAX_KEY];
  const POINTER p = GTEKEY(keyno, target, key);
  if (p == 0) {
    clear_out(out);
    return 0;
  }
  const file_control_block& idx = block(keyno);
  if (compare_keys(key, static_cast<const std::uint8_t*>(target), idx) == 0) {
    return NXTKEY(keyno, out);
  }
  if (out) std::memcpy(out, key, idx.header.key_length);
  return p;
}

POINTER LTEKEY(std::int16_t keyno, const void* target, void* out) {
  file_control_block* idx = key_file_for(keyno, out);
  if (idx == nullptr) return 0;
  return key_before(*idx, static_cast<const std::uint8_t*>(target), true, out);
}

POINTER LTKEY(std::int16_t keyno, const void* target, void* out) {
  file_control_block* idx = key_file_for(keyno, out);
  if (idx == nullptr) return 0;
  return key_before(*idx, static_cast<const std::uint8_t*>(target), false, out);
}

POINTER FRSKEY(std::int16_t keyno, void* out) {
  file_control_block* idx = key_file_for(keyno, out);
  if (idx == nullptr) return 0;
  return end_key(*idx, descent_way::first, 212, out);
}

POINTER LSTKEY(std::int16_t keyno, void* out) {
  file_control_block* idx = key_file_for(keyno, out);
  if (idx == nullptr) return 0;
  return end_key(*idx, descent_way::last, 213, out);
}

POINTER NXTKEY(std::int16_t keyno, void* out) {
  file_control_block* idx = key_file_for(keyno, out);
  if (idx == nullptr) return 0;
  POINTER node = idx->current_node;
  int slot = idx->current_slot;
  node_walk walk(*idx, false);
  while (node != 0) {
    node_buffer* nb = walk.visit(node);
    if (nb == nullptr) return nothing(*idx, out);
    if (slot < nb->count()) return entry_result(*idx, *nb, node, slot + 1, out);
    node = nb->header.right;
    slot = 0;
  }
  return nothing(*idx, out);
}

POINTER PRVKEY(std::int16_t keyno, void* out) {
  file_control_block* idx = key_file_for(keyno, out);
  if (idx == nullptr) return 0;
  POINTER node = idx->current_node;
  if (node == 0) return nothing(*idx, out);
  node_buffer* nb = fetch_for_reading(node, *idx);
  if (nb == nullptr) return nothing(*idx, out);
  int slot = std::min<int>(idx->current_slot, nb->count() + 1);
  if (slot > 1) return entry_result(*idx, *nb, node, slot - 1, out);
  return last_key_left_of(*idx, node, nb, out);
}

std::int32_t KEYCNT(std::int16_t keyno) {
  file_control_block* idx = key_file(keyno);
  if (idx == nullptr) return 0;
  if (refresh_headers(*idx) != 0) return 0;
  return static_cast<std::int32_t>(idx->header.active_count);
}
