// The screen forms engine's field records.
//
// Defined here, once, so that the base library's panel conversions and the
// forms engine read and write the same layout. The base library only reads
// these records; it never links the engine.
//
// panfcb (panel field block, packed, one per field of a panel):
//   col, row, sl, rows, fill, group  bytes
//   flags, status                    16-bit
//   att, catt, datawidth, dataheight bytes
//   data                             char*  (dataheight rows of datawidth bytes)
//   type, valid                      bytes
//   xa                               panxa* (extension block, or null)
//   curx, cury, hoff, voff           bytes  (saved cursor state)
#pragma once

#include <cstdint>

// The engine's 8- and 16-bit types as they appear in its signatures: a
// field's text is a PP8*.
using PP8 = char;
using PP16 = std::uint16_t;

// Field flags (panfcb::flags, ifcb::lflags).
inline constexpr PP16 FLD_NUMERIC = 0x0002;
inline constexpr PP16 FLD_NUMERIC_PUNCT = 0x0004;
inline constexpr PP16 FLD_RIGHTJUST = 0x0008;
inline constexpr PP16 FLD_CLEAR_ON_FIRST_KEY = 0x0010;
inline constexpr PP16 FLD_AUTO_EXIT = 0x0020;
inline constexpr PP16 FLD_DIRECT_ECHO = 0x0040;
inline constexpr PP16 FLD_UPPER = 0x0080;
inline constexpr PP16 FLD_NO_CURSOR_STATE = 0x0100;
inline constexpr PP16 FLD_XA_FOLLOWS = 0x0200;
inline constexpr PP16 FLD_BORDER = 0x0400;
inline constexpr PP16 FLD_FULL_WIDTH = 0x0800;
inline constexpr PP16 FLD_INPUT = 0x4000;
inline constexpr PP16 FLD_DATA_FOLLOWS = 0x8000;

// Field type whose value list has a placeholder first entry.
inline constexpr int FLD_TYPE_SKIP_FIRST = 8;

// panxa::xbits: which xattr entries are present, by bit number.
inline constexpr int XA_HELP = 0;
inline constexpr int XA_CHARSET = 1;
inline constexpr int XA_VALUES = 2;
inline constexpr int XA_CLASSMASK = 3;
inline constexpr int XA_BOX = 4;
inline constexpr int XA_KEYVALUES = 5;
inline constexpr int XA_HELP2 = 6;
inline constexpr int XA_EDITMASK = 7;

// A field's extension block: a mask of the attributes present and the texts.
struct panxa {
  PP16 xbits;
  char* xattr[16];
};

struct __attribute__((packed)) panfcb {
  std::uint8_t col;
  std::uint8_t row;
  std::uint8_t sl;
  std::uint8_t rows;
  std::uint8_t fill;
  std::uint8_t group;
  PP16 flags;
  PP16 status;
  std::uint8_t att;
  std::uint8_t catt;
  std::uint8_t datawidth;
  std::uint8_t dataheight;
  PP8* data;
  std::uint8_t type;
  std::uint8_t valid;
  panxa* xa;
  std::uint8_t curx;
  std::uint8_t cury;
  std::uint8_t hoff;
  std::uint8_t voff;
};
static_assert(sizeof(panfcb) == 20 + 2 * sizeof(void*),
              "panfcb is packed: no member is aligned");

// Working copy of one field while it is displayed, edited or validated.
struct ifcb {
  PP16 lcol;
  PP16 lrow;
  PP16 lsl;
  PP16 lrows;
  PP16 lfill;
  PP16 lgroup;
  PP16 lflags;
  PP16 lstatus;
  PP16 latt;
  PP16 lcatt;
  PP16 ldw;
  PP16 ldh;
  PP16 ltype;
  PP16 lvalid;
  PP16 lcurx;
  PP16 lcury;
  PP16 lhoff;
  PP16 lvoff;
  PP8* ldata;
  panxa* lxa;
  PP16 lhome;
  PP16 llen;
  PP16 lkey;
  PP16 lchar;
  PP16 lpend;
  PP16 lexit;
  PP16 lmode;
  PP16 lpatt;
  std::int16_t lwrap;
  PP16 lfldno;
  panfcb** llist;
  // The most characters the field's text keeps (its rows without trailing
  // blanks joined with CR, as fld_gettext gives them); 0: no such limit.
  std::int16_t ltextroom;
};

// The most values a value list yields.
inline constexpr int PANXASS_MAX_VALUES = 32;

// A parsed value list. A work buffer allocated by pa_parse_xa (bufsize 0 on
// entry) belongs to the record's owner, who frees it with std::free.
struct PANXASS {
  const char* text;
  char* buf;
  PP16 bufsize;
  PP16 xasn;
  char* values[PANXASS_MAX_VALUES];
};
