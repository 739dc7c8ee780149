// Index insert and delete: ADDKEY with node splits up to a new root,
// DROPKEY / DROPUKEY, node allocation and (single-user build) the free-node
// chain.
//
// Lock order between processes (multi-user build, shared files): a leaf
// before its right neighbour, a child before its parent, any node before the
// header byte. Readers take no locks and follow right links and leaf high
// keys past splits made meanwhile.
#include <algorithm>
#include <cstring>
#include <utility>

#include "base/check.h"
#include "isam/node.h"

namespace isam {
namespace {

struct header_lock {
  file_control_block& host;
  bool held = false;
  explicit header_lock(file_control_block& h) : host(h) {}
  std::int16_t take() {
    if (lock_header_node(0, host) != 0) return lowlevel_error;
    held = true;
    return 0;
  }
  void release() {
    if (held) unlock_header_node(0, host);
    held = false;
  }
  ~header_lock() { release(); }
};

// The lock of one node while an update works on it, freed when the guard
// ends. Moved into another guard, it goes with the node: the lock that guard
// held is freed first.
class node_lock {
 public:
  // Adopts the lock of node, already taken (0: none).
  explicit node_lock(file_control_block& idx, POINTER node = 0) : idx_(&idx), node_(node) {}
  node_lock(const node_lock&) = delete;
  node_lock& operator=(const node_lock&) = delete;
  node_lock& operator=(node_lock&& other) noexcept {
    release();
    idx_ = other.idx_;
    node_ = std::exchange(other.node_, 0);
    return *this;
  }
  ~node_lock() { release(); }
  // Waits for the lock of node; 50 when it cannot be had.
  std::int16_t take(POINTER node) {
    if (lock_header_node(node, *idx_) != 0) return lowlevel_error;
    node_ = node;
    return 0;
  }
  void release() {
    if (node_ != 0) unlock_header_node(node_, *idx_);
    node_ = 0;
  }

 private:
  file_control_block* idx_;
  POINTER node_ = 0;
};

void insert_entry(node_buffer& nb, int i, const std::uint8_t* key, POINTER pointer) {
  const int n = nb.count();
  const int L = nb.key_length;
  const int old_next = i <= n ? entry_size(nb, i) : 0;
  make_room(nb, n + 1);
  std::memmove(nb.key(i + 1), nb.key(i), static_cast<std::size_t>(n - i + 1) * L);
  std::memmove(&nb.pointers[i], &nb.pointers[i - 1], static_cast<std::size_t>(n - i + 1) * 4);
  std::memcpy(nb.key(i), key, static_cast<std::size_t>(L));
  nb.pointers[i - 1] = pointer;
  nb.header.key_count = static_cast<std::int16_t>(n + 1);
  int used = nb.header.bytes_used - old_next + entry_size(nb, i);
  if (i + 1 <= n + 1) used += entry_size(nb, i + 1);
  nb.header.bytes_used = static_cast<std::uint16_t>(used);
}

void remove_entry(node_buffer& nb, int i) {
  const int n = nb.count();
  const int L = nb.key_length;
  int used = nb.header.bytes_used - entry_size(nb, i) - (i < n ? entry_size(nb, i + 1) : 0);
  if (used < 0) fatal_stop(238);
  std::memmove(nb.key(i), nb.key(i + 1), static_cast<std::size_t>(n - i) * L);
  std::memmove(&nb.pointers[i - 1], &nb.pointers[i], static_cast<std::size_t>(n - i) * 4);
  nb.header.key_count = static_cast<std::int16_t>(n - 1);
  if (i <= n - 1) used += entry_size(nb, i);
  nb.header.bytes_used = static_cast<std::uint16_t>(used);
}

std::int16_t change_key_count(file_control_block& idx, int delta) {
  file_control_block& host = host_of(idx);
  header_lock lock(host);
  if (lock.take() != 0 || refresh_headers(host) != 0) return lowlevel_error;
  idx.header.active_count = static_cast<std::uint32_t>(static_cast<std::int64_t>(idx.header.active_count) + delta);
  return headers_changed(host);
}

std::int16_t set_root(file_control_block& idx, POINTER root, header_lock& lock) {
  if (!lock.held) {
    if (lock.take() != 0 || refresh_headers(idx) != 0) return lowlevel_error;
  }
  idx.header.root = root;
  const std::int16_t rc = headers_changed(host_of(idx));
  lock.release();
  return rc;
}

// A new empty node for the index. For a new root (for_root), the root must
// still be expected_root (0 for the first one, the split node for a root
// split): another process may have made a root meanwhile, and then
// root_moved is set and nothing is allocated. For a new root the header lock
// is kept until the root is set.
node_buffer* allocate_node(file_control_block& idx, bool leaf, header_lock& lock, bool for_root,
                           POINTER expected_root, bool& root_moved) {
  file_control_block& host = host_of(idx);
  root_moved = false;
  if (lock.take() != 0 || refresh_headers(host) != 0) return nullptr;
  if (for_root && idx.header.root != expected_root) {
    lock.release();
    root_moved = true;
    return nullptr;
  }
  const std::uint32_t ns = host.header.node_size;
  POINTER position = 0;
  if (!multi_user && host.header.chain_head != 0) {
    position = host.header.chain_head;
    if (position < ns || static_cast<std::uint64_t>(position) + ns - 1 > host.header.logical_end) {
      fatal_stop(FATAL_DAMAGED_NODE);
    }
    std::uint8_t raw[node_header_size];
    if (file_io(false, host, position, raw, node_header_size) != 0) return nullptr;
    const node_header h = decode_node_header(raw);
    if (h.left != free_node_link) {
      set_error(ERR_FREE_NODE);
      return nullptr;
    }
    host.header.chain_head = h.right;
  } else if (host.header.file_type == type_variable) {
    const POINTER at = extend_file(host, ns + block_header_size);
    if (at == 0) return nullptr;
    std::uint8_t raw[block_header_size];
    encode_block_header(block_header{mark_node, static_cast<std::uint16_t>(ns),
                                     static_cast<std::uint16_t>(ns)},
                        raw);
    if (file_io(true, host, at, raw, block_header_size) != 0) return nullptr;
    position = at + block_header_size;
  } else {
    position = extend_file(host, ns);
    if (position == 0) return nullptr;
  }
  if (headers_changed(host) != 0) return nullptr;
  if (!for_root) lock.release();
  return new_node_buffer(position, idx, leaf);
}

// Single-user build: a node emptied by a delete goes onto the free-node chain.
std::int16_t free_node(POINTER position, file_control_block& idx) {
  file_control_block& host = host_of(idx);
  forget_node(position, host);
  std::vector<std::uint8_t> image(host.header.node_size, 0);
  encode_node_header(node_header{host.header.chain_head, free_node_link, 0, 0, 0, 0}, image.data());
  if (file_io(true, host, position, image.data(), host.header.node_size) != 0) return lowlevel_error;
  host.header.chain_head = position;
  return headers_changed(host);
}

// Size of entry i written as the first of a node (no leading count).
int full_entry_size(const node_buffer& nb, int i) {
  const int K = nb.compressible;
  int pad = 0;
  if (nb.padding) {
    const std::uint8_t* key = nb.key(i);
    while (pad < K && key[K - 1 - pad] == 0) ++pad;
  }
  return (nb.has_pointer() ? 4 : 0) + (nb.leading ? 1 : 0) + (nb.padding ? 1 : 0) + (K - pad) +
         (nb.key_length - K);
}

// Number of entries an overflowing node keeps on the left.
int choose_split(const node_buffer& nb, int split_mode) {
  const int n = nb.count();
  std::vector<int> prefix(static_cast<std::size_t>(n) + 1, 0);
  for (int i = 1; i <= n; ++i) prefix[i] = prefix[i - 1] + entry_size(nb, i);
  int s = split_mode == 1 ? 6 * n / 7 : split_mode == 2 ? n / 7 + 1 : n / 2;
  s = std::clamp(s, 1, n - 1);
  if (nb.leading) {
    const int count_bytes = 1 + (nb.padding ? 1 : 0);
    const int largest = nb.key_length + count_bytes + (nb.has_pointer() ? 4 : 0);
    if (prefix[s] > nb.limit) {
      s = 1;
      while (s < n - 1 && prefix[s] < nb.limit - largest) ++s;
    } else if (prefix[s] < 2 * largest - count_bytes - 4) {
      ++s;
      while (s < n - 1 && prefix[s] < 2 * largest - count_bytes - 4) ++s;
    }
    s = std::clamp(s, 1, n - 1);
  }
  auto right_bytes = [&](int k) { return prefix[n] - prefix[k + 1] + full_entry_size(nb, k + 1); };
  while (s > 1 && prefix[s] > nb.limit) --s;
  while (s < n - 1 && right_bytes(s) > nb.limit && prefix[s + 1] <= nb.limit) ++s;
  TNZ_ASSERT_MSG(prefix[s] <= nb.limit && right_bytes(s) <= nb.limit,
                 "a node split leaves a half over its byte limit");
  return s;
}

// Multi-user build: another process grew the tree above a node this process
// split as the root. Descends again from the present root toward key and
// keeps the non-leaf nodes above the split node's level (height 0 = leaf).
std::int16_t path_to_level(file_control_block& idx, const std::uint8_t* key, int height,
                           path_step* path, int& depth) {
  path_step all[max_depth];
  const POINTER root = index_root(idx);
  if (root == 0) fatal_stop(235);
  node_walk walk(idx, true);
  // A child of 0 stops as a fetch of node 0 would (237).
  descent how{descent_way::by_key, key, 235, 237, all};
  POINTER leaf = 0;
  if (descend_to_leaf(walk, root, how, leaf) == nullptr) return lowlevel_error;
  depth = how.depth - height;
  if (depth <= 0) fatal_stop(235);
  for (int i = 0; i < depth; ++i) path[i] = all[i];
  return 0;
}

// Writes the node after an insert, splitting it (and its parents in turn)
// while it overflows. The node is locked and pinned on entry; both are
// released on return, the lock after the node is written. At a root split
// the node's lock is freed before the new root is written and the header
// lock freed by set_root.
std::int16_t finish_insert(file_control_block& idx, pinned_node nb, POINTER node,
                           path_step* path, int depth, int split_mode) {
  const int L = idx.header.key_length;
  int height = 0;  // of the node being written: 0 for a leaf
  node_lock held(idx, node);
  for (;;) {
    if (nb->header.bytes_used <= nb->limit) return write_node(*nb, idx);
    const bool leaf = nb->leaf();
    const int n = nb->count();
    const int s = choose_split(*nb, split_mode);
    std::uint8_t separator[ISAM_MAX_KEY];
    std::memcpy(separator, nb->key(s), static_cast<std::size_t>(L));

    header_lock lock(host_of(idx));
    bool unused = false;
    pinned_node right(allocate_node(idx, leaf, lock, false, 0, unused));
    if (!right) return lowlevel_error;
    const POINTER right_pos = right->position;
    make_room(*right, n - s);
    std::memcpy(right->key(1), nb->key(s + 1), static_cast<std::size_t>(n - s) * L);
    std::memcpy(&right->pointers[0], &nb->pointers[s], static_cast<std::size_t>(n - s) * 4);
    right->header.key_count = static_cast<std::int16_t>(n - s);
    right->header.bytes_used = static_cast<std::uint16_t>(node_bytes(*right));
    nb->header.key_count = static_cast<std::int16_t>(s);
    nb->header.bytes_used = static_cast<std::uint16_t>(node_bytes(*nb));
    if (leaf) {
      std::memcpy(right->high_key, nb->high_key, static_cast<std::size_t>(L));
      std::memcpy(nb->high_key, separator, static_cast<std::size_t>(L));
      right->header.left = node;
    }
    right->header.right = nb->header.right;
    const POINTER old_right = nb->header.right;
    nb->header.right = right_pos;
    // Readers take no locks, so the new node is written before any link
    // leads to it, and the old right neighbour's left link comes last: a
    // backward step that still finds the old link reaches the left half,
    // which by then links to the right half.
    std::int16_t rc = write_node(*right, idx);
    right.release();
    if (rc == 0) rc = write_node(*nb, idx);
    if (rc != 0) return rc;
    if (leaf && old_right != 0) {
      node_lock neighbour(idx);
      if (neighbour.take(old_right) != 0) return lowlevel_error;
      node_buffer* rb = fetch_node(old_right, idx);
      if (rb == nullptr) return lowlevel_error;
      rb->header.left = right_pos;
      if (const std::int16_t w = write_node(*rb, idx); w != 0) return w;
    }

    if (depth == 0) {
      // The root split: a new root above the two halves, unless another
      // process has put a root above this node meanwhile; then the path to
      // this node's level is found again from that root.
      header_lock root_lock(host_of(idx));
      bool root_moved = false;
      pinned_node root(allocate_node(idx, false, root_lock, true, node, root_moved));
      if (!root_moved) {
        held.release();
        nb.release();
        if (!root) return lowlevel_error;
        std::uint8_t top[ISAM_MAX_KEY];
        std::memset(top, 0xFF, sizeof top);
        make_room(*root, 2);
        std::memcpy(root->key(1), separator, static_cast<std::size_t>(L));
        std::memcpy(root->key(2), top, static_cast<std::size_t>(L));
        root->pointers[0] = node;
        root->pointers[1] = right_pos;
        root->header.key_count = 2;
        root->header.bytes_used = static_cast<std::uint16_t>(node_bytes(*root));
        rc = write_node(*root, idx);
        if (rc != 0) return rc;
        return set_root(idx, root->position, root_lock);
      }
      if (path_to_level(idx, separator, height, path, depth) != 0) return lowlevel_error;
    }

    // Tell the parent: the entry that led to the left half now leads to the
    // right half, and the separator leads to the left half.
    POINTER parent = path[--depth].node;
    node_lock parent_lock(idx);
    if (parent_lock.take(parent) != 0) return lowlevel_error;
    // The parent may have split meanwhile: its right halves are walked to
    // the one that holds the separator.
    node_walk walk(idx, true);
    node_buffer* pb = walk.visit(parent, 235);
    node_search r{};
    while (pb != nullptr && (r = search_node(*pb, separator, 'L', idx)).result == -1) {
      const POINTER next = pb->header.right;
      if (next == 0) fatal_stop(235);
      node_lock next_lock(idx);
      if (next_lock.take(next) != 0) {
        pb = nullptr;
        break;
      }
      parent_lock = std::move(next_lock);
      parent = next;
      pb = walk.visit(parent, 235);
    }
    if (pb == nullptr) return lowlevel_error;
    int at = r.position;
    if (at > pb->count() || pb->pointers[at - 1] != node) {
      at = 0;
      for (int i = 1; i <= pb->count(); ++i) {
        if (pb->pointers[i - 1] == node) at = i;
      }
      if (at == 0) fatal_stop(235);
    }
    held = std::move(parent_lock);
    nb = pinned_node(pb);
    nb->pointers[at - 1] = right_pos;
    insert_entry(*nb, at, separator, node);
    node = parent;
    ++height;
  }
}

// The node left of `node` on its level (0 when it is the first), found from
// the leftmost node of the level: non-leaf nodes carry no left link.
POINTER left_neighbour(file_control_block& idx, POINTER node, int level) {
  POINTER at = idx.header.root;
  node_walk walk(idx, true);
  for (int d = 0; d < level; ++d) {
    node_buffer* nb = walk.visit(at, 245);
    if (nb == nullptr) return 0;
    if (nb->leaf() || nb->count() == 0) fatal_stop(245);
    at = nb->pointers[0];
  }
  if (at == node) return 0;
  for (;;) {
    node_buffer* nb = walk.visit(at, 245);
    if (nb == nullptr) return 0;
    if (nb->header.right == node) return at;
    if (nb->header.right == 0) fatal_stop(245);
    at = nb->header.right;
  }
}

// Replaces the key of entry i, keeping its pointer.
void replace_key(node_buffer& nb, int i, const std::uint8_t* key) {
  const POINTER pointer = nb.pointers[i - 1];
  remove_entry(nb, i);
  insert_entry(nb, i, key, pointer);
}

// Removes the entry that leads to `child` from the node at path level d
// (single-user build), freeing nodes it empties and carrying a changed last
// key up as the separator of the levels above.
std::int16_t remove_child(file_control_block& idx, path_step* path, int d, POINTER child) {
  if (d < 0) fatal_stop(241);
  pinned_node node(fetch_node(path[d].node, idx));
  if (!node) return lowlevel_error;
  const int e = path[d].entry;
  if (e < 1 || e > node->count() || node->pointers[e - 1] != child) fatal_stop(241);
  if (d == 0 && node->count() <= 2) {
    // The root keeps one child: that child becomes the root.
    if (e != 1 || node->count() != 2) fatal_stop(243);
    const POINTER remaining = node->pointers[1];
    if (remaining == 0) fatal_stop(244);
    const POINTER old_root = node->position;
    node.release();
    header_lock lock(host_of(idx));
    if (set_root(idx, remaining, lock) != 0) return lowlevel_error;
    return free_node(old_root, idx);
  }
  const bool was_last = e == node->count();
  remove_entry(*node, e);
  if (node->count() == 0) {
    const POINTER gone = node->position;
    const POINTER right = node->header.right;
    node.release();
    const POINTER left = left_neighbour(idx, gone, d);
    if (lowlevel_error != 0) return lowlevel_error;
    if (left != 0) {
      node_buffer* lb = fetch_node(left, idx);
      if (lb == nullptr) return lowlevel_error;
      lb->header.right = right;
      if (write_node(*lb, idx) != 0) return lowlevel_error;
    }
    if (free_node(gone, idx) != 0) return lowlevel_error;
    return remove_child(idx, path, d - 1, gone);
  }
  if (write_node(*node, idx) != 0) return lowlevel_error;
  if (!was_last) return 0;
  // The node's last key fell: it becomes the separator above, as far up as
  // the node is its parent's last child.
  std::uint8_t separator[ISAM_MAX_KEY];
  std::memcpy(separator, node->key(node->count()), static_cast<std::size_t>(node->key_length));
  POINTER below = node->position;
  node.release();
  for (int up = d - 1; up >= 0; --up) {
    pinned_node parent(fetch_node(path[up].node, idx));
    if (!parent) return lowlevel_error;
    const int i = path[up].entry;
    if (i < 1 || i > parent->count() || parent->pointers[i - 1] != below) fatal_stop(245);
    const bool last = i == parent->count();
    replace_key(*parent, i, separator);
    if (parent->header.bytes_used > parent->limit) fatal_stop(246);
    if (write_node(*parent, idx) != 0) return lowlevel_error;
    if (!last) break;
    below = parent->position;
  }
  return 0;
}

// Single-user build: an emptied leaf with a right neighbour is unlinked from
// its level, put on the free-node chain and removed from its parent. Not when
// a node whose separator would change could overflow with it (a compressed
// key may take more room than the one it replaces): then the leaf stays.
// Returns false when the leaf must stay (it is then written as it is).
bool remove_empty_leaf(file_control_block& idx, node_buffer& leaf, path_step* path, int depth,
                       std::int16_t& rc) {
  if (multi_user || depth == 0 || leaf.count() != 0 || leaf.header.right == 0) return false;
  // A replaced separator takes at most one full entry more, and the entry
  // after it may lose up to a key's length of its leading compression.
  const int L = idx.header.key_length;
  const int room = L + ((idx.header.key_type & key_type_leading) ? 1 : 0) +
                   ((idx.header.key_type & key_type_padding) ? 1 : 0) + 4 + L;
  const bool compressed = (idx.header.key_type & (key_type_leading | key_type_padding)) != 0;
  for (int d = depth - 1; d >= 0; --d) {
    node_buffer* nb = fetch_node(path[d].node, idx);
    if (nb == nullptr) {
      rc = lowlevel_error;
      return true;
    }
    if (path[d].entry > nb->count() || (d == depth - 1 && nb->pointers[path[d].entry - 1] != leaf.position)) {
      return false;
    }
    // Only where the entry is its node's last does the change reach the
    // level above, whose separator is then replaced.
    if (path[d].entry != nb->count() || d == 0) break;
    if (compressed) {
      node_buffer* above = fetch_node(path[d - 1].node, idx);
      if (above == nullptr) {
        rc = lowlevel_error;
        return true;
      }
      if (above->header.bytes_used + room > above->limit) return false;
    }
  }
  const POINTER left = leaf.header.left;
  const POINTER right = leaf.header.right;
  if (left != 0) {
    node_buffer* lb = fetch_node(left, idx);
    if (lb == nullptr) {
      rc = lowlevel_error;
      return true;
    }
    lb->header.right = right;
    if ((rc = write_node(*lb, idx)) != 0) return true;
  }
  node_buffer* rb = fetch_node(right, idx);
  if (rb == nullptr) {
    rc = lowlevel_error;
    return true;
  }
  rb->header.left = left;
  if ((rc = write_node(*rb, idx)) != 0) return true;
  const POINTER gone = leaf.position;
  if ((rc = free_node(gone, idx)) != 0) return true;
  rc = remove_child(idx, path, depth - 1, gone);
  return true;
}

// The leaf an update works on and the path that led to it.
struct update_leaf {
  path_step path[max_depth];
  int depth = 0;
  POINTER node = 0;
  pinned_node nb;    // locked, pinned
  node_search found{};  // of the key in nb
};

// Descends to the leaf where key belongs, recording the path. The leaf is
// locked and returned pinned, moved right past splits made meanwhile.
std::int16_t descend_for_update(file_control_block& idx, const std::uint8_t* key, POINTER root,
                                update_leaf& at, int fatal_no_way, int fatal_no_leaf) {
  node_walk walk(idx, true);
  descent how{descent_way::by_key, key, fatal_no_way, fatal_no_leaf, at.path};
  POINTER& node = at.node;
  const bool reached = descend_to_leaf(walk, root, how, node) != nullptr;
  at.depth = how.depth;
  if (!reached) return lowlevel_error;
  if (lock_header_node(node, idx) != 0) return lowlevel_error;
  // Read again under the lock: another process may have split the leaf.
  node_buffer* nb = walk.revisit(node);
  for (;;) {
    if (nb == nullptr) {
      unlock_header_node(node, idx);
      return lowlevel_error;
    }
    if (!nb->leaf()) fatal_stop(fatal_no_leaf);
    at.found = search_node(*nb, key, 'L', idx);
    if (at.found.result != -1) {
      at.nb = pinned_node(nb);
      return 0;
    }
    const POINTER next = nb->header.right;
    if (next == 0) fatal_stop(fatal_no_leaf);
    if (lock_header_node(next, idx) != 0) {
      unlock_header_node(node, idx);
      return lowlevel_error;
    }
    unlock_header_node(node, idx);
    node = next;
    nb = walk.visit(node, fatal_no_leaf);
  }
}

file_control_block* update_file(std::int16_t keyno) {
  file_control_block* idx = key_file(keyno);
  if (idx == nullptr) return nullptr;
  if (is_read_only(*idx)) {
    set_error(ERR_READ_ONLY);
    return nullptr;
  }
  return idx;
}

std::int16_t add_key(file_control_block& idx, const std::uint8_t* key, POINTER position,
                     int split_mode) {
  const int L = idx.header.key_length;
  POINTER root = index_root(idx);
  if (lowlevel_error != 0) return lowlevel_error;
  if (root == 0) {
    header_lock lock(host_of(idx));
    bool root_exists = false;
    pinned_node nb(allocate_node(idx, true, lock, true, 0, root_exists));
    if (root_exists) {
      root = idx.header.root;
    } else if (!nb) {
      return lowlevel_error;
    } else {
      std::memset(nb->high_key, 0xFF, static_cast<std::size_t>(L));
      insert_entry(*nb, 1, key, position);
      if (write_node(*nb, idx) != 0) return lowlevel_error;
      if (set_root(idx, nb->position, lock) != 0) return lowlevel_error;
      return change_key_count(idx, +1);
    }
  }
  update_leaf at;
  if (descend_for_update(idx, key, root, at, 218, 219) != 0) return lowlevel_error;
  if (at.found.equal) {
    unlock_header_node(at.node, idx);
    return set_error(ERR_KEY_EXISTS);
  }
  insert_entry(*at.nb, at.found.position, key, position);
  if (finish_insert(idx, std::move(at.nb), at.node, at.path, at.depth, split_mode) != 0) return lowlevel_error;
  return change_key_count(idx, +1);
}

// The locked leaf that holds key, for a change or removal of its entry: 4
// when the index is empty or the key is not in it (nothing locked then).
std::int16_t leaf_holding(file_control_block& idx, const std::uint8_t* key, update_leaf& at) {
  const POINTER root = index_root(idx);
  if (lowlevel_error != 0) return lowlevel_error;
  if (root == 0) return set_error(ERR_KEY_MISSING);
  if (descend_for_update(idx, key, root, at, 220, 221) != 0) return lowlevel_error;
  if (!at.found.equal) {
    unlock_header_node(at.node, idx);
    return set_error(ERR_KEY_MISSING);
  }
  return 0;
}

// The whole key of an index entry: with duplicates its last 4 bytes are the
// record position.
void key_of_entry(const file_control_block& idx, const void* key, POINTER position,
                  std::uint8_t (&whole)[ISAM_MAX_KEY]) {
  const int L = idx.header.key_length;
  std::memcpy(whole, key, static_cast<std::size_t>(L));
  if (idx.header.duplicates) put_key_position(whole + L - 4, position);
}

}  // namespace
}  // namespace isam

using namespace isam;

std::int16_t ADDKEY(std::int16_t keyno, const void* key, POINTER position, std::int16_t split_mode) {
  file_control_block* idx = update_file(keyno);
  if (idx == nullptr) return lowlevel_error;
  if (position == 0) return set_error(ERR_ADDKEY_ZERO);
  std::uint8_t kb[ISAM_MAX_KEY];
  key_of_entry(*idx, key, position, kb);
  return add_key(*idx, kb, position, split_mode);
}

std::int16_t DROPKEY(std::int16_t keyno, const void* key, POINTER position) {
  file_control_block* idx = update_file(keyno);
  if (idx == nullptr) return lowlevel_error;
  std::uint8_t kb[ISAM_MAX_KEY];
  key_of_entry(*idx, key, position, kb);
  update_leaf at;
  if (leaf_holding(*idx, kb, at) != 0) return lowlevel_error;
  pinned_node& nb = at.nb;
  const int entry = at.found.position;
  if (!idx->header.duplicates && nb->pointers[entry - 1] != position) {
    unlock_header_node(at.node, *idx);
    return set_error(ERR_KEY_OTHER_POSITION);
  }
  remove_entry(*nb, entry);
  std::int16_t rc = 0;
  const bool removed = remove_empty_leaf(*idx, *nb, at.path, at.depth, rc);
  if (!removed) rc = write_node(*nb, *idx);
  nb.release();
  unlock_header_node(at.node, *idx);
  // A freed leaf must not stay the current position.
  if (removed && idx->current_node == at.node) idx->current_node = 0;
  if (rc != 0) return set_error(rc);
  return change_key_count(*idx, -1);
}

POINTER DROPUKEY(std::int16_t keyno, const void* key) {
  file_control_block* idx = update_file(keyno);
  if (idx == nullptr) return 0;
  if (idx->header.duplicates) {
    set_error(ERR_DROPUKEY_DUPLICATES);
    return 0;
  }
  const POINTER position = EQLKEY(keyno, key);
  if (position == 0) {
    if (lowlevel_error == 0) set_error(ERR_KEY_MISSING);
    return 0;
  }
  return DROPKEY(keyno, key, position) == 0 ? position : 0;
}

namespace isam {

std::int16_t move_key_position(std::int16_t keyno, const void* key, POINTER from, POINTER to) {
  file_control_block* idx = update_file(keyno);
  if (idx == nullptr) return lowlevel_error;
  if (idx->header.duplicates) return set_error(ERR_FILE_KIND);
  if (to == 0) return set_error(ERR_ADDKEY_ZERO);
  update_leaf at;
  if (leaf_holding(*idx, static_cast<const std::uint8_t*>(key), at) != 0) return lowlevel_error;
  POINTER& pointer = at.nb->pointers[at.found.position - 1];
  std::int16_t rc = ERR_KEY_OTHER_POSITION;
  if (pointer == from) {
    // The position is the entry's pointer: order and compression stay.
    pointer = to;
    rc = write_node(*at.nb, *idx);
  }
  at.nb.release();
  unlock_header_node(at.node, *idx);
  return rc == 0 ? 0 : set_error(rc);
}

}  // namespace isam
