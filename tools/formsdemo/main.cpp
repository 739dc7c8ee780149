// formsdemo: small programs on the screen forms engine, one subcommand each.
//
//   formsdemo keys --out FILE
//   formsdemo edit --out FILE [--screen NAME]
//   formsdemo panel --out FILE [--screen NAME]
//   formsdemo show [--screen NAME]
//
// The engine reads its settings from $PPCONFIG, else ./panelp.cnf (the
// repository's forms/panelp.cnf is copied next to this program).
#include <cstdio>
#include <cstring>
#include <iterator>

#include "base/help_option.h"
#include "tools/formsdemo/commands.h"

namespace {

constexpr char kOutAndScreen[] = "--out FILE [--screen NAME]";

constexpr formsdemo_command kCommands[] = {
    {"keys", formsdemo_keys, "--out FILE"},
    {"edit", formsdemo_edit, kOutAndScreen},
    {"panel", formsdemo_panel, kOutAndScreen},
    {"show", formsdemo_show, "[--screen NAME]"},
};

void print_usage(std::FILE* out) {
  std::fputs("usage:\n", out);
  for (const auto& c : kCommands) std::fprintf(out, "  formsdemo %s %s\n", c.name, c.usage);
}

int usage() {
  print_usage(stderr);
  return usage_status;
}

}  // namespace

bool formsdemo_options(const char* command, int argc, char** argv, const char** out, std::string* screen) {
  for (int i = 0; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (out != nullptr && has_value && std::strcmp(argv[i], "--out") == 0) {
      *out = argv[++i];
    } else if (screen != nullptr && has_value && std::strcmp(argv[i], "--screen") == 0) {
      *screen = argv[++i];
    } else {
      std::fprintf(stderr, "formsdemo %s: unknown argument \"%s\"\n", command, argv[i]);
      print_usage(stderr);
      return false;
    }
  }
  return true;
}

int main(int argc, char** argv) {
  if (help_requested(argc, argv)) {
    print_usage(stdout);
    return 0;
  }
  if (argc < 2) return usage();
  for (const auto& c : kCommands) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
  }
  std::fprintf(stderr, "formsdemo: unknown command \"%s\"\n", argv[1]);
  return usage();
}
