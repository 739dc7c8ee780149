// feedpull [-f params] [-x repository] [-y year] [-q book] [-d root]
//          [-s seconds] [-e status] [-v any]
#include <cstdio>
#include <utility>

#include "base/help_option.h"
#include "feedpull/feedpull.h"

int main(int argc, char** argv) {
  if (help_requested(argc, argv)) return std::fputs(feedpull_help, stdout) < 0 ? 1 : 0;
  feedpull_settings settings = parse_command_line(argc, argv);
  return run_feedpull(std::move(settings), system_seams());
}
