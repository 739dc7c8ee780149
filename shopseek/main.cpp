// shopseek: looks the florist directory up and answers in a result file.
#include <unistd.h>

#include <cstdlib>
#include <ctime>

#include "base/hooks.h"
#include "base/stop_signals.h"
#include "isam/isam.h"
#include "shopseek/core/country.h"
#include "shopseek/core/lookup.h"
#include "shopseek/core/options.h"
#include "shopseek/core/output.h"

namespace {

// The result file and the rotation trace are named by the caller and opened
// as given: with the caller's own rights, never with rights the program
// might have been given on top of them.
void drop_elevated_rights() {
  if (getegid() != getgid() && setgid(getgid()) != 0) fatal_message_errno(1, "%s", "Unable to drop group rights");
  if (geteuid() != getuid() && setuid(getuid()) != 0) fatal_message_errno(1, "%s", "Unable to drop user rights");
}

void start_isam() {
  if (INTISAM(12, 135, 4) != 0) ct_isam_fatal(__FILE__, __LINE__, intisam_failed);
}

int run_mode() {
  switch (options.search_type) {
    case FloristByFlstcd:
      return florist_code_lookup();
    case Facility:
      return facility_mode();
    case Product:
      country_mode();
      return product_mode();
    default:
      country_mode();
      return shopseek_interactive();
  }
}

void stop() {
  CLISAM();
  if (davlog_stream) {
    std::fclose(davlog_stream);
    davlog_stream = nullptr;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // From the start: a caller that stops the run at once must not find the
  // answer of an earlier run in the result file.
  catch_stop_signals();
  drop_elevated_rights();
  read_options(options, argc, argv);
  stop_last_words(shopseek_stop_error_line);
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  start_isam();
  const int status = run_mode();
  stop();
  program_exit(status);
}
