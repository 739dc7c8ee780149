// feedpull [-f params] [-x repository] [-y year] [-q book] [-d root]
//          [-s seconds] [-e status] [-v any]
#include <utility>

#include "feedpull/feedpull.h"

int main(int argc, char** argv) {
  feedpull_settings settings = parse_command_line(argc, argv);
  return run_feedpull(std::move(settings), system_seams());
}
