// The isamcheck tool's command line: checking, checking against the
// programs' definitions, and repairing.
#include <unistd.h>

#include <algorithm>
#include <new>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "base/help_option.h"
#include "isam/format.h"
#include "isam/isam.h"
#include "tools/isamcheck/check.h"

namespace isamcheck {
namespace {

// The stem a definition is known by: the data file's name without its
// folder and extension (so a data file, its index file and the FTD
// directory's files all match their definition).
std::string definition_stem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  base = base.substr(0, base.find('.'));
  const std::string data = isam::part_file_name(base, isam::data_part);
  return data.empty() ? base : data;
}

}  // namespace

int run(int argc, char** argv, std::ostream& out, std::ostream& err,
        std::span<const file_definition> definitions) {
  static constexpr const char* usage = "usage: isamcheck [--dump] [--quiet] [--keys | --repair] file...\n";
  if (help_requested(argc, argv)) {
    out << usage;
    return 0;
  }
  bool dump = false;
  bool quiet = false;
  bool keys = false;
  bool repairing = false;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dump" || a == "-d") {
      dump = true;
    } else if (a == "--quiet" || a == "-q") {
      quiet = true;
    } else if (a == "--keys" || a == "-k") {
      keys = true;
    } else if (a == "--repair") {
      repairing = true;
    } else if (!a.empty() && a[0] == '-') {
      err << "isamcheck: unknown option " << a << "\n" << usage;
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.empty()) {
    err << usage;
    return 2;
  }
  int status = 0;
  auto report = [&](const std::string& f, const result& r) {
    for (const auto& p : r.problems) err << p << "\n";
    if (!r.readable) {
      status = 2;
    } else if (!r.problems.empty() && status == 0) {
      status = 1;
    }
    if (!quiet && r.problems.empty()) out << f << ": ok\n";
  };
  std::set<std::string> checked;  // data files checked against their definition
  const auto check_one = [&](const std::string& f) {
    if (keys || repairing) {
      const file_definition* def = nullptr;
      for (const file_definition& d : definitions)
        if (d.ifil != nullptr && definition_stem(d.ifil->name) == definition_stem(f)) def = &d;
      if (def == nullptr) {
        err << "isamcheck: no file definition for " << f << "\n";
        status = 2;
        return;
      }
      const std::string data = isam::part_file_name(f, isam::data_part);
      if (!checked.insert(data).second) return;
      if (repairing) {
        status = std::max(status, repair(*def, data, out, err));
      } else {
        report(data, check_definition(*def, data, dump ? &out : nullptr));
      }
      return;
    }
    // An index file named beside its data file is checked against it.
    std::string data;
    if (!f.empty() && isam::part_file_name(f, isam::index_part) == f) {
      data = isam::part_file_name(f, isam::data_part);
      if (::access(data.c_str(), F_OK) != 0) data.clear();
    }
    report(f, check_file(f, dump ? &out : nullptr, data));
  };
  for (const auto& f : files) {
    // A file too large to hold in memory is told, never an end of the
    // process (the repair tells its own).
    try {
      check_one(f);
    } catch (const std::bad_alloc& e) {
      err << "isamcheck: " << f << ": cannot be checked (" << e.what() << ")\n";
      status = 2;
    }
  }
  return status;
}


}  // namespace isamcheck
