/*
 * Maps enumeration values to their key letters and back by position in the codes string, and names
 * values for display.
 */
#include "base/key_letters.h"

#include <cstdio>
#include <cstring>

#include "base/check.h"

int key_settoval(const char* codes, int enum_val, char& letter) {
  TNZ_ASSERT(enum_val >= 1);
  TNZ_ASSERT_MSG(static_cast<std::size_t>(enum_val) <= std::strlen(codes) + 1,
                 "enum_val within the codes");
  // The assertion lets enum_val reach one past the last letter, which yields the terminator as the
  // letter.
  letter = codes[enum_val - 1];
  return enum_val;
}

int key_valtoset(const char* codes, char letter, char& out) {
  // A NUL letter is refused because strchr would match the codes' terminator.
  const char* p = letter != '\0' ? std::strchr(codes, letter) : nullptr;
  if (p == nullptr) {
    out = '?';
    return 0;
  }
  out = letter;
  return static_cast<int>(p - codes) + 1;
}

cbuf_handle enum_name(int index, const char* const* names, int count) {
  if (index > 0 && index < count) return cbuf_handle(names[index - 1]);
  if (index == 0) return cbuf_handle("Unknown");
  static char err[24];
  std::snprintf(err, sizeof err, "ERR %d", index);
  return cbuf_handle(err);
}
