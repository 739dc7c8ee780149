/*
 * Checks the files of an isam data and index pair for damage, and reads a pair's records past
 * damage. Each file is loaded whole into a file_image and its header decoded. It is then walked by
 * type: fixed-length records with their deleted chain, variable-length blocks with their
 * free-space index, or the members of an index file. tree_checker walks each tree, using decode on
 * every node, and checks key order, bounds, leaf depth and sibling links. Problems are collected
 * as text prefixed with a file name, and the records a data walk finds in use let the index checks
 * match every entry to a record. read_pair runs the same walks with their problems discarded, to
 * gather records and index entries for callers.
 */
#include "tools/isamcheck/check.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "isam/format.h"
#include "isam/isam.h"
#include "isam/key_form.h"
#include "shared_folders/shared_files.h"
#include "tools/isamcheck/messages.h"

namespace isamcheck {
namespace {

using namespace isam;

// A file's whole contents as read; when ok is false, bytes is empty, and error is 0 if there was
// no descriptor to read.
struct file_image {
  std::vector<std::uint8_t> bytes;
  bool ok = false;
  int error = 0;  // why not: the failing read's errno
};

// The whole file open on fd (-1: none), from its first byte.
file_image load(int fd) {
  file_image img;
  if (fd < 0) return img;
  std::uint8_t buffer[65536];
  for (;;) {
    // pread at the count of bytes read so far reads from the first byte whatever the descriptor's
    // own offset is, and leaves that offset where it was; the first zero-byte read ends the loop.
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(img.bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    // A failed read drops the bytes gathered before it, so a partial image is never returned as
    // ok.
    if (got < 0) return file_image{{}, false, errno};
    if (got == 0) break;
    img.bytes.insert(img.bytes.end(), buffer, buffer + got);
  }
  img.ok = true;
  return img;
}

// The whole file at path, read through one descriptor, and only when it is
// a regular file: a FIFO put in a shared folder under a file's name is not
// waited on.
file_image load(const std::string& path) {
  // errno is taken at once after the failed open, before any other call can change it.
  const int fd = open_regular_for_reading(path.c_str());
  if (fd < 0) return file_image{{}, false, errno};
  file_image img = load(fd);
  ::close(fd);
  // The descriptor is closed on both paths, and the image carries the read's own outcome.
  return img;
}

std::string hex32(std::uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%u", v);
  return buf;
}

// Printable form of key or record bytes: characters 0x20..0x7E except the
// backslash as they are, everything else as \xHH.
std::string show(const std::uint8_t* p, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = p[i];
    // The backslash is escaped as well, so that a literal backslash in the data can't be taken for
    // the start of an escape: the bytes a, backslash, b show as a\x5Cb, and a newline shows as
    // \x0A.
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      s += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    }
  }
  return s;
}

std::string show(const std::string& s) {
  return show(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// Writes every header field on one line; the int casts make those fields print as numbers even if
// they are character-sized types.
void dump_header(std::ostream& o, const char* what, const file_header& h) {
  o << what << ": mark=" << h.format_mark << " node_size=" << h.node_size
    << " record_length=" << h.record_length << " extension=" << h.extension
    << " mode=" << h.file_mode << " type=" << h.file_type
    << " update=" << static_cast<int>(h.update_flag) << " key_type=" << static_cast<int>(h.key_type)
    << " duplicates=" << static_cast<int>(h.duplicates) << " active=" << h.active_count
    << " chain=" << h.chain_head << " logical_end=" << h.logical_end
    << " physical_end=" << h.physical_end << " serial=" << h.serial << " root=" << h.root
    << " leaf_limit=" << h.leaf_limit << " nonleaf_limit=" << h.nonleaf_limit
    << " leaf_slots=" << h.leaf_slots << " nonleaf_slots=" << h.nonleaf_slots
    << " key_length=" << h.key_length << " members=" << h.member_count
    << " member=" << h.member_number << "\n";
}

// One tree's layout, taken from its header. L is the full key length and K the part of it that
// entries may compress; the last L-K bytes of each key are stored raw after the compressed part.
struct geometry {
  int node_size;
  int L;
  int K;
  bool leading;
  bool padding;
  bool duplicates;
  bool backward;
  int leaf_limit;
  int nonleaf_limit;
  int member;
};

// node_size comes from the caller rather than from h, so that the members of an index file are
// read with the host header's node size.
geometry geometry_of(const file_header& h, int node_size) {
  geometry g{};
  g.node_size = node_size;
  g.L = h.key_length;
  g.duplicates = h.duplicates != 0;
  // With duplicates the key's last 4 bytes are kept apart from compression: L=12 gives K=8, and
  // L=12 without duplicates gives K=12.
  g.K = g.duplicates ? g.L - 4 : g.L;
  g.leading = (h.key_type & key_type_leading) != 0;
  g.padding = (h.key_type & key_type_padding) != 0;
  // Bit 16 is ignored, and the remaining key type must equal 1 exactly for order to compare keys
  // from the end.
  g.backward = (h.key_type & ~16) == 1;
  g.leaf_limit = h.leaf_limit;
  g.nonleaf_limit = h.nonleaf_limit;
  g.member = h.member_number;
  return g;
}

// Returns -1, 0 or 1. Forward keys compare as plain byte strings. Backward keys compare from byte
// L-1 down to byte 0, so both must be at least L bytes long, which the keys from decode and the
// walk's top bound are. For example, backward "zya" orders before "aab", because their last bytes
// are 'a' and 'b'.
int order(const geometry& g, const std::string& a, const std::string& b) {
  if (!g.backward) return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  for (int j = g.L - 1; j >= 0; --j) {
    const auto x = static_cast<std::uint8_t>(a[j]);
    const auto y = static_cast<std::uint8_t>(b[j]);
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

// A decoded node: keys holds every entry's full L-byte key with compression undone, pointers the
// matching child or record position, and high a leaf's stored high key (empty for non-leaves).
struct node {
  node_header h{};
  std::vector<std::string> keys;
  std::vector<std::uint32_t> pointers;
  std::string high;
};

// Decodes a node independently of the handler; false with why on damage.
bool decode(const file_image& img, std::uint32_t pos, const geometry& g, node& n,
            std::string& why) {
  // The sum is widened to 64 bits so that a position near the 32-bit limit can't wrap and pass the
  // size test.
  if (static_cast<std::uint64_t>(pos) + g.node_size > img.bytes.size()) {
    why = "lies beyond the end of the file";
    return false;
  }
  const std::uint8_t* p = img.bytes.data() + pos;
  n.h = decode_node_header(p);
  // A left link equal to free_node_link marks a node given back to the free chain, so a tree that
  // reaches it is broken.
  if (n.h.left == free_node_link) {
    why = "is on the free-node chain";
    return false;
  }
  if (n.h.member != g.member) {
    why = "carries member " + std::to_string(n.h.member);
    return false;
  }
  // Only the values 0 and 1 are accepted as the leaf flag.
  if (n.h.leaf > 1 || n.h.key_count < 0) {
    why = "has a bad leaf flag or key count";
    return false;
  }
  // Only leaves are linked leftwards; check walk compares left links of leaves alone.
  if (!n.h.leaf && n.h.left != 0) {
    why = "is a non-leaf with a left link";
    return false;
  }
  // Leaves and non-leaves have separate entry-area limits in the header, and bytes_used is checked
  // against the one for this node's kind.
  const int limit = n.h.leaf ? g.leaf_limit : g.nonleaf_limit;
  if (n.h.bytes_used > limit) {
    why = "uses " + std::to_string(n.h.bytes_used) + " bytes, over its limit " + std::to_string(limit);
    return false;
  }
  // Every entry begins with a 4-byte pointer, except in the leaves of a duplicates tree: there the
  // record position sits in the key's last 4 bytes and is read out at the end of the entry.
  const bool with_pointer = !(n.h.leaf && g.duplicates);
  const std::uint8_t* q = p + node_header_size;
  const std::uint8_t* end = q + n.h.bytes_used;
  std::string prev;
  for (int i = 0; i < n.h.key_count; ++i) {
    std::uint32_t ptr = 0;
    if (with_pointer) {
      // Each field is measured against end (the header plus bytes_used) before it is read, so an
      // overstated key count is reported as an overrun and no bytes past the entry area are taken.
      if (end - q < 4) return why = isamcheck_text::entries_overrun, false;
      ptr = get_u32(q);
      q += 4;
    }
    int lead = 0;
    int pad = 0;
    if (g.leading) {
      if (end - q < 1) return why = isamcheck_text::entries_overrun, false;
      lead = *q++;
    }
    if (g.padding) {
      if (end - q < 1) return why = isamcheck_text::entries_overrun, false;
      pad = *q++;
    }
    // The counts can't cover more than the compressible K bytes, and the first entry has no
    // earlier key to share a prefix with, so its lead must be 0.
    if (lead + pad > g.K || (i == 0 && lead != 0)) {
      return why = "entry " + std::to_string(i + 1) + " has bad compression counts", false;
    }
    // Example with K=10: lead 3 and pad 2 leave 5 stored bytes, and the key is the previous key's
    // first 3 bytes, then those 5 bytes, then 2 zero bytes, then the L-K raw trailing bytes.
    const int stored = g.K - pad - lead;
    if (end - q < stored + (g.L - g.K)) return why = isamcheck_text::entries_overrun, false;
    // prev is empty for the first entry, which is why lead 0 is required there.
    std::string key = prev.substr(0, static_cast<std::size_t>(lead));
    key.append(reinterpret_cast<const char*>(q), static_cast<std::size_t>(stored));
    q += stored;
    key.append(static_cast<std::size_t>(pad), '\0');
    key.append(reinterpret_cast<const char*>(q), static_cast<std::size_t>(g.L - g.K));
    q += g.L - g.K;
    // In a duplicates leaf the position is taken from the rebuilt key, so it is subject to the
    // same bounds as the key bytes.
    if (!with_pointer) ptr = get_key_position(reinterpret_cast<const std::uint8_t*>(key.data()) + g.L - 4);
    n.keys.push_back(key);
    n.pointers.push_back(ptr);
    prev = key;
  }
  // The entries must use up bytes_used exactly; bytes left over mean the count and the length
  // disagree.
  if (q != end) return why = "entries do not fill bytes used", false;
  if (n.h.leaf) {
    // A leaf's high key is stored at a fixed place, just past the leaf_limit bytes of the entry
    // area, and not after the last entry.
    n.high.assign(reinterpret_cast<const char*>(p + node_header_size + g.leaf_limit),
                  static_cast<std::size_t>(g.L));
  }
  return true;
}

// nodes holds every position the walk reached, including ones that failed to decode; entries holds
// the leaf entries in left-to-right key order.
struct tree {
  std::set<std::uint32_t> nodes;
  std::vector<std::pair<std::string, std::uint32_t>> entries;  // leaf entries in order
};

// Walks one tree and appends its findings to the shared problems list under name_. levels_ and
// leaf_depth_ are never reset, so each checker serves for a single walk.
class tree_checker {
 public:
  tree_checker(const file_image& img, const geometry& g, std::vector<std::string>& problems,
               std::ostream* dump, std::string name)
      : img_(img), g_(g), problems_(problems), dump_(dump), name_(std::move(name)) {}

  // Root 0 means an empty tree and gives an empty result. Otherwise the recursive visit runs
  // first, filling levels_, and then the sibling links of every level are checked against the
  // order in which the visit met the nodes.
  tree walk(std::uint32_t root) {
    tree t;
    if (root == 0) return t;
    // The root's bound is L bytes of 0xFF, the highest key possible, and its lower bound is
    // absent.
    const std::string top(static_cast<std::size_t>(g_.L), '\xFF');
    visit(root, nullptr, top, 0, t);
    for (std::size_t d = 0; d < levels_.size(); ++d) {
      const auto& level = levels_[d];
      for (std::size_t i = 0; i < level.size(); ++i) {
        // Nodes of one depth are met left to right, so each node's right link must name the next
        // node on that level, and the last node's must be 0. For example, a level visited as 100,
        // 200, 300 needs right links 200, 300, 0.
        const std::uint32_t want_right = i + 1 < level.size() ? level[i + 1].first : 0;
        if (level[i].second.right != want_right) {
          problem("node " + hex32(level[i].first) + " right link " + hex32(level[i].second.right) +
                  ", expected " + hex32(want_right));
        }
        // Left links are compared for leaves only, the mirror of the right links: the first leaf
        // on a level must have 0.
        if (level[i].second.leaf) {
          const std::uint32_t want_left = i > 0 ? level[i - 1].first : 0;
          if (level[i].second.left != want_left) {
            problem("leaf " + hex32(level[i].first) + " left link " + hex32(level[i].second.left) +
                    ", expected " + hex32(want_left));
          }
        }
      }
    }
    return t;
  }

 private:
  void problem(const std::string& text) { problems_.push_back(name_ + ": " + text); }

  // Checks the node at pos against the exclusive lower bound low (null for none) and the inclusive
  // upper bound high, and then recurses into its children in order.
  void visit(std::uint32_t pos, const std::string* low, const std::string& high, std::size_t depth,
             tree& t) {
    // The depth cap stops a tree whose links run deeper than 12 levels before the recursion can
    // grow without end.
    if (depth > 12) return problem("tree deeper than 12 levels at node " + hex32(pos));
    // A second path to a node is reported, and the node is not walked again, so a cycle of links
    // ends here.
    if (!t.nodes.insert(pos).second) return problem("node " + hex32(pos) + " reached twice");
    node n;
    std::string why;
    // A node that fails to decode stays in t.nodes as reached, but it gets no place in levels_, so
    // the link checks for its level pass over it.
    if (!decode(img_, pos, g_, n, why)) return problem("node " + hex32(pos) + " " + why);
    if (levels_.size() <= depth) levels_.resize(depth + 1);
    levels_[depth].push_back({pos, n.h});
    if (n.h.leaf) {
      // The first leaf met fixes the depth that every later leaf must share.
      if (leaf_depth_ < 0) leaf_depth_ = static_cast<int>(depth);
      if (leaf_depth_ != static_cast<int>(depth)) problem("leaf " + hex32(pos) + " at another depth");
    }
    if (dump_) {
      *dump_ << "node " << pos << " member=" << static_cast<int>(n.h.member)
             << " leaf=" << static_cast<int>(n.h.leaf) << " keys=" << n.h.key_count
             << " bytes=" << n.h.bytes_used << " left=" << n.h.left << " right=" << n.h.right << "\n";
      for (std::size_t i = 0; i < n.keys.size(); ++i) {
        *dump_ << "  " << (i + 1) << " ptr=" << n.pointers[i] << " key=" << show(n.keys[i]) << "\n";
      }
      if (n.h.leaf) *dump_ << "  high=" << show(n.high) << "\n";
    }
    // Keys must rise strictly, starting above the node's lower bound, and none may exceed high: an
    // equal pair, or a first key equal to the previous sibling's separator, is out of order.
    const std::string* prev = low;
    for (std::size_t i = 0; i < n.keys.size(); ++i) {
      const std::string& k = n.keys[i];
      if (prev && order(g_, *prev, k) >= 0) {
        problem("node " + hex32(pos) + " entry " + std::to_string(i + 1) + " out of order");
      }
      if (order(g_, k, high) > 0) {
        problem("node " + hex32(pos) + " entry " + std::to_string(i + 1) + " above its bound");
      }
      prev = &n.keys[i];
    }
    if (n.h.leaf) {
      // A leaf's stored high key must equal the bound its parent gave it, which is the all-0xFF
      // top when the root is itself a leaf.
      if (n.high != high) problem("leaf " + hex32(pos) + " high key differs from its parent's bound");
      // Leaf entries are appended in visit order, which is key order for a sound tree; the index
      // cross-checks use them from there.
      for (std::size_t i = 0; i < n.keys.size(); ++i) t.entries.push_back({n.keys[i], n.pointers[i]});
      return;
    }
    if (n.keys.empty()) return problem("non-leaf " + hex32(pos) + " is empty");
    // A non-leaf's last key is its own bound, so it must equal the bound the parent passed down.
    if (n.keys.back() != high) problem("non-leaf " + hex32(pos) + " last key differs from its bound");
    // Child i covers the range from key i-1, exclusive, to key i, inclusive. For example, keys "c"
    // and "f" under a lower bound B give child 0 the range (B,"c"] and child 1 the range
    // ("c","f"].
    const std::string* child_low = low;
    for (std::size_t i = 0; i < n.keys.size(); ++i) {
      visit(n.pointers[i], child_low, n.keys[i], depth + 1, t);
      child_low = &n.keys[i];
    }
  }

  // img_ and problems_ are references, so the image and the list must outlive the checker.
  const file_image& img_;
  geometry g_;
  std::vector<std::string>& problems_;
  std::ostream* dump_;
  std::string name_;
  // The positions and headers of the nodes at each depth, in the order visited; walk checks their
  // links once the whole tree has been visited.
  std::vector<std::vector<std::pair<std::uint32_t, node_header>>> levels_;
  int leaf_depth_ = -1;
};

// Free-node chain from head: positions, each marked free.
std::set<std::uint32_t> free_chain(const file_image& img, std::uint32_t head, int node_size,
                                   const std::string& name, std::vector<std::string>& problems,
                                   std::ostream* dump) {
  // Follows right links from head until a link of 0. It stops early, with one problem, at a
  // position past the file's end, at a position met before, or at a node not marked free.
  std::set<std::uint32_t> chain;
  for (std::uint32_t pos = head; pos != 0;) {
    if (static_cast<std::uint64_t>(pos) + node_size > img.bytes.size()) {
      problems.push_back(name + ": free node " + hex32(pos) + " beyond the end of the file");
      break;
    }
    // The set doubles as the loop detector: a position met twice ends the walk instead of cycling
    // for ever.
    if (!chain.insert(pos).second) {
      problems.push_back(name + ": free-node chain loops at " + hex32(pos));
      break;
    }
    const node_header h = decode_node_header(img.bytes.data() + pos);
    if (dump) *dump << "free node " << pos << " next=" << h.right << "\n";
    // The node that fails this check has already been added to the set, so callers count it as
    // free.
    if (h.left != free_node_link) {
      problems.push_back(name + ": node " + hex32(pos) + " on the free-node chain is not marked free");
      break;
    }
    pos = h.right;
  }
  return chain;
}

// Records in use of a data file (for the index cross-checks): position ->
// record length.
struct data_records {
  // known is false when the data file's layout couldn't be walked; the index checks then don't
  // look records up.
  bool known = false;
  std::map<std::uint32_t, std::uint32_t> records;
};

void check_common(const file_header& h, const file_image& img, const std::string& name,
                  std::vector<std::string>& problems) {
  // The checks here are independent of one another, so one bad header can add several problems.
  if (h.format_mark != format_mark) problems.push_back(name + ": bad format mark");
  if (h.update_flag != 0) problems.push_back(name + ": update flag set (changes not written back)");
  if (h.physical_end < h.logical_end) problems.push_back(name + ": physical end below logical end");
  // A variable-length file tells what its missing end held (check_variable).
  if (img.bytes.size() < static_cast<std::uint64_t>(h.logical_end) + 1 && h.file_type != type_variable) {
    problems.push_back(name + isamcheck_text::shorter_than_logical_end);
  }
}

data_records check_variable(const file_image& img, const file_header& h, const std::string& name,
                            std::vector<std::string>& problems, std::ostream* dump) {
  data_records recs;
  const int ns = h.node_size;
  // The free-space index must use 128- or 256-byte nodes, the space key length and duplicates, and
  // its capacities must match; otherwise the blocks are not walked and known stays false.
  if ((ns != 128 && ns != 256) || h.key_length != space_key_length || !h.duplicates || !capacities_match(h)) {
    problems.push_back(name + ": bad free-space index geometry");
    return recs;
  }
  recs.known = true;
  std::map<std::uint32_t, std::uint16_t> free_blocks;  // position -> block length
  std::set<std::uint32_t> node_blocks;
  const std::uint64_t end = static_cast<std::uint64_t>(h.logical_end) + 1;
  const std::uint64_t size = img.bytes.size();
  // A file shorter than its logical end has lost nothing when only free
  // space lies beyond its end (a block taken at the end and given back
  // before it was written); a block header or record beyond it is lost.
  bool lost = false;
  // Blocks begin right after the first node_size bytes of the file; each is a block header
  // followed by block_length bytes, and a record's position is the offset just past its header.
  std::uint64_t at = static_cast<std::uint64_t>(ns);
  while (at < end) {
    // A header cut off by the logical end means the block lengths no longer add up, and the walk
    // ends with a problem.
    if (at + block_header_size > end) {
      problems.push_back(name + ": block header at " + std::to_string(at) + " cut off");
      break;
    }
    // A header that lies within the logical end but past the file's bytes is lost data, and is
    // reported with the shortness below.
    if (at + block_header_size > size) {
      lost = true;
      break;
    }
    const block_header b = decode_block_header(img.bytes.data() + at);
    const auto pos = static_cast<std::uint32_t>(at + block_header_size);
    const std::uint64_t next = at + block_header_size + b.block_length;
    if (next > end) {
      problems.push_back(name + ": block " + hex32(pos) + " runs past the logical end");
      break;
    }
    // A block running past the file's bytes is lost unless it is free space, or a record whose
    // record_length bytes are all present. For example, a record of 40 bytes in a 64-byte block is
    // still whole if the file ends 20 bytes short of the block's end.
    if (next > size && b.mark != mark_free &&
        (b.mark != mark_record || pos + static_cast<std::uint64_t>(b.record_length) > size)) {
      lost = true;
    }
    if (b.mark == mark_record) {
      if (b.record_length > b.block_length) {
        problems.push_back(name + ": record " + hex32(pos) + " longer than its block");
      }
      recs.records[pos] = b.record_length;
      if (dump) {
        // The check against the file size above keeps pos within the file's bytes here, so the
        // subtraction doesn't wrap, and only the bytes present are shown.
        const std::size_t n = std::min<std::size_t>(b.record_length, img.bytes.size() - pos);
        *dump << "record " << pos << " block=" << b.block_length << " length=" << b.record_length
              << " data=" << show(img.bytes.data() + pos, n) << "\n";
      }
    } else if (b.mark == mark_free) {
      free_blocks[pos] = b.block_length;
      if (dump) *dump << "free " << pos << " block=" << b.block_length << "\n";
    } else if (b.mark == mark_node) {
      if (b.block_length != ns || b.record_length != ns) {
        problems.push_back(name + ": node block " + hex32(pos) + " of the wrong size");
      }
      node_blocks.insert(pos);
    } else {
      problems.push_back(name + ": block " + hex32(pos) + " has an unknown mark");
      // The walk stops at the first unknown mark, with the blocks before it still counted.
      break;
    }
    at = next;
  }
  // The shortness is reported once here, and not in check_common, with lost choosing between a
  // loss and a harmless tail of free space.
  if (size < end) {
    problems.push_back(name + isamcheck_text::shorter_than_logical_end +
                       (lost ? ": records beyond the end of the file are lost"
                             : ": the missing " + std::to_string(end - size) +
                                   " bytes are free space, no record is lost"));
  }
  geometry g = geometry_of(h, ns);
  // The free-space index's nodes are required to carry member 0, whatever member number the header
  // holds.
  g.member = 0;
  tree_checker tc(img, g, problems, dump, name + " free-space index");
  const tree t = tc.walk(h.root);
  if (t.entries.size() != h.active_count) {
    problems.push_back(name + ": free-space index holds " + std::to_string(t.entries.size()) +
                       " keys, header says " + std::to_string(h.active_count));
  }
  std::set<std::uint32_t> keyed;
  // Each space key encodes a free block's length and position; it must name a free block of that
  // same length, and only once.
  for (const auto& [key, ptr] : t.entries) {
    const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
    const auto [length, pos] = decode_space_key(k);
    auto it = free_blocks.find(pos);
    if (it == free_blocks.end()) {
      problems.push_back(name + isamcheck_text::free_space_key_for + hex32(pos) + " names no free block");
    } else if (it->second != length) {
      problems.push_back(name + isamcheck_text::free_space_key_for + hex32(pos) + " has the wrong length");
    }
    if (!keyed.insert(pos).second) problems.push_back(name + ": free block " + hex32(pos) + " keyed twice");
  }
  // The reverse check is that every free block found by the walk has a key.
  for (const auto& [pos, length] : free_blocks) {
    if (!keyed.count(pos)) problems.push_back(name + ": free block " + hex32(pos) + " has no free-space key");
  }
  const std::set<std::uint32_t> chain = free_chain(img, h.chain_head, ns, name, problems, dump);
  // Every tree node must sit in a block marked as a node, and every node block must be either in
  // the tree or on the free chain.
  for (std::uint32_t pos : t.nodes) {
    if (!node_blocks.count(pos)) problems.push_back(name + ": index node " + hex32(pos) + " is not a node block");
  }
  for (std::uint32_t pos : node_blocks) {
    if (!t.nodes.count(pos) && !chain.count(pos)) {
      problems.push_back(name + ": node block " + hex32(pos) + " neither in the tree nor free");
    }
  }
  return recs;
}

data_records check_fixed(const file_image& img, const file_header& h, const std::string& name,
                         std::vector<std::string>& problems, std::ostream* dump) {
  data_records recs;
  const std::uint32_t R = h.record_length;
  // A record length of 0 leaves no layout to walk, so known stays false.
  if (R == 0) {
    problems.push_back(name + ": record length 0");
    return recs;
  }
  recs.known = true;
  const std::uint64_t first = first_fixed_record(R);
  const std::uint64_t end = static_cast<std::uint64_t>(h.logical_end) + 1;
  // The space from the first record to the logical end must hold a whole number of records. If the
  // first record starts at 128 and R is 50, a logical end of 427 (end 428) closes six records,
  // while 430 does not.
  if (end < first || (end - first) % R != 0) {
    problems.push_back(name + ": logical end does not close a record");
    return recs;
  }
  std::set<std::uint32_t> deleted;
  for (std::uint32_t pos = h.chain_head; pos != 0;) {
    // Each chain link must fall on a record boundary within the logical end, with its mark byte
    // and 4-byte next link present in the file.
    if (pos < first || (pos - first) % R != 0 || pos + static_cast<std::uint64_t>(R) > end ||
        pos + static_cast<std::uint64_t>(5) > img.bytes.size()) {
      problems.push_back(name + ": deleted chain names " + hex32(pos));
      break;
    }
    if (!deleted.insert(pos).second) {
      problems.push_back(name + ": deleted chain loops at " + hex32(pos));
      break;
    }
    // A deleted record is marked by 0xFF in its first byte, and the next link on the chain follows
    // in bytes 1 to 4.
    if (img.bytes[pos] != 0xFF) {
      problems.push_back(name + ": chained record " + hex32(pos) + " not marked deleted");
      break;
    }
    pos = get_u32(img.bytes.data() + pos + 1);
  }
  std::uint32_t active = 0;
  // Only records wholly present in the file are counted; a tail cut off by a short file was
  // already reported by check_common.
  for (std::uint64_t pos = first; pos < end && pos + R <= img.bytes.size(); pos += R) {
    const bool is_deleted = img.bytes[pos] == 0xFF;
    // Every 0xFF record must have been reached by the chain walk above, so the walk must finish
    // before this loop.
    if (is_deleted && !deleted.count(static_cast<std::uint32_t>(pos))) {
      problems.push_back(name + ": deleted record " + hex32(static_cast<std::uint32_t>(pos)) + " not on the chain");
    }
    if (!is_deleted) {
      ++active;
      recs.records[static_cast<std::uint32_t>(pos)] = R;
    }
    if (dump) {
      *dump << (is_deleted ? "deleted " : "record ") << pos
            << " data=" << show(img.bytes.data() + pos, R) << "\n";
    }
  }
  // active counts every record not marked deleted, and must equal the header's active count.
  if (active != h.active_count) {
    problems.push_back(name + ": " + std::to_string(active) + " records in use, header says " +
                       std::to_string(h.active_count));
  }
  return recs;
}

// The leaf entries of each member, in order (empty for a member that could
// not be walked).
using member_entries = std::vector<std::vector<std::pair<std::string, std::uint32_t>>>;

void check_index(const file_image& img, const file_header& host, const std::string& name,
                 std::vector<std::string>& problems, std::ostream* dump, const data_records& data,
                 member_entries* entries = nullptr) {
  const int ns = host.node_size;
  const int members = host.member_count;
  // Member counts above 31 and node sizes below 128 are rejected before any sizes are derived from
  // them.
  if (ns < 128 || members > 31) {
    problems.push_back(name + ": bad node size or member count");
    return;
  }
  // One header for each member plus the host comes first, and the area is rounded up to whole
  // nodes. With headers taking 300 bytes and 256-byte nodes, the area is 512 and nodes sit at 512,
  // 768 and on.
  const std::uint64_t headers = header_size * (members + 1ull);
  const std::uint64_t area = (headers + ns - 1) / ns * ns;
  const std::uint64_t end = static_cast<std::uint64_t>(host.logical_end) + 1;
  if (end < area || (end - area) % ns != 0) {
    problems.push_back(name + ": logical end does not close a node");
    return;
  }
  // A file too short for all its headers is left without further checks here.
  if (img.bytes.size() < headers) return;
  // entries gets one slot for each member; a member whose header is bad keeps an empty slot.
  if (entries) entries->assign(static_cast<std::size_t>(members) + 1, {});
  std::set<std::uint32_t> all_nodes;
  for (int m = 0; m <= members; ++m) {
    // Member m's header sits at header_size*m, so member 0's header is the host header decoded
    // again.
    const file_header h = decode_header(img.bytes.data() + header_size * m);
    if (dump && m > 0) dump_header(*dump, ("member " + std::to_string(m)).c_str(), h);
    const std::string mname = name + " member " + std::to_string(m);
    if (!index_header_sound(h, m, static_cast<std::uint16_t>(ns))) {
      problems.push_back(mname + ": bad member header");
      continue;
    }
    tree_checker tc(img, geometry_of(h, ns), problems, dump, mname);
    const tree t = tc.walk(h.root);
    if (entries) (*entries)[static_cast<std::size_t>(m)] = t.entries;
    if (t.entries.size() != h.active_count) {
      problems.push_back(mname + ": " + std::to_string(t.entries.size()) + " keys, header says " +
                         std::to_string(h.active_count));
    }
    for (std::uint32_t pos : t.nodes) {
      // A node may belong to one member's tree only; the set gathers all members' nodes for the
      // free-space test below.
      if (!all_nodes.insert(pos).second) problems.push_back(mname + ": node " + hex32(pos) + " shared with another member");
    }
    // With known data records, every leaf entry's pointer must be a position where a record is in
    // use.
    if (data.known) {
      for (const auto& [key, ptr] : t.entries) {
        if (!data.records.count(ptr)) {
          problems.push_back(mname + ": key " + show(key) + " points at " + hex32(ptr) + ", no record in use there");
        }
      }
    }
  }
  const std::set<std::uint32_t> chain = free_chain(img, host.chain_head, ns, name, problems, dump);
  // A logical end beyond the file's size is reported once (check_common);
  // the nodes are looked for only where the file has bytes.
  const std::uint64_t present = std::min<std::uint64_t>(end, img.bytes.size());
  // Every node slot from the area's end up to the bytes present must be in exactly one of the
  // trees or the free chain.
  for (std::uint64_t pos = area; pos + ns <= present; pos += ns) {
    const auto p = static_cast<std::uint32_t>(pos);
    const bool used = all_nodes.count(p) != 0;
    const bool free = chain.count(p) != 0;
    if (used == free) {
      problems.push_back(name + ": node " + hex32(p) + (used ? " both in a tree and free" : " neither in a tree nor free"));
    }
  }
}

// Empty when part_file_name gives data_path back unchanged, so that no data file is ever taken as
// its own index.
std::string sibling_index(const std::string& data_path) {
  std::string idx = part_file_name(data_path, index_part);
  return idx == data_path ? std::string{} : idx;
}

// Index m of a definition against its member: every entry must point at a
// record that carries its key, and (all_indexed) every record in use must
// have its entry unless its key is null.
void check_keys(const IDXDEF& def, std::int16_t fixed_part, const file_image& data, const data_records& recs,
                const std::vector<std::pair<std::string, std::uint32_t>>& entries, bool all_indexed,
                const std::string& name, std::vector<std::string>& problems) {
  // Segments past ISAM_MAX_SEGMENTS are not copied, whatever segment_count says.
  std::vector<key_segment> segments;
  for (int i = 0; i < def.segment_count && i < ISAM_MAX_SEGMENTS; ++i)
    segments.push_back({def.segments[i].offset, def.segments[i].length, def.segments[i].mode});
  const key_form form{segments.data(), static_cast<int>(segments.size()), def.key_length, def.duplicates != 0,
                      def.null_key != 0, static_cast<std::uint8_t>(def.empty_char), nullptr};
  std::map<std::uint32_t, std::string> key_of;  // record position -> its key ("" null)
  std::map<std::string, std::uint32_t> owner;    // key -> the record that carries it
  for (const auto& [pos, length] : recs.records) {
    // Records cut off by a short file are skipped, since their keys can't be formed.
    if (static_cast<std::uint64_t>(pos) + length > data.bytes.size()) continue;  // cut off: said already
    std::uint8_t key[ISAM_MAX_KEY];
    const int n = form_key(form, data.bytes.data() + pos, length, static_cast<std::size_t>(fixed_part), pos, key);
    // An unknown segment mode ends the check of this member, since no key of it can be formed.
    if (n < 0) return problems.push_back(name + ": the definition has an unknown segment mode");
    const std::string k(reinterpret_cast<const char*>(key), static_cast<std::size_t>(n));
    key_of[pos] = k;
    // A null key (n == 0) is kept as "" in key_of, so an entry pointing at that record is reported
    // as one with no key. Required entries are gathered only when all_indexed.
    if (n == 0 || !all_indexed) continue;
    // When two records carry the same key, the first keeps ownership, so only that one is later
    // looked for in the index.
    const auto [it, fresh] = owner.emplace(k, pos);
    if (!fresh) {
      problems.push_back(name + ": records " + hex32(it->second) + " and " + hex32(pos) +
                         " carry the same key " + show(k));
    }
  }
  std::set<std::pair<std::string, std::uint32_t>> present(entries.begin(), entries.end());
  for (const auto& [key, ptr] : entries) {
    const auto it = key_of.find(ptr);
    // Entries at positions holding no record in use are skipped, because check_index reports
    // those.
    if (it == key_of.end() || it->second == key) continue;  // no record there: said by check_index
    problems.push_back(name + ": key " + show(key) + " points at a record with " +
                       (it->second.empty() ? std::string("no key") : "the key " + show(it->second)) + " (" +
                       hex32(ptr) + ")");
  }
  for (const auto& [key, pos] : owner) {
    // An owned key must appear as an entry with exactly that record's position, so a matching key
    // that points elsewhere does not count.
    if (!present.count({key, pos})) {
      problems.push_back(name + ": the record with the key " + show(key) + " (" + hex32(pos) + ") is missing");
    }
  }
}

// Loads a file for checking; false (unreadable, said in r) when it cannot
// be read or is shorter than a header: why, what stands there, whose and
// its mode, and the way on where the runner may not read it. shown: how
// path is told ("": path).
bool load_checked(const std::string& path, file_image& img, result& r, const std::string& shown = {}) {
  img = load(path);
  // Success needs both a good read and at least one header's worth of bytes; anything else marks
  // the result unreadable and adds one problem.
  if (img.ok && img.bytes.size() >= static_cast<std::size_t>(header_size)) return true;
  r.readable = false;
  std::string why = (shown.empty() ? path : shown) + ": cannot be read (";
  if (img.ok) {
    why += std::to_string(img.bytes.size()) + " bytes long, too short for a header of " + std::to_string(header_size) +
           ")";
  } else {
    why += open_error_text(img.error) + ")";
    // found_with_mode_text is asked about the path only after a failed open, and what it returns
    // is appended when it is not empty.
    if (const std::string found = found_with_mode_text(AT_FDCWD, path.c_str()); !found.empty()) why += ", " + found;
  }
  why += "; not checked";
  // A permission failure adds advice to the message, because the file may be sound and only
  // unreadable to the runner.
  if (!img.ok && (img.error == EACCES || img.error == EPERM)) why += ": check it as a user who may read it";
  r.problems.push_back(why);
  return false;
}

// An index file made for another data file (its pair stamp is not the data
// file's) names other records: a problem, and nothing it names is looked
// for. True when the stamps agree.
bool stamps_agree(const file_header& data, const file_header& index, const std::string& index_path,
                  std::vector<std::string>& problems) {
  // Equal stamps let the index be checked against the data file's records; unequal ones add a
  // problem quoting both stamps.
  if (data.pair_stamp == index.pair_stamp) return true;
  problems.push_back(index_path + isamcheck_text::made_for_another_data_file + std::to_string(index.pair_stamp) +
                     ", the data file's " + std::to_string(data.pair_stamp) + ")");
  return false;
}

// A block header at `at` that a walk past damage can trust: a known mark,
// a block that ends inside the logical end and a record that fits its
// block and the bytes present.
bool plausible_block(const file_image& img, std::uint64_t at, std::uint64_t end, int node_size,
                     block_header& b) {
  // Accepts a header only if the whole header is in the file, the block is not empty and ends
  // within the logical end, and its mark and sizes agree.
  if (at + block_header_size > img.bytes.size()) return false;
  b = decode_block_header(img.bytes.data() + at);
  if (b.block_length == 0 || at + block_header_size + b.block_length > end) return false;
  switch (b.mark) {
    case mark_record:
      // A record must fit its block and lie wholly in the bytes present, so callers may copy it
      // without further checks.
      return b.record_length <= b.block_length && at + block_header_size + b.record_length <= img.bytes.size();
    case mark_free:
      return true;
    case mark_node:
      // A node block must be exactly node_size bytes, both as a block and as a record.
      return b.block_length == node_size && b.record_length == node_size;
    default:
      return false;
  }
}

// The records of a variable-length data file in the order of its blocks,
// read past damage: after a block header that makes no sense, the walk
// goes on at the first later one that does and that either begins a
// record the index names or is followed by another that makes sense (or
// by the end). The bytes passed over are noted as damaged.
void salvage_variable(const file_image& img, const file_header& h, const std::set<std::uint32_t>& named,
                      pair_contents& c) {
  const int ns = h.node_size;
  const std::uint64_t end = static_cast<std::uint64_t>(h.logical_end) + 1;
  const std::uint64_t present = std::min<std::uint64_t>(end, img.bytes.size());
  // A resume point must be a plausible block that either starts a record named by the index, or is
  // followed by another plausible block or by the end of the bytes present; the second header
  // guards against chance byte patterns.
  auto resumes_at = [&](std::uint64_t at) {
    block_header b{};
    if (!plausible_block(img, at, end, ns, b)) return false;
    if (named.count(static_cast<std::uint32_t>(at + block_header_size)) != 0) return true;
    const std::uint64_t next = at + block_header_size + b.block_length;
    block_header following{};
    return next >= present || plausible_block(img, next, end, ns, following);
  };
  std::uint64_t at = static_cast<std::uint64_t>(ns);
  while (at < present) {
    block_header b{};
    if (!plausible_block(img, at, end, ns, b)) {
      // The scan moves one byte at a time and may run to the end of the bytes present, in which
      // case the rest of the file becomes one damaged range.
      std::uint64_t resume = at + 1;
      while (resume < present && !resumes_at(resume)) ++resume;
      // Damaged ranges are half-open: from the bad header's offset up to the resume point.
      c.damaged.push_back({at, resume});
      at = resume;
      continue;
    }
    const auto pos = static_cast<std::uint32_t>(at + block_header_size);
    // Only records are kept; free and node blocks are passed over by their length.
    if (b.mark == mark_record) c.records[pos].assign(img.bytes.begin() + pos, img.bytes.begin() + pos + b.record_length);
    at += block_header_size + b.block_length;
  }
  // Bytes the logical end claims but the file lacks are noted as one more damaged range.
  if (img.bytes.size() < end) c.damaged.push_back({img.bytes.size(), end});
}

}  // namespace

std::string definition_key(const file_definition& definition, int i, const std::vector<std::uint8_t>& record,
                           std::uint32_t position) {
  const IFIL& def = *definition.ifil;
  // An index number out of range gives an empty key, the same as a null key.
  if (i < 0 || i >= def.index_count) return {};
  const IDXDEF& x = def.indexes[i];
  std::vector<key_segment> segments;
  for (int k = 0; k < x.segment_count && k < ISAM_MAX_SEGMENTS; ++k)
    segments.push_back({x.segments[k].offset, x.segments[k].length, x.segments[k].mode});
  const key_form form{segments.data(), static_cast<int>(segments.size()), x.key_length, x.duplicates != 0,
                      x.null_key != 0, static_cast<std::uint8_t>(x.empty_char), nullptr};
  // A record shorter than the definition's record length gives an empty key before form_key is
  // called.
  if (record.size() < def.record_length) return {};
  std::uint8_t key[ISAM_MAX_KEY];
  // The definition's record length is passed as the fixed part, and position is passed as well,
  // for key forms that use it.
  const int n = form_key(form, record.data(), record.size(), def.record_length, position, key);
  // A null key and a failed one (n <= 0) are both returned as empty, so callers cannot tell them
  // apart.
  return n > 0 ? std::string(reinterpret_cast<const char*>(key), static_cast<std::size_t>(n)) : std::string{};
}

namespace {

pair_contents read_pair(const file_definition& definition, const std::string& data_path, const file_image& data,
                        const file_image& index) {
  const IFIL& def = *definition.ifil;
  pair_contents c;
  // Each refusal sets unreadable to a reason and returns with no records. The order matters: the
  // checks run from "cannot be read" down to a wrong node size, and the first that fails gives the
  // reason.
  if (!data.ok) {
    c.unreadable = std::string("it cannot be read (") + std::strerror(data.error) + ")";
    return c;
  }
  if (data.bytes.size() < static_cast<std::size_t>(header_size)) {
    c.unreadable = "it is " + std::to_string(data.bytes.size()) + " bytes long, too short for a data file's header (" +
                   std::to_string(header_size) + " bytes)";
    return c;
  }
  const file_header dh = decode_header(data.bytes.data());
  const bool variable = (def.data_mode & ISAM_VLENGTH) != 0;
  const auto kind = [](bool v) { return v ? "variable-length" : "fixed-length"; };
  if (dh.file_type == type_index) {
    c.unreadable = "it is an index file, not a data file";
    return c;
  }
  if (dh.file_type != type_variable && dh.file_type != type_fixed) {
    c.unreadable = "it is not a data file of this handler: its first " + std::to_string(header_size) +
                   " bytes are no data file's header";
    return c;
  }
  if (dh.file_type != (variable ? type_variable : type_fixed)) {
    c.unreadable = std::string("it is a data file of ") + kind(!variable) + " records, not of " + kind(variable) +
                   " ones as these files are";
    return c;
  }
  if (dh.record_length != def.record_length) {
    c.unreadable = "it is a data file of records of " + std::to_string(dh.record_length) + " bytes, not of " +
                   std::to_string(def.record_length) + " as these files are";
    return c;
  }
  if (variable && dh.node_size != 128 && dh.node_size != 256) {
    c.unreadable = "its header is damaged (node size " + std::to_string(dh.node_size) + ")";
    return c;
  }
  // One entry list for each index of the definition, each empty unless a matching index file can
  // be walked.
  c.entries.assign(static_cast<std::size_t>(std::max<int>(def.index_count, 0)), {});
  if (def.index_count > 0 && index.ok && index.bytes.size() >= static_cast<std::size_t>(header_size)) {
    const file_header ih = decode_header(index.bytes.data());
    c.index_mismatched = ih.pair_stamp != dh.pair_stamp;
    // The index is used only when it is an index file holding as many members as the definition
    // has indexes, and when its stamp matches the data file's.
    if (ih.file_type == type_index && ih.member_count == def.index_count - 1 && !c.index_mismatched) {
      member_entries entries;
      std::vector<std::string> index_problems;
      // The walk runs with no data records and no name, and its problems serve only to set
      // index_whole.
      check_index(index, ih, "", index_problems, nullptr, data_records{}, &entries);
      for (std::size_t m = 0; m < entries.size() && m < c.entries.size(); ++m) c.entries[m] = entries[m];
      c.index_whole = index_problems.empty();
    }
  }
  std::set<std::uint32_t> named;
  if (!c.entries.empty()) {
    // The positions named by the first index are the records the salvage below must try to find.
    for (const auto& [key, pos] : c.entries[0]) named.insert(pos);
  }
  c.named = named.size();
  c.readable = true;
  if (!variable) {
    std::vector<std::string> ignored;
    const data_records recs = check_fixed(data, dh, data_path, ignored, nullptr);
    // A layout that can't be walked returns fresh contents with only the reason set, dropping the
    // index entries gathered above.
    if (!recs.known) {
      pair_contents unknown;
      unknown.unreadable = "its header is damaged";
      return unknown;
    }
    for (const auto& [pos, length] : recs.records) {
      // Records whose bytes run past the end of the file are left out.
      if (static_cast<std::uint64_t>(pos) + length > data.bytes.size()) continue;
      c.records[pos].assign(data.bytes.begin() + pos, data.bytes.begin() + pos + length);
    }
    return c;
  }
  salvage_variable(data, dh, named, c);
  // A record the index names that the walk did not reach (a damaged block
  // length loses only the way to the next block) is taken at its position
  // when the header there still says a record and it carries the entry's
  // key.
  static const std::vector<std::pair<std::string, std::uint32_t>> no_entries;
  // no_entries gives the loop a vector to read when the definition has no index.
  for (const auto& [key, pos] : c.entries.empty() ? no_entries : c.entries[0]) {
    // Positions are taken only past the first block header after the header area, and not beyond
    // the file's bytes, so the header read just before pos stays inside the image.
    if (c.records.count(pos) != 0 || pos < dh.node_size + static_cast<std::uint32_t>(block_header_size) ||
        pos > data.bytes.size()) {
      continue;
    }
    const block_header b = decode_block_header(data.bytes.data() + pos - block_header_size);
    if (b.mark != mark_record || static_cast<std::uint64_t>(pos) + b.record_length > data.bytes.size()) continue;
    std::vector<std::uint8_t> record(data.bytes.begin() + pos, data.bytes.begin() + pos + b.record_length);
    // A record reached this way is kept only if its key under index 0 equals the entry's key,
    // which guards against a chance record mark.
    if (definition_key(definition, 0, record, pos) == key) c.records[pos] = std::move(record);
  }
  // Named positions that still have no record are reported back as lost.
  for (std::uint32_t pos : named) {
    if (c.records.count(pos) == 0) c.lost.push_back(pos);
  }
  return c;
}

}  // namespace

pair_contents read_pair(const file_definition& definition, const std::string& data_path) {
  // An empty sibling index path gives an image that is not ok, and the data file is then read
  // without index entries.
  return read_pair(definition, data_path, load(data_path), load(sibling_index(data_path)));
}

pair_contents read_pair(const file_definition& definition, const std::string& data_path, int data_fd, int index_fd) {
  // A descriptor of -1 gives an image that is not ok, without any read.
  return read_pair(definition, data_path, load(data_fd), load(index_fd));
}

result check_file(const std::string& path, std::ostream* dump, const std::string& data_path) {
  result r;
  file_image img;
  if (!load_checked(path, img, r)) return r;
  const file_header h = decode_header(img.bytes.data());
  if (dump) {
    // The base name only, so that dumps of files made in scratch directories
    // compare equal.
    const std::size_t slash = path.find_last_of('/');
    *dump << "file " << (slash == std::string::npos ? path : path.substr(slash + 1)) << "\n";
    dump_header(*dump, "header", h);
  }
  // The common header checks run for every type, including one the switch below rejects as
  // unknown.
  check_common(h, img, path, r.problems);
  switch (h.file_type) {
    case type_fixed:
      check_fixed(img, h, path, r.problems, dump);
      break;
    case type_variable:
      check_variable(img, h, path, r.problems, dump);
      break;
    case type_index: {
      data_records data;
      // An index is checked against its data file's records only when data_path is given, can be
      // read and has matching stamps; the data file's own problems are not repeated here.
      if (!data_path.empty()) {
        const file_image d = load(data_path);
        if (d.ok && d.bytes.size() >= static_cast<std::size_t>(header_size)) {
          const file_header dh = decode_header(d.bytes.data());
          std::vector<std::string> ignored;
          // An index of another data file's records is checked alone.
          if (stamps_agree(dh, h, path, r.problems)) {
            if (dh.file_type == type_fixed) data = check_fixed(d, dh, data_path, ignored, nullptr);
            if (dh.file_type == type_variable) data = check_variable(d, dh, data_path, ignored, nullptr);
          }
        }
      }
      // data stays unknown when no data file could be used, and check_index then skips the pointer
      // checks.
      check_index(img, h, path, r.problems, dump, data);
      break;
    }
    default:
      r.problems.push_back(path + ": unknown file type " + std::to_string(h.file_type));
  }
  return r;
}

result check_pair(const std::string& data_path, std::ostream* dump) {
  result r = check_file(data_path, dump);
  const std::string idx = sibling_index(data_path);
  // The index is checked only if a file exists under its name, so a data file without an index is
  // not reported.
  if (!idx.empty() && ::access(idx.c_str(), F_OK) == 0) {
    result ri = check_file(idx, dump, data_path);
    r.problems.insert(r.problems.end(), ri.problems.begin(), ri.problems.end());
    // The pair is readable only if both files were.
    r.readable = r.readable && ri.readable;
  }
  return r;
}

result check_definition(const file_definition& definition, const std::string& data_path,
                        std::ostream* dump) {
  const IFIL& def = *definition.ifil;
  result r;
  file_image data;
  if (!load_checked(data_path, data, r)) return r;
  const file_header dh = decode_header(data.bytes.data());
  if (dump) dump_header(*dump, "header", dh);
  check_common(dh, data, data_path, r.problems);
  const bool variable = (def.data_mode & ISAM_VLENGTH) != 0;
  // A data file that disagrees with the definition on type or record length gets one problem, and
  // nothing further is checked.
  if (dh.file_type != (variable ? type_variable : type_fixed) || dh.record_length != def.record_length) {
    r.problems.push_back(data_path + ": file type " + std::to_string(dh.file_type) + ", record length " +
                         std::to_string(dh.record_length) + isamcheck_text::definition_says +
                         (variable ? "variable" : "fixed") + " length, " + std::to_string(def.record_length));
    return r;
  }
  const data_records recs = variable ? check_variable(data, dh, data_path, r.problems, dump)
                                     : check_fixed(data, dh, data_path, r.problems, dump);
  // A definition with no indexes needs only the data file's checks.
  if (def.index_count <= 0) return r;
  const std::string index_path = sibling_index(data_path);
  file_image index;
  // With no index path to show, the message names the data path with an index suffix.
  if (!load_checked(index_path, index, r, index_path.empty() ? data_path + " (index)" : index_path)) return r;
  const file_header ih = decode_header(index.bytes.data());
  if (dump) dump_header(*dump, "header", ih);
  check_common(ih, index, index_path, r.problems);
  // For a file that is not an index, the member count is given as 0 in the message.
  if (ih.file_type != type_index || ih.member_count != def.index_count - 1) {
    r.problems.push_back(index_path + ": holds " + std::to_string(ih.file_type == type_index ? ih.member_count + 1 : 0) +
                         " indexes, the definition " + std::to_string(def.index_count));
    return r;
  }
  // A stamp mismatch still gets the index's own structure checked, but with no data records to
  // match.
  if (!stamps_agree(dh, ih, index_path, r.problems)) {
    check_index(index, ih, index_path, r.problems, dump, data_records{});
    return r;
  }
  member_entries entries;
  check_index(index, ih, index_path, r.problems, dump, recs, &entries);
  // entries has one slot for each member of the file, and the loop stops at whichever is shorter,
  // that or the definition.
  for (int m = 0; m < def.index_count && static_cast<std::size_t>(m) < entries.size(); ++m) {
    const IDXDEF& x = def.indexes[m];
    // Member m's header is read again here for the comparison with the definition; check_index
    // walked it already.
    const file_header mh = decode_header(index.bytes.data() + header_size * m);
    const std::string mname = index_path + " member " + std::to_string(m);
    // Key types are compared with bit 16 cleared on both sides, and a member that differs in
    // length, type or duplicates gets one problem and no key checks.
    if (mh.key_length != x.key_length || (mh.key_type & ~16) != (x.key_type & ~16) ||
        (mh.duplicates != 0) != (x.duplicates != 0)) {
      r.problems.push_back(mname + ": key length " + std::to_string(mh.key_length) + ", type " +
                           std::to_string(mh.key_type) + ", duplicates " + std::to_string(mh.duplicates) +
                           isamcheck_text::definition_says + std::to_string(x.key_length) + ", " +
                           std::to_string(x.key_type) + ", " + std::to_string(x.duplicates));
      continue;
    }
    if (recs.known) {
      check_keys(x, static_cast<std::int16_t>(def.record_length), data, recs, entries[static_cast<std::size_t>(m)],
                 definition.all_indexed, mname, r.problems);
    }
  }
  return r;
}

}  // namespace isamcheck
