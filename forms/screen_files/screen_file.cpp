/*
 * Decodes and encodes the compiled screen file: a header of three 16-bit words (an unused word,
 * the body size, the revision) followed by a body of panels. Each panel is a field count, then
 * slot bytes for count + 2, then for each field a fixed record, optionally followed by its data
 * rows and an extension block of xbits, slots and NUL-terminated texts, each padded to an even
 * length. body_reader checks every read against the body's end, so scr_decode either refuses the
 * file or yields an scr_image whose data_at and text_at offsets lie inside the body. scr_encode
 * writes the same layout back, and the row helpers convert between stored rows and their text.
 */
#include "forms/screen_files/screen_file.h"

#include <algorithm>

#include "base/byte_order.h"
#include "base/panel_records.h"

namespace {

// Reads the body with every access checked against its end.
class body_reader {
 public:
  explicit body_reader(std::string_view body) : body_(body) {}
  std::size_t pos() const { return pos_; }
  bool at_end() const { return pos_ == body_.size(); }
  // pos_ never passes the size, so the subtraction cannot wrap; n is compared against what
  // remains.
  bool has(std::size_t n) const { return n <= body_.size() - pos_; }
  bool u8(std::uint8_t& v) {
    if (!has(1)) return false;
    v = byte(pos_++);
    return true;
  }
  bool u16(std::uint16_t& v) {
    if (!has(2)) return false;
    v = get_u16(body_.data() + pos_);
    pos_ += 2;
    return true;
  }
  bool bytes(std::size_t n, std::string& out) {
    if (!has(n)) return false;
    out.assign(body_.substr(pos_, n));
    pos_ += n;
    return true;
  }
  bool bytes(std::size_t n, std::vector<std::uint8_t>& out) {
    if (!has(n)) return false;
    out.assign(body_.begin() + pos_, body_.begin() + pos_ + n);
    pos_ += n;
    return true;
  }
  // A NUL-terminated text; the NUL must lie inside the body.
  bool text(std::string& out) {
    // The search starts at the current position, and the position moves past the NUL.
    std::size_t nul = body_.find('\0', pos_);
    if (nul == std::string_view::npos) return false;
    out.assign(body_.substr(pos_, nul - pos_));
    pos_ = nul + 1;
    return true;
  }
  std::uint8_t byte(std::size_t at) const { return static_cast<std::uint8_t>(body_[at]); }

 private:
  std::string_view body_;
  std::size_t pos_ = 0;
};

// The stored numbers appended to a file being built.
void append_u16(std::string& out, std::uint16_t v) {
  char b[2];
  put_u16(b, v);
  out.append(b, sizeof b);
}
void append_u32(std::string& out, std::uint32_t v) {
  char b[4];
  put_u32(b, v);
  out.append(b, sizeof b);
}

// Slot bytes as kept in the image, cut or zero-filled to n.
std::string slot_bytes(const std::vector<std::uint8_t>& kept, std::size_t n) {
  // Example: 3 kept bytes and n of 8 give those 3 bytes and 5 NULs; more kept bytes than n are
  // cut.
  std::string out(kept.begin(), kept.begin() + static_cast<long>(std::min(n, kept.size())));
  out.resize(n, '\0');
  return out;
}

// Byte fields, 16-bit flags and status at 6 and 8, 32-bit slots at 14 and 20; encode_record writes
// the same 24 bytes in the same order.
void decode_record(const std::uint8_t* p, scr_record& r) {
  r.col = p[0];
  r.row = p[1];
  r.sl = p[2];
  r.rows = p[3];
  r.fill = p[4];
  r.group = p[5];
  r.flags = get_u16(p + 6);
  r.status = get_u16(p + 8);
  r.att = p[10];
  r.catt = p[11];
  r.datawidth = p[12];
  r.dataheight = p[13];
  r.data_slot = get_u32(p + 14);
  r.type = p[18];
  r.valid = p[19];
  r.xa_slot = get_u32(p + 20);
}

void encode_record(const scr_record& r, std::string& out) {
  for (std::uint8_t b : {r.col, r.row, r.sl, r.rows, r.fill, r.group}) out.push_back(static_cast<char>(b));
  append_u16(out, r.flags);
  append_u16(out, r.status);
  for (std::uint8_t b : {r.att, r.catt, r.datawidth, r.dataheight}) out.push_back(static_cast<char>(b));
  append_u32(out, r.data_slot);
  out.push_back(static_cast<char>(r.type));
  out.push_back(static_cast<char>(r.valid));
  append_u32(out, r.xa_slot);
}

bool decode_extension(body_reader& in, scr_extension& xa) {
  if (!in.u16(xa.xbits)) return false;
  // h is -1 when there are no entries, and then no slot bytes are read.
  int h = scr_xa_highest(xa.xbits);
  if (!in.bytes(scr_slot_size * static_cast<std::size_t>(h + 1), xa.slots)) return false;
  std::size_t text_bytes = 0;
  for (int i = 0; i < scr_xa_entries; ++i) {
    xa.text_at[i] = -1;
    if (!scr_xa_has_text(xa.xbits, i)) continue;
    // Offsets are measured from the body's start, as the loader adds them to its body pointer.
    xa.text_at[i] = static_cast<long>(in.pos());
    if (!in.text(xa.texts[i])) return false;
    text_bytes += xa.texts[i].size() + 1;
  }
  // The texts together are padded to even length with one byte, kept in pad so encoding reproduces
  // it.
  if (text_bytes % 2 == 1 && !in.u8(xa.pad)) return false;
  return true;
}

bool decode_field(body_reader& in, scr_field& f) {
  // Checked first, so the read below cannot fail.
  if (!in.has(scr_record_size)) return false;
  std::string raw;
  in.bytes(scr_record_size, raw);
  decode_record(reinterpret_cast<const std::uint8_t*>(raw.data()), f.record);
  if (f.record.flags & FLD_DATA_FOLLOWS) {
    std::size_t n = std::size_t{f.record.datawidth} * f.record.dataheight;
    f.data_at = static_cast<long>(in.pos());
    if (!in.bytes(n, f.data)) return false;
    // An odd data area is followed by one pad byte, kept for encoding.
    if (n % 2 == 1 && !in.u8(f.data_pad)) return false;
  }
  if (f.record.flags & FLD_XA_FOLLOWS) {
    f.has_xa = true;
    if (!decode_extension(in, f.xa)) return false;
  }
  return true;
}

bool decode_panel(body_reader& in, scr_panel& p) {
  std::uint16_t raw_count;
  if (!in.u16(raw_count)) return false;
  // The count is taken as signed, so a value with the top bit set is refused instead of being read
  // as a huge count.
  auto count = static_cast<std::int16_t>(raw_count);
  if (count < 0) return false;
  if (!in.bytes(scr_slot_size * (static_cast<std::size_t>(count) + 2), p.slots)) return false;
  // Each field needs its record at least: a count the body cannot hold is
  // refused before anything is reserved for it.
  if (!in.has(scr_record_size * static_cast<std::size_t>(count))) return false;
  p.fields.resize(static_cast<std::size_t>(count));
  for (scr_field& f : p.fields) {
    if (!decode_field(in, f)) return false;
  }
  return true;
}

}  // namespace

int scr_xa_highest(unsigned xbits) {
  xbits &= 0xFFFF;
  // With bit 0 clear, scr_xa_bit10 is left out of the search for the highest bit.
  unsigned counted = (xbits & 1) ? xbits : (xbits & ~scr_xa_bit10);
  for (int i = scr_xa_entries - 1; i >= 0; --i) {
    if (counted & (1u << i)) return i;
  }
  // scr_xa_bit10 alone makes entry 0 the highest; no bit at all gives -1, meaning no entries.
  return (xbits & scr_xa_bit10) ? 0 : -1;
}

bool scr_xa_has_text(unsigned xbits, int i) {
  if (i < 0 || i > scr_xa_highest(xbits)) return false;
  if (xbits & (1u << i)) return true;
  return i == 0 && (xbits & scr_xa_bit10);
}

std::size_t scr_row_text_width(const scr_record& r) {
  // Example: datawidth 10 without FLD_FULL_WIDTH gives 9 text characters and a terminator; a zero
  // width gives 0 instead of wrapping.
  if ((r.flags & FLD_FULL_WIDTH) || r.datawidth == 0) return r.datawidth;
  return r.datawidth - 1u;
}

std::string scr_padded_row(const scr_record& r, std::string_view text) {
  std::string row(text.substr(0, r.datawidth));
  const std::size_t width = scr_row_text_width(r);
  // Example: width 4, fill '_' and text "ab" give "ab__", then a NUL up to datawidth 5.
  if (row.size() < width) row.resize(width, static_cast<char>(r.fill));
  row.resize(r.datawidth, '\0');
  return row;
}

std::string scr_row_text(const scr_record& r, std::string_view row) {
  const std::size_t width = scr_row_text_width(r);
  // Trailing NULs past the text width are dropped; then, only when the row reaches the full text
  // width, trailing fill characters go too, so "ab__" plus a NUL with fill '_' gives "ab".
  std::size_t n = row.size();
  while (n > width && row[n - 1] == '\0') --n;
  if (n == width) {
    while (n > 0 && row[n - 1] == static_cast<char>(r.fill)) --n;
  }
  return std::string(row.substr(0, n));
}

const char* scr_status_text(scr_status status) {
  switch (status) {
    case SCR_OK: return "ok";
    case SCR_SHORT_HEADER: return "file shorter than its header";
    case SCR_SHORT_BODY: return "file shorter than its body size";
    case SCR_LONG_BODY: return "bytes after the body";
    case SCR_CORRUPT: return "a count, length or text runs past the body";
    case SCR_TOO_LARGE: return "body larger than 65535 bytes";
  }
  return "unknown";
}

scr_status scr_decode_header(std::string_view file, std::uint16_t* body_size,
                             std::int16_t* revision, std::uint16_t* unused) {
  // Only the header's length is checked here; any of the out pointers may be null.
  if (file.size() < scr_header_size) return SCR_SHORT_HEADER;
  auto p = reinterpret_cast<const std::uint8_t*>(file.data());
  if (unused) *unused = get_u16(p);
  if (body_size) *body_size = get_u16(p + 2);
  if (revision) *revision = static_cast<std::int16_t>(get_u16(p + 4));
  return SCR_OK;
}

scr_status scr_decode(std::string_view file, scr_image& image) {
  std::uint16_t body_size;
  scr_status st = scr_decode_header(file, &body_size, &image.revision, &image.unused);
  if (st != SCR_OK) return st;
  // The body must fill the file after the header exactly; too short and too long are told apart.
  if (file.size() - scr_header_size < body_size) return SCR_SHORT_BODY;
  if (file.size() - scr_header_size > body_size) return SCR_LONG_BODY;
  body_reader in(file.substr(scr_header_size, body_size));
  image.panels.clear();
  // Panels follow until the body ends; one that runs past it makes the file corrupt, leaving the
  // image with the panels decoded so far.
  while (!in.at_end()) {
    image.panels.emplace_back();
    if (!decode_panel(in, image.panels.back())) return SCR_CORRUPT;
  }
  return SCR_OK;
}

scr_status scr_encode(const scr_image& image, std::string& file) {
  std::string body;
  for (const scr_panel& p : image.panels) {
    append_u16(body, static_cast<std::uint16_t>(p.fields.size()));
    body += slot_bytes(p.slots, scr_slot_size * (p.fields.size() + 2));
    for (const scr_field& f : p.fields) {
      encode_record(f.record, body);
      if (f.record.flags & FLD_DATA_FOLLOWS) {
        std::size_t n = std::size_t{f.record.datawidth} * f.record.dataheight;
        // The data are cut or NUL-filled to width times height, so decoding finds exactly that
        // area.
        std::string data = f.data.substr(0, n);
        data.resize(n, '\0');
        body += data;
        if (n % 2 == 1) body.push_back(static_cast<char>(f.data_pad));
      }
      if (f.record.flags & FLD_XA_FOLLOWS) {
        const scr_extension& xa = f.xa;
        append_u16(body, xa.xbits);
        body += slot_bytes(xa.slots, scr_slot_size * static_cast<std::size_t>(scr_xa_highest(xa.xbits) + 1));
        std::size_t text_bytes = 0;
        for (int i = 0; i < scr_xa_entries; ++i) {
          if (!scr_xa_has_text(xa.xbits, i)) continue;
          // A text ends at its first NUL: the file cannot carry more.
          std::string_view t = xa.texts[i].c_str();
          body.append(t.data(), t.size());
          body.push_back('\0');
          text_bytes += t.size() + 1;
        }
        // The same even-length rule decode_extension applies to the texts.
        if (text_bytes % 2 == 1) body.push_back(static_cast<char>(xa.pad));
      }
    }
  }
  // Checked before file is cleared, so the caller's file is unchanged on SCR_TOO_LARGE.
  if (body.size() > scr_body_max) return SCR_TOO_LARGE;
  file.clear();
  // The header words in the order scr_decode_header reads them.
  append_u16(file, image.unused);
  append_u16(file, static_cast<std::uint16_t>(body.size()));
  append_u16(file, static_cast<std::uint16_t>(image.revision));
  file += body;
  return SCR_OK;
}
