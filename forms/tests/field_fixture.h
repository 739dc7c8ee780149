// Small fields for the field-level tests: a data area, an extension block
// and an input block over them, and an engine state with the field tables
// but no terminal.
#pragma once

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "base/panel_records.h"
#include "forms/fields/field_types.h"
#include "forms/fields/numeric.h"
#include "forms/startup.h"
#include "forms/state.h"
#include "forms/testing/fake_engine.h"

namespace forms_test {

// A value list text: "/a/b/c/" for {"a", "b", "c"}.
inline std::string value_list(std::initializer_list<std::string> values, char sep = '/') {
  std::string s(1, sep);
  for (const auto& v : values) s += v + sep;
  return s;
}

struct test_field {
  std::vector<char> data;
  panxa xa{};
  std::string texts[16];
  ifcb b{};

  // ldw bytes per row (usable ldw - 1 unless FLD_FULL_WIDTH), window lsl
  // (default: the usable width) by ldh rows.
  explicit test_field(int ldw, int ldh = 1, int lsl = -1, PP16 flags = 0, char fill = ' ') {
    data.assign(static_cast<std::size_t>(ldw) * ldh, fill);
    b.ldw = static_cast<PP16>(ldw);
    b.ldh = static_cast<PP16>(ldh);
    b.lflags = flags;
    b.lsl = static_cast<PP16>(lsl >= 0 ? lsl : usable());
    b.lrows = static_cast<PP16>(ldh);
    b.lfill = static_cast<unsigned char>(fill);
    b.ldata = data.data();
    b.lcol = 1;
    b.lrow = 1;
    b.latt = 2;
    if (!(flags & FLD_FULL_WIDTH))
      for (int r = 0; r < ldh; ++r) data[static_cast<std::size_t>(r) * ldw + ldw - 1] = '\0';
  }
  test_field(const test_field&) = delete;
  test_field& operator=(const test_field&) = delete;
  // Places the window at (col, row) of the screen.
  test_field& at(int col, int row) {
    b.lcol = static_cast<PP16>(col);
    b.lrow = static_cast<PP16>(row);
    return *this;
  }
  int usable() const { return (b.lflags & FLD_FULL_WIDTH) ? b.ldw : b.ldw - 1; }
  test_field& attr(int bit, const std::string& text) {
    texts[bit] = text;
    xa.xbits |= static_cast<PP16>(1 << bit);
    xa.xattr[bit] = texts[bit].data();
    b.lxa = &xa;
    return *this;
  }
  // Puts text at the start of row r, the rest of the usable row as given.
  test_field& set(const std::string& text, int r = 0) {
    std::memcpy(data.data() + static_cast<std::size_t>(r) * b.ldw, text.data(),
                std::min<std::size_t>(text.size(), static_cast<std::size_t>(usable())));
    return *this;
  }
  std::string row(int r = 0) const {
    return std::string(data.data() + static_cast<std::size_t>(r) * b.ldw, static_cast<std::size_t>(usable()));
  }
};

// The engine started on the fake backend with the numeric routines
// installed, as the screen layer leaves it.
struct bare_engine {
  fake_engine eng;
  RHPS* rhp = eng.rhp;
  bare_engine() { pa_install_default_handlers(rhp); }
  pa_numfmt& fmt() { return *static_cast<pa_numfmt*>(rhp->numfmt); }
};

}  // namespace forms_test
