// libFuzzer target for the screen file loader. Any byte image either ends
// in one of the loader's fatal reports (a fuzz_exit here) or loads; a loaded
// file has every panel built and every data row and text read, so that a
// pointer outside the body shows under the address sanitizer. The format's
// round trips must hold on it too: encoding gives the same bytes, and so
// does the text form read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "delta/tests/fuzz/fuzz_hooks.h"
#include "forms/screen_files/loader.h"
#include "forms/screen_files/screen_file.h"
#include "tools/scrc/screen_text.h"

// The loader opens files through the ISAM handler's descriptor-sparing open;
// this target only loads images from memory.
int ct_open(const char*, int, ...) { return -1; }

namespace {

volatile unsigned sink;

void touch(const panfcb* f) {
  std::size_t area = std::size_t{f->datawidth} * f->dataheight;
  for (std::size_t i = 0; i < area; ++i) sink = sink + static_cast<unsigned char>(f->data[i]);
  if (f->data && f->datawidth && !(f->flags & FLD_FULL_WIDTH)) {
    for (std::size_t r = 0; r < f->dataheight; ++r) sink = sink + std::strlen(f->data + r * f->datawidth);
  }
  if (f->xa) {
    for (const char* t : f->xa->xattr) {
      if (t) sink = sink + std::strlen(t);
    }
  }
}

void check_round_trips(std::string_view file) {
  scr_image image;
  if (scr_decode(file, image) != SCR_OK) return;
  std::string again;
  if (scr_encode(image, again) != SCR_OK || again != file) std::abort();
  scr_image parsed;
  std::string error;
  if (!screen_text_parse(screen_text_print(image), parsed, error)) std::abort();
  if (scr_encode(parsed, again) != SCR_OK || again != file) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view file(reinterpret_cast<const char*>(data), size);
  // The file's own revision, so that most inputs get past that check.
  std::int16_t revision = 0;
  scr_decode_header(file, nullptr, &revision, nullptr);
  try {
    plg_base loader("fuzz", revision, file);
    for (int p = 0; p < loader.panel_count(); ++p) {
      panfcb** list = loader.next_panel();
      if (list[0] != nullptr) std::abort();
      for (int k = 1; list[k] != nullptr; ++k) touch(list[k]);
    }
  } catch (const fuzz_exit&) {
  }
  check_round_trips(file);
  return 0;
}
