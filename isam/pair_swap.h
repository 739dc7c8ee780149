// A file pair replaced by a rebuilt one (isamcheck --repair) and the pair
// stamp by which an index file is known to be its data file's (format.h:
// the header's bytes 44..47, and the steps of replacing a pair). Shared by
// OPNIFIL, which refuses an index made for another data file, and the
// repair, which writes the stamp and replaces the pair.
#pragma once

#include <cstdint>
#include <string>

#include "isam/journal.h"

namespace isam {

// The pair stamp in the header of a file, read by its name; false when the
// header cannot be read.
bool read_pair_stamp(const char* name, std::uint32_t& stamp);
// The same from the file open on fd.
bool read_pair_stamp(int fd, std::uint32_t& stamp);
// Writes a pair stamp into the header of a file no process has open (a
// rebuilt file in its scratch folder); false when it cannot.
bool write_pair_stamp(const char* name, std::uint32_t stamp);

// What settle_swap found beside a pair, and what it did.
enum class swap_verdict {
  none,        // no rebuilt data file waiting, and the pair's stamps agree
               // (or the pair cannot be read: what follows says why)
  finished,    // the index file was already the rebuilt one: the rebuilt
               // data file waiting beside it was renamed over the data file
  undone,      // the index file was still the old one: the rebuilt data
               // file waiting beside it was removed
  mismatched,  // the index file was made for another data file, and no
               // rebuilt data file waiting beside them makes them a pair
  unusable,    // the same, with a waiting file beside them that no repair
               // left (reason): it is not used, and left where it is
  set_aside,   // (repairing) a waiting file that no repair left was renamed
               // aside (kept_as); the pair is as it was
  replaced,    // the waiting file was renamed over the data file, but
               // what the name then held was another file, put there
               // meanwhile: that was set aside (kept_as) and the pair has
               // no data file
  in_use,      // a process has the data file open or replaces the pair
  failed,      // the rebuilt data file could not be renamed or removed, or
               // an unusable one set aside (errno says why)
};

struct swap_outcome {
  std::string waiting;      // the rebuilt data file's name
  const char* reason = "";  // why a waiting file is not used (unusable, set_aside)
  std::string kept_as;      // the name it was set aside under
};

// Why a waiting file is not used: it is not what a repair leaves there.
namespace swap_text {
inline constexpr const char* symbolic_link = journal_text::symbolic_link;
inline constexpr const char* not_regular = journal_text::not_regular;
inline constexpr char cannot_open[] = "it cannot be opened";
inline constexpr char other_owner[] = "it belongs to another user than the index file";
inline constexpr char no_header[] = "it is too short to hold a file header";
inline constexpr char replaced[] = "it took the place of the rebuilt data file while that was renamed into place";
// Follows the reason: "<file> ... not used: <reason>, which a repair never
// leaves there".
inline constexpr char never_left[] = ", which a repair never leaves there";
}  // namespace swap_text

// Ends a replacement of the pair data_name / index_name that was cut off:
// finishes it or undoes it (format.h). Done while no process has the data
// file open: it takes the data file's save guard and every lock slot
// without waiting, through a descriptor of its own that it closes, so the
// calling process must have the data file open nowhere else.
//
// Anyone who uses the notes may write their folder, so a waiting file is
// used (renamed over the data file, or removed) only when it is what a
// repair leaves: a regular file (as opened without following a link),
// owned by the index file's owner, with a header; it finishes the swap
// only with the index file's stamp. Any other is not used: left in place,
// or, when `repairing` (isamcheck --repair, which then rebuilds the pair
// from the data file), renamed aside, never removed.
swap_verdict settle_swap(const char* data_name, const char* index_name, bool repairing, swap_outcome& out);
// The same for the pair data_name / index_name of the folder open on folder
// (journal.h: AT_FDCWD, by their paths); waiting and kept_as are names of
// that folder.
swap_verdict settle_swap_at(int folder, const char* data_name, const char* index_name, bool repairing,
                            swap_outcome& out);

}  // namespace isam
