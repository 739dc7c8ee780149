// Offline verification and text dump of ISAM files.
//
// The checker reads the files itself (it does not go through the handler),
// so it sees exactly what is on disk: headers, the B-tree of every index
// member and of a variable-length file's free-space index, the block chain of
// variable-length files and the deleted-record chain of fixed-length ones.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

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

// The tool: isamcheck [--dump] [--quiet] file...
int run(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace isamcheck
