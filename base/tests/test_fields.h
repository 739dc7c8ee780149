// Panel and input fields over a local buffer, for the conversion tests.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "base/panel_records.h"

struct test_field {
  std::vector<char> data;
  panfcb pf{};
  ifcb inf{};
  panxa xa{};

  // width counts each line's terminator.
  test_field(int width, int height = 1, bool rightjust = false, const char* values = nullptr,
             int type = 0)
      : data(static_cast<std::size_t>(width) * height + 1, '\0') {
    pf.datawidth = static_cast<std::uint8_t>(width);
    pf.dataheight = static_cast<std::uint8_t>(height);
    pf.data = data.data();
    pf.flags = rightjust ? FLD_RIGHTJUST : 0;
    pf.type = static_cast<std::uint8_t>(type);
    inf.ldw = static_cast<PP16>(width);
    inf.ldh = static_cast<PP16>(height);
    inf.ldata = data.data();
    inf.lflags = pf.flags;
    inf.ltype = static_cast<PP16>(type);
    if (values) {
      xa.xbits = 1 << XA_VALUES;
      xa.xattr[XA_VALUES] = const_cast<char*>(values);
      pf.xa = &xa;
      inf.lxa = &xa;
    }
  }
  void set(const char* text) {
    std::memset(data.data(), 0, data.size());
    std::memcpy(data.data(), text, std::strlen(text));
  }
  // The first line up to its NUL.
  std::string text() const { return std::string(data.data()); }
  // All bytes of line k, terminator included.
  std::string line(int k) const {
    return std::string(data.data() + k * pf.datawidth, pf.datawidth);
  }
};
