// Offline verification and text dump of ISAM files.
//
// The checker reads the files itself (it does not go through the handler),
// so it sees exactly what is on disk: headers, the B-tree of every index
// member and of a variable-length file's free-space index, the block chain of
// variable-length files and the deleted-record chain of fixed-length ones.
#pragma once

#include <iosfwd>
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

// Checks a data file and, when it exists, its index file (the same name with
// characters 4 to 6 replaced by "idx").
result check_pair(const std::string& data_path, std::ostream* dump = nullptr);

// A program's file definition as the checker knows it.
struct file_definition {
  IFIL* ifil;
  // False for a file that also holds records reached by position alone
  // (the florist file's further listings of a florist): a record without
  // an index entry is no fault there.
  bool all_indexed = true;
};

// Checks a data file and its index file against a program's file
// definition: both files as check_pair does, their headers against the
// definition, and every record against every index: an entry pointing at a
// record that carries another key, and (all_indexed) a record missing from
// an index although its key is not null, are problems.
result check_definition(const file_definition& definition, const std::string& data_path,
                        std::ostream* dump = nullptr);

// The tool: isamcheck [--dump] [--quiet] [--keys] file... With --keys each
// file (data or index) is checked with its partner against the definition
// among `definitions` whose name it has (any extension): a file without one
// is refused with status 2.
int run(int argc, char** argv, std::ostream& out, std::ostream& err,
        std::span<const file_definition> definitions = {});

}  // namespace isamcheck
