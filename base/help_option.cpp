/*
 * Scans the arguments after the program name for a help request or for operands, treating the
 * first "--" as the end of the options.
 */
#include "base/help_option.h"

#include <cstdio>
#include <string_view>

bool help_requested(int argc, char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Arguments after "--" are operands, so a later "--help" is not a request.
    if (a == "--") return false;
    if (a == "--help" || a == "-h") return true;
  }
  return false;
}

bool looks_like_option(std::string_view argument) { return argument.size() > 1 && argument[0] == '-'; }

bool take_operands(int argc, char* const* argv, const char* program, const char* usage,
                   std::vector<const char*>& operands) {
  operands.clear();
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // Only the first "--" is dropped; later ones become operands.
    if (!options_ended && a == "--") {
      options_ended = true;
    } else if (!options_ended && looks_like_option(a)) {
      std::fprintf(stderr, "%s: unknown option %s\n", program, argv[i]);
      std::fputs(usage, stderr);
      return false;
    } else {
      operands.push_back(argv[i]);
    }
  }
  return true;
}
