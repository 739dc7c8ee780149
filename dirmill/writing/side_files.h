// The builder's plain side files: the contents of the weights file and of
// the control file (their formats: dirfiles/weights_file.h and
// control_file.h), and the check and copy of the category description files.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "dirmill/directory_model.h"
#include "dirfiles/control_file.h"
#include "dirfiles/weights_file.h"

// The table from weight_map rows taken in key order; a later row with the
// same index overwrites an earlier one. Rows without a place are reported on
// release_log and left out.
Cweights_table build_weights(const std::map<std::string, Cdirectory_weight>& rows);

// "Feb-Apr" for fma, ... ; any other book: unchanged below 3 characters,
// else with its first character upper-cased.
std::string book_period(const std::string& book);

// First line of control.qnl, without its line end.
std::string control_title(const std::string& book, int year, const std::string& latest_delta_date);

// The three lines of control.qnl: the title, and the two notice lines left
// empty (the release carries no notices).
Ccontrol_lines control_lines(const std::string& book, int year, const std::string& latest_delta_date);

// True when both are regular files that can be read and hold the same bytes,
// a's in a_bytes when given. unreadable names the first that cannot be read,
// with errno set ("" when both were read).
bool files_identical(const std::string& a, const std::string& b, std::string& unreadable,
                     std::string* a_bytes = nullptr);

// Writes bytes as the build's file at path, made new and noted as the
// build's own (create_built_file); false with errno set on any failure.
bool write_whole_file(const std::string& path, std::string_view bytes);
