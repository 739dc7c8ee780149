// libFuzzer target for damaged directory files. An input is a list of
// changes (bytes, 32-bit values and header fields overwritten, a file cut
// short) made to a small directory's florist files, flordat.qnl and
// floridx.qnl, as dirmill built them; the changed pair is then looked up by
// florist code through the lookup's own routine (multi-user handler) and
// checked by isamcheck, both in this process.
//
// Every outcome must be clean: an answer, "not found", or the ISAM failure
// report with status 1 (program_exit throws fuzz_exit here). Anything else
// is reported by aborting; a hang is caught by libFuzzer's -timeout.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "delta/tests/fuzz/fuzz_hooks.h"
#include "isam/internal.h"
#include "shopseek/core/lookup.h"
#include "shopseek/core/options.h"
#include "shopseek/core/output.h"
#include "tools/isamcheck/check.h"

// The lookup's answers: kept in memory, not written.
namespace {
std::string answer;
}
const char* os_error_text() { return "fuzz"; }
void shopseek_output_errors(const std::string& message) { answer = "Error: " + message; }
void shopseek_output_results(cbuf_handle, cbuf_handle, cbuf_handle, const Dflorist&) { answer = "found"; }
void shopseek_output_facility_results(const Dfacility&) { answer = "facility"; }

namespace {

struct pristine_file {
  const char* name;
  std::vector<std::uint8_t> bytes;
};

pristine_file pristine[2] = {{"flordat.qnl", {}}, {"floridx.qnl", {}}};
std::string florist_code;

std::vector<std::uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One change: kind, file, offset (4 bytes), value (4 bytes).
constexpr std::size_t change_size = 10;

void apply(std::vector<std::uint8_t> (&files)[2], const std::uint8_t* c) {
  std::vector<std::uint8_t>& f = files[c[1] & 1];
  const std::uint32_t offset = get_u32(c + 2);
  const std::uint32_t value = get_u32(c + 6);
  if (f.empty()) return;
  switch (c[0] % 4) {
    case 0:  // one byte anywhere
      f[offset % f.size()] = static_cast<std::uint8_t>(value);
      break;
    case 1: {  // a 32-bit value anywhere (node links, block headers, record fields)
      const std::size_t at = offset % f.size();
      for (int i = 0; i < 4 && at + i < f.size(); ++i) f[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
      break;
    }
    case 2: {  // a 16-bit field of the first headers (host and members)
      const std::size_t at = offset % 256;
      if (at + 1 < f.size()) put_u16(f.data() + at, static_cast<std::uint16_t>(value));
      break;
    }
    case 3:  // cut short
      f.resize(offset % (f.size() + 1));
      break;
  }
}

void write_file(const char* name, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The handler after a run that ended inside it: whatever is still open is
// closed and the tables go, so the next input starts from nothing.
void reset_handler() {
  try {
    CLISAM();
  } catch (const fuzz_exit&) {
  }
  if (isam::started()) isam::stop_tables();
}

void lookup(const std::string& code) {
  options = Coptions();
  options.search_type = FloristByFlstcd;
  options.flstcd = code;
  options.output_filename = "result.txt";
  answer.clear();
  int status = 0;
  try {
    if (INTISAM(12, 135, 4) != 0) std::abort();
    status = florist_code_lookup();
  } catch (const fuzz_exit& e) {
    status = e.status;
  }
  reset_handler();
  // Status 0 with an answer or "not found"; 1 for a reported failure.
  if (status == 0 && answer.empty() && !code.empty()) std::abort();
  if (status != 0 && status != 1) std::abort();
  if (status == 0 && answer != "found" && answer.rfind("Error: Florist ", 0) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = std::getenv("ISAM_FUZZ_PRISTINE");
  const char* work = std::getenv("ISAM_FUZZ_TREE");
  const char* code = std::getenv("ISAM_FUZZ_CODE");
  if (dir == nullptr || work == nullptr || code == nullptr) {
    std::fprintf(stderr, "ISAM_FUZZ_PRISTINE, ISAM_FUZZ_TREE and ISAM_FUZZ_CODE must be set\n");
    std::exit(2);
  }
  for (auto& p : pristine) {
    p.bytes = read_all(std::string(dir) + "/" + p.name);
    if (p.bytes.empty()) {
      std::fprintf(stderr, "no %s in %s\n", p.name, dir);
      std::exit(2);
    }
  }
  florist_code = code;
  if (::chdir(work) != 0) std::exit(2);
  isam_sync = 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> files[2] = {pristine[0].bytes, pristine[1].bytes};
  for (std::size_t at = 0; at + change_size <= size && at < 16 * change_size; at += change_size) {
    apply(files, data + at);
  }
  write_file(pristine[0].name, files[0]);
  write_file(pristine[1].name, files[1]);
  std::remove("cterror.log");

  lookup(florist_code);
  lookup("99-999999");

  isamcheck::check_pair(pristine[0].name);
  isamcheck::check_file(pristine[1].name, nullptr, pristine[0].name);
  return 0;
}
