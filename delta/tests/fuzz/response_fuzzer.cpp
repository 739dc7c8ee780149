// libFuzzer target for the response parser. A document that libxml2 rejects
// ends the program through the error handler (covered by the death tests),
// so such inputs are screened out first with a reader that only records the
// error; everything else goes through ParseXMLFromString, where an exit of
// the program (an unknown delta type) arrives here as a fuzz_exit.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>
#include <string_view>

#include <libxml/xmlreader.h>

#include "delta/parse.h"
#include "delta/store.h"
#include "delta/tests/fuzz/fuzz_hooks.h"

namespace {

class null_buffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

null_buffer quiet_buffer;
std::ostream quiet(&quiet_buffer);

void note_error(void* failed, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {
  *static_cast<bool*>(failed) = true;
}

void ignore_generic(void*, const char*, ...) {}

// True when libxml2 reads the whole document without an error or warning.
bool well_formed(std::string_view text) {
  xmlTextReaderPtr reader = xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr,
                                               nullptr, delta_reader_options);
  if (!reader) return false;
  bool failed = false;
  xmlTextReaderSetErrorHandler(reader, note_error, &failed);
  int result;
  while ((result = xmlTextReaderRead(reader)) == 1) {
  }
  xmlFreeTextReader(reader);
  return result == 0 && !failed;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  delta_log = &quiet;
  delta_warning_log = &quiet;
  xmlSetGenericErrorFunc(nullptr, ignore_generic);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!well_formed(text)) return 0;
  try {
    CDeltaStore store;
    ParseXMLFromString(store, text);
    // Whatever was stored must be consistent with the store's range.
    store.visit_maps([&store](const auto& map) {
      for (const auto& [sequence, record] : map) {
        if (sequence <= 0 || sequence < store.getMin() || sequence > store.getMax() ||
            record->sequence != sequence) {
          __builtin_trap();
        }
      }
    });
  } catch (const fuzz_exit&) {
  }
  return 0;
}
