/*
 * Finds run-time data files in the working directory, then in a data folder worked out from the
 * running program's path. program_folder reads that path once. data_file_places gives the search
 * order that find_data_file walks and data_places_text names.
 */
#include "base/data_files.h"

#include <unistd.h>

#include <climits>
#include <string>

namespace {

// Both relative to the install prefix, as GNUInstallDirs gives them.
constexpr std::string_view kBinFolder = TNZ_INSTALL_BINDIR;
constexpr std::string_view kDataFolder = TNZ_INSTALL_DATADIR;

std::string working_directory() {
  char buf[PATH_MAX];
  return ::getcwd(buf, sizeof buf) ? buf : ".";
}

bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

}  // namespace

std::string data_folder_of(std::string_view program) {
  const std::size_t slash = program.find_last_of('/');
  // A path with no slash, or one directly under the root, has no bin folder.
  if (slash == std::string_view::npos || slash == 0) return "";
  const std::string_view folder = program.substr(0, slash);
  // The folder must end in "/<bin folder>": the prefix is what goes before.
  if (folder.size() <= kBinFolder.size() + 1 || !folder.ends_with(kBinFolder) ||
      folder[folder.size() - kBinFolder.size() - 1] != '/') {
    return "";
  }
  // The prefix keeps its trailing slash: "/opt/fd/bin/lookup" with bin folder "bin" gives
  // "/opt/fd/", and kDataFolder is then appended.
  std::string data(folder.substr(0, folder.size() - kBinFolder.size()));
  data += kDataFolder;
  return data;
}

const std::string& program_folder() {
  static const std::string folder = [] {
    char buf[PATH_MAX];
    // readlink does not terminate buf, so the path is built from the byte count; a failure caches
    // an empty folder for the program's life.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    const std::string path(buf, static_cast<std::size_t>(n));
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
  }();
  return folder;
}

std::vector<std::string> data_file_places() {
  std::vector<std::string> places{""};
  const std::string& folder = program_folder();
  if (!folder.empty()) {
    std::string data = data_folder_of(folder + "/program");
    if (!data.empty()) places.push_back(std::move(data));
  }
  return places;
}

std::string find_data_file(std::string_view name, const std::vector<std::string>& places) {
  for (const std::string& folder : places) {
    std::string path = folder.empty() ? std::string(name) : folder + "/" + std::string(name);
    if (readable(path)) return path;
  }
  return "";
}

std::string data_places_text(const std::vector<std::string>& places) {
  std::string text;
  for (const std::string& folder : places) {
    if (!text.empty()) text += " or ";
    // The working directory is named by its path, or "." when getcwd fails.
    text += folder.empty() ? working_directory() : folder;
  }
  return text;
}
