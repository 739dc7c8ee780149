// The readable text form of a screen file, written by scrdump and read by
// scrc. scrc of a dump gives the dumped file's bytes.
//
//   # a comment                    ('#' first on a line)
//   revision 84                    the file's revision (once, first)
//   unused 0x1234                  header bytes 0-1 (only when not 0)
//   panel name=FLORSRCH            a panel, up to its "end"; the name is
//                                  optional
//     slots 00ff...                its pointer slot bytes in hex (only when not 0)
//     field name=city col=2 row=3 sl=20 rows=1 width=21 height=1 fill=' '
//           group=1 flags=input|upper att=230 catt=0 type=text valid=0
//           status=0               one field; every key optional: rows,
//                                  height 1, width sl + 1 (sl with
//                                  fullwidth), fill ' ', the rest 0;
//                                  dataslot=, xaslot= keep slot bytes
//       data "row text"            the data rows in order (padded with the
//                                  fill, then NUL in the row's last byte;
//                                  rows not given are empty); gives the
//                                  field flag "data"
//       help "..."                 an extension text, by name: help charset
//                                  values classmask box keyvalues help2 mask,
//                                  or x8 to x15; gives the flag "xa"
//       xbits 0x0441               the extension's bits when they are not
//                                  just those of its texts (bit 10)
//       datapad 0x..  textpad 0x..  xaslots 00..   raw filler bytes
//   end
//
// Numbers are decimal, 0x hex or a character in single quotes. Texts are in
// double quotes; \\, \" and \xHH stand for a backslash, a quote and any byte.
// Field flags are names joined by '|' (numeric punct right clearfirst
// autoexit echo upper nocursor xa border fullwidth input data) or numbers;
// types and validators may be given by name (see the tables in the source).
//
// Names (name=, a C++ identifier, unique in its file for a panel and in its
// panel for a field) are the program's names for panels and fields. The
// screen file does not keep them: scrc --header writes them with their
// numbers into a header for the programs, and scrdump prints them back when
// it is given the text the file was compiled from.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "forms/screen_files/screen_file.h"

// Where the text form was refused: the line (from 1; 0 when the text ended
// too soon) and the reason.
struct screen_text_error {
  int line = 0;
  std::string why;
};
// The names a text gives, panel by panel; an empty name is none.
struct screen_names {
  struct panel {
    std::string name;
    std::vector<std::string> fields;  // entry i names field i + 1
  };
  std::vector<panel> panels;
};

// Reads the text form, and its names when names is given; on an error,
// false with the line and the reason.
bool screen_text_parse(std::string_view text, scr_image& image, screen_text_error& error,
                       screen_names* names = nullptr);
// The same, with the error as "line N: reason" (or the reason alone).
bool screen_text_parse(std::string_view text, scr_image& image, std::string& error,
                       screen_names* names = nullptr);
// Reads several sources as one text, in order; the error names the source
// and the line in it ("a.txt: line 3: reason").
bool screen_text_read_sources(const std::vector<std::string>& paths, scr_image& image, screen_names& names,
                              std::string& error);
// Writes the text form of an image, with the names when they are given.
std::string screen_text_print(const scr_image& image, const screen_names* names = nullptr);

// A C++ header of the names: in namespace space, one namespace per panel
// that has a name or named fields (unnamed: panelN, N from 1) holding
// field_count and one constant per named field, its number in the panel
// (from 1). from names the sources in the opening comment.
std::string screen_names_header(const screen_names& names, std::string_view space, std::string_view from);

// The whole of a file, byte for byte; false when it cannot be read.
bool read_file_bytes(const char* path, std::string& bytes);
