// Where a program finds the files it reads at run time beside a directory:
// the lookup's screen file and the forms engine's panelp.cnf.
//
// They are looked for in the working directory first, as they always were,
// then in the data folder that `cmake --install` fills: the programs go to
// <prefix>/bin and these files to <prefix>/share/florist_directory. A
// program finds that folder from its own path, so an install under any
// prefix finds its own files; a program run from the build folder is in no
// bin folder and has none, so a working directory without the files fails
// there as before.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The data folder an install puts beside the bin folder that holds the
// program at `program` (an absolute path), or empty when the program's
// folder is not a bin folder.
std::string data_folder_of(std::string_view program);

// The folder of the running program (from /proc/self/exe), or empty.
const std::string& program_folder();

// Where a data file is looked for, in order: the working directory (the
// empty folder name), then the running program's data folder when it has
// one.
std::vector<std::string> data_file_places();

// The first of `places` that holds `name`: "name" itself in the working
// directory, else folder/name; empty when none does.
std::string find_data_file(std::string_view name, const std::vector<std::string>& places);

// The places as a report names them: "/work/db", or "/work/db or
// /opt/fd/share/florist_directory" (the working directory by its path).
std::string data_places_text(const std::vector<std::string>& places);
