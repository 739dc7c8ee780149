// scrdump FILE.scr [SOURCE.txt ...]: prints a screen file in the text form
// that scrc reads. Given the sources the file was compiled from, the names
// they give the panels and fields are printed too (the file does not keep
// them); sources that do not compile to the file's bytes are refused.
// Status 0, or 1 with a message on the error stream.
#include <cstdio>
#include <string>
#include <vector>

#include "base/help_option.h"
#include "forms/screen_files/screen_file.h"
#include "tools/scrc/screen_text.h"

namespace {
constexpr char usage[] = "usage: scrdump FILE.scr [SOURCE.txt ...]\n";
}  // namespace

int main(int argc, char** argv) {
  if (help_requested(argc, argv)) {
    std::fputs(usage, stdout);
    return 0;
  }
  std::vector<const char*> operands;
  if (!take_operands(argc, argv, "scrdump", usage, operands)) return usage_status;
  if (operands.empty()) {
    std::fputs(usage, stderr);
    return usage_status;
  }
  const char* file = operands.front();
  std::string bytes;
  if (!read_file_bytes(file, bytes)) {
    std::fprintf(stderr, "scrdump: cannot read %s\n", file);
    return 1;
  }
  scr_image image;
  if (scr_status st = scr_decode(bytes, image); st != SCR_OK) {
    std::fprintf(stderr, "scrdump: %s: %s\n", file, scr_status_text(st));
    return 1;
  }
  screen_names names;
  if (operands.size() > 1) {
    scr_image compiled;
    std::string error, again;
    if (!screen_text_read_sources(std::vector<std::string>(operands.begin() + 1, operands.end()), compiled, names,
                                  error)) {
      std::fprintf(stderr, "scrdump: %s\n", error.c_str());
      return 1;
    }
    if (scr_encode(compiled, again) != SCR_OK || again != bytes) {
      std::fprintf(stderr, "scrdump: %s was not compiled from the sources given\n", file);
      return 1;
    }
  }
  std::fputs(screen_text_print(image, &names).c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
