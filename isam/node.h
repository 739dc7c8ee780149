// Index nodes in memory, shared by the search code and the insert/delete
// code. A node buffer holds a node decoded: every key expanded to its full
// length L, every pointer apart, the leaf's high key apart. The compressed
// on-disk form (format.h) is produced only when the node is written, so the
// stored entries are always compressed the same way for the same keys.
//
// Entry of a node on disk, in this order:
//   4-byte pointer (child, or record position of a leaf without duplicates;
//                   absent in a leaf of an index with duplicates)
//   1 byte leading count       (key type bit 4)
//   1 byte padding count       (key type bit 8)
//   the key bytes from the leading count to K - padding
//   the duplicate suffix (L - K bytes, never compressed)
// with K = L - 4 for an index with duplicates, else L.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "isam/internal.h"

namespace isam {

struct node_buffer {
  POINTER position = 0;   // 0 = holds nothing
  std::int16_t file = -1;  // number of the index (host, member or variable-length data file)
  bool modified = false;   // changed and not yet written (files this process holds alone)
  int pins = 0;            // in use by an update: never taken for another node
  node_header header{};
  // Geometry of the node's index.
  int key_length = 0;      // L
  int compressible = 0;    // K
  bool leading = false;
  bool padding = false;
  bool duplicates = false;
  int limit = 0;           // byte limit of this node's kind
  // Decoded entries, 1-based in the interface: key i at keys[(i-1)*L].
  // keys and pointers lead into key_room and pointer_room, which grow (by
  // make_room) to what the nodes the buffer has held needed, never to the
  // most any node could: a pool that holds a whole directory's indexes
  // pays for their entries, not for thousands of worst cases.
  std::uint8_t* keys = nullptr;
  std::uint32_t* pointers = nullptr;  // child, or the record position of a leaf entry
  std::vector<std::uint8_t> key_room;
  std::vector<std::uint32_t> pointer_room;
  int slot = -1;  // its place in the pool
  std::uint8_t high_key[ISAM_MAX_KEY]{};
  // The disk image the entries were decoded from, while they still match
  // it: a shared node read again unchanged need not be decoded again. Every
  // fetch for an update clears it, as the caller may change the entries.
  std::vector<std::uint8_t> image;
  bool image_current = false;

  bool leaf() const { return header.leaf != 0; }
  int count() const { return header.key_count; }
  bool has_pointer() const { return !(leaf() && duplicates); }
  std::uint8_t* key(int i) { return keys + static_cast<std::size_t>(i - 1) * key_length; }
  const std::uint8_t* key(int i) const {
    return keys + static_cast<std::size_t>(i - 1) * key_length;
  }
};

// Result of a search in one node.
struct node_search {
  int result;    // entry number; -1 = lies to the right (follow the right link); -2 = not here
  int position;  // entry number where the target is or would be inserted (1..count+1)
  bool equal;    // the entry at position equals the target
};

// Search modes: 'L' place to descend or insert, 'E' exact, 'S' greater or equal.
node_search search_node(const node_buffer& nb, const std::uint8_t* target, char mode,
                        const file_control_block& index);

// Node buffers. fetch_node reads through the cache (again from disk for a
// shared file); nullptr with lowlevel_error on an I/O failure.
node_buffer* fetch_node(POINTER position, file_control_block& index);
// A free buffer set up as an empty node of the index at position.
node_buffer* new_node_buffer(POINTER position, file_control_block& index, bool leaf);
// Stores the node: written now for a shared file, else kept modified in the
// cache (the update flag marks the file meanwhile).
std::int16_t write_node(node_buffer& nb, file_control_block& index);
// Forgets any buffer holding this node of the host's file.
void forget_node(POINTER position, file_control_block& host);

// Room for `entries` entries of the node's key length (set_geometry first),
// the entries already there kept. Every change that adds entries to a node
// makes room for them first; an insert may overflow a full node by one
// entry before it is split.
void make_room(node_buffer& nb, int entries);

// Bytes a node's entries take on disk, and of one entry (from 1).
int entry_size(const node_buffer& nb, int i);
int node_bytes(const node_buffer& nb);
// Sets the node geometry from the index header for a leaf or non-leaf.
void set_geometry(node_buffer& nb, const file_control_block& index, bool leaf);

// Forward-order sign of a key comparison (fatal 210 on an unknown key type).
int key_order(const std::uint8_t* a, const std::uint8_t* b, const file_control_block& index);

// The root of an index (headers re-read for a shared file first).
POINTER index_root(file_control_block& index);

// A walk over the nodes of one index. Every node it visits is a step, and a
// walk takes at most as many steps as the file has room for nodes (and a
// few more): links of a damaged file that lead in a circle end in a fatal
// error instead of an endless loop. A node position outside the file, or a
// node that does not decode as one of this index, is the fetch's own fatal
// error (250, 231, 233).
class node_walk {
 public:
  // for_update: each node is fetched as fetch_node does, for a change.
  node_walk(file_control_block& index, bool for_update);
  // A walk of at most `limit` steps.
  node_walk(file_control_block& index, bool for_update, std::uint32_t limit);
  node_walk(const node_walk&) = delete;
  node_walk& operator=(const node_walk&) = delete;

  // The node at position, one step on: fatal_stop(past_limit) when the walk
  // has no step left; nullptr with lowlevel_error on an I/O failure.
  node_buffer* visit(POINTER position, int past_limit = FATAL_DAMAGED_NODE);
  // The same, but nullptr with lowlevel_error untouched when no step is
  // left: a short walk whose caller has another way to go.
  node_buffer* try_visit(POINTER position);
  // A node this walk has just visited, read again (once its lock is held):
  // no step.
  node_buffer* revisit(POINTER position);
  file_control_block& index() const { return index_; }

 private:
  node_buffer* fetch(POINTER position);

  file_control_block& index_;
  bool for_update_;
  std::uint32_t limit_;
  std::uint32_t steps_ = 0;
};

// Non-leaf levels a descent that records its path may pass.
constexpr int max_depth = 9;

// A non-leaf node a descent passed and the entry it took there.
struct path_step {
  POINTER node;
  int entry;
};

// Which way a descent leaves a non-leaf node.
enum class descent_way {
  by_key,  // toward key, by right links while the key lies beyond the node
  first,   // to the first child
  last,    // by right links to the end of the level, then to the last child
};

// The keys a node reached on a descent may hold, as the entries that led
// to it tell: above low (when has_low) and up to high (when has_high).
struct key_range {
  bool has_low = false;
  bool has_high = false;
  std::uint8_t low[ISAM_MAX_KEY];
  std::uint8_t high[ISAM_MAX_KEY];
};

struct descent {
  descent_way way;
  const std::uint8_t* key;  // by_key: the whole key searched for
  int no_way;    // fatal number: a non-leaf node with no way on
  int no_child;  // fatal number: an entry whose child is 0
  path_step* path = nullptr;  // when given: every non-leaf node passed (at most max_depth, else fatal 240)
  int depth = 0;              // steps in path afterwards
  key_range range{};          // afterwards: the leaf's
};

// The walk from root (not 0) down to a leaf, every node one step of walk:
// the leaf's buffer (its position in leaf), or nullptr with lowlevel_error
// on an I/O failure. Every search and update of a key goes down this way.
// Each node passed must lie in the range its parent's entries give it (or,
// reached by a right link, the range left of it), with the leaf flag of the
// level it was reached at; one that does not is damaged (fatal 250).
node_buffer* descend_to_leaf(node_walk& walk, POINTER root, descent& how, POINTER& leaf);

// Pins keep a buffer from being reused while an update works on it.
class pinned_node {
 public:
  pinned_node() = default;
  explicit pinned_node(node_buffer* nb) : nb_(nb) { if (nb_) ++nb_->pins; }
  pinned_node(pinned_node&& other) noexcept : nb_(other.nb_) { other.nb_ = nullptr; }
  pinned_node(const pinned_node&) = delete;
  pinned_node& operator=(const pinned_node&) = delete;
  pinned_node& operator=(pinned_node&& other) noexcept {
    release();
    nb_ = other.nb_;
    other.nb_ = nullptr;
    return *this;
  }
  ~pinned_node() { release(); }
  void release() {
    if (nb_) --nb_->pins;
    nb_ = nullptr;
  }
  node_buffer* operator->() const { return nb_; }
  node_buffer& operator*() const { return *nb_; }
  node_buffer* get() const { return nb_; }
  explicit operator bool() const { return nb_ != nullptr; }

 private:
  node_buffer* nb_ = nullptr;
};

}  // namespace isam
