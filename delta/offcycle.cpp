// What every delta kind shares: the base record, its element registration,
// the type names, text trimming, the dumps and the feed's log streams.
#include "delta/offcycle.h"

#include <algorithm>
#include <cstddef>
#include <iomanip>
#include <iterator>
#include <iostream>
#include <mutex>
#include <new>
#include <sstream>
#include <utility>
#include <vector>

#include "base/check.h"

std::ostream* delta_log = &std::cout;
std::ostream* delta_warning_log = &std::cout;
// A reference to delta_warning_log itself, not a copy: pointing either name at another stream
// redirects both.
std::ostream*& delta_warn_log = delta_warning_log;

namespace {

// Indexed by the type number from whichType, so entry n must name the kind numbered n in the enum;
// nDelta, which has no class, still takes slot 2.
constexpr const char* delta_type_names[] = {
    "DeltaCity",  "DeltaEtext",      "Delta",
    "DeltaFacl",  "DeltaLevel",      "DeltaList",
    "DeltaShop",  "DeltaZip",        "DeltaProdMaster",
    "DeltaProdArrangement", "DeltaProdContainer", "DeltaRecipe",
    "DeltaProduct",
};
static_assert(std::size(delta_type_names) == nDeltaProduct + 1);

// The UTF-8 right single quotation mark, which the service uses for apostrophes.
constexpr unsigned char right_quote[] = {0xE2, 0x80, 0x99};

}  // namespace

std::string trimmed_text(std::string_view text) {
  if (std::size_t nul = text.find('\0'); nul != std::string_view::npos) {
    text = text.substr(0, nul);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    char stored = static_cast<char>(c);
    // Only a complete three-byte sequence becomes an apostrophe; a truncated one at the end falls
    // to the else branch and each of its bytes becomes a blank. "Bob\xE2\x80\x99s" gives "Bob's".
    if (c == right_quote[0] && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == right_quote[1] &&
        static_cast<unsigned char>(text[i + 2]) == right_quote[2]) {
      stored = '\'';
      i += 2;
    } else if (c < 0x20 || c > 0x7E) {
      stored = ' ';
    }
    // Inner blanks are kept one for one, not collapsed: "a\r\nb" gives "a  b", and "
    // caf\xC3\xA9\n" gives "caf" once the trailing loop drops its blanks.
    if (stored != ' ' || !out.empty()) {  // leading blanks are never kept
      out += stored;
    }
  }
  while (!out.empty() && out.back() == ' ') {
    out.pop_back();
  }
  return out;
}

std::string trimmed_text(const char* text) {
  return text ? trimmed_text(std::string_view(text)) : std::string();
}

namespace {

// Blocks of each record size, carved from large slabs and kept on a free
// list of their size when freed; the slabs live as long as the program. A
// record kind has one size, so the lists are few and a freed record's block
// serves the next record of its kind.
class record_pool {
 public:
  void* take(std::size_t size) {
    // Every block becomes a multiple of max_align_t's alignment, and each slab from ::operator new
    // starts aligned, so blocks carved in sequence stay aligned. With an alignment of 16, a
    // 40-byte request takes 48 bytes.
    size = rounded(size);
    std::lock_guard<std::mutex> hold(lock);
    free_block*& head = free_list(size);
    if (head) {
      return std::exchange(head, head->next);
    }
    // A request that does not fit starts a new slab of at least 256 KiB, or of the request's size
    // if that is larger; whatever was left of the previous slab stays unused.
    if (size > slab_left) {
      const std::size_t slab = std::max(slab_size, size);
      slab_next = static_cast<char*>(::operator new(slab));
      slab_left = slab;
    }
    slab_left -= size;
    return std::exchange(slab_next, slab_next + size);
  }

  void give_back(void* block, std::size_t size) {
    std::lock_guard<std::mutex> hold(lock);
    // Rounded the same way as in take, so the block lands on the list for its size. The freed
    // block's own bytes hold the link, which is why rounded never goes below sizeof(free_block).
    free_block*& head = free_list(rounded(size));
    head = new (block) free_block{head};
  }

 private:
  struct free_block {
    free_block* next;
  };
  static constexpr std::size_t slab_size = std::size_t{256} << 10;
  static constexpr std::size_t alignment = alignof(std::max_align_t);

  static std::size_t rounded(std::size_t size) {
    return (std::max(size, sizeof(free_block)) + alignment - 1) / alignment * alignment;
  }

  // The returned reference points into lists and is used only under the lock, before any later
  // emplace_back can move the elements.
  free_block*& free_list(std::size_t size) {
    for (auto& [list_size, head] : lists) {
      if (list_size == size) {
        return head;
      }
    }
    return lists.emplace_back(size, nullptr).second;
  }

  std::mutex lock;
  std::vector<std::pair<std::size_t, free_block*>> lists;
  char* slab_next = nullptr;
  std::size_t slab_left = 0;
};

// Unused where records come from the heap (sanitizer builds).
[[maybe_unused]] record_pool& records() {
  static record_pool* pool = new record_pool;  // never destroyed: records may outlive static destructors
  return *pool;
}

}  // namespace

void* CDeltaBase::operator new(std::size_t size) {
  // The trailing return is reached only in heap builds; each branch must pair with the matching
  // branch of operator delete.
  if constexpr (delta_records_pooled) return records().take(size);
  return ::operator new(size);
}

void CDeltaBase::operator delete(void* record, std::size_t size) {
  if constexpr (delta_records_pooled) {
    records().give_back(record, size);
  } else {
    ::operator delete(record);
  }
}

CDeltaBase::CDeltaBase(std::int64_t sequence_number) : sequence(sequence_number) {}

CDeltaBase::~CDeltaBase() = default;

// current_string and current_raw keep their defaults, so the copy starts with no gathered text.
CDeltaBase::CDeltaBase(const CDeltaBase& other)
    : sequence(other.sequence),
      CreateDate(other.CreateDate),
      AxDirYear(other.AxDirYear),
      AxDirBook(other.AxDirBook),
      AxUpdatePOS(other.AxUpdatePOS),
      AxStatus(other.AxStatus) {}

CDeltaBase::CDeltaBase(CDeltaBase&& other) noexcept
    : sequence(other.sequence),
      CreateDate(std::move(other.CreateDate)),
      AxDirYear(std::move(other.AxDirYear)),
      AxDirBook(std::move(other.AxDirBook)),
      AxUpdatePOS(std::move(other.AxUpdatePOS)),
      AxStatus(std::move(other.AxStatus)) {}

CDeltaBase& CDeltaBase::operator=(const CDeltaBase& other) {
  // The guard keeps a self-assignment from discarding the record's open element and gathered text.
  if (this != &other) {
    current_string = nullptr;
    current_raw.clear();
    sequence = other.sequence;
    CreateDate = other.CreateDate;
    AxDirYear = other.AxDirYear;
    AxDirBook = other.AxDirBook;
    AxUpdatePOS = other.AxUpdatePOS;
    AxStatus = other.AxStatus;
  }
  return *this;
}

CDeltaBase& CDeltaBase::operator=(CDeltaBase&& other) noexcept {
  if (this != &other) {
    current_string = nullptr;
    current_raw.clear();
    sequence = other.sequence;
    CreateDate = std::move(other.CreateDate);
    AxDirYear = std::move(other.AxDirYear);
    AxDirBook = std::move(other.AxDirBook);
    AxUpdatePOS = std::move(other.AxUpdatePOS);
    AxStatus = std::move(other.AxStatus);
  }
  return *this;
}

void CDeltaBase::fillXmlMap(Cxml_map& map) {
  map.emplace("CreateDate", &CreateDate);
  map.emplace("AxDirYear", &AxDirYear);
  map.emplace("AxDirBook", &AxDirBook);
  map.emplace("AxUpdatePOS", &AxUpdatePOS);
  map.emplace("AxStatus", &AxStatus);
}

const char* CDeltaBase::whichTypeStr() const {
  int type = whichType();
  // The type number indexes delta_type_names directly, so a value outside 0..nDeltaProduct must be
  // stopped here.
  TNZ_ASSERT(whichType() >= 0 && whichType() <= nDeltaProduct);
  return delta_type_names[type];
}

void CDeltaBase::dump(std::ostream& out) {
  // A fresh map on each call, so lines come in byte order of the names rather than declaration
  // order; each std::endl flushes.
  Cxml_map map;
  fillXmlMap(map);
  for (const auto& [name, member] : map) {
    out << name << ':' << *member << std::endl;
  }
}

void CxmlParserBase::dumpToFile(FILE* stream, const char* title, std::uint64_t record_number) {
  std::ostringstream text;
  text << (title ? title : "");
  // Zero means no record number: title "Shop" with 7 gives "Shop record# 7 parsed from XML:", and
  // with 0 just "Shop parsed from XML:".
  if (record_number != 0) {
    text << " record# " << record_number;
  }
  text << " parsed from XML:\n";
  for (const auto& [name, member] : member_map) {
    // Names are padded to 30 columns and a null member prints as empty quotes; the whole text goes
    // out in one fwrite.
    text << "  " << std::left << std::setw(30) << name << '"' << (member ? *member : "") << "\"\n";
  }
  text << '\n';
  const std::string all = text.str();
  std::fwrite(all.data(), 1, all.size(), stream);
}
