#include "shopseek/core/search_setup.h"

#include <unistd.h>

#include "base/hooks.h"
#include "shopseek/core/rotation.h"
#include "shopseek/core/wireserv.h"

bool ftd_available() { return ::access("control.ftd", F_OK) == 0; }

bool settle_wire_service(Coptions& opts) {
  const bool available = ftd_available();
  if (!available && opts.wireserv == 2) {
    message_box("", "FTD E-Directory is not loaded.  Switching to Quarnelle", 1);
    opts.wireserv = 1;
  }
  // The options may have pointed the files at FTD; without FTD they must
  // not stay there (a search would read one directory under the other's
  // name).
  if (!available && current_wireserv() == 'F') select_wireserv_files("Q");
  return available;
}

std::string wire_service_field_text(const Coptions& opts, bool ftd_is_available) {
  if (opts.wireserv == 2) return "FTD";
  return ftd_is_available ? "Quarnelle" : "Quarnelle Only";
}

void load_directory_weights() {
  directory_weights.fill(0);
  if (!read_weights_file("weights.qnl", directory_weights)) {
    message_box("", "Unable to load directory weights", 1);
  }
}
