// Offline verification and text dump of ISAM files.
//
// The checker reads the files itself (it does not go through the handler),
// so it sees exactly what is on disk: headers, the B-tree of every index
// member and of a variable-length file's free-space index, the block chain of
// variable-length files and the deleted-record chain of fixed-length ones.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <map>
#include <span>
#include <string>
#include <vector>

struct IFIL;

namespace isamcheck {

struct result {
  std::vector<std::string> problems;  // empty when the file is sound
  bool readable = true;               // false when the file could not be read at all
};

// Checks one file, data or index (told apart by its header). When dump is
// given, a text dump of headers, nodes and records is written to it.
// For an index file, data_path may name its data file: every leaf entry must
// then point at a record in use there.
result check_file(const std::string& path, std::ostream* dump = nullptr,
                  const std::string& data_path = {});

// Checks a data file and, when it exists, its index file (named beside it
// by isam::part_file_name).
result check_pair(const std::string& data_path, std::ostream* dump = nullptr);

// A program's file definition as the checker knows it.
struct file_definition {
  IFIL* ifil;
  // False for a file that also holds records reached by position alone
  // (the florist file's further listings of a florist): a record without
  // an index entry is no fault there.
  bool all_indexed = true;
  // Leading bytes of the first index's key that name what a record is about
  // (a florist note's phone, without the flag byte that follows it in the
  // key); 0: the whole key. --repair keeps one record for each.
  int owner_length = 0;
  // The program that makes a new empty pair of these files in a folder
  // (mknotes for the notes), told by --repair as the way to start anew
  // from a data file it cannot read; nullptr: none.
  const char* made_by = nullptr;
};

// What a file pair holds as far as it can be read: the records in use of
// the data file (their bytes by position) and each index's leaf entries
// (key, record position). Not readable when the data file cannot be read
// or is not of the definition's kind.
//
// A variable-length data file is read past damage: where a block header
// makes no sense the walk goes on at the next valid block header, and a
// record the first index names is taken at its position when it carries
// the entry's key. What the index names and was not found is lost.
struct pair_contents {
  bool readable = false;
  // Why it is not, as told of the data file: "it is 0 bytes long, too
  // short for a data file's header (64 bytes)".
  std::string unreadable;
  std::map<std::uint32_t, std::vector<std::uint8_t>> records;
  std::vector<std::vector<std::pair<std::string, std::uint32_t>>> entries;  // one list per index
  bool index_whole = false;              // the first index was read without a problem
  // The index file's pair stamp is not the data file's: it was made for
  // another data file, and what it names is not looked for (entries empty).
  bool index_mismatched = false;
  std::size_t named = 0;                 // record positions the first index names
  std::vector<std::uint32_t> lost;       // of those, the ones whose record was not found
  // Bytes of the data file that held no readable block, [begin, end); a
  // file shorter than its logical end has the missing part here too.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> damaged;
};
pair_contents read_pair(const file_definition& definition, const std::string& data_path);
// The same read from the files open on data_fd and index_fd (-1: no index
// file), as the repair checked and holds them; data_path names them.
pair_contents read_pair(const file_definition& definition, const std::string& data_path, int data_fd, int index_fd);

// The key of index i of the definition built from a record at a position
// ("" for a null key or a record too short for it).
std::string definition_key(const file_definition& definition, int i, const std::vector<std::uint8_t>& record,
                           std::uint32_t position);

// isamcheck --repair (repair.cpp): rebuilds a data file and its index file
// from the data file's records, one record kept for each owner, after a
// backup copy of both; refused while another process has the data file
// open, and no process can open it until the rebuilt pair is in place.
// 0 done, 1 refused or failed (nothing changed but a backup copy) or done
// with records lost (the index names records the damaged file no longer
// holds), 2 not readable, or named relative to the folder the process was
// started in once a repair could not come back into it (where it wrote
// from the process's working folder), which it refuses to open from
// wherever the process then stands.
int repair(const file_definition& definition, const std::string& data_path, std::ostream& out, std::ostream& err);

// Checks a data file and its index file against a program's file
// definition: both files as check_pair does, their headers against the
// definition, and every record against every index: an entry pointing at a
// record that carries another key, and (all_indexed) a record missing from
// an index although its key is not null, are problems.
result check_definition(const file_definition& definition, const std::string& data_path,
                        std::ostream* dump = nullptr);

// The tool: isamcheck [--dump] [--quiet] [--keys | --repair] file... With
// --keys each file (data or index) is checked with its partner against the
// definition among `definitions` whose name it has (any extension): a file
// without one is refused with status 2. --repair rebuilds each file's pair
// (repair above) found the same way.
int run(int argc, char** argv, std::ostream& out, std::ostream& err,
        std::span<const file_definition> definitions = {});

}  // namespace isamcheck
