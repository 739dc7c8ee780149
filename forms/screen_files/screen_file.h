// Screen file format (<name>.scr): the panels of a program's screens.
//
// Little-endian, no alignment between items. No pointer is ever stored: the
// pointer slots of the records are room the loader does not read.
//
// Header (6 bytes):
//   offset size  meaning
//   0      2     not used
//   2      2     body size in bytes (unsigned)
//   4      2     revision (signed); must equal the revision the program expects
//
// Body: the panels one after the other, in the order the program builds them.
// A panel:
//   field count N          2            signed
//   pointer slots          4 x (N + 2)  not read
//   N field entries        each: a field record (24 bytes), then the data
//                          area when the record has flag 0x8000, then the
//                          extension block when it has flag 0x0200
//
// Field record (24 bytes, the members of panfcb with 4-byte slots for its two
// pointers):
//   0 col  1 row  2 sl  3 rows  4 fill  5 group  6-7 flags  8-9 status
//   10 att  11 catt  12 datawidth  13 dataheight  14-17 data slot
//   18 type  19 valid  20-23 extension slot
//
// Data area: datawidth x dataheight bytes, then one pad byte when that is odd.
// Each row is its text, then the field's fill character up to the row's text
// width, then a NUL: the last byte of a row ends it, except in a full-width
// field (flag 0x0800), whose rows are all text. (Older compilers padded with
// NULs; the loader reads those as the fill.)
//
// Extension block:
//   xbits (2 bytes); h + 1 slots of 4 bytes (see scr_xa_highest); then a
//   NUL-terminated text for every index 0..h whose bit is set, and for index
//   0 also when bit 10 is set, in index order; one pad byte when the texts
//   together are odd.
//
// scr_decode is the one reader of these bytes and scr_encode the one writer;
// the loader and the screen compiler and dumper work on the decoded image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t scr_header_size = 6;
inline constexpr std::size_t scr_record_size = 24;
inline constexpr std::size_t scr_slot_size = 4;
inline constexpr int scr_xa_entries = 16;
// The largest body the 16-bit size word can announce.
inline constexpr std::size_t scr_body_max = 0xFFFF;
// Bit 10 of xbits: index 0 has a text even without bit 0, and with bit 0 it
// raises the highest index to 10.
inline constexpr unsigned scr_xa_bit10 = 1u << 10;

// The highest attribute index of an extension block: the highest bit set,
// where bit 10 counts only together with bit 0; 0 for bit 10 alone, -1 for
// no bit at all.
int scr_xa_highest(unsigned xbits);
// Whether attribute index i has a text in the block.
bool scr_xa_has_text(unsigned xbits, int i);

// A field record as stored; the pointer slots are kept so that a dump can
// reproduce the bytes of any file.
struct scr_record {
  std::uint8_t col = 0, row = 0, sl = 0, rows = 0, fill = 0, group = 0;
  std::uint16_t flags = 0, status = 0;
  std::uint8_t att = 0, catt = 0, datawidth = 0, dataheight = 0;
  std::uint32_t data_slot = 0;
  std::uint8_t type = 0, valid = 0;
  std::uint32_t xa_slot = 0;
};

struct scr_extension {
  std::uint16_t xbits = 0;
  std::vector<std::uint8_t> slots;  // 4 x (h + 1) bytes
  std::string texts[scr_xa_entries];
  // Offset of each text in the body (decoded images only; -1 when absent).
  long text_at[scr_xa_entries] = {};
  std::uint8_t pad = 0;
};

struct scr_field {
  scr_record record;
  std::string data;        // datawidth x dataheight bytes (flag 0x8000)
  long data_at = -1;       // its offset in the body (decoded images only)
  std::uint8_t data_pad = 0;
  bool has_xa = false;     // flag 0x0200
  scr_extension xa;
};

struct scr_panel {
  std::vector<std::uint8_t> slots;  // 4 x (N + 2) bytes
  std::vector<scr_field> fields;
};

struct scr_image {
  std::uint16_t unused = 0;
  std::int16_t revision = 0;
  std::vector<scr_panel> panels;
};

// The bytes of a data row that hold text: datawidth in a full-width field,
// else datawidth - 1.
std::size_t scr_row_text_width(const scr_record& r);
// A data row for a text of at most datawidth bytes: the text, the fill
// character up to the text width, NULs to datawidth.
std::string scr_padded_row(const scr_record& r, std::string_view text);
// The shortest text whose padded row is the given row.
std::string scr_row_text(const scr_record& r, std::string_view row);

enum scr_status {
  SCR_OK = 0,
  SCR_SHORT_HEADER,  // fewer than 6 bytes
  SCR_SHORT_BODY,    // fewer bytes than the header announces
  SCR_LONG_BODY,     // bytes after the announced body
  SCR_CORRUPT,       // a count, length or text runs past the body
  SCR_TOO_LARGE,     // (encoding) the body does not fit the 16-bit size
};
const char* scr_status_text(scr_status status);

// The header alone: SCR_OK, or SCR_SHORT_HEADER.
scr_status scr_decode_header(std::string_view file, std::uint16_t* body_size,
                             std::int16_t* revision, std::uint16_t* unused);
// A whole file (header and body). Every count, length and text is checked
// against the body; offsets in the image count from the start of the body.
scr_status scr_decode(std::string_view file, scr_image& image);
// The bytes of a file. A field's flags 0x8000 and 0x0200 decide whether its
// data area and extension block are written; its data is cut or NUL-padded
// to datawidth x dataheight.
scr_status scr_encode(const scr_image& image, std::string& file);
