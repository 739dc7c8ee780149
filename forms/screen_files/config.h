// The engine's configuration file and its parsed entries.
//
// The file is named by $PPCONFIG, else "panelp.cnf" in the working
// directory or, for an installed program, in its data folder
// (base/data_files.h). Section headers are "[" terminal "-" section "]" with the
// sections FUNC 1, ATTR 2, KEYS 3, KEYN 4, USER 5; inside a section every
// line is an entry: a number and value tokens. Entry 255 of USER is an alias:
// the reading goes on with the sections of the named terminal.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "forms/state.h"

// Reads the configuration file (name, else $PPCONFIG, else "panelp.cnf")
// into cfgtab; 0, or -8 when memory runs out. A missing file leaves the
// table empty.
int pa_read_config(RHPS* rhp, const char* name);

// The configuration file to read: `name`, else $PPCONFIG, else "panelp.cnf"
// in the first of `places` (base/data_files.h) that holds it. Empty when
// there is none; `missing` then says which file was looked for where and
// where it comes from.
std::string pa_config_path(const char* name, const std::vector<std::string>& places, std::string& missing);
// What the last pa_read_config found missing, in those words; empty when it
// read a file. A failed start writes it after its own report.
const std::string& pa_config_missing();
// Frees the configuration entries and table.
void pa_free_config(RHPS* rhp);

// One token of an entry line, starting at line[pos] (after any blanks).
// Sets pos past it and the token's text into token; returns 0 at the end of
// the line (or at a comment).
int pa_cfg_token(const char* line, std::size_t& pos, std::string& token);

// Parses one entry line of a section: number and data. Returns 1 with the
// entry, 0 when the line is no entry; a malformed token is reported in
// problem (with the line number) and skipped.
struct pa_cfgline {
  int number = 0;
  std::string data;
  std::string problem;
};
int pa_cfg_parse_line(const char* line, int lineno, pa_cfgline& out);

// Copies up to n data bytes of the entry (section, number) into buffer; a
// negative section asks for the second entry of section -section. Returns
// the count copied, 0 when there is none.
int pa_cfg_copy(RHPS* rhp, int section, int number, int n, void* buffer);
// The entry's length byte (data follow), or an empty entry; marks the table
// as referenced.
const std::uint8_t* pa_cfg_find(RHPS* rhp, int section, int number);
