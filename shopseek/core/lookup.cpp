#include "shopseek/core/lookup.h"

#include <cctype>
#include <iostream>
#include <memory>

#include "base/hooks.h"
#include "dirfiles/directory_files.h"
#include "dirfiles/records.h"
#include "isam/isam.h"
#include "shopseek/core/damaged_record.h"
#include "shopseek/core/directory_open.h"
#include "shopseek/core/messages.h"
#include "shopseek/core/options.h"
#include "shopseek/core/output.h"

std::string normalise_florist_code(const std::string& typed, bool ftd) {
  std::string code;
  for (char c : typed) {
    if (std::isalnum(static_cast<unsigned char>(c))) code += c;
  }
  if (code.size() == 6) code += ftd ? "AA" : "00";
  return code;
}

namespace {

// EQLREC gives the fixed part; the record is read whole and decoded, and one
// that does not decode is a damaged file, not a florist.
void read_whole_florist(unsigned char* raw, Dflorist& florist) {
  read_current_record(florist_file, raw, max_florist_record, florist, decode_florist, shopseek_text::reading_florist);
}

}  // namespace

int florist_code_lookup() {
  open_directory_files({&flordat_ifil}, "Opening Dflorist file");

  const std::string code = normalise_florist_code(options.flstcd, options.wireserv == 2);
  auto raw = std::make_unique<unsigned char[]>(max_florist_record);
  auto florist = std::make_unique<Dflorist>();
  int result = 101;
  if (code.size() == 8) {
    result = EQLREC(florist_code_key, code.data(), raw.get());
    // Only 101 is "not found": any other failure is a damaged or unreadable
    // file, which must never reach the caller as an answer.
    if (result != 0 && result != 101) ct_isam_fatal(__FILE__, __LINE__, shopseek_text::reading_florist);
    if (result == 0) read_whole_florist(raw.get(), *florist);
  }

  const std::string message = "Florist " + code + " was not found.";
  if (!options.output_filename.empty()) {
    if (result != 0) {
      shopseek_output_errors(message);
    } else {
      shopseek_output_results(cbuf_handle(florist->city), cbuf_handle(florist->state),
                              cbuf_handle("", 0), *florist);
    }
  } else if (result != 0) {
    std::cout << message << std::endl;
  }

  if (CLIFIL(&flordat_ifil) != 0) ct_isam_fatal(__FILE__, __LINE__, "Closiing Dflorist file");
  return 0;
}
