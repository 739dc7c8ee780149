// scrc [--header OUT.h] SOURCE.txt [MORE.txt ...] OUT.scr: compiles the text
// form of a screen file; several sources are read as one text, in order (a
// screen file whose panels are kept in several files). With --header, also
// writes the names of the panels and fields as C++ constants, in the
// namespace named by OUT.h's file name (dir_scr_fields.h: dir_scr_fields);
// a header whose text is unchanged is left alone, so that what includes it
// is not rebuilt. Status 0, or 1 with a message on the error stream.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/help_option.h"
#include "forms/screen_files/screen_file.h"
#include "tools/scrc/screen_text.h"

namespace {

constexpr char usage[] = "usage: scrc [--header OUT.h] SOURCE.txt [MORE.txt ...] OUT.scr\n";

bool write_file(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

std::string base_name(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// The header's namespace: its file name without the extension.
std::string header_namespace(const std::string& path) {
  const std::string name = base_name(path);
  return name.substr(0, name.find('.'));
}

bool write_header(const std::string& path, const std::vector<std::string>& sources, const screen_names& names) {
  std::string from;
  for (const std::string& s : sources) from += (from.empty() ? "" : ", ") + base_name(s);
  const std::string text = screen_names_header(names, header_namespace(path), from);
  std::string old;
  if (read_file_bytes(path.c_str(), old) && old == text) return true;
  return write_file(path.c_str(), text);
}

}  // namespace

int main(int argc, char** argv) {
  if (help_requested(argc, argv)) {
    std::fputs(usage, stdout);
    return 0;
  }
  int first = 1;
  const char* header = nullptr;
  if (argc > 2 && std::strcmp(argv[1], "--header") == 0) {
    header = argv[2];
    first = 3;
  }
  std::vector<const char*> operands;
  if (!take_operands(argc - first + 1, argv + first - 1, "scrc", usage, operands)) return usage_status;
  if (operands.size() < 2) {
    std::fputs(usage, stderr);
    return usage_status;
  }
  const std::vector<std::string> sources(operands.begin(), operands.end() - 1);
  scr_image image;
  screen_names names;
  std::string error;
  if (!screen_text_read_sources(sources, image, names, error)) {
    std::fprintf(stderr, "scrc: %s\n", error.c_str());
    return 1;
  }
  std::string bytes;
  if (scr_status st = scr_encode(image, bytes); st != SCR_OK) {
    std::fprintf(stderr, "scrc: %s: %s\n", sources.front().c_str(), scr_status_text(st));
    return 1;
  }
  const char* out = operands.back();
  if (!write_file(out, bytes)) {
    std::fprintf(stderr, "scrc: cannot write %s\n", out);
    std::remove(out);
    return 1;
  }
  if (header && !write_header(header, sources, names)) {
    std::fprintf(stderr, "scrc: cannot write %s\n", header);
    std::remove(header);
    return 1;
  }
  return 0;
}
