#include "tools/scrc/screen_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "base/panel_records.h"

namespace {

struct named {
  const char* name;
  unsigned value;
};

constexpr named flag_names[] = {
    {"numeric", FLD_NUMERIC},      {"punct", FLD_NUMERIC_PUNCT},
    {"right", FLD_RIGHTJUST},      {"clearfirst", FLD_CLEAR_ON_FIRST_KEY},
    {"autoexit", FLD_AUTO_EXIT},   {"echo", FLD_DIRECT_ECHO},
    {"upper", FLD_UPPER},          {"nocursor", FLD_NO_CURSOR_STATE},
    {"xa", FLD_XA_FOLLOWS},        {"border", FLD_BORDER},
    {"fullwidth", FLD_FULL_WIDTH}, {"input", FLD_INPUT},
    {"data", FLD_DATA_FOLLOWS},
};

// Field types by their keystroke test; bit 0x20 ("card") may be added.
constexpr unsigned card_type_bit = 0x20;
constexpr named type_names[] = {
    {"text", 0},  {"charset", 1},  {"password", 2}, {"classmask", 3},
    {"digits", 4}, {"yesno", 5},   {"commapoint", 6}, {"wordwrap", 7},
    {"enum", 8},  {"date9", 9},    {"date", 10},
};

// The validator numbers that have names: the engine's own and the standard
// validators of the screen layer (8 to 15).
constexpr named valid_names[] = {
    {"default", 0},    {"list", 2},        {"card", 8},        {"phone_area", 9},
    {"expiry", 10},    {"short_date", 11}, {"date_today", 12}, {"date_empty", 13},
    {"zip", 14},       {"phone", 15},      {"date", 16},
};

constexpr const char* xa_names[scr_xa_entries] = {
    "help", "charset", "values", "classmask", "box", "keyvalues", "help2", "mask",
    "x8",   "x9",      "x10",    "x11",       "x12", "x13",       "x14",   "x15"};

template <std::size_t N>
const char* name_of(const named (&table)[N], unsigned value) {
  for (const named& n : table) {
    if (n.value == value) return n.name;
  }
  return nullptr;
}

template <std::size_t N>
bool value_of(const named (&table)[N], std::string_view name, unsigned& value) {
  for (const named& n : table) {
    if (name == n.name) {
      value = n.value;
      return true;
    }
  }
  return false;
}

// A C++ identifier, so that the header scrc writes can use the name as is.
bool is_identifier(std::string_view name) {
  if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return c == '_' || std::isalnum(static_cast<unsigned char>(c)); });
}

int xa_index(std::string_view name) {
  for (int i = 0; i < scr_xa_entries; ++i) {
    if (name == xa_names[i]) return i;
  }
  return -1;
}

// --- printing ----------------------------------------------------------------

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b >= 0x20 && b < 0x7F) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", b);
      out += hex;
    }
  }
  return out + "\"";
}

std::string hex_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  for (std::uint8_t b : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", b);
    out += hex;
  }
  return out;
}

bool any_set(const std::vector<std::uint8_t>& bytes) {
  for (std::uint8_t b : bytes) {
    if (b) return true;
  }
  return false;
}

std::string hex_number(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%x", v);
  return buf;
}

std::string flags_text(unsigned flags) {
  std::string out;
  for (const named& n : flag_names) {
    if (flags & n.value) {
      if (!out.empty()) out += '|';
      out += n.name;
      flags &= ~n.value;
    }
  }
  if (flags) {
    if (!out.empty()) out += '|';
    out += hex_number(flags);
  }
  return out.empty() ? "0" : out;
}

std::string type_text(unsigned type) {
  unsigned base = type & ~card_type_bit;
  const char* n = name_of(type_names, base);
  std::string out = n ? n : std::to_string(base);
  if (type & card_type_bit) out += "|card";
  return out;
}

std::string fill_text(unsigned fill) {
  if (fill > 0x20 && fill < 0x7F && fill != '\'' && fill != '\\') return std::string("'") + char(fill) + "'";
  if (fill == ' ') return "' '";
  return std::to_string(fill);
}

// The bits that the texts alone would give.
unsigned canonical_xbits(const bool (&present)[scr_xa_entries]) {
  unsigned bits = 0;
  for (int i = 0; i < scr_xa_entries; ++i) {
    if (present[i]) bits |= 1u << i;
  }
  return bits;
}

}  // namespace

std::string screen_text_print(const scr_image& image, const screen_names* names) {
  std::string out = "revision " + std::to_string(image.revision) + "\n";
  if (image.unused) out += "unused " + hex_number(image.unused) + "\n";
  for (std::size_t pi = 0; pi < image.panels.size(); ++pi) {
    const scr_panel& p = image.panels[pi];
    const screen_names::panel* pn = names && pi < names->panels.size() ? &names->panels[pi] : nullptr;
    out += "\n# panel " + std::to_string(pi + 1) + ", " + std::to_string(p.fields.size()) + " fields\npanel";
    if (pn && !pn->name.empty()) out += " name=" + pn->name;
    out += "\n";
    if (any_set(p.slots)) out += "  slots " + hex_bytes(p.slots) + "\n";
    for (std::size_t fi = 0; fi < p.fields.size(); ++fi) {
      const scr_field& f = p.fields[fi];
      const scr_record& r = f.record;
      out += "  field ";
      if (pn && fi < pn->fields.size() && !pn->fields[fi].empty()) out += "name=" + pn->fields[fi] + " ";
      out += "col=" + std::to_string(r.col) + " row=" + std::to_string(r.row) +
             " sl=" + std::to_string(r.sl) + " rows=" + std::to_string(r.rows) +
             " width=" + std::to_string(r.datawidth) + " height=" + std::to_string(r.dataheight) +
             " fill=" + fill_text(r.fill) + " group=" + std::to_string(r.group) +
             " flags=" + flags_text(r.flags) + " att=" + std::to_string(r.att) +
             " catt=" + std::to_string(r.catt) + " type=" + type_text(r.type) + " valid=";
      const char* vn = name_of(valid_names, r.valid);
      out += vn ? vn : std::to_string(r.valid);
      if (r.status) out += " status=" + hex_number(r.status);
      if (r.data_slot) out += " dataslot=" + hex_number(r.data_slot);
      if (r.xa_slot) out += " xaslot=" + hex_number(r.xa_slot);
      out += "\n";
      if (r.flags & FLD_DATA_FOLLOWS) {
        // Rows lose their padding; scrc pads them back.
        std::vector<std::string> rows;
        for (std::size_t i = 0; i < r.dataheight; ++i) {
          rows.push_back(scr_row_text(r, std::string_view(f.data).substr(i * r.datawidth, r.datawidth)));
        }
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        for (const std::string& row : rows) out += "    data " + quoted(row) + "\n";
        if (f.data_pad) out += "    datapad " + hex_number(f.data_pad) + "\n";
      }
      if (r.flags & FLD_XA_FOLLOWS) {
        const scr_extension& xa = f.xa;
        bool present[scr_xa_entries] = {};
        for (int i = 0; i < scr_xa_entries; ++i) present[i] = scr_xa_has_text(xa.xbits, i);
        if (xa.xbits != canonical_xbits(present)) out += "    xbits " + hex_number(xa.xbits) + "\n";
        if (any_set(xa.slots)) out += "    xaslots " + hex_bytes(xa.slots) + "\n";
        for (int i = 0; i < scr_xa_entries; ++i) {
          if (present[i]) out += std::string("    ") + xa_names[i] + " " + quoted(xa.texts[i]) + "\n";
        }
        if (xa.pad) out += "    textpad " + hex_number(xa.pad) + "\n";
      }
    }
    out += "end\n";
  }
  return out;
}

// --- parsing -------------------------------------------------------------------

namespace {

class line_parser {
 public:
  line_parser(std::string_view line, std::string& error) : s_(line), error_(error) {}

  void skip_blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r')) ++pos_;
  }
  bool at_end() {
    skip_blanks();
    return pos_ >= s_.size();
  }
  // A word: letters, digits, '_' and '|'.
  std::string_view word() {
    skip_blanks();
    std::size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != ' ' && s_[pos_] != '\t' && s_[pos_] != '=' &&
           s_[pos_] != '"' && s_[pos_] != '\r')
      ++pos_;
    return s_.substr(start, pos_ - start);
  }
  bool expect(char c) {
    skip_blanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return fail(std::string("expected '") + c + "'");
  }
  // A value after '=': a quoted character may hold a blank.
  std::string_view value() {
    skip_blanks();
    if (pos_ + 2 < s_.size() + 0 && s_[pos_] == '\'' && s_[pos_ + 2] == '\'') {
      pos_ += 3;
      return s_.substr(pos_ - 3, 3);
    }
    return word();
  }
  bool string(std::string& out) {
    skip_blanks();
    if (pos_ >= s_.size() || s_[pos_] != '"') return fail("expected a quoted text");
    ++pos_;
    out.clear();
    while (pos_ < s_.size() && s_[pos_] != '"') {
      char c = s_[pos_++];
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= s_.size()) break;
      char e = s_[pos_++];
      if (e == '\\' || e == '"') {
        out += e;
      } else if (e == 'x' && pos_ + 2 <= s_.size() && std::isxdigit(static_cast<unsigned char>(s_[pos_])) &&
                 std::isxdigit(static_cast<unsigned char>(s_[pos_ + 1]))) {
        out += static_cast<char>(std::strtoul(std::string(s_.substr(pos_, 2)).c_str(), nullptr, 16));
        pos_ += 2;
      } else {
        return fail("bad escape in text");
      }
    }
    if (pos_ >= s_.size()) return fail("text without its closing quote");
    ++pos_;
    return true;
  }
  bool fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
  std::string& error_;
};

bool parse_number(std::string_view text, unsigned long max, unsigned long& out) {
  if (text.size() == 3 && text[0] == '\'' && text[2] == '\'') {
    out = static_cast<unsigned char>(text[1]);
    return out <= max;
  }
  if (text.empty()) return false;
  std::string s(text);
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(s.c_str(), &end, 0);
  if (errno || *end || s[0] == '-' || v > max) return false;
  out = v;
  return true;
}

// name|name|number ...
template <std::size_t N>
bool parse_names(std::string_view text, const named (&table)[N], unsigned long max, unsigned& out,
                 const char* extra_name = nullptr, unsigned extra_value = 0) {
  out = 0;
  while (!text.empty()) {
    std::size_t bar = text.find('|');
    std::string_view part = text.substr(0, bar);
    unsigned v;
    unsigned long n;
    if (value_of(table, part, v)) {
      out |= v;
    } else if (extra_name && part == extra_name) {
      out |= extra_value;
    } else if (parse_number(part, max, n)) {
      out |= static_cast<unsigned>(n);
    } else {
      return false;
    }
    if (bar == std::string_view::npos) break;
    text.remove_prefix(bar + 1);
  }
  return out <= max;
}

bool parse_hex_bytes(std::string_view text, std::vector<std::uint8_t>& out) {
  if (text.size() % 2) return false;
  out.clear();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (!std::isxdigit(static_cast<unsigned char>(text[i])) || !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
      return false;
    out.push_back(static_cast<std::uint8_t>(std::strtoul(std::string(text.substr(i, 2)).c_str(), nullptr, 16)));
  }
  return true;
}

// What the text gave for the field beyond its record.
struct field_build {
  std::string name;
  bool width_given = false, height_given = false, xbits_given = false;
  std::vector<std::string> rows;
  bool text_given[scr_xa_entries] = {};
};

bool parse_field_line(line_parser& in, scr_field& f, field_build& b) {
  scr_record& r = f.record;
  r.rows = 1;
  r.fill = ' ';
  while (!in.at_end()) {
    std::string key(in.word());
    if (key.empty() || !in.expect('=')) return in.fail("expected key=value");
    std::string value(in.value());
    unsigned long n = 0;
    unsigned u = 0;
    auto byte_key = [&](std::uint8_t& dst) {
      if (!parse_number(value, 0xFF, n)) return in.fail("bad value for " + key);
      dst = static_cast<std::uint8_t>(n);
      return true;
    };
    bool ok;
    if (key == "col") ok = byte_key(r.col);
    else if (key == "row") ok = byte_key(r.row);
    else if (key == "sl") ok = byte_key(r.sl);
    else if (key == "rows") ok = byte_key(r.rows);
    else if (key == "fill") ok = byte_key(r.fill);
    else if (key == "group") ok = byte_key(r.group);
    else if (key == "att") ok = byte_key(r.att);
    else if (key == "catt") ok = byte_key(r.catt);
    else if (key == "name") { ok = is_identifier(value) || in.fail("bad name " + value); b.name = value; }
    else if (key == "width") { ok = byte_key(r.datawidth); b.width_given = true; }
    else if (key == "height") { ok = byte_key(r.dataheight); b.height_given = true; }
    else if (key == "flags") {
      ok = parse_names(value, flag_names, 0xFFFF, u) || in.fail("bad flags " + value);
      r.flags = static_cast<std::uint16_t>(u);
    } else if (key == "status") {
      ok = parse_number(value, 0xFFFF, n) || in.fail("bad status");
      r.status = static_cast<std::uint16_t>(n);
    } else if (key == "type") {
      ok = parse_names(value, type_names, 0xFF, u, "card", card_type_bit) || in.fail("bad type " + value);
      r.type = static_cast<std::uint8_t>(u);
    } else if (key == "valid") {
      ok = (value_of(valid_names, value, u) || (parse_number(value, 0xFF, n) && ((u = static_cast<unsigned>(n)), true))) ||
           in.fail("bad validator " + value);
      r.valid = static_cast<std::uint8_t>(u);
    } else if (key == "dataslot") {
      ok = parse_number(value, 0xFFFFFFFF, n) || in.fail("bad dataslot");
      r.data_slot = static_cast<std::uint32_t>(n);
    } else if (key == "xaslot") {
      ok = parse_number(value, 0xFFFFFFFF, n) || in.fail("bad xaslot");
      r.xa_slot = static_cast<std::uint32_t>(n);
    } else {
      ok = in.fail("unknown field key " + key);
    }
    if (!ok) return false;
  }
  return true;
}

// The panel line's keys: its name alone.
bool parse_panel_line(line_parser& in, std::string& name) {
  while (!in.at_end()) {
    std::string key(in.word());
    if (key.empty() || !in.expect('=')) return in.fail("expected key=value");
    if (key != "name") return in.fail("unknown panel key " + key);
    name = in.value();
    if (!is_identifier(name)) return in.fail("bad name " + name);
  }
  return true;
}

bool named_already(const std::vector<std::string>& names, const std::string& name) {
  return !name.empty() && std::find(names.begin(), names.end(), name) != names.end();
}

// Completes a field from what its stanza gave: sizes, flags, xbits, rows.
bool finish_field(scr_field& f, field_build& b, std::string& error) {
  scr_record& r = f.record;
  if (!b.height_given) r.dataheight = r.rows;
  if (!b.width_given) {
    unsigned w = r.sl + ((r.flags & FLD_FULL_WIDTH) ? 0 : 1);
    if (w > 0xFF) return (error = "width does not fit a byte; give width="), false;
    r.datawidth = static_cast<std::uint8_t>(w);
  }
  if (!b.rows.empty()) r.flags |= FLD_DATA_FOLLOWS;
  if (b.rows.size() > r.dataheight) return (error = "more data rows than the field's height"), false;
  f.data.clear();
  for (std::size_t i = 0; i < r.dataheight; ++i) {
    // A row may reach its terminator byte: the loader puts the NUL back.
    if (i < b.rows.size() && b.rows[i].size() > r.datawidth)
      return (error = "data row " + std::to_string(i + 1) + " is longer than the field's width"), false;
    f.data += scr_padded_row(r, i < b.rows.size() ? b.rows[i] : std::string());
  }
  bool any_text = false;
  unsigned bits = 0;
  for (int i = 0; i < scr_xa_entries; ++i) {
    if (b.text_given[i]) {
      any_text = true;
      bits |= 1u << i;
    }
  }
  if (any_text || b.xbits_given) r.flags |= FLD_XA_FOLLOWS;
  f.has_xa = r.flags & FLD_XA_FOLLOWS;
  if (!b.xbits_given) f.xa.xbits = static_cast<std::uint16_t>(bits);
  for (int i = 0; i < scr_xa_entries; ++i) {
    bool wanted = scr_xa_has_text(f.xa.xbits, i);
    if (wanted != b.text_given[i])
      return (error = std::string(wanted ? "missing text " : "xbits have no room for text ") + xa_names[i]), false;
  }
  std::size_t slots = scr_slot_size * static_cast<std::size_t>(scr_xa_highest(f.xa.xbits) + 1);
  if (f.xa.slots.size() > slots) return (error = "more xaslots bytes than the extension has"), false;
  f.xa.slots.resize(slots, 0);
  if (!(r.flags & FLD_DATA_FOLLOWS) && f.data_pad) return (error = "datapad without data"), false;
  return true;
}

}  // namespace

bool screen_text_parse(std::string_view text, scr_image& image, screen_text_error& error, screen_names* names) {
  image = scr_image{};
  error = screen_text_error{};
  screen_names found;
  std::vector<std::string> panel_names;
  bool have_revision = false;
  scr_panel* panel = nullptr;
  scr_field* field = nullptr;
  field_build build;
  int line_no = 0;
  std::string why;
  auto close_field = [&]() {
    if (field && !finish_field(*field, build, why)) return false;
    field = nullptr;
    build = field_build{};
    return true;
  };
  auto fail_at = [&](int at) {
    error = {at, why};
    return false;
  };
  int field_line = 0;
  while (!text.empty()) {
    ++line_no;
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    why.clear();
    line_parser in(line, why);
    if (in.at_end()) continue;
    std::string key(in.word());
    if (key[0] == '#') continue;
    unsigned long n;
    std::string s;
    if (key == "revision") {
      if (have_revision) return why = "a second revision", fail_at(line_no);
      std::string v(in.value());
      long rev = std::strtol(v.c_str(), nullptr, 0);
      if (v.empty() || rev < -32768 || rev > 32767) return why = "bad revision", fail_at(line_no);
      image.revision = static_cast<std::int16_t>(rev);
      have_revision = true;
    } else if (!have_revision) {
      return why = "the file must start with its revision", fail_at(line_no);
    } else if (key == "unused") {
      if (!parse_number(in.value(), 0xFFFF, n)) return why = "bad unused value", fail_at(line_no);
      image.unused = static_cast<std::uint16_t>(n);
    } else if (key == "panel") {
      if (panel) return why = "panel inside a panel (missing end)", fail_at(line_no);
      std::string name;
      if (!parse_panel_line(in, name)) return fail_at(line_no);
      if (named_already(panel_names, name)) return why = "a second panel named " + name, fail_at(line_no);
      panel_names.push_back(name);
      found.panels.push_back({name, {}});
      image.panels.emplace_back();
      panel = &image.panels.back();
    } else if (!panel) {
      return why = "'" + key + "' outside a panel", fail_at(line_no);
    } else if (key == "end") {
      if (!close_field()) return fail_at(field_line);
      std::size_t slots = scr_slot_size * (panel->fields.size() + 2);
      if (panel->slots.size() > slots) return why = "more slots bytes than the panel has", fail_at(line_no);
      panel->slots.resize(slots, 0);
      panel = nullptr;
    } else if (key == "slots") {
      if (!parse_hex_bytes(in.word(), panel->slots)) return why = "bad slot bytes", fail_at(line_no);
    } else if (key == "field") {
      if (!close_field()) return fail_at(field_line);
      panel->fields.emplace_back();
      field = &panel->fields.back();
      field_line = line_no;
      if (!parse_field_line(in, *field, build)) return fail_at(line_no);
      if (build.name == "field_count")
        return why = "field_count is the panel's count, not a field name", fail_at(line_no);
      std::vector<std::string>& field_names = found.panels.back().fields;
      if (named_already(field_names, build.name)) return why = "a second field named " + build.name, fail_at(line_no);
      field_names.push_back(build.name);
    } else if (!field) {
      return why = "'" + key + "' before the panel's first field", fail_at(line_no);
    } else if (key == "data") {
      if (!in.string(s)) return fail_at(line_no);
      build.rows.push_back(s);
    } else if (key == "datapad" || key == "textpad") {
      if (!parse_number(in.value(), 0xFF, n)) return why = "bad pad byte", fail_at(line_no);
      (key == "datapad" ? field->data_pad : field->xa.pad) = static_cast<std::uint8_t>(n);
    } else if (key == "xbits") {
      if (!parse_number(in.value(), 0xFFFF, n)) return why = "bad xbits", fail_at(line_no);
      field->xa.xbits = static_cast<std::uint16_t>(n);
      build.xbits_given = true;
    } else if (key == "xaslots") {
      if (!parse_hex_bytes(in.word(), field->xa.slots)) return why = "bad xaslots bytes", fail_at(line_no);
    } else if (int i = xa_index(key); i >= 0) {
      if (build.text_given[i]) return why = "a second " + key + " text", fail_at(line_no);
      if (!in.string(s)) return fail_at(line_no);
      if (s.find('\0') != std::string::npos) return why = "a text cannot hold a NUL byte", fail_at(line_no);
      field->xa.texts[i] = s;
      build.text_given[i] = true;
    } else {
      return why = "unknown keyword '" + key + "'", fail_at(line_no);
    }
    if (!in.at_end()) return why = why.empty() ? "unexpected text at the end of the line" : why, fail_at(line_no);
  }
  if (!have_revision) return error.why = "no revision line", false;
  if (panel) return error.why = "the last panel has no end", false;
  if (names) *names = std::move(found);
  return true;
}

bool screen_text_parse(std::string_view text, scr_image& image, std::string& error, screen_names* names) {
  screen_text_error e;
  if (screen_text_parse(text, image, e, names)) return true;
  error = e.line ? "line " + std::to_string(e.line) + ": " + e.why : e.why;
  return false;
}

bool screen_text_read_sources(const std::vector<std::string>& paths, scr_image& image, screen_names& names,
                              std::string& error) {
  std::string text;
  // The line of the whole text each source starts on, so that an error is
  // reported against the source it is in, at that source's own line.
  std::vector<int> first_line;
  int lines = 0;
  for (const std::string& path : paths) {
    std::string part;
    if (!read_file_bytes(path.c_str(), part)) return error = "cannot read " + path, false;
    if (!text.empty() && text.back() != '\n') {
      text += '\n';
      ++lines;
    }
    first_line.push_back(lines + 1);
    lines += static_cast<int>(std::count(part.begin(), part.end(), '\n'));
    text += part;
  }
  screen_text_error e;
  if (screen_text_parse(text, image, e, &names)) return true;
  if (e.line == 0) {  // the text ended too soon: at the end of the last source
    error = (paths.empty() ? std::string() : paths.back() + ": ") + e.why;
    return false;
  }
  const auto at = std::upper_bound(first_line.begin(), first_line.end(), e.line) - 1;
  error = paths[static_cast<std::size_t>(at - first_line.begin())] + ": line " + std::to_string(e.line - *at + 1) +
          ": " + e.why;
  return false;
}

std::string screen_names_header(const screen_names& names, std::string_view space, std::string_view from) {
  std::string out =
      "// Generated by scrc from " + std::string(from) +
      "; do not edit.\n"
      "// Each panel's named fields by their number in the panel (from 1), and\n"
      "// the panel's count of fields.\n"
      "#pragma once\n\nnamespace " +
      std::string(space) + " {\n";
  for (std::size_t pi = 0; pi < names.panels.size(); ++pi) {
    const screen_names::panel& p = names.panels[pi];
    const bool any_named =
        std::any_of(p.fields.begin(), p.fields.end(), [](const std::string& n) { return !n.empty(); });
    if (p.name.empty() && !any_named) continue;
    const std::string panel = p.name.empty() ? "panel" + std::to_string(pi + 1) : p.name;
    out += "\nnamespace " + panel + " {  // panel " + std::to_string(pi + 1) + "\n";
    out += "inline constexpr int field_count = " + std::to_string(p.fields.size()) + ";\n";
    for (std::size_t fi = 0; fi < p.fields.size(); ++fi) {
      if (!p.fields[fi].empty()) out += "inline constexpr int " + p.fields[fi] + " = " + std::to_string(fi + 1) + ";\n";
    }
    out += "}  // namespace " + panel + "\n";
  }
  return out + "\n}  // namespace " + std::string(space) + "\n";
}

bool read_file_bytes(const char* path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  bytes = ss.str();
  return true;
}
