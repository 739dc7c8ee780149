/*
 * Copies the record's text into its work buffer and splits it in place: every separator becomes a
 * NUL and each value slot points just past one.
 */
#include "base/value_list.h"

#include <cstdlib>
#include <cstring>

int parse_value_list(PANXASS& xas) {
  const char* text = xas.text ? xas.text : "";
  std::size_t size = xas.bufsize;
  char* buf = xas.buf;
  if (size == 0) {
    size = std::strlen(text) + 1;
    buf = static_cast<char*>(std::calloc(size, 1));
    if (buf == nullptr) return -1;
    xas.buf = buf;
  }
  std::strncpy(buf, text, size);
  buf[size - 1] = '\0';
  for (char*& v : xas.values) v = nullptr;

  char* p = buf;
  char sep = *p;
  int i = 0;
  while (i < PANXASS_MAX_VALUES) {
    if (*p == '\0') break;  // empty list, or the separator ended the text
    *p++ = '\0';
    if (*p == '\0') break;
    xas.values[i++] = p;
    while (*p != '\0' && *p != sep) ++p;
    // A value cut off by the end of the text is emptied and not counted, so "/Yes/No" returns 1.
    if (*p == '\0' && sep != '\0') {
      // The text ended before the value's closing separator.
      --i;
      *xas.values[i] = '\0';
      break;
    }
  }
  *p = '\0';
  xas.xasn = static_cast<PP16>(i);
  return i;
}
