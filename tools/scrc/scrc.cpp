// scrc SOURCE.txt [MORE.txt ...] OUT.scr: compiles the text form of a
// screen file; several sources are read as one text, in order (a screen
// file whose panels are kept in several files). Status 0, or 1 with a
// message on the error stream.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "forms/screen_files/screen_file.h"
#include "tools/scrc/screen_text.h"

namespace {

bool write_screen_file(const char* path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: scrc SOURCE.txt [MORE.txt ...] OUT.scr\n");
    return 1;
  }
  std::string text;
  // The line of the whole text each source starts on, so that an error is
  // reported against the source it is in, at that source's own line.
  std::vector<int> first_line;
  int lines = 0;
  for (int i = 1; i < argc - 1; ++i) {
    std::string part;
    if (!read_file_bytes(argv[i], part)) {
      std::fprintf(stderr, "scrc: cannot read %s\n", argv[i]);
      return 1;
    }
    if (!text.empty() && text.back() != '\n') {
      text += '\n';
      ++lines;
    }
    first_line.push_back(lines + 1);
    lines += static_cast<int>(std::count(part.begin(), part.end(), '\n'));
    text += part;
  }
  scr_image image;
  screen_text_error error;
  if (!screen_text_parse(text, image, error)) {
    if (error.line == 0) {  // the text ended too soon: at the end of the last source
      std::fprintf(stderr, "scrc: %s: %s\n", argv[argc - 2], error.why.c_str());
      return 1;
    }
    const auto at = std::upper_bound(first_line.begin(), first_line.end(), error.line) - 1;
    std::fprintf(stderr, "scrc: %s: line %d: %s\n", argv[1 + (at - first_line.begin())],
                 error.line - *at + 1, error.why.c_str());
    return 1;
  }
  std::string bytes;
  if (scr_status st = scr_encode(image, bytes); st != SCR_OK) {
    std::fprintf(stderr, "scrc: %s: %s\n", argv[1], scr_status_text(st));
    return 1;
  }
  const char* out = argv[argc - 1];
  if (!write_screen_file(out, bytes)) {
    std::fprintf(stderr, "scrc: cannot write %s\n", out);
    std::remove(out);
    return 1;
  }
  return 0;
}
