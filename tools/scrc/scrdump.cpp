// scrdump FILE.scr: prints a screen file in the text form that scrc reads.
// Status 0, or 1 with a message on the error stream.
#include <cstdio>
#include <string>

#include "forms/screen_files/screen_file.h"
#include "tools/scrc/screen_text.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: scrdump FILE.scr\n");
    return 1;
  }
  std::string bytes;
  if (!read_file_bytes(argv[1], bytes)) {
    std::fprintf(stderr, "scrdump: cannot read %s\n", argv[1]);
    return 1;
  }
  scr_image image;
  if (scr_status st = scr_decode(bytes, image); st != SCR_OK) {
    std::fprintf(stderr, "scrdump: %s: %s\n", argv[1], scr_status_text(st));
    return 1;
  }
  std::fputs(screen_text_print(image).c_str(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}
