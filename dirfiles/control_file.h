// control.qnl: the directory's edition lines, written by dirmill and shown
// by the lookup on its panels.
//
//   line  field    meaning
//      1  title    the edition title: "Quarnelle " and the newest delta date,
//                  or the book's period and year
//      2  notice1  a notice line (empty: the release carries none)
//      3  notice2  a notice line (empty)
//
// Text lines each ended by a line feed. A reader takes a line ended by a
// carriage return and a line feed as the same line, and a line the file does
// not hold as empty.
#pragma once

#include <array>
#include <cstddef>
#include <string>

inline constexpr std::size_t control_line_count = 3;
using Ccontrol_lines = std::array<std::string, control_line_count>;

// The file's bytes: each line and a line feed (dirmill writes them whole,
// as a file of the build's own).
std::string control_file_text(const Ccontrol_lines& lines);

// Reads the lines; false when the file cannot be opened.
bool read_control_file(const std::string& path, Ccontrol_lines& lines);
